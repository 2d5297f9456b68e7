// MPEG-4 descriptors of the 'esds' atom: ES descriptor, decoder configuration,
// decoder-specific information, SL configuration and unknown descriptors.
#pragma once

#include "mp4/mp4_basics.h"

#include <string>

// Models the descriptors nested in an 'esds' atom as a tree: an ES descriptor holds a list of
// sub-descriptors, and a decoder configuration found there holds a further list.
// MP4_ReadDescriptor makes one object from a stream; the finder, writer and inspector below are
// small visitors handed to MP4_List's Find and ForEach to search, write or report a list. Each
// object carries its own header and payload sizes, which an enclosing descriptor must count in its
// payload. The lists hold plain pointers and free just their nodes, so the descriptors need an
// explicit DeleteItems.
class MP4_InspectionSink;

constexpr uint8_t MP4_ES_DESCRIPTOR_TAG = 3;
constexpr uint8_t MP4_DECODER_CONFIG_DESCRIPTOR_TAG = 4;
constexpr uint8_t MP4_DECODER_SPECIFIC_INFO_DESCRIPTOR_TAG = 5;
constexpr uint8_t MP4_SL_CONFIG_DESCRIPTOR_TAG = 6;

class MP4_Descriptor
{
public:
    MP4_Descriptor(uint8_t tag, uint64_t header_size, uint64_t payload_size)
        : m_tag(tag), m_header_size(header_size), m_payload_size(payload_size)
    {
    }
    MP4_Descriptor(const MP4_Descriptor&) = delete;
    MP4_Descriptor& operator=(const MP4_Descriptor&) = delete;
    // Virtual because MP4_List::DeleteItems deletes sub-descriptors through MP4_Descriptor
    // pointers.
    virtual ~MP4_Descriptor() = default;
    virtual MP4_Result Write(MP4_ByteStream& stream);
    // Has to emit exactly m_payload_size bytes: the header announces that number, and a reader
    // seeks to the end it declares.
    virtual MP4_Result WritePayload(MP4_ByteStream& stream) = 0;
    virtual MP4_Result Inspect(MP4_InspectionSink& sink);

    uint8_t GetTag() const { return m_tag; }
    uint64_t GetHeaderSize() const { return m_header_size; }
    uint64_t GetPayloadSize() const { return m_payload_size; }

protected:
    uint8_t m_tag;
    // Given to the constructor, not derived there, so a length field padded with extra groups can
    // be represented. Unpadded, a payload of 100 bytes has a header of 2 and one of 200 bytes a
    // header of 3.
    uint64_t m_header_size;
    uint64_t m_payload_size;
};

// 1 + the 7-bit groups the payload size needs.
uint64_t MP4_DescriptorHeaderSize(uint64_t payload_size);
// Reads one descriptor at the stream's position and seeks past its declared end.
MP4_Result MP4_ReadDescriptor(MP4_ByteStream& stream, MP4_Descriptor*& descriptor);

// Find stops at the first match, so of several descriptors with the same tag the earliest in the
// list is found. Without a match, Find sets the pointer to null and returns MP4_RESULT_NOT_FOUND.
class MP4_DescriptorFinder : public MP4_List<MP4_Descriptor>::Item::Finder
{
public:
    explicit MP4_DescriptorFinder(uint8_t tag) : m_tag(tag) {}
    MP4_Result Matches(MP4_Descriptor* d) const override
    {
        return d->GetTag() == m_tag ? MP4_RESULT_OK : MP4_RESULT_FAILED;
    }

private:
    uint8_t m_tag;
};

// Writes descriptors in list order. Visit is const, yet it moves the stream's position, since the
// object holds a mere reference to it; no reference count is taken, so the stream must outlive the
// visitor.
class MP4_DescriptorListWriter : public MP4_List<MP4_Descriptor>::Item::Operator
{
public:
    explicit MP4_DescriptorListWriter(MP4_ByteStream& stream) : m_stream(stream) {}
    MP4_Result Visit(MP4_Descriptor* d) const override { return d->Write(m_stream); }

private:
    MP4_ByteStream& m_stream;
};

class MP4_DescriptorListInspector : public MP4_List<MP4_Descriptor>::Item::Operator
{
public:
    explicit MP4_DescriptorListInspector(MP4_InspectionSink& sink) : m_sink(sink) {}
    MP4_Result Visit(MP4_Descriptor* d) const override { return d->Inspect(m_sink); }

private:
    MP4_InspectionSink& m_sink;
};

class MP4_DecoderSpecificInfoDescriptor : public MP4_Descriptor
{
public:
    MP4_DecoderSpecificInfoDescriptor(MP4_ByteStream& stream, uint64_t header_size, uint64_t payload_size);
    explicit MP4_DecoderSpecificInfoDescriptor(const MP4_DataBuffer& data);
    MP4_Result WritePayload(MP4_ByteStream& stream) override;
    MP4_Result Inspect(MP4_InspectionSink& sink) override;
    virtual const MP4_DataBuffer& GetDecoderSpecificInfo() const { return m_info; }

private:
    // MP4_DataBuffer has no assignment, so this is filled by its constructor or through SetData.
    MP4_DataBuffer m_info;
};

// The fixed fields take 13 bytes in the standard's layout. With two bytes of decoder-specific
// information, itself 2 + 2 bytes, the payload is 17.
class MP4_DecoderConfigDescriptor : public MP4_Descriptor
{
public:
    MP4_DecoderConfigDescriptor(MP4_ByteStream& stream, uint64_t header_size, uint64_t payload_size);
    MP4_DecoderConfigDescriptor(uint8_t stream_type, uint8_t object_type, uint32_t buffer_size,
                                uint32_t max_bitrate, uint32_t avg_bitrate,
                                MP4_DecoderSpecificInfoDescriptor* info);
    ~MP4_DecoderConfigDescriptor() override;
    MP4_Result WritePayload(MP4_ByteStream& stream) override;
    MP4_Result Inspect(MP4_InspectionSink& sink) override;

    virtual const MP4_DecoderSpecificInfoDescriptor* GetDecoderSpecificInfoDescriptor() const;
    virtual uint8_t GetObjectTypeIndication() const { return m_object_type; }
    virtual uint8_t GetStreamType() const { return m_stream_type; }
    virtual uint32_t GetBufferSize() const { return m_buffer_size; }
    virtual uint32_t GetMaxBitrate() const { return m_max_bitrate; }
    virtual uint32_t GetAvgBitrate() const { return m_avg_bitrate; }
    bool GetUpStream() const { return m_up_stream; }
    // The list cannot be changed through this reference, but its items still hand out non-const
    // descriptors.
    const MP4_List<MP4_Descriptor>& GetSubDescriptors() const { return m_sub_descriptors; }

private:
    uint8_t m_stream_type = 0;
    uint8_t m_object_type = 0;
    bool m_up_stream = false;
    uint32_t m_buffer_size = 0;
    uint32_t m_max_bitrate = 0;
    uint32_t m_avg_bitrate = 0;
    MP4_List<MP4_Descriptor> m_sub_descriptors;
};

class MP4_EsDescriptor : public MP4_Descriptor
{
public:
    MP4_EsDescriptor(MP4_ByteStream& stream, uint64_t header_size, uint64_t payload_size);
    explicit MP4_EsDescriptor(uint16_t es_id);
    ~MP4_EsDescriptor() override;
    MP4_Result WritePayload(MP4_ByteStream& stream) override;
    MP4_Result Inspect(MP4_InspectionSink& sink) override;
    // An added descriptor enlarges the payload by its own header plus payload. The header can grow
    // too: going from 120 to 130 payload bytes takes it from 2 to 3.
    virtual MP4_Result AddSubDescriptor(MP4_Descriptor* descriptor);
    virtual const MP4_DecoderConfigDescriptor* GetDecoderConfigDescriptor() const;

    uint16_t GetEsId() const { return m_es_id; }
    bool HasStreamDependence() const { return m_stream_dependence; }
    bool HasUrl() const { return m_url_flag; }
    bool HasOcrStream() const { return m_ocr_stream; }
    uint8_t GetStreamPriority() const { return m_stream_priority; }
    // Test HasStreamDependence first; the default 0 does not tell an absent id from a stored one.
    uint16_t GetDependsOnEsId() const { return m_depends_on; }
    const std::string& GetUrl() const { return m_url; }
    uint16_t GetOcrEsId() const { return m_ocr_es_id; }
    const MP4_List<MP4_Descriptor>& GetSubDescriptors() const { return m_sub_descriptors; }

private:
    uint16_t m_es_id = 0;
    bool m_stream_dependence = false;
    bool m_url_flag = false;
    bool m_ocr_stream = false;
    uint8_t m_stream_priority = 0;
    uint16_t m_depends_on = 0;
    std::string m_url;
    uint16_t m_ocr_es_id = 0;
    MP4_List<MP4_Descriptor> m_sub_descriptors;
};

class MP4_SLConfigDescriptor : public MP4_Descriptor
{
public:
    // Takes no stream, and the class has no setter, so a value in a file does not reach
    // m_predefined through this constructor. The default header of 2 is a tag and one length
    // group.
    MP4_SLConfigDescriptor(uint64_t header_size = 2);
    MP4_Result WritePayload(MP4_ByteStream& stream) override;
    uint8_t GetPredefined() const { return m_predefined; }

private:
    uint8_t m_predefined = 2;
};

class MP4_UnknownDescriptor : public MP4_Descriptor
{
public:
    // The tag comes from the caller, since this class stands for no fixed one.
    MP4_UnknownDescriptor(MP4_ByteStream& stream, uint8_t tag, uint64_t header_size, uint64_t payload_size);
    MP4_Result WritePayload(MP4_ByteStream& stream) override;
    const MP4_DataBuffer& GetPayload() const { return m_payload; }

private:
    MP4_DataBuffer m_payload;
};
