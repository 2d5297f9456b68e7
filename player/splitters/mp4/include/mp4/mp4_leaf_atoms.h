// Atoms that carry fields: headers, handler, media-information headers, data references,
// file type, pixel aspect, chapters, font table, metadata values, compressed-header parts,
// the AVC configuration, hint information and content-protection parameters.
#pragma once

#include "mp4/mp4_atoms.h"
#include "mp4/mp4_descriptors.h"

#include <string>

// The times that open the movie, track and media headers: 32-bit in version 0, 64-bit in
// version 1, with the time scale (movie and media headers) or the track id and four reserved
// bytes (track header) between the modification time and the duration.
struct MP4_HeaderTimes
{
    // Seconds from the MP4 epoch, not the Unix one, so convert before showing a calendar time.
    // Both header versions fit in these 64-bit fields.
    uint64_t creation_time = 0, modification_time = 0;
    uint32_t time_scale = 0; // movie and media headers
    uint32_t track_id = 0;   // track header
    // In the movie time scale for movie and track headers, in the media time scale for the media
    // header. A duration of 90000 at scale 600 is 90000 × 1000 ÷ 600 = 150000 ms.
    uint64_t duration = 0;
};

// The times take 16 bytes in version 0 and 28 in version 1; the fields after them take 80 in both,
// giving payloads of 96 and 108 bytes.
class MP4_MvhdAtom : public MP4_Atom
{
public:
    MP4_MvhdAtom(uint64_t size, MP4_ByteStream& stream);
    MP4_Result WritePayload(MP4_ByteStream& stream) override;
    MP4_Result DescribeFields(MP4_InspectionSink& sink) override;
    uint32_t GetTimeScale() const { return m_times.time_scale; }
    uint64_t GetDuration() const { return m_times.duration; }
    uint32_t GetNextTrackId() const { return m_next_track_id; }

private:
    MP4_HeaderTimes m_times;
    // 16.16 fixed point, where 0x00010000 is normal speed; the volume below is 8.8, where 0x0100
    // is full.
    uint32_t m_rate = 0;
    uint16_t m_volume = 0;
    uint8_t m_reserved[10] = {};
    // Row by row. Entries 2, 5 and 8 are 2.30 fixed point and the others 16.16, so the identity
    // ends in 0x40000000. The all-zero default is not the identity.
    uint32_t m_matrix[9] = {};
    uint8_t m_predefined[24] = {};
    uint32_t m_next_track_id = 0;
};

class MP4_TkhdAtom : public MP4_Atom
{
public:
    MP4_TkhdAtom(uint64_t size, MP4_ByteStream& stream);
    MP4_Result WritePayload(MP4_ByteStream& stream) override;
    MP4_Result DescribeFields(MP4_InspectionSink& sink) override;
    uint32_t GetTrackId() const { return m_times.track_id; }
    // Counted in the movie header's time scale; the track header has none of its own, so
    // converting it needs the MP4_MvhdAtom.
    uint64_t GetDuration() const { return m_times.duration; }
    // The size for display, which can differ from the coded size. 1920 pixels are stored as
    // 0x07800000; shift right by 16 for whole pixels.
    uint32_t GetWidth() const { return m_width; }   // 16.16
    uint32_t GetHeight() const { return m_height; } // 16.16
    // Nine entries, laid out as in the movie header; the pointer is good while the atom lives.
    const uint32_t* GetMatrix() const { return m_matrix; }
    // Tracks sharing a nonzero group are alternatives to one another; 0 means no group.
    uint16_t GetAlternateGroup() const { return m_alternate_group; }

private:
    MP4_HeaderTimes m_times;
    uint8_t m_reserved2[8] = {};
    uint16_t m_layer = 0, m_alternate_group = 0, m_volume = 0, m_reserved3 = 0;
    uint32_t m_matrix[9] = {};
    uint32_t m_width = 0, m_height = 0;
};

class MP4_MdhdAtom : public MP4_Atom
{
public:
    MP4_MdhdAtom(uint64_t size, MP4_ByteStream& stream);
    MP4_Result WritePayload(MP4_ByteStream& stream) override;
    MP4_Result DescribeFields(MP4_InspectionSink& sink) override;
    uint32_t GetTimeScale() const { return m_times.time_scale; }
    // In this atom's own time scale, unlike the track header's duration, so rescale one before
    // comparing them.
    uint64_t GetDuration() const { return m_times.duration; }
    // The three letters; an empty letter is left out.
    std::string GetLanguage() const;
    // Letter i, 0 when empty.
    char GetLanguageLetter(int i) const { return m_language[i]; }

private:
    MP4_HeaderTimes m_times;
    // Three letters fill the array with no terminating zero, so it is not a C string, and an index
    // must stay within 0 to 2. The file packs each letter in 5 bits as its code minus 0x60: 0x55C4
    // holds 21, 14 and 4, which is "und".
    char m_language[3] = {};
};

// The edit list under 'edts': segments of the movie's time line, each a span of the media
// (or, with a media time of -1, an empty span). Versions 0 (32-bit fields) and 1 (64-bit);
// only the entries that lie wholly inside the atom are read.
class MP4_ElstAtom : public MP4_Atom
{
public:
    // The two times use different scales. With a movie scale of 600 and a media scale of 48000, a
    // duration of 1200 and a media time of 1024 play two seconds, starting 1024 units into the
    // media.
    struct MP4_Edit
    {
        uint64_t segment_duration = 0; // movie time scale
        // Signed for the sake of -1: a 32-bit 0xFFFFFFFF from version 0 must be sign-extended, or
        // it turns into a large positive time.
        int64_t media_time = 0;        // media time scale; -1 marks an empty edit
        int16_t media_rate_integer = 1;
        int16_t media_rate_fraction = 0;
    };
    // An entry takes 12 bytes in version 0 and 20 in version 1. If 30 bytes follow the count in
    // version 0, two entries fit and the last 6 bytes make none.
    MP4_ElstAtom(uint64_t size, MP4_ByteStream& stream);
    MP4_Result WritePayload(MP4_ByteStream& stream) override;
    MP4_Result DescribeFields(MP4_InspectionSink& sink) override;
    const MP4_Array<MP4_Edit>& GetEdits() const { return m_edits; }

private:
    // Indexing past the end yields a default MP4_Edit, with zero times but a rate of 1, so loops
    // should go by ItemCount().
    MP4_Array<MP4_Edit> m_edits;
};

class MP4_HdlrAtom : public MP4_Atom
{
public:
    MP4_HdlrAtom(uint64_t size, MP4_ByteStream& stream);
    MP4_Result WritePayload(MP4_ByteStream& stream) override;
    MP4_Result DescribeFields(MP4_InspectionSink& sink) override;
    // Compare with MP4_Type: "soun" gives 0x736F756E.
    uint32_t GetHandlerType() const { return m_handler_type; }
    const std::string& GetHandlerName() const { return m_handler_name; }

private:
    uint32_t m_handler_type = 0;
    std::string m_handler_name;
};

// The fields have no getters; they serve writing and inspection.
class MP4_VmhdAtom : public MP4_Atom
{
public:
    MP4_VmhdAtom(uint64_t size, MP4_ByteStream& stream);
    MP4_Result WritePayload(MP4_ByteStream& stream) override;
    MP4_Result DescribeFields(MP4_InspectionSink& sink) override;

private:
    uint16_t m_graphics_mode = 0;
    uint16_t m_op_color[3] = {};
};

class MP4_SmhdAtom : public MP4_Atom
{
public:
    MP4_SmhdAtom(uint64_t size, MP4_ByteStream& stream);
    MP4_Result WritePayload(MP4_ByteStream& stream) override;
    MP4_Result DescribeFields(MP4_InspectionSink& sink) override;

private:
    uint16_t m_balance = 0, m_reserved = 0;
};

class MP4_HmhdAtom : public MP4_Atom
{
public:
    MP4_HmhdAtom(uint64_t size, MP4_ByteStream& stream);
    MP4_Result WritePayload(MP4_ByteStream& stream) override;
    MP4_Result DescribeFields(MP4_InspectionSink& sink) override;

private:
    uint16_t m_max_pdu_size = 0, m_avg_pdu_size = 0;
    uint32_t m_max_bitrate = 0, m_avg_bitrate = 0, m_reserved = 0;
};

class MP4_NmhdAtom : public MP4_Atom
{
public:
    MP4_NmhdAtom(uint64_t size, MP4_ByteStream& stream);
    // Succeeds without touching the stream because this atom has no fields after version and
    // flags.
    MP4_Result WritePayload(MP4_ByteStream&) override { return MP4_RESULT_OK; }
};

// A 32-bit entry count stands before the children, so the atom's size must include those four
// bytes. With one 12-byte child it is 12 + 4 + 12 = 28.
class MP4_DrefAtom : public MP4_ContainerAtom
{
public:
    MP4_DrefAtom(uint64_t size, MP4_ByteStream& stream, MP4_AtomFactory& factory);
    MP4_Result WritePayload(MP4_ByteStream& stream) override;
    void ChildSizeChanged(MP4_Atom* child) override;
};

class MP4_UrlAtom : public MP4_Atom
{
public:
    MP4_UrlAtom(uint64_t size, MP4_ByteStream& stream);
    MP4_Result WritePayload(MP4_ByteStream& stream) override;
    MP4_Result DescribeFields(MP4_InspectionSink& sink) override;
    // Bit 0 of the flags says that the media data is in this same file; test it before using the
    // location.
    bool IsSelfContained() const { return m_flags & 1; }
    const std::string& GetLocation() const { return m_location; }

private:
    std::string m_location;
};

class MP4_FtypAtom : public MP4_Atom
{
public:
    MP4_FtypAtom(uint64_t size, MP4_ByteStream& stream);
    MP4_Result WritePayload(MP4_ByteStream& stream) override;
    MP4_Result DescribeFields(MP4_InspectionSink& sink) override;
    uint32_t GetMajorBrand() const { return m_major_brand; }
    uint32_t GetMinorVersion() const { return m_minor_version; }
    // The file stores no count; it follows from the size. A 32-byte atom with an 8-byte header has
    // 24 payload bytes, 8 for the two fields before the list and 16 for four brands.
    const MP4_Array<uint32_t>& GetCompatibleBrands() const { return m_compatible_brands; }

private:
    uint32_t m_major_brand = 0, m_minor_version = 0;
    MP4_Array<uint32_t> m_compatible_brands;
};

// Atoms kept at their header size: the declared size only bounds what is read.
class MP4_HeaderSizeOnlyAtom : public MP4_Atom
{
public:
    // Subclasses must bound their reads by m_declared_payload, since the size kept by the atom
    // leaves no room for a payload. `full` tells whether version and flags belong to the header.
    MP4_HeaderSizeOnlyAtom(uint32_t type, uint64_t size, bool full, MP4_ByteStream& stream);
    // Fails because the kept size does not count the payload that would be written.
    MP4_Result WritePayload(MP4_ByteStream&) override { return MP4_RESULT_FAILED; }

protected:
    // The payload the file declared (size − header size).
    uint64_t m_declared_payload;
};

class MP4_PaspAtom : public MP4_HeaderSizeOnlyAtom
{
public:
    MP4_PaspAtom(uint64_t size, MP4_ByteStream& stream);
    int32_t GetHSpacing() const { return m_h_spacing; }
    int32_t GetVSpacing() const { return m_v_spacing; }

private:
    // A ratio, not lengths: with 4 and 3, a picture 720 wide is shown 960 wide. Both start at 0,
    // so check before dividing.
    int32_t m_h_spacing = 0, m_v_spacing = 0;
};

class MP4_TimsAtom : public MP4_Atom
{
public:
    MP4_TimsAtom(uint64_t size, MP4_ByteStream& stream);
    MP4_Result WritePayload(MP4_ByteStream& stream) override;
    MP4_Result DescribeFields(MP4_InspectionSink& sink) override;
    virtual uint32_t GetTimeScale() const { return m_time_scale; }

private:
    uint32_t m_time_scale = 0;
};

class MP4_SdpAtom : public MP4_Atom
{
public:
    MP4_SdpAtom(uint64_t size, MP4_ByteStream& stream);
    MP4_Result WritePayload(MP4_ByteStream& stream) override;
    MP4_Result DescribeFields(MP4_InspectionSink& sink) override;
    const std::string& GetSdpText() const { return m_text; }

private:
    std::string m_text;
};

class MP4_RtpAtom : public MP4_Atom
{
public:
    MP4_RtpAtom(uint64_t size, MP4_ByteStream& stream);
    MP4_Result WritePayload(MP4_ByteStream& stream) override;
    MP4_Result DescribeFields(MP4_InspectionSink& sink) override;
    // Tells how the text after it is to be understood.
    uint32_t GetDescriptionFormat() const { return m_format; }
    const std::string& GetSdpText() const { return m_text; }

private:
    uint32_t m_format = 0;
    std::string m_text;
};

class MP4_TrefTypeAtom : public MP4_Atom
{
public:
    // The type is a parameter because reference kinds such as 'hint' and 'chap' share one layout,
    // a bare run of 32-bit track ids. A payload of 8 bytes holds two.
    MP4_TrefTypeAtom(uint32_t type, uint64_t size, MP4_ByteStream& stream);
    MP4_Result WritePayload(MP4_ByteStream& stream) override;
    MP4_Result DescribeFields(MP4_InspectionSink& sink) override;
    const MP4_Array<uint32_t>& GetTrackIds() const { return m_track_ids; }

private:
    MP4_Array<uint32_t> m_track_ids;
};

class MP4_ChplAtom : public MP4_Atom
{
public:
    struct MP4_Chapter
    {
        // Independent of the movie time scale: MP4_UnitsToMilliseconds with 10000000 units per
        // second turns 25000000 into 2500.
        uint64_t start_time = 0; // 100 ns
        std::string title;
    };
    MP4_ChplAtom(uint64_t size, MP4_ByteStream& stream);
    // Chapters can be read but not written; this fails and emits nothing.
    MP4_Result WritePayload(MP4_ByteStream&) override { return MP4_RESULT_FAILED; }
    const MP4_Array<MP4_Chapter>& GetChapters() const { return m_chapters; }

private:
    uint32_t m_reserved = 0;
    MP4_Array<MP4_Chapter> m_chapters;
};

class MP4_FtabAtom : public MP4_HeaderSizeOnlyAtom
{
public:
    // MP4_Array creates elements ahead of use and moves them when it grows, so the record needs
    // its default values.
    struct MP4_Tx3gFontRecord
    {
        // Text styles name a font by this id, not by its position in the table.
        uint16_t id = 0;
        std::string name;
    };
    MP4_FtabAtom(uint64_t size, MP4_ByteStream& stream);
    const MP4_Array<MP4_Tx3gFontRecord>& GetFontRecords() const { return m_fonts; }
    // The name of the font with this id; false when there is none.
    bool FontNameById(uint16_t id, std::string& name) const;

private:
    MP4_Array<MP4_Tx3gFontRecord> m_fonts;
};

class MP4_DataAtom : public MP4_HeaderSizeOnlyAtom
{
public:
    MP4_DataAtom(uint64_t size, MP4_ByteStream& stream);
    uint32_t GetValueType() const { return m_value_type; }
    uint32_t GetLocale() const { return m_locale; }
    // Take the length from GetDataSize(), as the bytes carry no promise of a terminating zero.
    // Type and locale use the first 8 payload bytes, so a declared payload of 12 leaves a value of
    // 4.
    const MP4_DataBuffer& GetValue() const { return m_value; }
    // The value as text (text value types are UTF-8).
    std::string GetValueText() const;

private:
    uint32_t m_value_type = 0, m_locale = 0;
    MP4_DataBuffer m_value;
};

class MP4_DcomAtom : public MP4_HeaderSizeOnlyAtom
{
public:
    MP4_DcomAtom(uint64_t size, MP4_ByteStream& stream);
    // A four-character code such as 'zlib', naming the method needed to unpack the data of
    // MP4_CmvdAtom.
    uint32_t GetCompressionType() const { return m_compression; }

private:
    uint32_t m_compression = 0;
};

class MP4_CmvdAtom : public MP4_ContainerAtom
{
public:
    // Takes no atom factory, unlike MP4_DrefAtom, so it is not handed the means to parse children
    // out of the compressed bytes.
    MP4_CmvdAtom(uint64_t size, MP4_ByteStream& stream);
    MP4_Result WritePayload(MP4_ByteStream&) override { return MP4_RESULT_FAILED; }
    // The room needed for the unpacked data, not the number of bytes in GetDataBuffer().
    uint32_t GetUncompressedSize() const { return m_uncompressed_size; }
    const MP4_DataBuffer& GetDataBuffer() const { return m_data; }

private:
    uint32_t m_uncompressed_size = 0;
    MP4_DataBuffer m_data;
};

class MP4_AvcCAtom : public MP4_HeaderSizeOnlyAtom
{
public:
    MP4_AvcCAtom(uint64_t size, MP4_ByteStream& stream);
    // The AVC decoder configuration record. The low two bits of its byte 4 plus one give the size
    // of the length before each NAL unit: 0xFF means 4 bytes.
    const MP4_DataBuffer& GetDataBuffer() const { return m_data; }

private:
    MP4_DataBuffer m_data;
};

class MP4_EndaAtom : public MP4_HeaderSizeOnlyAtom
{
public:
    MP4_EndaAtom(uint64_t size, MP4_ByteStream& stream);
    // A flag held as a number: nonzero means little-endian samples.
    int16_t GetLittleEndian() const { return m_little_endian; }

private:
    int16_t m_little_endian = 0;
};

class MP4_FrmaAtom : public MP4_Atom
{
public:
    MP4_FrmaAtom(uint64_t size, MP4_ByteStream& stream);
    MP4_Result WritePayload(MP4_ByteStream& stream) override;
    MP4_Result DescribeFields(MP4_InspectionSink& sink) override;
    // The format before protection, from which the decoder is chosen: an 'enca' sample entry may
    // hold 'mp4a' here.
    uint32_t GetOriginalFormat() const { return m_original_format; }

private:
    uint32_t m_original_format = 0;
};

class MP4_SchmAtom : public MP4_Atom
{
public:
    MP4_SchmAtom(uint64_t size, MP4_ByteStream& stream);
    MP4_Result WritePayload(MP4_ByteStream& stream) override;
    MP4_Result DescribeFields(MP4_InspectionSink& sink) override;
    uint32_t GetSchemeType() const { return m_scheme_type; }
    uint32_t GetSchemeVersion() const { return m_scheme_version; }
    // Optional in the atom, so it can be empty even when the scheme type is set.
    const std::string& GetSchemeUri() const { return m_scheme_uri; }

private:
    uint32_t m_scheme_type = 0, m_scheme_version = 0;
    std::string m_scheme_uri;
};

class MP4_IkmsAtom : public MP4_Atom
{
public:
    MP4_IkmsAtom(uint64_t size, MP4_ByteStream& stream);
    explicit MP4_IkmsAtom(const std::string& uri);
    MP4_Result WritePayload(MP4_ByteStream& stream) override;
    MP4_Result DescribeFields(MP4_InspectionSink& sink) override;
    // The URI is the one field declared here, so a copy can be made from it without going back to
    // the stream.
    MP4_Atom* Clone() const override;
    const std::string& GetKmsUri() const { return m_uri; }

private:
    std::string m_uri;
};

// These values size the header before each sample's data. With selective encryption a flag byte
// comes first; an IV length of 8 and a key indicator length of 0 then give 9 bytes for an
// encrypted sample and 1 for a plain one. Without it, the header is 8 bytes.
class MP4_IsfmAtom : public MP4_Atom
{
public:
    MP4_IsfmAtom(uint64_t size, MP4_ByteStream& stream);
    MP4_IsfmAtom(bool selective, uint8_t key_indicator_length, uint8_t iv_length);
    MP4_Result WritePayload(MP4_ByteStream& stream) override;
    MP4_Result DescribeFields(MP4_InspectionSink& sink) override;
    MP4_Atom* Clone() const override;
    bool GetSelectiveEncryption() const { return m_selective; }
    // In bytes, like the IV length; 0 means samples carry no key indicator.
    uint8_t GetKeyIndicatorLength() const { return m_key_indicator_length; }
    uint8_t GetIvLength() const { return m_iv_length; }

private:
    bool m_selective = false;
    uint8_t m_key_indicator_length = 0, m_iv_length = 0;
};

class MP4_EsdsAtom : public MP4_Atom
{
public:
    MP4_EsdsAtom(uint64_t size, MP4_ByteStream& stream);
    explicit MP4_EsdsAtom(MP4_EsDescriptor* descriptor);
    ~MP4_EsdsAtom() override;
    MP4_Result WritePayload(MP4_ByteStream& stream) override;
    MP4_Result DescribeFields(MP4_InspectionSink& sink) override;
    // Null until a descriptor is set, so check before use.
    const MP4_EsDescriptor* GetEsDescriptor() const { return m_descriptor; }

private:
    // MP4_ReadDescriptor yields a plain MP4_Descriptor, so the tag must be MP4_ES_DESCRIPTOR_TAG
    // before the pointer may be treated as this type.
    MP4_EsDescriptor* m_descriptor = nullptr;
};
