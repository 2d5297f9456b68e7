// Sample table atoms and the sample table that joins them into one lookup.
#include "mp4/mp4_movie.h"

#include "read_helpers.h"

#include <new>

namespace
{
// Entries the rest of the atom can hold: a damaged count never decides how much is read
// or reserved.
uint64_t EntriesThatFit(MP4_ByteStream& s, uint64_t declared, uint64_t entry_size)
{
    // The division rounds down, so a cut-off last entry is not counted. With 20 bytes left, 8-byte
    // entries and a declared count of 1000, the result is 2.
    uint64_t fit = MP4_Remaining(s) / entry_size;
    return declared < fit ? declared : fit;
}
} // namespace

// ---- stts

MP4_SttsAtom::MP4_SttsAtom() : MP4_Atom(MP4_Type("stts"), true)
{
    // 16 is the size of an empty table: 8 bytes of size and type, 4 of version and flags, 4 of
    // entry count. AddEntry grows it from there.
    SetSize(16);
}

MP4_SttsAtom::MP4_SttsAtom(uint64_t size, MP4_ByteStream& s) : MP4_Atom(MP4_Type("stts"), size, true, s)
{
    uint32_t count = 0;
    s.ReadUInt32(count);
    uint64_t n = EntriesThatFit(s, count, 8);
    for (uint64_t i = 0; i < n; ++i)
    {
        uint32_t samples = 0, delta = 0;
        if (MP4_FAILED(s.ReadUInt32(samples)) || MP4_FAILED(s.ReadUInt32(delta)))
            break;
        // A delta with the top bit set is stored as zero, so such a run takes no time instead of
        // pushing later samples far ahead. WritePayload then writes that zero, not the value that
        // was read.
        m_entries.Append({samples, (delta & 0x80000000u) ? 0 : uint64_t(delta)});
    }
}

MP4_Result MP4_SttsAtom::WritePayload(MP4_ByteStream& s)
{
    // The count written is the number of entries held, not the one declared in the source, so it
    // matches what follows even after a short read.
    MP4_Result r = s.WriteUInt32(m_entries.ItemCount());
    for (uint32_t i = 0; i < m_entries.ItemCount() && !MP4_FAILED(r); ++i)
    {
        r = s.WriteUInt32(m_entries[i].sample_count);
        if (!MP4_FAILED(r))
            r = s.WriteUInt32(uint32_t(m_entries[i].sample_duration));
    }
    return r;
}

MP4_Result MP4_SttsAtom::DescribeFields(MP4_InspectionSink& sink)
{
    return sink.AddNumberField("entry_count", m_entries.ItemCount());
}

// Sample numbers start at 1 here. Whole runs are added until one holds the sample, then the
// samples before it in that run. With runs of 3 samples at 10 and 2 at 20, sample 4 leaves the
// first run with dts 30 and 1 remaining, so it starts at 30 and lasts 20. Past the last run the
// call fails, and dts holds the total of all runs.
MP4_Result MP4_SttsAtom::GetDecodingTime(uint32_t sample, uint64_t& dts, uint64_t& duration) const
{
    dts = 0;
    duration = 0;
    uint32_t remaining = sample;
    for (uint32_t i = 0; i < m_entries.ItemCount(); ++i)
    {
        const MP4_SttsTableEntry& e = m_entries[i];
        if (e.sample_count >= remaining)
        {
            // Sample 0 would make remaining - 1 wrap, so it skips this step and gets time 0 with
            // the duration of the first run.
            if (remaining > 0)
                dts += uint64_t(remaining - 1) * e.sample_duration;
            duration = e.sample_duration;
            return MP4_RESULT_OK;
        }
        dts += uint64_t(e.sample_count) * e.sample_duration;
        remaining -= e.sample_count;
    }
    return MP4_RESULT_FAILED;
}

// Unlike GetDecodingTime, this yields an index that starts at 0. With runs of 3 samples at 10 and
// 2 at 20, time 55 passes the first run (index 3, start 30), then adds 25 / 20 = 1 for index 4. On
// failure index is left at the number of samples in the table.
MP4_Result MP4_SttsAtom::FindSampleAtTime(uint64_t time, uint32_t& index) const
{
    index = 0;
    uint64_t start = 0;
    for (uint32_t i = 0; i < m_entries.ItemCount(); ++i)
    {
        const MP4_SttsTableEntry& e = m_entries[i];
        uint64_t end = start + uint64_t(e.sample_count) * e.sample_duration;
        // start never exceeds time at this point, so the subtraction below cannot wrap. A run of
        // zero duration has end equal to start and fails this test, which also keeps the division
        // away from zero.
        if (time < end)
        {
            index += uint32_t((time - start) / e.sample_duration);
            return MP4_RESULT_OK;
        }
        index += e.sample_count;
        start = end;
    }
    return MP4_RESULT_FAILED;
}

MP4_Result MP4_SttsAtom::AddEntry(uint32_t count, uint64_t duration)
{
    m_entries.Append({count, duration});
    // Each entry takes two 32-bit fields in WritePayload, hence 8 bytes. The atom size has to
    // follow the entries or the written atom would not match its header.
    SetSize(GetSize() + 8);
    return MP4_RESULT_OK;
}

// ---- ctts

MP4_CttsAtom::MP4_CttsAtom(uint64_t size, MP4_ByteStream& s) : MP4_Atom(MP4_Type("ctts"), size, true, s)
{
    uint32_t count = 0;
    s.ReadUInt32(count);
    uint64_t n = EntriesThatFit(s, count, 8);
    for (uint64_t i = 0; i < n; ++i)
    {
        uint32_t samples = 0, offset = 0;
        if (MP4_FAILED(s.ReadUInt32(samples)) || MP4_FAILED(s.ReadUInt32(offset)))
            break;
        // The offset is kept as raw unsigned bits. It gets its sign only in
        // MP4_AtomSampleTable::GetSample, so negative shifts pass through here and through
        // WritePayload unchanged.
        m_entries.Append({samples, offset});
    }
}

MP4_Result MP4_CttsAtom::WritePayload(MP4_ByteStream& s)
{
    MP4_Result r = s.WriteUInt32(m_entries.ItemCount());
    for (uint32_t i = 0; i < m_entries.ItemCount() && !MP4_FAILED(r); ++i)
    {
        r = s.WriteUInt32(m_entries[i].sample_count);
        if (!MP4_FAILED(r))
            r = s.WriteUInt32(uint32_t(m_entries[i].sample_offset));
    }
    return r;
}

MP4_Result MP4_CttsAtom::DescribeFields(MP4_InspectionSink& sink)
{
    return sink.AddNumberField("entry_count", m_entries.ItemCount());
}

// Finds the first run whose running total reaches the sample number, which starts at 1. With runs
// of 2 samples at offset 100 and 3 at 200, sample 3 fails against total 2 and matches total 5,
// giving 200. A sample past all runs fails with offset 0.
MP4_Result MP4_CttsAtom::GetCompositionOffset(uint32_t sample, uint32_t& offset) const
{
    offset = 0;
    // The total is 64 bits wide because the counts come from the file and their sum can pass 32
    // bits.
    uint64_t sum = 0;
    for (uint32_t i = 0; i < m_entries.ItemCount(); ++i)
    {
        sum += m_entries[i].sample_count;
        if (sum >= sample)
        {
            offset = uint32_t(m_entries[i].sample_offset);
            return MP4_RESULT_OK;
        }
    }
    return MP4_RESULT_FAILED;
}

// ---- stsz

MP4_StszAtom::MP4_StszAtom() : MP4_Atom(MP4_Type("stsz"), true)
{
    // 20 rather than 16, because the constant sample size comes before the count.
    SetSize(20);
}

MP4_StszAtom::MP4_StszAtom(uint64_t size, MP4_ByteStream& s) : MP4_Atom(MP4_Type("stsz"), size, true, s)
{
    s.ReadUInt32(m_sample_size);
    s.ReadUInt32(m_sample_count);
    // A nonzero size applies to all samples and no table follows. The other methods use the same
    // test to choose between m_sample_size and m_entries.
    if (m_sample_size != 0)
        return;
    // Only the number of entries read is capped. m_sample_count keeps the declared value, so it
    // can be larger than the entry list.
    uint64_t n = EntriesThatFit(s, m_sample_count, 4);
    for (uint64_t i = 0; i < n; ++i)
    {
        uint32_t entry = 0;
        if (MP4_FAILED(s.ReadUInt32(entry)))
            break;
        m_entries.Append(entry);
    }
}

MP4_Result MP4_StszAtom::WritePayload(MP4_ByteStream& s)
{
    MP4_Result r;
    if (MP4_FAILED(r = s.WriteUInt32(m_sample_size)) || MP4_FAILED(r = s.WriteUInt32(m_sample_count)))
        return r;
    if (m_sample_size == 0)
        for (uint32_t i = 0; i < m_sample_count; ++i)
            if (MP4_FAILED(r = s.WriteUInt32(m_entries[i])))
                return r;
    return MP4_RESULT_OK;
}

MP4_Result MP4_StszAtom::DescribeFields(MP4_InspectionSink& sink)
{
    sink.AddNumberField("sample_size", m_sample_size);
    sink.AddNumberField("sample_count", m_sample_count);
    return MP4_RESULT_OK;
}

MP4_Result MP4_StszAtom::GetSampleSize(uint32_t sample, uint32_t& size) const
{
    if (sample > m_sample_count || sample == 0)
    {
        size = 0;
        return MP4_RESULT_OUT_OF_RANGE;
    }
    size = m_sample_size ? m_sample_size : m_entries[sample - 1];
    return MP4_RESULT_OK;
}

// Adds the sizes from first up to but not including end, both counted from 1. With sizes 100, 200
// and 300, first 1 and end 3 give 300, and equal bounds give 0. end itself must be an existing
// sample, so the last sample's size is never part of a sum.
MP4_Result MP4_StszAtom::SumSampleSizes(uint32_t first, uint32_t end, uint64_t& total) const
{
    total = 0;
    if (first > m_sample_count || end > m_sample_count || first == 0 || end < first)
        return MP4_RESULT_OUT_OF_RANGE;
    if (m_sample_size)
    {
        // Widened before multiplying, since a count times a size can pass 32 bits.
        total = uint64_t(end - first) * m_sample_size;
        return MP4_RESULT_OK;
    }
    // Sizes past the entries read are zero: the walk stops there, so a damaged chunk
    // layout cannot make it run over billions of missing entries.
    const uint64_t stop = end < uint64_t(m_entries.ItemCount()) + 1 ? end : uint64_t(m_entries.ItemCount()) + 1;
    for (uint64_t i = first; i < stop; ++i)
        total += m_entries[uint32_t(i - 1)];
    return MP4_RESULT_OK;
}

MP4_Result MP4_StszAtom::SetSampleSize(uint32_t sample, uint32_t size)
{
    if (sample == 0 || sample > m_sample_count)
        return MP4_RESULT_OUT_OF_RANGE;
    if (m_sample_size)
        return MP4_RESULT_OK; // a constant size has no entries to set
    // Tested apart from m_sample_count because a short read can leave fewer entries than the
    // declared count.
    if (sample > m_entries.ItemCount())
        return MP4_RESULT_OUT_OF_RANGE;
    m_entries.Item(sample - 1) = size;
    return MP4_RESULT_OK;
}

MP4_Result MP4_StszAtom::AddEntry(uint32_t size)
{
    m_entries.Append(size);
    ++m_sample_count;
    SetSize(GetSize() + 4);
    return MP4_RESULT_OK;
}

// The entries and the atom size stay as they are. Its caller here starts from a constant size of
// 1, for which no entries were read, and passes a nonzero size, so the entries are still not
// consulted.
void MP4_StszAtom::Regroup(uint32_t sample_count, uint32_t sample_size)
{
    m_sample_count = sample_count;
    m_sample_size = sample_size;
}

// ---- stsc

MP4_StscAtom::MP4_StscAtom() : MP4_Atom(MP4_Type("stsc"), true)
{
    SetSize(16);
}

// The file gives only the first chunk of each run. The run's chunk count and first sample are
// worked out while reading, since FindChunkOfSample searches by sample number.
MP4_StscAtom::MP4_StscAtom(uint64_t size, MP4_ByteStream& s) : MP4_Atom(MP4_Type("stsc"), size, true, s)
{
    uint32_t count = 0;
    s.ReadUInt32(count);
    uint64_t n = EntriesThatFit(s, count, 12);
    uint32_t first_sample = 1;
    for (uint64_t i = 0; i < n; ++i)
    {
        MP4_StscTableEntry e;
        if (MP4_FAILED(s.ReadUInt32(e.first_chunk)) || MP4_FAILED(s.ReadUInt32(e.samples_per_chunk)) ||
            MP4_FAILED(s.ReadUInt32(e.sample_description_index)))
            break;
        uint32_t entries = m_entries.ItemCount();
        if (entries)
        {
            MP4_StscTableEntry& previous = m_entries.Item(entries - 1);
            // A run's length is known only when the next one starts. If runs start at chunks 1 and
            // 4 with 10 samples per chunk in the first, the first gets 3 chunks and the second
            // starts at sample 1 + 10 * 3 = 31.
            previous.chunk_count = e.first_chunk - previous.first_chunk;
            first_sample += previous.samples_per_chunk * previous.chunk_count;
        }
        e.first_sample = first_sample;
        // Zero means open-ended. It is overwritten when another entry follows, so the last entry
        // read keeps it and covers all later chunks.
        e.chunk_count = 0;
        m_entries.Append(e);
    }
}

MP4_Result MP4_StscAtom::WritePayload(MP4_ByteStream& s)
{
    MP4_Result r = s.WriteUInt32(m_entries.ItemCount());
    for (uint32_t i = 0; i < m_entries.ItemCount() && !MP4_FAILED(r); ++i)
    {
        const MP4_StscTableEntry& e = m_entries[i];
        if (!MP4_FAILED(r = s.WriteUInt32(e.first_chunk)) && !MP4_FAILED(r = s.WriteUInt32(e.samples_per_chunk)))
            r = s.WriteUInt32(e.sample_description_index);
    }
    return r;
}

MP4_Result MP4_StscAtom::DescribeFields(MP4_InspectionSink& sink)
{
    return sink.AddNumberField("entry_count", m_entries.ItemCount());
}

// Turns a sample number, counted from 1, into its chunk, the number of samples ahead of it in that
// chunk, and the description index. Not const, because it remembers the run it found for the next
// call.
MP4_Result MP4_StscAtom::FindChunkOfSample(uint32_t sample, uint32_t& chunk, uint32_t& skip,
                                           uint32_t& description)
{
    chunk = skip = description = 0;
    const uint32_t count = m_entries.ItemCount();
    if (count == 0)
        return MP4_RESULT_OUT_OF_RANGE;
    // Starting at the last run found keeps reads in order from walking the table again. The search
    // restarts at the first run when the sample lies before the remembered one or the index no
    // longer fits the table.
    uint32_t i = m_cached_entry;
    if (i >= count || sample < m_entries[i].first_sample)
        i = 0;
    for (; i < count; ++i)
    {
        const MP4_StscTableEntry& e = m_entries[i];
        uint64_t group = uint64_t(e.samples_per_chunk) * e.chunk_count;
        // A zero group is the open-ended last run, which takes any later sample. Runs made by
        // AddEntry have a real chunk count, so there a sample past the end runs off the loop and
        // is out of range.
        if (group == 0 || sample < e.first_sample + group)
            break;
    }
    if (i >= count)
        return MP4_RESULT_OUT_OF_RANGE;
    const MP4_StscTableEntry& e = m_entries[i];
    uint64_t group = uint64_t(e.samples_per_chunk) * e.chunk_count;
    // Guards the arithmetic below: samples_per_chunk is a divisor, and a sample before the run's
    // first would wrap the subtraction. Sample 0 ends here.
    if ((group == 0 && sample < e.first_sample) || e.samples_per_chunk == 0 || sample < e.first_sample)
        return MP4_RESULT_BAD_FORMAT;
    // With a run that starts at chunk 4 and sample 31 and holds 5 per chunk, sample 38 gives k = 7
    // / 5 = 1, so chunk 5, and skip = 7 - 5 = 2.
    uint32_t k = (sample - e.first_sample) / e.samples_per_chunk;
    chunk = e.first_chunk + k;
    skip = sample - e.first_sample - k * e.samples_per_chunk;
    description = e.sample_description_index;
    m_cached_entry = i;
    return MP4_RESULT_OK;
}

MP4_Result MP4_StscAtom::AddEntry(uint32_t chunk_count, uint32_t samples_per_chunk, uint32_t description_index)
{
    MP4_StscTableEntry e;
    uint32_t n = m_entries.ItemCount();
    if (n == 0)
        e.first_chunk = e.first_sample = 1;
    else
    {
        const MP4_StscTableEntry& p = m_entries[n - 1];
        // The new run starts where the previous one ends, so the chunk count passed in must be
        // right for each call. After two calls with 1 chunk of 10 samples, the third run starts at
        // chunk 3, sample 21.
        e.first_chunk = p.first_chunk + p.chunk_count;
        e.first_sample = p.first_sample + p.chunk_count * p.samples_per_chunk;
    }
    e.chunk_count = chunk_count;
    e.samples_per_chunk = samples_per_chunk;
    e.sample_description_index = description_index;
    m_entries.Append(e);
    SetSize(GetSize() + 12);
    return MP4_RESULT_OK;
}

// ---- stco, co64

template <typename Offset>
MP4_ChunkOffsetAtom<Offset>::MP4_ChunkOffsetAtom(uint32_t type, uint64_t size, MP4_ByteStream& s)
    : MP4_Atom(type, size, true, s)
{
    s.ReadUInt32(m_count);
    // First cap: the offsets the atom's own size has room for, after its header and the 4-byte
    // count. Below 16 bytes the subtraction could wrap, so nothing fits. A 32-byte atom with a
    // 12-byte header holds (32 - 12 - 4) / 4 = 4 offsets of 32 bits.
    uint64_t fit = size >= 16 ? (size - GetHeaderSize() - 4) / sizeof(Offset) : 0;
    if (m_count > fit)
        m_count = uint32_t(fit);
    // Second cap: what the stream still holds, for a file that ends before the atom does. Both
    // caps come before the allocation, which is sized by the count.
    uint64_t there = MP4_Remaining(s) / sizeof(Offset);
    if (m_count > there)
        m_count = uint32_t(there);
    // The trailing parentheses zero the array, so offsets after a failed read are 0 and not random
    // memory. If memory runs out, the table becomes empty and no exception is thrown.
    m_offsets = new (std::nothrow) Offset[m_count ? m_count : 1]();
    if (!m_offsets)
    {
        m_count = 0;
        return;
    }
    for (uint32_t i = 0; i < m_count; ++i)
    {
        MP4_Result r;
        // The choice is made at compile time, because a 32-bit element cannot be passed to the
        // 64-bit read, nor the other way round.
        if constexpr (sizeof(Offset) == 8)
            r = s.ReadUInt64(m_offsets[i]);
        else
            r = s.ReadUInt32(m_offsets[i]);
        if (MP4_FAILED(r))
            break;
    }
}

// Copies the offsets, so the caller keeps its own array and may free it at once, as BuildStblAtom
// does.
template <typename Offset>
MP4_ChunkOffsetAtom<Offset>::MP4_ChunkOffsetAtom(uint32_t type, const Offset* offsets, uint32_t count)
    : MP4_Atom(type, true), m_count(count), m_offsets(new Offset[count ? count : 1]())
{
    for (uint32_t i = 0; i < count; ++i)
        m_offsets[i] = offsets[i];
    SetSize(16 + uint64_t(sizeof(Offset)) * count);
}

template <typename Offset>
MP4_ChunkOffsetAtom<Offset>::~MP4_ChunkOffsetAtom()
{
    delete[] m_offsets;
}

template <typename Offset>
MP4_Result MP4_ChunkOffsetAtom<Offset>::WritePayload(MP4_ByteStream& s)
{
    MP4_Result r = s.WriteUInt32(m_count);
    for (uint32_t i = 0; i < m_count && !MP4_FAILED(r); ++i)
    {
        if constexpr (sizeof(Offset) == 8)
            r = s.WriteUInt64(m_offsets[i]);
        else
            r = s.WriteUInt32(m_offsets[i]);
    }
    return r;
}

template <typename Offset>
MP4_Result MP4_ChunkOffsetAtom<Offset>::DescribeFields(MP4_InspectionSink& sink)
{
    return sink.AddNumberField("entry_count", m_count);
}

template <typename Offset>
MP4_Result MP4_ChunkOffsetAtom<Offset>::GetChunkOffset(uint32_t chunk, uint64_t& offset) const
{
    // Chunk numbers start at 1, as FindChunkOfSample returns them. On failure offset is left
    // untouched.
    if (chunk == 0 || chunk > m_count)
        return MP4_RESULT_OUT_OF_RANGE;
    offset = m_offsets[chunk - 1];
    return MP4_RESULT_OK;
}

template <typename Offset>
MP4_Result MP4_ChunkOffsetAtom<Offset>::SetChunkOffset(uint32_t chunk, uint64_t offset)
{
    if (chunk == 0 || chunk > m_count)
        return MP4_RESULT_OUT_OF_RANGE;
    m_offsets[chunk - 1] = Offset(offset); // the 32-bit table keeps the low 32 bits
    return MP4_RESULT_OK;
}

// The member bodies are in this source file, so other sources can link only against the widths
// instantiated here.
template class MP4_ChunkOffsetAtom<uint32_t>;
template class MP4_ChunkOffsetAtom<uint64_t>;

// ---- stss

MP4_StssAtom::MP4_StssAtom(uint64_t size, MP4_ByteStream& s) : MP4_Atom(MP4_Type("stss"), size, true, s)
{
    uint32_t count = 0;
    s.ReadUInt32(count);
    uint64_t n = EntriesThatFit(s, count, 4);
    for (uint64_t i = 0; i < n; ++i)
    {
        uint32_t sample = 0;
        if (MP4_FAILED(s.ReadUInt32(sample)))
            break;
        m_entries.Append(sample);
    }
}

MP4_Result MP4_StssAtom::WritePayload(MP4_ByteStream& s)
{
    MP4_Result r = s.WriteUInt32(m_entries.ItemCount());
    for (uint32_t i = 0; i < m_entries.ItemCount() && !MP4_FAILED(r); ++i)
        r = s.WriteUInt32(m_entries[i]);
    return r;
}

MP4_Result MP4_StssAtom::DescribeFields(MP4_InspectionSink& sink)
{
    return sink.AddNumberField("entry_count", m_entries.ItemCount());
}

// Relies on ascending entries: the search ends at the first number above the sample. With 1, 31
// and 61, asking for 40 stops at 61 and returns false. An empty list returns false for each
// sample.
bool MP4_StssAtom::IsSyncSample(uint32_t sample) const
{
    for (uint32_t i = 0; i < m_entries.ItemCount(); ++i)
    {
        if (m_entries[i] == sample)
            return true;
        if (m_entries[i] > sample)
            return false;
    }
    return false;
}

// ---- stsd

MP4_StsdAtom::MP4_StsdAtom() : MP4_ContainerAtom(MP4_Type("stsd"), true)
{
    SetSize(16);
}

MP4_StsdAtom::MP4_StsdAtom(uint64_t size, MP4_ByteStream& s, MP4_AtomFactory& factory)
    : MP4_ContainerAtom(MP4_Type("stsd"), size, true, s)
{
    uint32_t count = 0;
    s.ReadUInt32(count);
    // Below 16 bytes there is no room for the entry count: no entries.
    if (size < 16 || GetPayloadSize() < 4)
        return;
    // The entries are copied into m_entry_data and parsed from there, so that block has to live as
    // long as the children. The 4 bytes taken off are the entry count already read.
    MP4_ReadBlock(s, GetPayloadSize() - 4, m_entry_data);
    if (m_entry_data.GetDataSize() == 0)
        return;
    MP4_MemoryByteStream* entries = new MP4_MemoryByteStream(m_entry_data.GetData(), m_entry_data.GetDataSize());
    uint64_t budget = m_entry_data.GetDataSize();
    if (factory.EnterContainer())
    {
        // The declared count is only an upper limit; the first entry that cannot be read ends the
        // loop.
        for (uint32_t i = 0; i < count; ++i)
        {
            MP4_Atom* entry = nullptr;
            if (MP4_FAILED(factory.ReadAtom(*entries, budget, entry, this)))
                break;
            entry->SetParent(this);
            m_children.Append(entry);
            // m_descriptions runs parallel to m_children, with an empty slot for each entry that
            // GetSampleDescription fills on demand.
            m_descriptions.Append(nullptr);
        }
    }
    factory.LeaveContainer();
    entries->Release();
}

MP4_StsdAtom::~MP4_StsdAtom()
{
    // Descriptions handed out by GetSampleDescription belong to this atom and die with it. Slots
    // never filled are null, which delete ignores.
    for (uint32_t i = 0; i < m_descriptions.ItemCount(); ++i)
        delete m_descriptions[i];
    // The entries go before the entry bytes they were read from.
    m_children.DeleteItems();
}

MP4_Result MP4_StsdAtom::AddEntry(MP4_SampleEntry* entry)
{
    MP4_Result r = AddChild(entry, -1);
    // The slot is added only once the child is in, so both lists keep the same length.
    if (!MP4_FAILED(r))
        m_descriptions.Append(nullptr);
    return r;
}

MP4_Result MP4_StsdAtom::WritePayload(MP4_ByteStream& s)
{
    MP4_Result r = s.WriteUInt32(m_children.ItemCount());
    if (MP4_FAILED(r))
        return r;
    return MP4_ContainerAtom::WritePayload(s);
}

MP4_Result MP4_StsdAtom::DescribeFields(MP4_InspectionSink& sink)
{
    sink.AddNumberField("entry-count", m_children.ItemCount());
    return DescribeChildren(sink);
}

void MP4_StsdAtom::ChildSizeChanged(MP4_Atom*)
{
    // The 4 is the entry count that WritePayload puts ahead of the children. The new size must be
    // set before the parent is told, since the parent may add up its children's sizes.
    SetSize(GetHeaderSize() + 4 + SumChildSizes());
    if (m_parent)
        m_parent->ChildSizeChanged(this);
}

uint32_t MP4_StsdAtom::GetSampleDescriptionCount() const
{
    return m_children.ItemCount();
}

MP4_SampleEntry* MP4_StsdAtom::GetSampleEntry(uint32_t index) const
{
    uint32_t i = 0;
    for (MP4_List<MP4_Atom>::Item* item = m_children.FirstItem(); item; item = item->GetNext(), ++i)
        if (i == index)
            return dynamic_cast<MP4_SampleEntry*>(item->GetData());
    return nullptr;
}

// Makes the description on first use and returns the same object afterwards. The caller must not
// delete it. If none could be made the slot stays null and the next call tries again.
MP4_SampleDescription* MP4_StsdAtom::GetSampleDescription(uint32_t index)
{
    if (index >= m_children.ItemCount() || index >= m_descriptions.ItemCount())
        return nullptr;
    if (!m_descriptions[index])
    {
        MP4_SampleEntry* entry = GetSampleEntry(index);
        if (!entry)
            return nullptr;
        m_descriptions.Item(index) = entry->MakeSampleDescription();
    }
    return m_descriptions[index];
}

// ---- MP4_SampleTable

MP4_Result MP4_SampleTable::BuildStblAtom(MP4_ContainerAtom*& container)
{
    // Builds a new table from the samples this object reports, using its virtual-style accessors
    // only, and lays the samples end to end in chunks of 10. 23 samples of 100 bytes give chunk
    // offsets 0, 1000 and 2000 and runs of 10, 10 and 3 samples.
    container = new MP4_ContainerAtom(MP4_Type("stbl"), false);
    MP4_StsdAtom* stsd = new MP4_StsdAtom();
    for (uint32_t i = 0; i < GetSampleDescriptionCount(); ++i)
    {
        MP4_SampleDescription* description = GetSampleDescription(i);
        MP4_SampleEntry* entry = description ? description->MakeEntryAtom() : nullptr;
        if (entry)
            stsd->AddEntry(entry);
    }
    MP4_StszAtom* stsz = new MP4_StszAtom();
    MP4_StscAtom* stsc = new MP4_StscAtom();
    MP4_Array<uint32_t> offsets;
    uint64_t position = 0, chunk_start = 0;
    uint32_t in_chunk = 0;
    const uint32_t count = GetSampleCount();
    for (uint32_t i = 0; i < count; ++i)
    {
        MP4_SampleInfo sample;
        GetSample(i, sample);
        stsz->AddEntry(uint32_t(sample.GetSize()));
        // position restarts from zero at the first sample, so chunk offsets are relative to the
        // start of the sample data and not to a place in a file.
        if (in_chunk == 0)
            chunk_start = position;
        position += sample.GetSize();
        if (++in_chunk == 10)
        {
            offsets.Append(uint32_t(chunk_start));
            stsc->AddEntry(1, 10, 1);
            in_chunk = 0;
        }
    }
    // Closes the last chunk when the count is not a multiple of 10; without it those samples would
    // belong to no chunk.
    if (in_chunk)
    {
        offsets.Append(uint32_t(chunk_start));
        stsc->AddEntry(1, in_chunk, 1);
    }
    uint32_t* block = new uint32_t[offsets.ItemCount() ? offsets.ItemCount() : 1];
    for (uint32_t i = 0; i < offsets.ItemCount(); ++i)
        block[i] = offsets[i];
    MP4_StcoAtom* stco = new MP4_StcoAtom(block, offsets.ItemCount());
    delete[] block;
    MP4_SttsAtom* stts = new MP4_SttsAtom();
    // One run covers all samples, each with a duration of 1000.
    stts->AddEntry(count, 1000);
    // The atoms join the container last, when their entries are in and their sizes no longer
    // change.
    container->AddChild(stsd);
    container->AddChild(stsz);
    container->AddChild(stsc);
    container->AddChild(stco);
    container->AddChild(stts);
    return MP4_RESULT_OK;
}

// ---- MP4_AtomSampleTable

MP4_AtomSampleTable::MP4_AtomSampleTable(MP4_ContainerAtom& stbl, MP4_ByteStream& stream) : m_stream(stream)
{
    // Holds a reference for as long as the table lives, as GetSample hands this stream out. The
    // destructor gives it back.
    m_stream.AddRef();
    // The atoms are borrowed from stbl, which must outlive this table. One that is absent or of
    // another type leaves its pointer null, and the methods below test for that.
    m_stsc = dynamic_cast<MP4_StscAtom*>(stbl.GetChild(MP4_Type("stsc")));
    m_stco = dynamic_cast<MP4_StcoAtom*>(stbl.GetChild(MP4_Type("stco")));
    m_co64 = dynamic_cast<MP4_Co64Atom*>(stbl.GetChild(MP4_Type("co64")));
    m_stsz = dynamic_cast<MP4_StszAtom*>(stbl.GetChild(MP4_Type("stsz")));
    m_stts = dynamic_cast<MP4_SttsAtom*>(stbl.GetChild(MP4_Type("stts")));
    m_ctts = dynamic_cast<MP4_CttsAtom*>(stbl.GetChild(MP4_Type("ctts")));
    m_stss = dynamic_cast<MP4_StssAtom*>(stbl.GetChild(MP4_Type("stss")));
    m_stsd = dynamic_cast<MP4_StsdAtom*>(stbl.GetChild(MP4_Type("stsd")));
    // Must come after the lookups, as it works through the pointers set above.
    RegroupConstantSizeAudio();
}

MP4_AtomSampleTable::~MP4_AtomSampleTable()
{
    m_stream.Release();
}

// With a constant size of 1, the tables count single audio frames although the data is stored in
// packets. This rewrites them to count packets. With 64 frames in 34 bytes, 6400 samples in chunks
// of 640 become 100 samples of 34 bytes in chunks of 10.
void MP4_AtomSampleTable::RegroupConstantSizeAudio()
{
    if (!m_stsd || !m_stsz || !m_stsc || !m_stts || m_stsz->GetSampleSizeField() != 1)
        return;
    for (uint32_t d = 0; d < m_stsd->GetSampleDescriptionCount(); ++d)
    {
        const MP4_AudioSampleEntry* audio = dynamic_cast<const MP4_AudioSampleEntry*>(m_stsd->GetSampleEntry(d));
        if (!audio)
            continue;
        uint32_t frames, bytes;
        if (audio->GetQtVersion() == 2)
        {
            frames = audio->GetQtV2LPCMFramesPerAudioPacket();
            bytes = audio->GetQtV2BytesPerAudioPacket();
        }
        else
        {
            frames = audio->GetQtV1SamplesPerPacket();
            bytes = audio->GetQtV1BytesPerFrame();
        }
        // Both numbers are needed: frames is a divisor below, and a zero size would tell the stsz
        // atom to use its entries.
        if (!frames || !bytes)
            continue;
        MP4_Array<MP4_StscTableEntry>& entries = m_stsc->Entries();
        for (uint32_t i = 0; i < entries.ItemCount(); ++i)
        {
            MP4_StscTableEntry& e = entries.Item(i);
            e.samples_per_chunk /= frames;
            // Sample numbers start at 1, so the shift to 0 and back keeps run starts aligned: with
            // 64 frames per packet, 641 becomes 640 / 64 + 1 = 11. Chunk numbers and counts do not
            // change, since the chunks stay where they are.
            e.first_sample = (e.first_sample - 1) / frames + 1;
        }
        m_stsz->Regroup(m_stsz->GetSampleCount() / frames, bytes);
        MP4_Array<MP4_SttsTableEntry>& stts = m_stts->Entries();
        if (stts.ItemCount())
        {
            // The first run now covers all packets, each lasting as many time units as it has
            // frames, so decoding times keep their scale.
            stts.Item(0).sample_count = m_stsz->GetSampleCount();
            stts.Item(0).sample_duration = frames;
        }
    }
}

uint32_t MP4_AtomSampleTable::GetSampleCount() const
{
    return m_stsz ? m_stsz->GetSampleCount() : 0;
}

uint32_t MP4_AtomSampleTable::GetSampleDescriptionCount() const
{
    return m_stsd ? m_stsd->GetSampleDescriptionCount() : 0;
}

MP4_SampleDescription* MP4_AtomSampleTable::GetSampleDescription(uint32_t index)
{
    return m_stsd ? m_stsd->GetSampleDescription(index) : nullptr;
}

MP4_Result MP4_AtomSampleTable::FindSampleAtTime(uint64_t time, uint32_t& index)
{
    index = 0;
    return m_stts ? m_stts->FindSampleAtTime(time, index) : MP4_RESULT_FAILED;
}

MP4_Result MP4_AtomSampleTable::FindChunkOfSample(uint32_t sample, uint32_t& chunk, uint32_t& skip,
                                                  uint32_t& description)
{
    if (!m_stsc)
        return MP4_RESULT_FAILED;
    return m_stsc->FindChunkOfSample(sample, chunk, skip, description);
}

MP4_Result MP4_AtomSampleTable::GetChunkOffset(uint32_t chunk, uint64_t& offset)
{
    // The 32-bit table wins when both are present. SetChunkOffset picks in the same order, so a
    // changed offset is the one read back.
    if (m_stco)
        return m_stco->GetChunkOffset(chunk, offset);
    if (m_co64)
        return m_co64->GetChunkOffset(chunk, offset);
    return MP4_RESULT_FAILED;
}

MP4_Result MP4_AtomSampleTable::SetChunkOffset(uint32_t chunk, uint64_t offset)
{
    if (m_stco)
        return m_stco->SetChunkOffset(chunk, offset);
    if (m_co64)
        return m_co64->SetChunkOffset(chunk, offset);
    return MP4_RESULT_FAILED;
}

MP4_Result MP4_AtomSampleTable::SetSampleSize(uint32_t sample, uint32_t size)
{
    return m_stsz ? m_stsz->SetSampleSize(sample, size) : MP4_RESULT_FAILED;
}

// Joins the tables for one sample: stsc gives the chunk, stco or co64 its offset, stsz the bytes
// ahead and the size, stts and ctts the times. The output is written only after all lookups
// succeed, so a failure leaves it as it was.
MP4_Result MP4_AtomSampleTable::GetSample(uint32_t index, MP4_SampleInfo& sample)
{
    if ((!m_stco && !m_co64) || !m_stsc || !m_stsz || !m_stts)
        return MP4_RESULT_BAD_FORMAT;
    // The tables count from 1, and adding 1 to this index would wrap to sample 0.
    if (index == 0xFFFFFFFFu)
        return MP4_RESULT_OUT_OF_RANGE;
    const uint32_t n = index + 1;
    uint32_t chunk = 0, skip = 0, description = 0;
    MP4_Result r = FindChunkOfSample(n, chunk, skip, description);
    if (MP4_FAILED(r))
        return r;
    // Otherwise n - skip below would wrap to a huge sample number.
    if (skip > n)
        return MP4_RESULT_INCONSISTENT;
    uint64_t offset = 0;
    if (MP4_FAILED(r = GetChunkOffset(chunk, offset)))
        return r;
    uint64_t preceding = 0;
    // Adds up the samples ahead in the same chunk: for sample 38 with skip 2, those are 36 and 37.
    // This also rejects a sample beyond the stsz count, which an open-ended last run in stsc lets
    // through.
    if (MP4_FAILED(r = m_stsz->SumSampleSizes(n - skip, n, preceding)))
        return r;
    offset += preceding;
    uint64_t dts = 0, duration = 0;
    if (MP4_FAILED(r = m_stts->GetDecodingTime(n, dts, duration)))
        return r;
    uint64_t cts = dts;
    if (m_ctts)
    {
        uint32_t shift = 0;
        if (MP4_FAILED(r = m_ctts->GetCompositionOffset(n, shift)))
            return r;
        // The shift is widened with its sign, so composition can come before decoding. 0xFFFFFFF6
        // is read as -10, and dts 100 gives cts 90.
        cts = dts + uint64_t(int64_t(int32_t(shift)));
    }
    uint32_t size = 0;
    if (MP4_FAILED(r = m_stsz->GetSampleSize(n, size)))
        return r;
    sample.SetOffset(offset);
    sample.SetSize(size);
    // The file counts descriptions from 1, while GetSampleDescription takes an index from 0.
    sample.SetDescriptionIndex(description - 1);
    sample.SetDts(dts);
    sample.SetCts(cts);
    sample.SetDuration(duration);
    sample.SetDataStream(&m_stream);
    return MP4_RESULT_OK;
}
