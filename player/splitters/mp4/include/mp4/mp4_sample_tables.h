// The sample table atoms of a track and the sample table that joins them.
#pragma once

#include "mp4/mp4_atoms.h"

// Finds where a sample's bytes lie, how long they are, when they are decoded and shown and which
// format they have, by joining tables that each hold one of these facts. For a sample, 'stsc'
// gives the chunk and how many samples to skip in it, 'stco' or 'co64' the chunk's offset, and
// 'stsz' the sizes to add for the skipped samples and the size of the sample itself. 'stts' and
// 'ctts' give the times, and 'stsd' the entry and its description. MP4_AtomSampleTable holds
// pointers to these atoms and answers through the MP4_SampleTable interface.
class MP4_SampleDescription;
class MP4_SampleEntry;

// A run of samples with equal duration. With runs of 10 samples at 1000 and 5 at 500, the second
// run starts at time 10000 and the table ends at 12500, so a lookup has to add up the runs before
// it.
struct MP4_SttsTableEntry
{
    uint32_t sample_count = 0;
    uint64_t sample_duration = 0;
};

struct MP4_CttsTableEntry
{
    uint32_t sample_count = 0;
    // Not sign-extended: an offset stored as -512 appears here as 4294966784. Cast it to int32_t
    // to get the sign back.
    uint64_t sample_offset = 0; // the file's 32-bit value unchanged
};

struct MP4_StscTableEntry
{
    uint32_t first_chunk = 0;
    // Worked out from the earlier entries, as the file stores no such field. An entry for 4 chunks
    // of 3 samples covers 12, so the next entry's first_sample is 12 higher.
    uint32_t first_sample = 0;
    // The file gives only where each run starts, so the last one has no known end. Its 0 means
    // open-ended and must not be used as a factor.
    uint32_t chunk_count = 0; // 0 for the last entry
    uint32_t samples_per_chunk = 0;
    uint32_t sample_description_index = 0;
};

class MP4_SttsAtom : public MP4_Atom
{
public:
    MP4_SttsAtom();
    MP4_SttsAtom(uint64_t size, MP4_ByteStream& stream);
    MP4_Result WritePayload(MP4_ByteStream& stream) override;
    MP4_Result DescribeFields(MP4_InspectionSink& sink) override;
    MP4_Result GetDecodingTime(uint32_t sample, uint64_t& dts, uint64_t& duration) const;
    MP4_Result FindSampleAtTime(uint64_t time, uint32_t& index) const;
    MP4_Result AddEntry(uint32_t count, uint64_t duration);
    MP4_Array<MP4_SttsTableEntry>& Entries() { return m_entries; }

private:
    MP4_Array<MP4_SttsTableEntry> m_entries;
};

class MP4_CttsAtom : public MP4_Atom
{
public:
    MP4_CttsAtom(uint64_t size, MP4_ByteStream& stream);
    MP4_Result WritePayload(MP4_ByteStream& stream) override;
    MP4_Result DescribeFields(MP4_InspectionSink& sink) override;
    MP4_Result GetCompositionOffset(uint32_t sample, uint32_t& offset) const;
    const MP4_Array<MP4_CttsTableEntry>& Entries() const { return m_entries; }

private:
    MP4_Array<MP4_CttsTableEntry> m_entries;
};

class MP4_StszAtom : public MP4_Atom
{
public:
    MP4_StszAtom();
    MP4_StszAtom(uint64_t size, MP4_ByteStream& stream);
    MP4_Result WritePayload(MP4_ByteStream& stream) override;
    MP4_Result DescribeFields(MP4_InspectionSink& sink) override;
    uint32_t GetSampleCount() const { return m_sample_count; }
    uint32_t GetSampleSizeField() const { return m_sample_size; }
    MP4_Result GetSampleSize(uint32_t sample, uint32_t& size) const;
    // The total is 64-bit because a run of 32-bit sizes can add up to more than 4 GiB.
    MP4_Result SumSampleSizes(uint32_t first, uint32_t end, uint64_t& total) const;
    MP4_Result SetSampleSize(uint32_t sample, uint32_t size);
    MP4_Result AddEntry(uint32_t size);
    // For the regrouping of constant-size audio.
    void Regroup(uint32_t sample_count, uint32_t sample_size);

private:
    // In the format, a value other than 0 is the size of all samples and no table follows; 0 means
    // that the sizes are listed one by one. The sample count therefore comes from m_sample_count,
    // not from the length of m_entries.
    uint32_t m_sample_size = 0;
    uint32_t m_sample_count = 0;
    MP4_Array<uint32_t> m_entries;
};

class MP4_StscAtom : public MP4_Atom
{
public:
    MP4_StscAtom();
    MP4_StscAtom(uint64_t size, MP4_ByteStream& stream);
    MP4_Result WritePayload(MP4_ByteStream& stream) override;
    MP4_Result DescribeFields(MP4_InspectionSink& sink) override;
    // Not const, because a lookup may move m_cached_entry. Two threads must not call it on one
    // atom without a lock.
    MP4_Result FindChunkOfSample(uint32_t sample, uint32_t& chunk, uint32_t& skip,
                                 uint32_t& description);
    MP4_Result AddEntry(uint32_t chunk_count, uint32_t samples_per_chunk, uint32_t description_index);
    MP4_Array<MP4_StscTableEntry>& Entries() { return m_entries; }

private:
    MP4_Array<MP4_StscTableEntry> m_entries;
    // An index into m_entries kept between lookups. Code that shortens the table through Entries
    // has to keep this in mind.
    uint32_t m_cached_entry = 0;
};

// 'stco' (32-bit) and 'co64' (64-bit) chunk offsets. The entry count is cut to what the
// atom can hold; entries that cannot be read are 0.
template <typename Offset>
class MP4_ChunkOffsetAtom : public MP4_Atom
{
public:
    MP4_ChunkOffsetAtom(uint32_t type, uint64_t size, MP4_ByteStream& stream);
    MP4_ChunkOffsetAtom(uint32_t type, const Offset* offsets, uint32_t count);
    ~MP4_ChunkOffsetAtom() override;
    MP4_Result WritePayload(MP4_ByteStream& stream) override;
    MP4_Result DescribeFields(MP4_InspectionSink& sink) override;
    uint32_t GetChunkCount() const { return m_count; }
    // Chunks count from 1.
    MP4_Result GetChunkOffset(uint32_t chunk, uint64_t& offset) const;
    MP4_Result SetChunkOffset(uint32_t chunk, uint64_t offset);

private:
    uint32_t m_count = 0;
    Offset* m_offsets = nullptr;
};

class MP4_StcoAtom : public MP4_ChunkOffsetAtom<uint32_t>
{
public:
    MP4_StcoAtom(uint64_t size, MP4_ByteStream& stream) : MP4_ChunkOffsetAtom(MP4_Type("stco"), size, stream) {}
    MP4_StcoAtom(const uint32_t* offsets, uint32_t count) : MP4_ChunkOffsetAtom(MP4_Type("stco"), offsets, count) {}
};

// Needed once a chunk starts at 4 GiB or beyond, since 4294967296 no longer fits the 32-bit
// entries of 'stco'.
class MP4_Co64Atom : public MP4_ChunkOffsetAtom<uint64_t>
{
public:
    MP4_Co64Atom(uint64_t size, MP4_ByteStream& stream) : MP4_ChunkOffsetAtom(MP4_Type("co64"), size, stream) {}
};

class MP4_StssAtom : public MP4_Atom
{
public:
    MP4_StssAtom(uint64_t size, MP4_ByteStream& stream);
    MP4_Result WritePayload(MP4_ByteStream& stream) override;
    MP4_Result DescribeFields(MP4_InspectionSink& sink) override;
    bool IsSyncSample(uint32_t sample) const;
    const MP4_Array<uint32_t>& GetEntries() const { return m_entries; }

private:
    MP4_Array<uint32_t> m_entries;
};

class MP4_StsdAtom : public MP4_ContainerAtom
{
public:
    MP4_StsdAtom();
    MP4_StsdAtom(uint64_t size, MP4_ByteStream& stream, MP4_AtomFactory& factory);
    ~MP4_StsdAtom() override;
    MP4_Result WritePayload(MP4_ByteStream& stream) override;
    MP4_Result DescribeFields(MP4_InspectionSink& sink) override;
    // A 32-bit entry count stands between the header and the entries, and the container's version
    // would leave it out: with one 86-byte entry the size is 12 + 4 + 86 = 102, not 98.
    void ChildSizeChanged(MP4_Atom* child) override;

    virtual uint32_t GetSampleDescriptionCount() const;
    virtual MP4_SampleDescription* GetSampleDescription(uint32_t index);
    virtual MP4_SampleEntry* GetSampleEntry(uint32_t index) const;
    // The raw entry bytes (the payload after the entry count).
    const MP4_DataBuffer& GetEntryData() const { return m_entry_data; }
    // Adds an entry (for writing), with an empty description slot.
    MP4_Result AddEntry(MP4_SampleEntry* entry);

private:
    MP4_DataBuffer m_entry_data;
    // Slots match the entries by index and can be empty, so the two lists have to grow together.
    MP4_Array<MP4_SampleDescription*> m_descriptions;
};

class MP4_SampleTable
{
public:
    virtual ~MP4_SampleTable() = default;
    // The base class holds no data, so this has the virtual functions below to work from.
    virtual MP4_Result BuildStblAtom(MP4_ContainerAtom*& container);
    virtual MP4_Result GetSample(uint32_t index, MP4_SampleInfo& sample) = 0;
    virtual uint32_t GetSampleCount() const = 0;
    virtual uint32_t GetSampleDescriptionCount() const = 0;
    virtual MP4_SampleDescription* GetSampleDescription(uint32_t index) = 0;
    virtual MP4_Result FindSampleAtTime(uint64_t time, uint32_t& index) = 0;
};

class MP4_AtomSampleTable : public MP4_SampleTable
{
public:
    MP4_AtomSampleTable(MP4_ContainerAtom& stbl, MP4_ByteStream& stream);
    ~MP4_AtomSampleTable() override;

    MP4_Result GetSample(uint32_t index, MP4_SampleInfo& sample) override;
    uint32_t GetSampleCount() const override;
    uint32_t GetSampleDescriptionCount() const override;
    MP4_SampleDescription* GetSampleDescription(uint32_t index) override;
    MP4_Result FindSampleAtTime(uint64_t time, uint32_t& index) override;
    virtual MP4_Result FindChunkOfSample(uint32_t sample, uint32_t& chunk, uint32_t& skip,
                                         uint32_t& description);
    virtual MP4_Result GetChunkOffset(uint32_t chunk, uint64_t& offset);
    virtual MP4_Result SetChunkOffset(uint32_t chunk, uint64_t offset);
    virtual MP4_Result SetSampleSize(uint32_t sample, uint32_t size);

    MP4_StssAtom* GetStssAtom() const { return m_stss; }
    MP4_StsdAtom* GetStsdAtom() const { return m_stsd; }
    MP4_StszAtom* GetStszAtom() const { return m_stsz; }
    MP4_SttsAtom* GetSttsAtom() const { return m_stts; }

private:
    // Goes with MP4_StszAtom::Regroup, so sample numbers and sizes used after it need not be those
    // written in the file.
    void RegroupConstantSizeAudio();

    MP4_ByteStream& m_stream;
    // These pointers lead into the 'stbl' tree, so deleting or replacing one of its children
    // leaves a stale pointer here.
    MP4_StscAtom* m_stsc = nullptr;
    // Chunk offsets come in one of two forms, 'stco' or 'co64', so either pointer can be null.
    MP4_StcoAtom* m_stco = nullptr;
    MP4_Co64Atom* m_co64 = nullptr;
    MP4_StszAtom* m_stsz = nullptr;
    MP4_SttsAtom* m_stts = nullptr;
    MP4_CttsAtom* m_ctts = nullptr;
    // Null when the track has no 'stss', which in the format means that every sample is a sync
    // sample, not that none is.
    MP4_StssAtom* m_stss = nullptr;
    MP4_StsdAtom* m_stsd = nullptr;
};
