// MPEG-4 descriptors: framing, reading inside windows, writing and inspection.
#include "mp4/mp4_descriptors.h"

#include "mp4/mp4_atoms.h"
#include "read_helpers.h"

#include <cinttypes>
#include <cstdio>
#include <string>

// Converts MPEG-4 descriptors between their tag, length and payload bytes and a tree of objects.
// MP4_ReadDescriptor decodes the header, opens a substream over the payload and passes it to the
// constructor chosen by the tag; constructors that hold children come back to it through
// ReadSubDescriptors. Parents own their children and delete them. Write emits the header from the
// stored sizes and then calls WritePayload, so whatever changes a payload must also keep
// m_payload_size and m_header_size in step.
uint64_t MP4_DescriptorHeaderSize(uint64_t payload_size)
{
    // One byte for the tag plus one length byte for every seven bits: 127 gives 2, 128 gives 3 and
    // 16384 gives 4.
    if (payload_size < (1u << 7))
        return 2;
    if (payload_size < (1u << 14))
        return 3;
    if (payload_size < (1u << 21))
        return 4;
    return 5;
}

namespace
{
// Reads descriptors from the current position until one fails. Running out of window is the normal
// end and looks the same as damage, so no error is returned; children read before the stop are
// kept.
void ReadSubDescriptors(MP4_ByteStream& stream, uint64_t size, MP4_List<MP4_Descriptor>& list)
{
    uint64_t position = 0;
    stream.Tell(position);
    MP4_SubStream* window = new MP4_SubStream(stream, position, size);
    for (;;)
    {
        MP4_Descriptor* d = nullptr;
        if (MP4_FAILED(MP4_ReadDescriptor(*window, d)) || !d)
            break;
        list.Append(d);
    }
    // Drops the window's only reference, which destroys it and in turn releases the stream it
    // covers.
    window->Release();
}

void Describe(MP4_InspectionSink& sink, const char* name, const MP4_Descriptor& d)
{
    char info[64];
    std::snprintf(info, sizeof info, "size=%" PRIu64 "+%" PRIu64, d.GetHeaderSize(), d.GetPayloadSize());
    // Opens an item and leaves it open, so the caller must finish with EndItem after adding its
    // fields and children.
    sink.BeginItem(name, info);
}
} // namespace

namespace
{
// Descriptors nest through sub-descriptor lists; a crafted payload could nest them as
// deep as its bytes allow, so nesting is cut off (real trees are three levels deep).
constexpr int kMaxDescriptorDepth = 16;
// Counts the reads now active on this thread, so parsing on one thread does not use up the limit
// of another.
thread_local int g_descriptor_depth = 0;

// The destructor lowers the count on every way out, early returns and exceptions included; a
// missed decrement would eat into the limit for later reads.
struct DepthGuard
{
    DepthGuard() { ++g_descriptor_depth; }
    ~DepthGuard() { --g_descriptor_depth; }
};
} // namespace

// On failure descriptor is null and the stream is put back at the start of the descriptor. On
// success the caller owns the object, and the stream is sent to the end of the declared payload.
MP4_Result MP4_ReadDescriptor(MP4_ByteStream& stream, MP4_Descriptor*& descriptor)
{
    descriptor = nullptr;
    DepthGuard depth;
    // The guard has already counted this call, so the outermost read is level 1, and level 17 is
    // refused before any byte is read.
    if (g_descriptor_depth > kMaxDescriptorDepth)
        return MP4_RESULT_BAD_FORMAT;
    uint64_t start = 0;
    stream.Tell(start);
    uint8_t tag = 0;
    MP4_Result result = stream.ReadUInt8(tag);
    if (MP4_FAILED(result))
    {
        stream.Seek(start);
        return result;
    }
    // The header size starts at 1 for the tag byte and grows with each length byte.
    uint64_t payload = 0, header = 1;
    for (int i = 0; i < 4; ++i)
    {
        uint8_t b = 0;
        result = stream.ReadUInt8(b);
        if (MP4_FAILED(result))
        {
            stream.Seek(start);
            return result;
        }
        ++header;
        // Seven bits per byte, most significant group first: 81 05 gives 1 * 128 + 5 = 133 with a
        // header of 3.
        payload = payload * 128 + (b & 0x7F);
        // A clear top bit ends the length. The loop stops after four bytes in any case, which
        // bounds the payload at 2^28 - 1.
        if (!(b & 0x80))
            break;
    }
    // Constructors read inside a window of the declared payload.
    MP4_SubStream* window = new MP4_SubStream(stream, start + header, payload);
    // Constructors return no result, so a payload that ends early still gives a descriptor. Only
    // the SL case can turn the result into a failure here.
    switch (tag)
    {
    case MP4_ES_DESCRIPTOR_TAG:
        descriptor = new MP4_EsDescriptor(*window, header, payload);
        break;
    case MP4_DECODER_CONFIG_DESCRIPTOR_TAG:
        descriptor = new MP4_DecoderConfigDescriptor(*window, header, payload);
        break;
    case MP4_DECODER_SPECIFIC_INFO_DESCRIPTOR_TAG:
        descriptor = new MP4_DecoderSpecificInfoDescriptor(*window, header, payload);
        break;
    case MP4_SL_CONFIG_DESCRIPTOR_TAG:
        // Only the one-byte form is accepted; any other length leaves descriptor null.
        if (payload != 1)
            result = MP4_RESULT_BAD_FORMAT;
        else
            descriptor = new MP4_SLConfigDescriptor(header);
        break;
    default:
        // Keeps the payload as raw bytes with its tag, so that unrecognised descriptors can be
        // written out again.
        descriptor = new MP4_UnknownDescriptor(*window, tag, header, payload);
        break;
    }
    // Released before the result is tested, so that both the failing and the successful path drop
    // the window.
    window->Release();
    if (MP4_FAILED(result))
    {
        stream.Seek(start);
        return result;
    }
    // Skips whatever the constructor did not read, so the next sibling starts at the right place.
    stream.Seek(start + header + payload);
    return MP4_RESULT_OK;
}

MP4_Result MP4_Descriptor::Write(MP4_ByteStream& stream)
{
    MP4_Result r = stream.WriteUInt8(m_tag);
    if (MP4_FAILED(r))
        return r;
    // Uses the stored header size, not the shortest one, so a length read in padded form keeps its
    // width: payload 25 with header size 5 is written as 80 80 80 19.
    uint64_t bytes = m_header_size > 1 ? m_header_size - 1 : 1;
    // Decrementing inside the condition lets the unsigned index run from bytes - 1 down to 0
    // without wrapping in the body.
    for (uint64_t i = bytes; i-- > 0;)
    {
        uint8_t b = uint8_t((m_payload_size >> (7 * i)) & 0x7F);
        // Every length byte but the last carries the continuation bit that the reader tests.
        if (i)
            b |= 0x80;
        if (MP4_FAILED(r = stream.WriteUInt8(b)))
            return r;
    }
    return WritePayload(stream);
}

MP4_Result MP4_Descriptor::Inspect(MP4_InspectionSink& sink)
{
    char name[8];
    std::snprintf(name, sizeof name, "#[%02x]", m_tag);
    Describe(sink, name, *this);
    sink.EndItem();
    return MP4_RESULT_OK;
}

// ---- ES descriptor

MP4_EsDescriptor::MP4_EsDescriptor(MP4_ByteStream& s, uint64_t header_size, uint64_t payload_size)
    : MP4_Descriptor(MP4_ES_DESCRIPTOR_TAG, header_size, payload_size)
{
    // Results are not checked here because a failed typed read stores zero, so a payload cut short
    // gives zero fields.
    s.ReadUInt16(m_es_id);
    uint8_t bits = 0;
    s.ReadUInt8(bits);
    // The top three bits are flags for the optional fields that follow, and the low five are the
    // priority: 0x45 means a URL is present and the priority is 5.
    m_stream_dependence = bits & 0x80;
    m_url_flag = bits & 0x40;
    m_ocr_stream = bits & 0x20;
    m_stream_priority = bits & 0x1F;
    if (m_stream_dependence)
        s.ReadUInt16(m_depends_on);
    if (m_url_flag)
    {
        uint8_t length = 0;
        s.ReadUInt8(length);
        if (length)
        {
            // The length is a single byte, at most 255, so it fits this array.
            char url[256] = {};
            uint64_t got = 0;
            s.ReadFully(url, length, &got);
            // Takes the count that arrived rather than the declared length, so a truncated URL
            // keeps its real characters without padding.
            m_url.assign(url, size_t(got));
        }
    }
    if (m_ocr_stream)
        s.ReadUInt16(m_ocr_es_id);
    // Positions in the window count from the start of the payload, so this is the number of
    // payload bytes used; the rest holds sub-descriptors.
    uint64_t consumed = 0;
    s.Tell(consumed);
    if (consumed < payload_size)
        ReadSubDescriptors(s, payload_size - consumed, m_sub_descriptors);
}

// Header 2 is the tag and one length byte; payload 3 is the 16-bit id and the flag byte.
MP4_EsDescriptor::MP4_EsDescriptor(uint16_t es_id) : MP4_Descriptor(MP4_ES_DESCRIPTOR_TAG, 2, 3), m_es_id(es_id) {}

MP4_EsDescriptor::~MP4_EsDescriptor()
{
    m_sub_descriptors.DeleteItems();
}

// Takes ownership of d, which must not be null. Its size is added now, so d has to be complete
// first: children given to it later would not be counted here.
MP4_Result MP4_EsDescriptor::AddSubDescriptor(MP4_Descriptor* d)
{
    m_sub_descriptors.Append(d);
    m_payload_size += d->GetHeaderSize() + d->GetPayloadSize();
    // The header can grow with the payload: once that passes 127 bytes, the length needs a second
    // byte.
    m_header_size = MP4_DescriptorHeaderSize(m_payload_size);
    return MP4_RESULT_OK;
}

const MP4_DecoderConfigDescriptor* MP4_EsDescriptor::GetDecoderConfigDescriptor() const
{
    MP4_Descriptor* d = nullptr;
    if (MP4_FAILED(m_sub_descriptors.Find(MP4_DescriptorFinder(MP4_DECODER_CONFIG_DESCRIPTOR_TAG), d)))
        return nullptr;
    // The result still belongs to this descriptor, so callers must not delete it.
    return dynamic_cast<const MP4_DecoderConfigDescriptor*>(d);
}

MP4_Result MP4_EsDescriptor::WritePayload(MP4_ByteStream& s)
{
    MP4_Result r;
    // Packs the flags and priority in the layout the reading constructor takes apart; each
    // optional field below is written under the same flag and in the same order.
    uint8_t bits = uint8_t((m_stream_dependence ? 0x80 : 0) | (m_url_flag ? 0x40 : 0) | (m_ocr_stream ? 0x20 : 0) |
                           (m_stream_priority & 0x1F));
    if (MP4_FAILED(r = s.WriteUInt16(m_es_id)) || MP4_FAILED(r = s.WriteUInt8(bits)))
        return r;
    if (m_stream_dependence && MP4_FAILED(r = s.WriteUInt16(m_depends_on)))
        return r;
    if (m_url_flag)
    {
        // The length field is one byte, so at most 255 characters can be written.
        uint8_t length = uint8_t(m_url.size() > 255 ? 255 : m_url.size());
        if (MP4_FAILED(r = s.WriteUInt8(length)) || MP4_FAILED(r = s.WriteFully(m_url.data(), length)))
            return r;
    }
    if (m_ocr_stream && MP4_FAILED(r = s.WriteUInt16(m_ocr_es_id)))
        return r;
    m_sub_descriptors.ForEach(MP4_DescriptorListWriter(s));
    return MP4_RESULT_OK;
}

MP4_Result MP4_EsDescriptor::Inspect(MP4_InspectionSink& sink)
{
    Describe(sink, "#[ES]", *this);
    sink.AddNumberField("es_id", m_es_id);
    sink.AddNumberField("stream_priority", m_stream_priority);
    // Runs before EndItem so that the children appear nested inside this item.
    m_sub_descriptors.ForEach(MP4_DescriptorListInspector(sink));
    sink.EndItem();
    return MP4_RESULT_OK;
}

// ---- decoder configuration

MP4_DecoderConfigDescriptor::MP4_DecoderConfigDescriptor(MP4_ByteStream& s, uint64_t header_size, uint64_t payload_size)
    : MP4_Descriptor(MP4_DECODER_CONFIG_DESCRIPTOR_TAG, header_size, payload_size)
{
    s.ReadUInt8(m_object_type);
    uint8_t bits = 0;
    s.ReadUInt8(bits);
    // The upper six bits are the type, the next is the upstream flag and the lowest is ignored:
    // 0x15 gives type 5 and no upstream.
    m_stream_type = bits >> 2;
    m_up_stream = bits & 2;
    s.ReadUInt24(m_buffer_size);
    s.ReadUInt32(m_max_bitrate);
    s.ReadUInt32(m_avg_bitrate);
    // The fixed fields take 1 + 1 + 3 + 4 + 4 = 13 bytes, and children start right after them. A
    // payload of 13 or less has none.
    if (payload_size > 13 && !MP4_FAILED(s.Seek(13)))
        ReadSubDescriptors(s, payload_size - 13, m_sub_descriptors);
}

MP4_DecoderConfigDescriptor::MP4_DecoderConfigDescriptor(uint8_t stream_type, uint8_t object_type,
                                                         uint32_t buffer_size, uint32_t max_bitrate,
                                                         uint32_t avg_bitrate,
                                                         MP4_DecoderSpecificInfoDescriptor* info)
    : MP4_Descriptor(MP4_DECODER_CONFIG_DESCRIPTOR_TAG, 2, 13), m_stream_type(stream_type),
      m_object_type(object_type), m_buffer_size(buffer_size), m_max_bitrate(max_bitrate),
      m_avg_bitrate(avg_bitrate)
{
    // Takes ownership of info, which may be null. An info with header 2 and payload 2 raises the
    // payload size from 13 to 17.
    if (info)
    {
        m_sub_descriptors.Append(info);
        m_payload_size += info->GetHeaderSize() + info->GetPayloadSize();
        m_header_size = MP4_DescriptorHeaderSize(m_payload_size);
    }
}

MP4_DecoderConfigDescriptor::~MP4_DecoderConfigDescriptor()
{
    m_sub_descriptors.DeleteItems();
}

const MP4_DecoderSpecificInfoDescriptor* MP4_DecoderConfigDescriptor::GetDecoderSpecificInfoDescriptor() const
{
    MP4_Descriptor* d = nullptr;
    if (MP4_FAILED(m_sub_descriptors.Find(MP4_DescriptorFinder(MP4_DECODER_SPECIFIC_INFO_DESCRIPTOR_TAG), d)))
        return nullptr;
    return dynamic_cast<const MP4_DecoderSpecificInfoDescriptor*>(d);
}

MP4_Result MP4_DecoderConfigDescriptor::WritePayload(MP4_ByteStream& s)
{
    MP4_Result r;
    // The second byte reverses the split made when reading, with the lowest bit set to 1: type 5
    // without upstream gives 5 * 4 + 1 = 0x15.
    if (MP4_FAILED(r = s.WriteUInt8(m_object_type)) ||
        MP4_FAILED(r = s.WriteUInt8(uint8_t(m_stream_type * 4 + (m_up_stream ? 2 : 0) + 1))) ||
        MP4_FAILED(r = s.WriteUInt24(m_buffer_size)) || MP4_FAILED(r = s.WriteUInt32(m_max_bitrate)) ||
        MP4_FAILED(r = s.WriteUInt32(m_avg_bitrate)))
        return r;
    m_sub_descriptors.ForEach(MP4_DescriptorListWriter(s));
    return MP4_RESULT_OK;
}

MP4_Result MP4_DecoderConfigDescriptor::Inspect(MP4_InspectionSink& sink)
{
    Describe(sink, "#[DecoderConfig]", *this);
    sink.AddNumberField("stream_type", m_stream_type);
    sink.AddNumberField("object_type", m_object_type);
    sink.AddNumberField("up_stream", m_up_stream);
    sink.AddNumberField("buffer_size", m_buffer_size);
    sink.AddNumberField("max_bitrate", m_max_bitrate);
    sink.AddNumberField("avg_bitrate", m_avg_bitrate);
    m_sub_descriptors.ForEach(MP4_DescriptorListInspector(sink));
    sink.EndItem();
    return MP4_RESULT_OK;
}

// ---- decoder-specific information, SL configuration, unknown

MP4_DecoderSpecificInfoDescriptor::MP4_DecoderSpecificInfoDescriptor(MP4_ByteStream& s, uint64_t header_size,
                                                                     uint64_t payload_size)
    : MP4_Descriptor(MP4_DECODER_SPECIFIC_INFO_DESCRIPTOR_TAG, header_size, payload_size)
{
    MP4_ReadBlock(s, payload_size, m_info);
}

MP4_DecoderSpecificInfoDescriptor::MP4_DecoderSpecificInfoDescriptor(const MP4_DataBuffer& data)
    : MP4_Descriptor(MP4_DECODER_SPECIFIC_INFO_DESCRIPTOR_TAG, 0, data.GetDataSize()), m_info(data)
{
    // The base was given 0 as a placeholder; the real header size follows from the payload, for
    // example 3 for 200 bytes.
    m_header_size = MP4_DescriptorHeaderSize(m_payload_size);
}

MP4_Result MP4_DecoderSpecificInfoDescriptor::WritePayload(MP4_ByteStream& s)
{
    if (!m_info.GetDataSize())
        return MP4_RESULT_OK;
    return s.WriteFully(m_info.GetData(), m_info.GetDataSize());
}

MP4_Result MP4_DecoderSpecificInfoDescriptor::Inspect(MP4_InspectionSink& sink)
{
    std::string text;
    // Room for two digits, a space and the closing zero.
    char hex[4];
    for (uint64_t i = 0; i < m_info.GetDataSize(); ++i)
    {
        std::snprintf(hex, sizeof hex, "%02x ", m_info.GetData()[i]);
        text += hex;
    }
    // Adds a single text field rather than an item, so there is no EndItem to match.
    sink.AddTextField("#[DecoderSpecificInfo]", text.c_str());
    return MP4_RESULT_OK;
}

// The payload size is fixed at 1 to match the single byte that WritePayload emits.
MP4_SLConfigDescriptor::MP4_SLConfigDescriptor(uint64_t header_size)
    : MP4_Descriptor(MP4_SL_CONFIG_DESCRIPTOR_TAG, header_size, 1)
{
}

MP4_Result MP4_SLConfigDescriptor::WritePayload(MP4_ByteStream& s)
{
    return s.WriteUInt8(m_predefined);
}

MP4_UnknownDescriptor::MP4_UnknownDescriptor(MP4_ByteStream& s, uint8_t tag, uint64_t header_size,
                                             uint64_t payload_size)
    : MP4_Descriptor(tag, header_size, payload_size)
{
    MP4_ReadBlock(s, payload_size, m_payload);
}

MP4_Result MP4_UnknownDescriptor::WritePayload(MP4_ByteStream& s)
{
    if (!m_payload.GetDataSize())
        return MP4_RESULT_OK;
    return s.WriteFully(m_payload.GetData(), m_payload.GetDataSize());
}
