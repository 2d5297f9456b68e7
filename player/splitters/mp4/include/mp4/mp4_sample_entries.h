// Sample entries (the children of 'stsd') and the sample descriptions they turn into.
#pragma once

#include "mp4/mp4_leaf_atoms.h"

#include <string>

// Turns the entries of an 'stsd' atom into descriptions of a track's format, and descriptions back
// into entries. An entry is a container with fixed fields ahead of its children: Read takes the
// fields first and the children from the bytes left, so GetFieldsSize and ReadFields of a class
// must agree. MakeSampleDescription gives the description, and MakeEntryAtom goes the other way.
// Protected formats add a layer, with an MP4_IsmaCrypSampleDescription around the original
// description. A description can refer to the entry it was made for, so entries have to outlive
// their descriptions.
class MP4_SampleEntry;

constexpr uint32_t MP4_SAMPLE_DESCRIPTION_TYPE_UNKNOWN = 0;
constexpr uint32_t MP4_SAMPLE_DESCRIPTION_TYPE_MPEG = 1;
constexpr uint32_t MP4_SAMPLE_DESCRIPTION_TYPE_ISMACRYP = 2;

// MPEG-4 stream types. They tell an audio description from a visual one, which the kind cannot do,
// as there is one MPEG kind for both.
constexpr uint8_t MP4_STREAM_TYPE_VISUAL = 4;
constexpr uint8_t MP4_STREAM_TYPE_AUDIO = 5;

class MP4_SampleDescription
{
public:
    explicit MP4_SampleDescription(uint32_t kind) : m_kind(kind) {}
    MP4_SampleDescription(const MP4_SampleDescription&) = delete;
    MP4_SampleDescription& operator=(const MP4_SampleDescription&) = delete;
    virtual ~MP4_SampleDescription() = default;
    // The reverse of MP4_SampleEntry::MakeSampleDescription. Callers must allow for null, which
    // the protected description returns.
    virtual MP4_SampleEntry* MakeEntryAtom() const = 0;
    uint32_t GetKind() const { return m_kind; }

private:
    uint32_t m_kind;
};

class MP4_UnknownSampleDescription : public MP4_SampleDescription
{
public:
    explicit MP4_UnknownSampleDescription(const MP4_SampleEntry& entry)
        : MP4_SampleDescription(MP4_SAMPLE_DESCRIPTION_TYPE_UNKNOWN), m_entry(entry)
    {
    }
    MP4_SampleEntry* MakeEntryAtom() const override;
    const MP4_SampleEntry& GetEntry() const { return m_entry; }

private:
    // A reference, not a copy: the entry must stay alive as long as this description, or GetEntry
    // and MakeEntryAtom would use a deleted atom.
    const MP4_SampleEntry& m_entry;
};

class MP4_MpegSampleDescription : public MP4_SampleDescription
{
public:
    MP4_MpegSampleDescription(uint8_t stream_type, uint8_t object_type,
                              const MP4_DataBuffer* decoder_info, uint32_t buffer_size,
                              uint32_t max_bitrate, uint32_t avg_bitrate);
    ~MP4_MpegSampleDescription() override;
    uint8_t GetStreamType() const { return m_stream_type; }
    uint8_t GetObjectTypeId() const { return m_object_type; }
    const MP4_DataBuffer* GetDecoderInfo() const { return m_decoder_info; }
    uint32_t GetBufferSize() const { return m_buffer_size; }
    uint32_t GetMaxBitrate() const { return m_max_bitrate; }
    uint32_t GetAvgBitrate() const { return m_avg_bitrate; }
    MP4_EsDescriptor* CreateEsDescriptor() const;
    static const char* GetObjectTypeString(uint32_t oti);

private:
    uint8_t m_stream_type;
    uint8_t m_object_type;
    // A pointer, so that null can mean that there is no decoder info; test it before use.
    MP4_DataBuffer* m_decoder_info = nullptr;
    uint32_t m_buffer_size, m_max_bitrate, m_avg_bitrate;
};

class MP4_MpegSystemSampleDescription : public MP4_MpegSampleDescription
{
public:
    using MP4_MpegSampleDescription::MP4_MpegSampleDescription;
    MP4_SampleEntry* MakeEntryAtom() const override;
};

class MP4_MpegAudioSampleDescription : public MP4_MpegSampleDescription
{
public:
    // Takes no stream type, unlike the base constructor, because the class itself settles it.
    MP4_MpegAudioSampleDescription(uint8_t object_type, const MP4_DataBuffer* decoder_info,
                                   uint32_t buffer_size, uint32_t max_bitrate, uint32_t avg_bitrate,
                                   uint32_t sample_rate, uint16_t sample_size, uint16_t channel_count);
    MP4_SampleEntry* MakeEntryAtom() const override;
    uint32_t GetSampleRate() const { return m_sample_rate; }
    uint16_t GetSampleSize() const { return m_sample_size; }
    uint16_t GetChannelCount() const { return m_channel_count; }

private:
    uint32_t m_sample_rate;
    uint16_t m_sample_size;
    uint16_t m_channel_count;
};

class MP4_MpegVideoSampleDescription : public MP4_MpegSampleDescription
{
public:
    MP4_MpegVideoSampleDescription(uint8_t object_type, const MP4_DataBuffer* decoder_info,
                                   uint32_t buffer_size, uint32_t max_bitrate, uint32_t avg_bitrate,
                                   uint16_t width, uint16_t height, uint16_t depth,
                                   const std::string& compressor_name);
    MP4_SampleEntry* MakeEntryAtom() const override;
    uint16_t GetWidth() const { return m_width; }
    uint16_t GetHeight() const { return m_height; }
    uint16_t GetDepth() const { return m_depth; }
    const std::string& GetCompressorName() const { return m_compressor_name; }

private:
    uint16_t m_width, m_height, m_depth;
    std::string m_compressor_name;
};

// A 'schi' container holding clones of the cloneable children of a file's 'schi'.
class MP4_IsmaCrypSchemeInfo
{
public:
    explicit MP4_IsmaCrypSchemeInfo(const MP4_ContainerAtom* schi);
    MP4_ContainerAtom& GetSchiAtom() { return m_schi; }

private:
    // A member with no parent atom. Its destructor deletes the clones in it, and the 'schi' in the
    // file's atom tree keeps its own children.
    MP4_ContainerAtom m_schi;
};

class MP4_IsmaCrypSampleDescription : public MP4_SampleDescription
{
public:
    MP4_IsmaCrypSampleDescription(MP4_SampleDescription* original, uint32_t original_format,
                                  uint32_t scheme_type, uint32_t scheme_version,
                                  const std::string& scheme_uri, const MP4_ContainerAtom* schi);
    ~MP4_IsmaCrypSampleDescription() override;
    // A protected description is not turned back into an entry, so code that writes an 'stsd' from
    // descriptions has to handle null here.
    MP4_SampleEntry* MakeEntryAtom() const override { return nullptr; }
    // The description of the format under the protection. Width, height, sample rate and decoder
    // info are found through it, not on this class.
    MP4_SampleDescription* GetOriginalSampleDescription() const { return m_original; }
    uint32_t GetOriginalFormat() const { return m_original_format; }
    uint32_t GetSchemeType() const { return m_scheme_type; }
    uint32_t GetSchemeVersion() const { return m_scheme_version; }
    const std::string& GetSchemeUri() const { return m_scheme_uri; }
    MP4_IsmaCrypSchemeInfo* GetSchemeInfo() const { return m_scheme_info; }

private:
    MP4_SampleDescription* m_original;
    uint32_t m_original_format, m_scheme_type, m_scheme_version;
    std::string m_scheme_uri;
    MP4_IsmaCrypSchemeInfo* m_scheme_info;
};

class MP4_SampleEntry : public MP4_ContainerAtom
{
public:
    MP4_SampleEntry(uint32_t type, uint16_t data_reference_index);
    // While this constructor runs, virtual calls reach the versions of this class, not those of a
    // derived one. A derived entry with fields of its own therefore starts from the protected
    // constructor, which leaves the reading to the derived class.
    MP4_SampleEntry(uint32_t type, uint64_t size, MP4_ByteStream& stream, MP4_AtomFactory& factory);

    MP4_Result Write(MP4_ByteStream& stream) override;
    MP4_Result WritePayload(MP4_ByteStream& stream) override;
    MP4_Result Inspect(MP4_InspectionSink& sink) override;
    // The container's version sets the size to header plus children and would drop the fixed
    // fields. A visual entry with one 20-byte child is 8 + 78 + 20 = 106 bytes, where that version
    // would give 28.
    void ChildSizeChanged(MP4_Atom* child) override;

    // Text, Tx3g and RTP hint entries do not override this, so they get the base's kind of
    // description.
    virtual MP4_SampleDescription* MakeSampleDescription();
    // Payload bytes ahead of the children, counted from the end of the atom header. The 8 are six
    // reserved bytes and the 16-bit data reference index; an override has to include them in its
    // total.
    virtual uint64_t GetFieldsSize() const { return 8; }
    virtual MP4_Result ReadFields(MP4_ByteStream& stream);

    uint16_t GetDataReferenceIndex() const { return m_data_reference_index; }
    // False when the atom is too small for its fixed fields: such an entry makes no
    // description.
    bool FieldsComplete() const { return m_fields_complete; }

protected:
    // For derived entries that read their own fields.
    MP4_SampleEntry(uint32_t type, uint64_t size);
    // Reads the fields, then the children over what the atom has left.
    void Read(MP4_ByteStream& stream, MP4_AtomFactory& factory);
    // The shared 8 bytes come first in the payload, so a derived ReadFields has to take them
    // before its own fields.
    MP4_Result ReadBaseFields(MP4_ByteStream& stream);
    virtual MP4_Result WriteFields(MP4_ByteStream& stream);
    virtual MP4_Result DescribeEntryFields(MP4_InspectionSink& sink);

    uint8_t m_reserved[6] = {};
    uint16_t m_data_reference_index = 0;
    // Starts true, so an entry built in memory, which has no atom size to fall short of, counts as
    // complete.
    bool m_fields_complete = true;
};

class MP4_MpegSampleEntry : public MP4_SampleEntry
{
public:
    MP4_MpegSampleEntry(uint32_t type, MP4_EsDescriptor* descriptor);
    MP4_MpegSampleEntry(uint32_t type, uint64_t size, MP4_ByteStream& stream, MP4_AtomFactory& factory);
    const MP4_DecoderConfigDescriptor* GetDecoderConfigDescriptor() const;

protected:
    // For subclasses that put fixed fields of their own before the children; nothing is read here.
    MP4_MpegSampleEntry(uint32_t type, uint64_t size) : MP4_SampleEntry(type, size) {}
    void AddEsds(MP4_EsDescriptor* descriptor);
};

class MP4_Mp4sSampleEntry : public MP4_MpegSampleEntry
{
public:
    using MP4_MpegSampleEntry::MP4_MpegSampleEntry;
    MP4_SampleDescription* MakeSampleDescription() override;
};

class MP4_AudioSampleEntry : public MP4_MpegSampleEntry
{
public:
    MP4_AudioSampleEntry(uint32_t type, MP4_EsDescriptor* descriptor, uint32_t sample_rate,
                         uint16_t sample_size, uint16_t channel_count);
    MP4_AudioSampleEntry(uint32_t type, uint64_t size, MP4_ByteStream& stream, MP4_AtomFactory& factory);

    MP4_SampleDescription* MakeSampleDescription() override;
    uint64_t GetFieldsSize() const override;
    MP4_Result ReadFields(MP4_ByteStream& stream) override;

    uint32_t GetSampleRate() const;
    uint16_t GetChannelCount() const;
    uint16_t GetSampleSize() const;

    uint16_t GetQtVersion() const { return m_qt_version; }
    uint16_t GetQtRevision() const { return m_qt_revision; }
    uint32_t GetQtVendor() const { return m_qt_vendor; }
    uint16_t GetQtCompressionId() const { return m_qt_compression_id; }
    uint16_t GetQtPacketSize() const { return m_qt_packet_size; }
    // The raw 16.16 value: 48000 Hz is stored as 0xBB800000, and a shift right by 16 gives the
    // whole hertz.
    uint32_t GetSampleRate1616() const { return m_sample_rate; }
    // The 16-bit header field as it stands. Version 2 entries carry a separate 32-bit count in
    // m_v2_channel_count, which this does not look at.
    uint16_t GetRawChannelCount() const { return m_channel_count; }
    uint16_t GetRawSampleSize() const { return m_sample_size; }
    uint32_t GetQtV1SamplesPerPacket() const { return m_v1_samples_per_packet; }
    uint32_t GetQtV1BytesPerPacket() const { return m_v1_bytes_per_packet; }
    uint32_t GetQtV1BytesPerFrame() const { return m_v1_bytes_per_frame; }
    uint32_t GetQtV1BytesPerSample() const { return m_v1_bytes_per_sample; }
    uint32_t GetQtV2StructSize() const { return m_v2_struct_size; }
    double GetQtV2SampleRate64() const { return m_v2_sample_rate; }
    uint32_t GetQtV2ChannelCount() const { return m_v2_channel_count; }
    uint32_t GetQtV2BitsPerChannel() const { return m_v2_bits_per_channel; }
    uint32_t GetQtV2FormatSpecificFlags() const { return m_v2_format_flags; }
    uint32_t GetQtV2BytesPerAudioPacket() const { return m_v2_bytes_per_packet; }
    uint32_t GetQtV2LPCMFramesPerAudioPacket() const { return m_v2_frames_per_packet; }
    const MP4_DataBuffer& GetQtV2Extension() const { return m_v2_extension; }
    int16_t GetEndianness() const { return m_endianness; }

protected:
    MP4_AudioSampleEntry(uint32_t type, uint64_t size) : MP4_MpegSampleEntry(type, size) {}
    // Kept apart from the virtual ReadFields so that a subclass can read the audio part and then
    // go on with bytes of its own.
    MP4_Result ReadAudioFields(MP4_ByteStream& stream);
    void FillDefaultPacketFields();
    void FindEndianness();
    MP4_Result WriteFields(MP4_ByteStream& stream) override;
    MP4_Result DescribeEntryFields(MP4_InspectionSink& sink) override;
    // Not virtual, so an override of GetFieldsSize can build on it without calling itself; the
    // AC-3 entry adds 11 to it.
    uint64_t AudioFieldsSize() const;

    // From here to m_sample_rate the members add up to 20 bytes in the file, which with the 8 base
    // bytes makes 28 for a version 0 entry.
    uint16_t m_qt_version = 0, m_qt_revision = 0;
    uint32_t m_qt_vendor = 0;
    uint16_t m_channel_count = 0, m_sample_size = 0, m_qt_compression_id = 0, m_qt_packet_size = 0;
    uint32_t m_sample_rate = 0; // 16.16
    // Present in the file only for QuickTime version 1: four 32-bit values, which take the fixed
    // part from 28 to 44 bytes.
    uint32_t m_v1_samples_per_packet = 0, m_v1_bytes_per_packet = 0, m_v1_bytes_per_frame = 0,
             m_v1_bytes_per_sample = 0;
    uint32_t m_v2_struct_size = 0;
    // A double because the 16 whole bits of a 16.16 rate end at 65535, so 96000 Hz has no place in
    // m_sample_rate.
    double m_v2_sample_rate = 0.0;
    uint32_t m_v2_channel_count = 0, m_v2_reserved = 0, m_v2_bits_per_channel = 0,
             m_v2_format_flags = 0, m_v2_bytes_per_packet = 0, m_v2_frames_per_packet = 0;
    MP4_DataBuffer m_v2_extension;
    // Signed so that -1 can stand apart from a value that was found. Compare it explicitly, since
    // -1 used as a condition counts as true.
    int16_t m_endianness = -1;
};

class MP4_Mp4aSampleEntry : public MP4_AudioSampleEntry
{
public:
    using MP4_AudioSampleEntry::MP4_AudioSampleEntry;
};

class MP4_AC3SampleEntry : public MP4_AudioSampleEntry
{
public:
    // Needs a constructor of its own, because the ReadFields override below would not be reached
    // while the audio entry's reading constructor runs.
    MP4_AC3SampleEntry(uint32_t type, uint64_t size, MP4_ByteStream& stream, MP4_AtomFactory& factory);
    // The 11 bytes after the audio fields count as fixed fields, so ReadFields has to account for
    // the same 11 or the children would be looked for at the wrong place.
    uint64_t GetFieldsSize() const override { return AudioFieldsSize() + 11; }
    MP4_Result ReadFields(MP4_ByteStream& stream) override;
};

class MP4_EAC3SampleEntry : public MP4_AudioSampleEntry
{
public:
    using MP4_AudioSampleEntry::MP4_AudioSampleEntry;
};

class MP4_VisualSampleEntry : public MP4_MpegSampleEntry
{
public:
    MP4_VisualSampleEntry(uint32_t type, MP4_EsDescriptor* descriptor, uint16_t width,
                          uint16_t height, uint16_t depth, const std::string& compressor_name);
    MP4_VisualSampleEntry(uint32_t type, uint64_t size, MP4_ByteStream& stream, MP4_AtomFactory& factory);

    MP4_SampleDescription* MakeSampleDescription() override;
    // The 8 base bytes plus 70: 16 for the first three members below, 4 for width and height, 12
    // for the resolutions and m_reserved3, 2 for the frame count, 32 for the compressor name and 4
    // for the last two.
    uint64_t GetFieldsSize() const override { return 78; }
    MP4_Result ReadFields(MP4_ByteStream& stream) override;

    uint16_t GetWidth() const { return m_width; }
    uint16_t GetHeight() const { return m_height; }
    uint16_t GetDepth() const { return m_depth; }
    uint32_t GetHorizResolution() const { return m_horiz_resolution; }
    uint32_t GetVertResolution() const { return m_vert_resolution; }
    uint16_t GetFrameCount() const { return m_frame_count; }
    const std::string& GetCompressorName() const { return m_compressor_name; }

protected:
    MP4_VisualSampleEntry(uint32_t type, uint64_t size) : MP4_MpegSampleEntry(type, size) {}
    MP4_Result WriteFields(MP4_ByteStream& stream) override;
    MP4_Result DescribeEntryFields(MP4_InspectionSink& sink) override;

    uint16_t m_predefined1 = 0, m_reserved2 = 0;
    uint8_t m_predefined2[12] = {};
    uint16_t m_width = 0, m_height = 0;
    // The two resolutions are 16.16 pixels per inch, so 72 is stored as 0x00480000.
    uint32_t m_horiz_resolution = 0, m_vert_resolution = 0, m_reserved3 = 0;
    uint16_t m_frame_count = 0;
    // The file gives the name a fixed 32 bytes, the first of them its length, so no more than 31
    // characters can be stored however long this string is.
    std::string m_compressor_name;
    uint16_t m_depth = 0, m_predefined3 = 0;
};

class MP4_Mp4vSampleEntry : public MP4_VisualSampleEntry
{
public:
    using MP4_VisualSampleEntry::MP4_VisualSampleEntry;
};

class MP4_Avc1SampleEntry : public MP4_VisualSampleEntry
{
public:
    using MP4_VisualSampleEntry::MP4_VisualSampleEntry;
};

// Adds no fields, so the inherited constructors are enough: the layout is that of a plain audio
// entry, and the override changes only what is made from it.
class MP4_EncaSampleEntry : public MP4_AudioSampleEntry
{
public:
    using MP4_AudioSampleEntry::MP4_AudioSampleEntry;
    MP4_SampleDescription* MakeSampleDescription() override;
};

// The visual counterpart of MP4_EncaSampleEntry, with the 78-byte layout of a plain visual entry
// and a different description.
class MP4_EncvSampleEntry : public MP4_VisualSampleEntry
{
public:
    using MP4_VisualSampleEntry::MP4_VisualSampleEntry;
    MP4_SampleDescription* MakeSampleDescription() override;
};

struct MP4_Tx3gColor
{
    uint8_t r = 0, g = 0, b = 0, a = 0;
};

struct MP4_Tx3gDescription
{
    uint32_t display_flags = 0;
    // Signed, because 3GPP timed text uses -1 for right here and for bottom in the vertical field,
    // with 0 for left or top and 1 for centred. Read as unsigned, -1 would turn into 255.
    int8_t horizontal_justification = 0;
    int8_t vertical_justification = 0;
    MP4_Tx3gColor background_color;
    struct
    {
        // The order is top, left, bottom, right, while MP4_TextBox begins with left. Copy the
        // members by name, not by position.
        uint16_t top = 0, left = 0, bottom = 0, right = 0;
    } default_text_box;
    struct
    {
        // font_id is a key into the font table child, and GetFontTable may return null, so a
        // lookup has to cope with finding no font.
        uint16_t start_char = 0, end_char = 0, font_id = 0;
        // The values are bits and can be combined: 5 is bold and underlined.
        uint8_t font_face = 0; // 1 bold, 2 italic, 4 underline
        uint8_t font_size = 0;
        MP4_Tx3gColor text_color;
    } default_style;
};

class MP4_Tx3gSampleEntry : public MP4_SampleEntry
{
public:
    MP4_Tx3gSampleEntry(uint32_t type, uint64_t size, MP4_ByteStream& stream, MP4_AtomFactory& factory);
    // The 8 base bytes plus 30: 4 for the flags, 2 for the justifications, 4 for the background
    // colour, 8 for the box and 12 for the default style.
    uint64_t GetFieldsSize() const override { return 38; }
    MP4_Result ReadFields(MP4_ByteStream& stream) override;
    const MP4_Tx3gDescription& GetDescription() const { return m_description; }
    // The font table child, or null.
    const MP4_FtabAtom* GetFontTable() const;

private:
    MP4_Tx3gDescription m_description;
};

// The fields are private and have no getters, so other code sees this entry only through the base
// interface.
class MP4_TextSampleEntry : public MP4_SampleEntry
{
public:
    MP4_TextSampleEntry(uint32_t type, uint64_t size, MP4_ByteStream& stream, MP4_AtomFactory& factory);
    MP4_Result ReadFields(MP4_ByteStream& stream) override;

private:
    uint32_t m_display_flags = 0, m_justification = 0;
    uint8_t m_background[4] = {};
    uint16_t m_box[4] = {};
    uint16_t m_values[4] = {};
    uint8_t m_bytes[2] = {};
    uint8_t m_color[4] = {};
    std::string m_font_name;
};

class MP4_RtpHintSampleEntry : public MP4_SampleEntry
{
public:
    MP4_RtpHintSampleEntry(uint32_t type, uint64_t size, MP4_ByteStream& stream, MP4_AtomFactory& factory);
    // The 8 base bytes, two 16-bit versions and the 32-bit packet size: 8 + 2 + 2 + 4.
    uint64_t GetFieldsSize() const override { return 16; }
    MP4_Result ReadFields(MP4_ByteStream& stream) override;

protected:
    MP4_Result WriteFields(MP4_ByteStream& stream) override;
    MP4_Result DescribeEntryFields(MP4_InspectionSink& sink) override;

private:
    uint16_t m_hint_track_version = 0, m_highest_compatible_version = 0;
    uint32_t m_max_packet_size = 0;
};
