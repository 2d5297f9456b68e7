// Sample entries: their fields, their children, and the descriptions they make.
#include "mp4/mp4_sample_entries.h"

#include "read_helpers.h"

#include <cstring>

// ---- descriptions

MP4_SampleEntry* MP4_UnknownSampleDescription::MakeEntryAtom() const
{
    // The new entry carries over just the type and the data reference index; children and further
    // fields of m_entry are not copied into it.
    return new MP4_SampleEntry(m_entry.GetType(), m_entry.GetDataReferenceIndex());
}

// The decoder info is copied into a buffer that this object owns and its destructor deletes, so
// the caller keeps its own. A null pointer means there is no decoder info and stays null.
MP4_MpegSampleDescription::MP4_MpegSampleDescription(uint8_t stream_type, uint8_t object_type,
                                                     const MP4_DataBuffer* decoder_info, uint32_t buffer_size,
                                                     uint32_t max_bitrate, uint32_t avg_bitrate)
    : MP4_SampleDescription(MP4_SAMPLE_DESCRIPTION_TYPE_MPEG), m_stream_type(stream_type),
      m_object_type(object_type), m_decoder_info(decoder_info ? new MP4_DataBuffer(*decoder_info) : nullptr),
      m_buffer_size(buffer_size), m_max_bitrate(max_bitrate), m_avg_bitrate(avg_bitrate)
{
}

MP4_MpegSampleDescription::~MP4_MpegSampleDescription()
{
    delete m_decoder_info;
}

// Builds a fresh descriptor tree on each call and hands it to the caller. The MakeEntryAtom
// methods pass it straight to a new sample entry, which wraps it in an esds atom.
MP4_EsDescriptor* MP4_MpegSampleDescription::CreateEsDescriptor() const
{
    MP4_EsDescriptor* es = new MP4_EsDescriptor(0);
    // Without decoder info the config descriptor is made with a null pointer instead of an empty
    // descriptor. With it, the descriptor is built from m_decoder_info, which stays with this
    // object.
    MP4_DecoderSpecificInfoDescriptor* info =
        m_decoder_info ? new MP4_DecoderSpecificInfoDescriptor(*m_decoder_info) : nullptr;
    es->AddSubDescriptor(new MP4_DecoderConfigDescriptor(m_stream_type, m_object_type, m_buffer_size,
                                                         m_max_bitrate, m_avg_bitrate, info));
    return es;
}

const char* MP4_MpegSampleDescription::GetObjectTypeString(uint32_t oti)
{
    // Just the low byte selects the name, so 0x140 gives the same text as 0x40, "MPEG-4 Audio".
    // The strings are literals and must not be freed.
    switch (oti & 0xFF)
    {
    case 0x01: return "MPEG-4 System";
    case 0x02: return "MPEG-4 System COR";
    case 0x20: return "MPEG-4 Video";
    case 0x40: return "MPEG-4 Audio";
    case 0x60: return "MPEG-2 Video Simple Profile";
    case 0x61: return "MPEG-2 Video Main Profile";
    case 0x62: return "MPEG-2 Video SNR";
    case 0x63: return "MPEG-2 Video Spatial";
    case 0x64: return "MPEG-2 Video High";
    case 0x65: return "MPEG-2 Video 4:2:2";
    case 0x66: return "MPEG-2 Audio AAC Main Profile";
    case 0x67: return "MPEG-2 Audio AAC Low Complexity";
    case 0x68: return "MPEG-2 Audio AAC SSRP";
    case 0x69: return "MPEG-2 Audio Part-3";
    case 0x6A: return "MPEG-1 Video";
    case 0x6B: return "MPEG-1 Audio";
    case 0x6C: return "JPEG";
    case 0xA9: return "DTS audio";
    case 0xAA: return "DTS-HD High Resolution Audio";
    case 0xAB: return "DTS-HD Master Audio";
    case 0xE0: return "VobSub Subtitle";
    default: return "UNKNOWN";
    }
}

MP4_SampleEntry* MP4_MpegSystemSampleDescription::MakeEntryAtom() const
{
    return new MP4_Mp4sSampleEntry(MP4_Type("mp4s"), CreateEsDescriptor());
}

MP4_MpegAudioSampleDescription::MP4_MpegAudioSampleDescription(uint8_t object_type, const MP4_DataBuffer* info,
                                                               uint32_t buffer_size, uint32_t max_bitrate,
                                                               uint32_t avg_bitrate, uint32_t sample_rate,
                                                               uint16_t sample_size, uint16_t channel_count)
    : MP4_MpegSampleDescription(MP4_STREAM_TYPE_AUDIO, object_type, info, buffer_size, max_bitrate, avg_bitrate),
      m_sample_rate(sample_rate), m_sample_size(sample_size), m_channel_count(channel_count)
{
}

MP4_SampleEntry* MP4_MpegAudioSampleDescription::MakeEntryAtom() const
{
    // The entry stores the rate as 16.16 fixed point, with the whole number in the upper half, so
    // whole rates up to 65535 fit: 48000 becomes 0xBB800000. GetSampleRate shifts it back down.
    return new MP4_Mp4aSampleEntry(MP4_Type("mp4a"), CreateEsDescriptor(), m_sample_rate << 16, m_sample_size,
                                   m_channel_count);
}

MP4_MpegVideoSampleDescription::MP4_MpegVideoSampleDescription(uint8_t object_type, const MP4_DataBuffer* info,
                                                               uint32_t buffer_size, uint32_t max_bitrate,
                                                               uint32_t avg_bitrate, uint16_t width,
                                                               uint16_t height, uint16_t depth,
                                                               const std::string& compressor_name)
    : MP4_MpegSampleDescription(MP4_STREAM_TYPE_VISUAL, object_type, info, buffer_size, max_bitrate, avg_bitrate),
      m_width(width), m_height(height), m_depth(depth), m_compressor_name(compressor_name)
{
}

MP4_SampleEntry* MP4_MpegVideoSampleDescription::MakeEntryAtom() const
{
    return new MP4_Mp4vSampleEntry(MP4_Type("mp4v"), CreateEsDescriptor(), m_width, m_height, m_depth,
                                   m_compressor_name);
}

MP4_IsmaCrypSchemeInfo::MP4_IsmaCrypSchemeInfo(const MP4_ContainerAtom* schi)
    : m_schi(MP4_Type("schi"), false)
{
    // A null schi leaves the container empty. Otherwise its children are cloned, so this object
    // does not depend on the atoms of the sample entry it was made from; a child that yields no
    // clone is left out.
    if (!schi)
        return;
    for (MP4_List<MP4_Atom>::Item* item = schi->GetChildren().FirstItem(); item; item = item->GetNext())
        if (MP4_Atom* clone = item->GetData()->Clone())
            m_schi.AddChild(clone);
}

// Takes ownership of original, which the destructor deletes. It may be null, because MakeProtected
// passes on whatever the unprotected entry produced. The schi atom stays with the caller, since
// its children are cloned.
MP4_IsmaCrypSampleDescription::MP4_IsmaCrypSampleDescription(MP4_SampleDescription* original,
                                                             uint32_t original_format, uint32_t scheme_type,
                                                             uint32_t scheme_version, const std::string& uri,
                                                             const MP4_ContainerAtom* schi)
    : MP4_SampleDescription(MP4_SAMPLE_DESCRIPTION_TYPE_ISMACRYP), m_original(original),
      m_original_format(original_format), m_scheme_type(scheme_type), m_scheme_version(scheme_version),
      m_scheme_uri(uri), m_scheme_info(new MP4_IsmaCrypSchemeInfo(schi))
{
}

MP4_IsmaCrypSampleDescription::~MP4_IsmaCrypSampleDescription()
{
    delete m_original;
    delete m_scheme_info;
}

// ---- MP4_SampleEntry

MP4_SampleEntry::MP4_SampleEntry(uint32_t type, uint16_t data_reference_index)
    : MP4_ContainerAtom(type, false), m_data_reference_index(data_reference_index)
{
    // 8 bytes of atom header plus 8 bytes of base fields: the reserved bytes and the 16-bit data
    // reference index.
    SetSize(8 + 8);
}

// Sets type and size but reads nothing. Derived classes start from this constructor and call Read
// in their own body, because a virtual call made while a base is being constructed does not reach
// the derived ReadFields and GetFieldsSize. Reading here would parse a derived entry with the
// wrong layout.
MP4_SampleEntry::MP4_SampleEntry(uint32_t type, uint64_t size) : MP4_ContainerAtom(type, size, false) {}

MP4_SampleEntry::MP4_SampleEntry(uint32_t type, uint64_t size, MP4_ByteStream& stream, MP4_AtomFactory& factory)
    : MP4_ContainerAtom(type, size, false)
{
    // At this point the object is still a plain MP4_SampleEntry, so just the base fields are read
    // before the children. This suits entries with no fields of their own.
    Read(stream, factory);
}

// Shared reading sequence: the class's ReadFields takes the fixed part, then whatever payload
// remains is parsed as child atoms. It has to run from the constructor of the class whose fields
// are to be read.
void MP4_SampleEntry::Read(MP4_ByteStream& stream, MP4_AtomFactory& factory)
{
    MP4_Result r = ReadFields(stream);
    // Asked for after ReadFields, because the size can depend on what was just read: an audio
    // entry takes 28, 44 or at least 64 bytes according to its version.
    const uint64_t fields = GetFieldsSize();
    // Fields that do not fit in the atom are not trusted (they would be zeros).
    m_fields_complete = !MP4_FAILED(r) && GetPayloadSize() >= fields;
    // A payload no longer than the fields has no room for children, and the test also keeps the
    // unsigned subtraction from wrapping. A payload of 100 with 28 bytes of fields leaves 72 for
    // children.
    if (GetPayloadSize() > fields)
        ParseChildAtoms(factory, stream, GetPayloadSize() - fields);
}

MP4_Result MP4_SampleEntry::ReadBaseFields(MP4_ByteStream& s)
{
    MP4_Result r = s.ReadFully(m_reserved, sizeof m_reserved);
    if (MP4_FAILED(r))
        return r;
    return s.ReadUInt16(m_data_reference_index);
}

MP4_Result MP4_SampleEntry::ReadFields(MP4_ByteStream& s)
{
    return ReadBaseFields(s);
}

// Header, fields and children go out in the order Read expects them. Derived entries change the
// fixed part by overriding WriteFields, not this method.
MP4_Result MP4_SampleEntry::Write(MP4_ByteStream& s)
{
    MP4_Result r = WriteAtomHeader(s);
    if (MP4_FAILED(r) || MP4_FAILED(r = WriteFields(s)))
        return r;
    m_children.ForEach(MP4_AtomListWriter(s));
    return MP4_RESULT_OK;
}

// Same sequence as Write without the atom header, for a caller that deals with the header itself.
MP4_Result MP4_SampleEntry::WritePayload(MP4_ByteStream& s)
{
    MP4_Result r = WriteFields(s);
    if (MP4_FAILED(r))
        return r;
    m_children.ForEach(MP4_AtomListWriter(s));
    return MP4_RESULT_OK;
}

// Writes the base fields that open each entry. Overrides call this first and then append their
// own, mirroring ReadBaseFields on the reading side.
MP4_Result MP4_SampleEntry::WriteFields(MP4_ByteStream& s)
{
    MP4_Result r = s.WriteFully(m_reserved, sizeof m_reserved);
    return MP4_FAILED(r) ? r : s.WriteUInt16(m_data_reference_index);
}

MP4_Result MP4_SampleEntry::DescribeEntryFields(MP4_InspectionSink& sink)
{
    return sink.AddNumberField("data_reference_index", m_data_reference_index);
}

// Derived entries plug in through DescribeEntryFields; the order of header, fields, children and
// end is fixed here.
MP4_Result MP4_SampleEntry::Inspect(MP4_InspectionSink& sink)
{
    DescribeHeader(sink);
    DescribeEntryFields(sink);
    DescribeChildren(sink);
    sink.EndItem();
    return MP4_RESULT_OK;
}

// Recomputes the size from its parts instead of applying a difference, so repeated calls do no
// harm. A base entry holding one 20-byte child gets 8 + 8 + 20 = 36. The parent is told
// afterwards, since its own sum depends on the new size.
void MP4_SampleEntry::ChildSizeChanged(MP4_Atom*)
{
    SetSize(GetHeaderSize() + GetFieldsSize() + SumChildSizes());
    if (m_parent)
        m_parent->ChildSizeChanged(this);
}

MP4_SampleDescription* MP4_SampleEntry::MakeSampleDescription()
{
    // Fields that were cut short give no description, so callers must expect null.
    if (!m_fields_complete)
        return nullptr;
    return new MP4_UnknownSampleDescription(*this);
}

// ---- MP4_MpegSampleEntry

MP4_MpegSampleEntry::MP4_MpegSampleEntry(uint32_t type, MP4_EsDescriptor* descriptor)
    : MP4_SampleEntry(type, uint16_t(1))
{
    // The uint16_t cast in the initializer picks the base constructor that takes a data reference
    // index; the uint64_t casts further down pick the one that takes a size.
    AddEsds(descriptor);
}

MP4_MpegSampleEntry::MP4_MpegSampleEntry(uint32_t type, uint64_t size, MP4_ByteStream& stream,
                                         MP4_AtomFactory& factory)
    : MP4_SampleEntry(type, size)
{
    Read(stream, factory);
}

void MP4_MpegSampleEntry::AddEsds(MP4_EsDescriptor* descriptor)
{
    // A null descriptor adds no child. GetDecoderConfigDescriptor then finds nothing, and the
    // entry makes no MPEG description.
    if (descriptor)
        AddChild(new MP4_EsdsAtom(descriptor));
}

const MP4_DecoderConfigDescriptor* MP4_MpegSampleEntry::GetDecoderConfigDescriptor() const
{
    // An esds directly under the entry wins; otherwise the one inside a wave atom is used, as
    // QuickTime audio entries nest it there. The returned descriptor belongs to this entry's atoms
    // and must not be deleted by the caller.
    const MP4_EsdsAtom* esds = dynamic_cast<const MP4_EsdsAtom*>(GetChild(MP4_Type("esds")));
    if (!esds)
        if (const MP4_ContainerAtom* wave = dynamic_cast<const MP4_ContainerAtom*>(GetChild(MP4_Type("wave"))))
            esds = dynamic_cast<const MP4_EsdsAtom*>(wave->GetChild(MP4_Type("esds")));
    if (!esds || !esds->GetEsDescriptor())
        return nullptr;
    return esds->GetEsDescriptor()->GetDecoderConfigDescriptor();
}

namespace
{
// The pointer leads into the descriptor and is valid as long as that lives. Handing it to a
// description is fine because MP4_MpegSampleDescription makes its own copy.
const MP4_DataBuffer* DecoderInfo(const MP4_DecoderConfigDescriptor& config)
{
    const MP4_DecoderSpecificInfoDescriptor* info = config.GetDecoderSpecificInfoDescriptor();
    return info ? &info->GetDecoderSpecificInfo() : nullptr;
}
} // namespace

MP4_SampleDescription* MP4_Mp4sSampleEntry::MakeSampleDescription()
{
    const MP4_DecoderConfigDescriptor* config = GetDecoderConfigDescriptor();
    if (!m_fields_complete || !config)
        return nullptr;
    // The stream type is taken from the descriptor here, whereas the audio and video descriptions
    // fix it themselves.
    return new MP4_MpegSystemSampleDescription(config->GetStreamType(), config->GetObjectTypeIndication(),
                                               DecoderInfo(*config), config->GetBufferSize(),
                                               config->GetMaxBitrate(), config->GetAvgBitrate());
}

// ---- MP4_AudioSampleEntry

MP4_AudioSampleEntry::MP4_AudioSampleEntry(uint32_t type, MP4_EsDescriptor* descriptor, uint32_t sample_rate,
                                           uint16_t sample_size, uint16_t channel_count)
    : MP4_MpegSampleEntry(type, uint64_t(8 + 28))
{
    // The base was built from a size, 8 header plus 28 field bytes, so the data reference index
    // has to be set here. AddEsds also waits for this constructor: while the base was being built,
    // a size calculation would have used the base's field size instead of the audio one.
    m_data_reference_index = 1;
    m_sample_rate = sample_rate;
    m_sample_size = sample_size;
    m_channel_count = channel_count;
    AddEsds(descriptor);
}

MP4_AudioSampleEntry::MP4_AudioSampleEntry(uint32_t type, uint64_t size, MP4_ByteStream& stream,
                                           MP4_AtomFactory& factory)
    : MP4_MpegSampleEntry(type, size)
{
    Read(stream, factory);
    // Must follow Read, because it searches the child atoms that Read parses.
    FindEndianness();
}

// Version 0 has 28 bytes: 8 base bytes and 20 of audio fields. Version 1 adds four 32-bit values,
// giving 44. Version 2 adds 36 bytes instead, giving 64, plus the extension that was actually
// read. These sums must match ReadAudioFields, or Read would start the children at the wrong
// place.
uint64_t MP4_AudioSampleEntry::AudioFieldsSize() const
{
    if (m_qt_version == 1)
        return 44;
    if (m_qt_version == 2)
        return 64 + m_v2_extension.GetDataSize();
    return 28;
}

uint64_t MP4_AudioSampleEntry::GetFieldsSize() const
{
    return AudioFieldsSize();
}

MP4_Result MP4_AudioSampleEntry::ReadAudioFields(MP4_ByteStream& s)
{
    // Reads the stored values without filling in packet defaults, which lets the AC-3 entry share
    // it. The first failed read ends the chain, and the fields after it keep their previous
    // values.
    MP4_Result r = ReadBaseFields(s);
    if (MP4_FAILED(r) || MP4_FAILED(r = s.ReadUInt16(m_qt_version)) || MP4_FAILED(r = s.ReadUInt16(m_qt_revision)) ||
        MP4_FAILED(r = s.ReadUInt32(m_qt_vendor)) || MP4_FAILED(r = s.ReadUInt16(m_channel_count)) ||
        MP4_FAILED(r = s.ReadUInt16(m_sample_size)) || MP4_FAILED(r = s.ReadUInt16(m_qt_compression_id)) ||
        MP4_FAILED(r = s.ReadUInt16(m_qt_packet_size)) || MP4_FAILED(r = s.ReadUInt32(m_sample_rate)))
        return r;
    if (m_qt_version == 1)
    {
        if (MP4_FAILED(r = s.ReadUInt32(m_v1_samples_per_packet)) || MP4_FAILED(r = s.ReadUInt32(m_v1_bytes_per_packet)) ||
            MP4_FAILED(r = s.ReadUInt32(m_v1_bytes_per_frame)) || MP4_FAILED(r = s.ReadUInt32(m_v1_bytes_per_sample)))
            return r;
    }
    else if (m_qt_version == 2)
    {
        if (MP4_FAILED(r = s.ReadUInt32(m_v2_struct_size)) || MP4_FAILED(r = s.ReadDouble(m_v2_sample_rate)) ||
            MP4_FAILED(r = s.ReadUInt32(m_v2_channel_count)) || MP4_FAILED(r = s.ReadUInt32(m_v2_reserved)) ||
            MP4_FAILED(r = s.ReadUInt32(m_v2_bits_per_channel)) || MP4_FAILED(r = s.ReadUInt32(m_v2_format_flags)) ||
            MP4_FAILED(r = s.ReadUInt32(m_v2_bytes_per_packet)) || MP4_FAILED(r = s.ReadUInt32(m_v2_frames_per_packet)))
            return r;
        // The struct size counts from the start of the atom: 8 header bytes and 64 fixed field
        // bytes make 72. A value of 80 therefore means 8 extension bytes; 72 or less means none.
        if (m_v2_struct_size > 72)
        {
            r = MP4_ReadBlock(s, m_v2_struct_size - 72, m_v2_extension);
            // MP4_ReadBlock reduces its request to what the stream holds and can succeed with
            // fewer bytes, so a short extension has to be turned into an error here. Otherwise
            // Read could take the fields for complete.
            if (!MP4_FAILED(r) && m_v2_extension.GetDataSize() < m_v2_struct_size - 72)
                r = MP4_RESULT_END_OF_STREAM;
            if (MP4_FAILED(r))
                return r;
        }
    }
    return MP4_RESULT_OK;
}

void MP4_AudioSampleEntry::FillDefaultPacketFields()
{
    // Version 0 stores no packet fields, and version 1 may leave them zero; both get values
    // derived from the codec type. A version 1 entry with a nonzero packet size, or a version 2
    // entry, keeps what was read.
    if (!(m_qt_version == 0 || (m_qt_version == 1 && m_v1_bytes_per_packet == 0)))
        return;
    switch (m_type)
    {
    case MP4_Type("samr"):
        // For this codec the stored channel count and rate are replaced by mono and 8000 Hz. The
        // 160 samples per packet are then 20 ms of sound.
        m_channel_count = 1;
        m_sample_rate = 8000u << 16;
        m_v1_samples_per_packet = 160;
        m_v1_bytes_per_packet = 20;
        break;
    case MP4_Type("ima4"):
        // 64 samples take 34 bytes for one channel, so a stereo frame comes to 68 bytes below.
        m_v1_samples_per_packet = 64;
        m_v1_bytes_per_packet = 34;
        break;
    case MP4_Type("MAC3"):
        m_v1_samples_per_packet = 3;
        m_v1_bytes_per_packet = 1;
        break;
    case MP4_Type("MAC6"):
        m_v1_samples_per_packet = 6;
        m_v1_bytes_per_packet = 1;
        break;
    case MP4_Type("ulaw"):
    case MP4_Type("alaw"):
        m_v1_samples_per_packet = 1;
        // These codecs use one byte per sample whatever size the entry states, so the sample size
        // is forced to 8 before the per-sample value is worked out.
        m_sample_size = 8;
        m_v1_bytes_per_packet = 1;
        break;
    default:
        // Other types are treated as one sample per packet: 16 bits give 2 bytes.
        m_v1_samples_per_packet = 1;
        m_v1_bytes_per_packet = m_sample_size / 8;
        break;
    }
    // Has to follow the switch, which may have changed the channel count and sample size. For
    // 16-bit stereo in the default case this gives 4 bytes per frame and 2 per sample.
    m_v1_bytes_per_frame = uint32_t(m_channel_count) * m_v1_bytes_per_packet;
    m_v1_bytes_per_sample = m_sample_size / 8;
}

MP4_Result MP4_AudioSampleEntry::ReadFields(MP4_ByteStream& s)
{
    MP4_Result r = ReadAudioFields(s);
    // Runs even after a failed read; the original result is still returned, so Read marks the
    // fields as incomplete.
    FillDefaultPacketFields();
    return r;
}

void MP4_AudioSampleEntry::FindEndianness()
{
    // -1 stands for "not stated" and remains unless a wave atom with an enda child is present.
    m_endianness = -1;
    if (const MP4_ContainerAtom* wave = dynamic_cast<const MP4_ContainerAtom*>(GetChild(MP4_Type("wave"))))
        if (const MP4_EndaAtom* enda = dynamic_cast<const MP4_EndaAtom*>(wave->GetChild(MP4_Type("enda"))))
            m_endianness = enda->GetLittleEndian();
}

uint32_t MP4_AudioSampleEntry::GetSampleRate() const
{
    if (m_qt_version == 2)
    {
        double rate = m_v2_sample_rate;
        // Written as a negated comparison so that NaN is caught as well as negative rates. The
        // upper bound is 2^32, because converting a larger double to uint32_t is undefined.
        if (!(rate >= 0.0) || rate >= 4294967296.0)
            return 0; // no integer holds it
        return uint32_t(rate);
    }
    // Drops the fraction of the 16.16 value: 0xAC440000 gives 44100.
    return m_sample_rate >> 16;
}

uint16_t MP4_AudioSampleEntry::GetChannelCount() const
{
    // Version 2 keeps its count in a 32-bit field of its own, cut to 16 bits here; the older field
    // is ignored.
    return m_qt_version == 2 ? uint16_t(m_v2_channel_count) : m_channel_count;
}

uint16_t MP4_AudioSampleEntry::GetSampleSize() const
{
    // In version 1 a stored 16 need not be the real size, so it is derived from the bytes per
    // packet: 3 bytes give 24 bits, 1 byte gives 8. If the file left that field zero,
    // FillDefaultPacketFields has already replaced it.
    if (m_qt_version == 1 && m_sample_size == 16)
        return uint16_t(m_v1_bytes_per_packet * 8);
    if (m_qt_version == 2)
        return uint16_t(m_v2_bits_per_channel);
    return m_sample_size;
}

MP4_SampleDescription* MP4_AudioSampleEntry::MakeSampleDescription()
{
    const MP4_DecoderConfigDescriptor* config = GetDecoderConfigDescriptor();
    if (!m_fields_complete || !config)
        return nullptr;
    // Uses the getters and not the raw members, so the version 1 and version 2 adjustments reach
    // the description.
    return new MP4_MpegAudioSampleDescription(config->GetObjectTypeIndication(), DecoderInfo(*config),
                                              config->GetBufferSize(), config->GetMaxBitrate(),
                                              config->GetAvgBitrate(), GetSampleRate(), GetSampleSize(),
                                              GetChannelCount());
}

MP4_Result MP4_AudioSampleEntry::WriteFields(MP4_ByteStream& s)
{
    // Version 2 entries cannot be written; this refuses before any field byte goes out. The extra
    // fields of version 1 are handled below.
    if (m_qt_version > 1)
        return MP4_RESULT_FAILED;
    MP4_Result r = MP4_SampleEntry::WriteFields(s);
    if (MP4_FAILED(r) || MP4_FAILED(r = s.WriteUInt16(m_qt_version)) || MP4_FAILED(r = s.WriteUInt16(m_qt_revision)) ||
        MP4_FAILED(r = s.WriteUInt32(m_qt_vendor)) || MP4_FAILED(r = s.WriteUInt16(m_channel_count)) ||
        MP4_FAILED(r = s.WriteUInt16(m_sample_size)) || MP4_FAILED(r = s.WriteUInt16(m_qt_compression_id)) ||
        MP4_FAILED(r = s.WriteUInt16(m_qt_packet_size)) || MP4_FAILED(r = s.WriteUInt32(m_sample_rate)))
        return r;
    // These 16 bytes bring the fields to the 44 that AudioFieldsSize reports for version 1.
    if (m_qt_version == 1)
    {
        if (MP4_FAILED(r = s.WriteUInt32(m_v1_samples_per_packet)) || MP4_FAILED(r = s.WriteUInt32(m_v1_bytes_per_packet)) ||
            MP4_FAILED(r = s.WriteUInt32(m_v1_bytes_per_frame)))
            return r;
        return s.WriteUInt32(m_v1_bytes_per_sample);
    }
    return MP4_RESULT_OK;
}

MP4_Result MP4_AudioSampleEntry::DescribeEntryFields(MP4_InspectionSink& sink)
{
    MP4_SampleEntry::DescribeEntryFields(sink);
    // Reports what the getters work out, which can differ from the stored values in versions 1 and
    // 2.
    sink.AddNumberField("channel_count", GetChannelCount());
    sink.AddNumberField("sample_size", GetSampleSize());
    sink.AddNumberField("sample_rate", GetSampleRate());
    return MP4_RESULT_OK;
}

// ---- AC-3

MP4_AC3SampleEntry::MP4_AC3SampleEntry(uint32_t type, uint64_t size, MP4_ByteStream& stream, MP4_AtomFactory& factory)
    : MP4_AudioSampleEntry(type, size)
{
    // Called here, not in the audio base, so that the AC-3 ReadFields is the one that runs. The
    // endianness is set directly, with no search for a wave atom.
    Read(stream, factory);
    m_endianness = -1;
}

MP4_Result MP4_AC3SampleEntry::ReadFields(MP4_ByteStream& s)
{
    MP4_Result r = ReadAudioFields(s);
    // Cleared before the result is checked, so the stored sample size is dropped even when the
    // read failed. Packet defaults are not filled in on this path, since ReadAudioFields is called
    // directly.
    m_sample_size = 0;
    if (MP4_FAILED(r))
        return r;
    // The 8 bytes are the header of the atom that follows the audio fields; its content is not
    // examined. The next 24 bits describe the stream and replace the rate and channel count stored
    // in the entry.
    uint8_t header[8];
    uint32_t bits = 0;
    if (MP4_FAILED(r = s.ReadFully(header, 8)) || MP4_FAILED(r = s.ReadUInt24(bits)))
        return r;
    static const uint32_t rates[4] = {48000, 44100, 32000, 0};
    static const uint16_t channels[8] = {2, 1, 2, 3, 3, 4, 4, 5};
    // The top two bits select the rate, shifted up because GetSampleRate expects 16.16. Index 3
    // has no rate and gives 0.
    m_sample_rate = rates[(bits >> 22) & 3] << 16;
    // Bits 11 to 13 select the main channels and bit 10 adds the low-frequency one. For 0x103C00
    // the rate index is 0, so 48000; the layout is 7, so 5 channels, and bit 10 makes it 6.
    m_channel_count = uint16_t(channels[(bits >> 11) & 7] + ((bits >> 10) & 1));
    return MP4_RESULT_OK;
}

// ---- MP4_VisualSampleEntry

MP4_VisualSampleEntry::MP4_VisualSampleEntry(uint32_t type, MP4_EsDescriptor* descriptor, uint16_t width,
                                             uint16_t height, uint16_t depth, const std::string& compressor_name)
    : MP4_MpegSampleEntry(type, uint64_t(8 + 78))
{
    // As in the audio entry, the base was given a size, 8 header plus 78 field bytes, and so did
    // not set the data reference index.
    m_data_reference_index = 1;
    m_width = width;
    m_height = height;
    m_depth = depth;
    m_compressor_name = compressor_name;
    // 72 dots per inch in 16.16 fixed point, the usual value for this field.
    m_horiz_resolution = m_vert_resolution = 0x00480000;
    m_frame_count = 1;
    m_predefined3 = 0xFFFF;
    AddEsds(descriptor);
}

MP4_VisualSampleEntry::MP4_VisualSampleEntry(uint32_t type, uint64_t size, MP4_ByteStream& stream,
                                             MP4_AtomFactory& factory)
    : MP4_MpegSampleEntry(type, size)
{
    // Read belongs in this constructor so that the visual ReadFields is used.
    Read(stream, factory);
}

MP4_Result MP4_VisualSampleEntry::ReadFields(MP4_ByteStream& s)
{
    MP4_Result r = ReadBaseFields(s);
    uint8_t name[32] = {};
    if (MP4_FAILED(r) || MP4_FAILED(r = s.ReadUInt16(m_predefined1)) || MP4_FAILED(r = s.ReadUInt16(m_reserved2)) ||
        MP4_FAILED(r = s.ReadFully(m_predefined2, 12)) || MP4_FAILED(r = s.ReadUInt16(m_width)) ||
        MP4_FAILED(r = s.ReadUInt16(m_height)) || MP4_FAILED(r = s.ReadUInt32(m_horiz_resolution)) ||
        MP4_FAILED(r = s.ReadUInt32(m_vert_resolution)) || MP4_FAILED(r = s.ReadUInt32(m_reserved3)) ||
        MP4_FAILED(r = s.ReadUInt16(m_frame_count)) || MP4_FAILED(r = s.ReadFully(name, 32)))
        return r;
    // The name is a length byte followed by text in a fixed 32-byte field, so at most 31
    // characters can follow. A larger length would reach past the array, and the name is then left
    // unset while reading goes on.
    if (name[0] < 32)
        m_compressor_name.assign(reinterpret_cast<const char*>(name + 1), name[0]);
    if (MP4_FAILED(r = s.ReadUInt16(m_depth)))
        return r;
    return s.ReadUInt16(m_predefined3);
}

MP4_SampleDescription* MP4_VisualSampleEntry::MakeSampleDescription()
{
    const MP4_DecoderConfigDescriptor* config = GetDecoderConfigDescriptor();
    if (!m_fields_complete || !config)
        return nullptr;
    return new MP4_MpegVideoSampleDescription(config->GetObjectTypeIndication(), DecoderInfo(*config),
                                              config->GetBufferSize(), config->GetMaxBitrate(),
                                              config->GetAvgBitrate(), m_width, m_height, m_depth,
                                              m_compressor_name);
}

// Writes the same 78 bytes in the order ReadFields takes them.
MP4_Result MP4_VisualSampleEntry::WriteFields(MP4_ByteStream& s)
{
    MP4_Result r = MP4_SampleEntry::WriteFields(s);
    if (MP4_FAILED(r) || MP4_FAILED(r = s.WriteUInt16(m_predefined1)) || MP4_FAILED(r = s.WriteUInt16(m_reserved2)) ||
        MP4_FAILED(r = s.WriteFully(m_predefined2, 12)) || MP4_FAILED(r = s.WriteUInt16(m_width)) ||
        MP4_FAILED(r = s.WriteUInt16(m_height)) || MP4_FAILED(r = s.WriteUInt32(m_horiz_resolution)) ||
        MP4_FAILED(r = s.WriteUInt32(m_vert_resolution)) || MP4_FAILED(r = s.WriteUInt32(m_reserved3)) ||
        MP4_FAILED(r = s.WriteUInt16(m_frame_count)))
        return r;
    uint8_t name[32] = {};
    // Cuts the name to 31 bytes so that it fits behind the length byte and ReadFields accepts the
    // length again. A 40-character name is stored with length 31; a shorter one is followed by
    // zeros from the cleared array.
    size_t length = m_compressor_name.size() > 31 ? 31 : m_compressor_name.size();
    name[0] = uint8_t(length);
    std::memcpy(name + 1, m_compressor_name.data(), length);
    if (MP4_FAILED(r = s.WriteFully(name, 32)) || MP4_FAILED(r = s.WriteUInt16(m_depth)))
        return r;
    return s.WriteUInt16(m_predefined3);
}

MP4_Result MP4_VisualSampleEntry::DescribeEntryFields(MP4_InspectionSink& sink)
{
    MP4_SampleEntry::DescribeEntryFields(sink);
    sink.AddNumberField("width", m_width);
    sink.AddNumberField("height", m_height);
    sink.AddTextField("compressor", m_compressor_name.c_str());
    return MP4_RESULT_OK;
}

// ---- protected entries

namespace
{
// Takes ownership of plain, which may be null: it ends up inside the returned description or is
// deleted here. The scheme comes from the schm atom inside sinf.
MP4_SampleDescription* MakeProtected(MP4_SampleEntry& entry, MP4_SampleDescription* plain, uint32_t default_format)
{
    const MP4_ContainerAtom* sinf = dynamic_cast<const MP4_ContainerAtom*>(entry.GetChild(MP4_Type("sinf")));
    const MP4_SchmAtom* schm = sinf ? dynamic_cast<const MP4_SchmAtom*>(sinf->GetChild(MP4_Type("schm"))) : nullptr;
    // Without a scheme there is nothing to describe, and plain must be deleted because no
    // description takes it over.
    if (!schm)
    {
        delete plain;
        return nullptr;
    }
    const MP4_FrmaAtom* frma = dynamic_cast<const MP4_FrmaAtom*>(sinf->GetChild(MP4_Type("frma")));
    const MP4_ContainerAtom* schi = dynamic_cast<const MP4_ContainerAtom*>(sinf->GetChild(MP4_Type("schi")));
    // frma and schi are optional: default_format stands in for a missing original format, and a
    // null schi gives empty scheme information.
    return new MP4_IsmaCrypSampleDescription(plain, frma ? frma->GetOriginalFormat() : default_format,
                                             schm->GetSchemeType(), schm->GetSchemeVersion(),
                                             schm->GetSchemeUri(), schi);
}
} // namespace

MP4_SampleDescription* MP4_EncaSampleEntry::MakeSampleDescription()
{
    // Checked here although the unprotected version checks it too: that one would just return
    // null, and MakeProtected would still wrap the null in a description.
    if (!m_fields_complete)
        return nullptr;
    // The qualified name calls the audio version directly; a plain virtual call would come back to
    // this method and never end. A null result, for lack of a decoder config, is still passed on.
    return MakeProtected(*this, MP4_AudioSampleEntry::MakeSampleDescription(), MP4_Type("mp4a"));
}

MP4_SampleDescription* MP4_EncvSampleEntry::MakeSampleDescription()
{
    if (!m_fields_complete)
        return nullptr;
    // Same scheme as for audio, with mp4v as the format when frma is missing.
    return MakeProtected(*this, MP4_VisualSampleEntry::MakeSampleDescription(), MP4_Type("mp4v"));
}

// ---- timed text, QuickTime text, hint

MP4_Tx3gSampleEntry::MP4_Tx3gSampleEntry(uint32_t type, uint64_t size, MP4_ByteStream& stream,
                                         MP4_AtomFactory& factory)
    : MP4_SampleEntry(type, size)
{
    Read(stream, factory);
}

namespace
{
MP4_Result ReadColor(MP4_ByteStream& s, MP4_Tx3gColor& c)
{
    uint8_t b[4];
    MP4_Result r = s.ReadFully(b, 4);
    // The colour is assigned once all four bytes have arrived, so a failed read leaves the old
    // colour untouched.
    if (!MP4_FAILED(r))
        c = {b[0], b[1], b[2], b[3]};
    return r;
}
} // namespace

MP4_Result MP4_Tx3gSampleEntry::ReadFields(MP4_ByteStream& s)
{
    MP4_Tx3gDescription& d = m_description;
    uint8_t h = 0, v = 0;
    MP4_Result r = ReadBaseFields(s);
    if (MP4_FAILED(r) || MP4_FAILED(r = s.ReadUInt32(d.display_flags)) || MP4_FAILED(r = s.ReadUInt8(h)) ||
        MP4_FAILED(r = s.ReadUInt8(v)))
        return r;
    // Read as unsigned bytes but meant as signed numbers, so 0xFF becomes -1.
    d.horizontal_justification = int8_t(h);
    d.vertical_justification = int8_t(v);
    // The box is stored as top, left, bottom, right, and the style follows it. With the base
    // fields, the whole fixed part comes to 38 bytes.
    if (MP4_FAILED(r = ReadColor(s, d.background_color)) || MP4_FAILED(r = s.ReadUInt16(d.default_text_box.top)) ||
        MP4_FAILED(r = s.ReadUInt16(d.default_text_box.left)) || MP4_FAILED(r = s.ReadUInt16(d.default_text_box.bottom)) ||
        MP4_FAILED(r = s.ReadUInt16(d.default_text_box.right)) || MP4_FAILED(r = s.ReadUInt16(d.default_style.start_char)) ||
        MP4_FAILED(r = s.ReadUInt16(d.default_style.end_char)) || MP4_FAILED(r = s.ReadUInt16(d.default_style.font_id)) ||
        MP4_FAILED(r = s.ReadUInt8(d.default_style.font_face)) || MP4_FAILED(r = s.ReadUInt8(d.default_style.font_size)))
        return r;
    return ReadColor(s, d.default_style.text_color);
}

const MP4_FtabAtom* MP4_Tx3gSampleEntry::GetFontTable() const
{
    // Null when there is no ftab child; otherwise the atom still belongs to this entry.
    return dynamic_cast<const MP4_FtabAtom*>(GetChild(MP4_Type("ftab")));
}

// Calls ReadFields directly instead of Read, so m_fields_complete keeps its initial value and the
// factory is not needed.
MP4_TextSampleEntry::MP4_TextSampleEntry(uint32_t type, uint64_t size, MP4_ByteStream& stream, MP4_AtomFactory&)
    : MP4_SampleEntry(type, size)
{
    // The text description's fields are read; no children follow them.
    ReadFields(stream);
}

MP4_Result MP4_TextSampleEntry::ReadFields(MP4_ByteStream& s)
{
    MP4_Result r = ReadBaseFields(s);
    if (MP4_FAILED(r) || MP4_FAILED(r = s.ReadUInt32(m_display_flags)) || MP4_FAILED(r = s.ReadUInt32(m_justification)) ||
        MP4_FAILED(r = s.ReadFully(m_background, 4)))
        return r;
    // Both loops take as many 16-bit values as the member arrays hold, so changing an array's
    // length changes the layout that is read.
    for (uint16_t& v : m_box)
        if (MP4_FAILED(r = s.ReadUInt16(v)))
            return r;
    for (uint16_t& v : m_values)
        if (MP4_FAILED(r = s.ReadUInt16(v)))
            return r;
    if (MP4_FAILED(r = s.ReadFully(m_bytes, 2)))
        return r;
    return s.ReadFully(m_color, 4);
}

MP4_RtpHintSampleEntry::MP4_RtpHintSampleEntry(uint32_t type, uint64_t size, MP4_ByteStream& stream,
                                               MP4_AtomFactory& factory)
    : MP4_SampleEntry(type, size)
{
    Read(stream, factory);
}

MP4_Result MP4_RtpHintSampleEntry::ReadFields(MP4_ByteStream& s)
{
    // 8 base bytes, two 16-bit versions and a 32-bit packet size: 16 bytes in all.
    MP4_Result r = ReadBaseFields(s);
    if (MP4_FAILED(r) || MP4_FAILED(r = s.ReadUInt16(m_hint_track_version)) ||
        MP4_FAILED(r = s.ReadUInt16(m_highest_compatible_version)))
        return r;
    return s.ReadUInt32(m_max_packet_size);
}

MP4_Result MP4_RtpHintSampleEntry::WriteFields(MP4_ByteStream& s)
{
    // Must keep the field order of ReadFields, or a written entry would not read back the same.
    MP4_Result r = MP4_SampleEntry::WriteFields(s);
    if (MP4_FAILED(r) || MP4_FAILED(r = s.WriteUInt16(m_hint_track_version)) ||
        MP4_FAILED(r = s.WriteUInt16(m_highest_compatible_version)))
        return r;
    return s.WriteUInt32(m_max_packet_size);
}

MP4_Result MP4_RtpHintSampleEntry::DescribeEntryFields(MP4_InspectionSink& sink)
{
    MP4_SampleEntry::DescribeEntryFields(sink);
    sink.AddNumberField("hint_track_version", m_hint_track_version);
    sink.AddNumberField("highest_compatible_version", m_highest_compatible_version);
    sink.AddNumberField("max_packet_size", m_max_packet_size);
    return MP4_RESULT_OK;
}
