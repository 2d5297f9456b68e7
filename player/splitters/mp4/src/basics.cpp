// Byte streams, buffers, sample records and the byte-order and time helpers.
#include "mp4/mp4_basics.h"

#include <cstdlib>
#include <cstring>

// Supplies the low-level I/O of the MP4 code: big-endian loads and stores, saturating time
// conversion, reference-counted streams, a byte buffer and a sample record. Typed stream reads and
// writes encode through the load and store helpers and go through ReadFully or WriteFully, which
// loop over each stream's own ReadUpTo or WriteUpTo. A substream forwards those calls to its
// container, while a memory stream copies to or from a block of fixed size. MP4_SampleInfo joins
// the parts: it holds a reference to a stream, seeks it and fills an MP4_DataBuffer. Streams are
// shared, so holders pair AddRef with Release instead of deleting them.
uint64_t MP4_LoadUInt64BE(const uint8_t* b)
{
    return (uint64_t(MP4_LoadUInt32BE(b)) << 32) | MP4_LoadUInt32BE(b + 4);
}
uint32_t MP4_LoadUInt32BE(const uint8_t* b)
{
    // The casts come before the shifts because a byte of 0x80 or more, promoted to int, would be
    // shifted into the sign bit.
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}
uint32_t MP4_LoadUInt24BE(const uint8_t* b)
{
    return (uint32_t(b[0]) << 16) | (uint32_t(b[1]) << 8) | b[2];
}
uint16_t MP4_LoadUInt16BE(const uint8_t* b)
{
    return uint16_t((b[0] << 8) | b[1]);
}
double MP4_LoadDoubleBE(const uint8_t* b)
{
    uint64_t bits = MP4_LoadUInt64BE(b);
    double value;
    // Copying the bits reinterprets them as a double without breaking the aliasing rules, as a
    // pointer cast would.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
void MP4_StoreUInt64BE(uint8_t* b, uint64_t v)
{
    MP4_StoreUInt32BE(b, uint32_t(v >> 32));
    MP4_StoreUInt32BE(b + 4, uint32_t(v));
}
void MP4_StoreUInt32BE(uint8_t* b, uint32_t v)
{
    b[0] = uint8_t(v >> 24);
    b[1] = uint8_t(v >> 16);
    b[2] = uint8_t(v >> 8);
    b[3] = uint8_t(v);
}
// Bits 24 to 31 of v are dropped: 0x01020304 is stored as 02 03 04.
void MP4_StoreUInt24BE(uint8_t* b, uint32_t v)
{
    b[0] = uint8_t(v >> 16);
    b[1] = uint8_t(v >> 8);
    b[2] = uint8_t(v);
}
void MP4_StoreUInt16BE(uint8_t* b, uint16_t v)
{
    b[0] = uint8_t(v >> 8);
    b[1] = uint8_t(v);
}
// The caller provides room for five characters, four from the code and the closing zero;
// 0x6D703461 becomes "mp4a".
void MP4_FormatFourCC(char* text, uint32_t code)
{
    text[0] = char(code >> 24);
    text[1] = char(code >> 16);
    text[2] = char(code >> 8);
    text[3] = char(code);
    text[4] = 0;
}
std::string MP4_FourCCText(uint32_t code)
{
    char text[5];
    MP4_FormatFourCC(text, code);
    // The explicit length keeps all four characters even when the code contains a zero byte.
    return std::string(text, 4);
}

namespace
{
// Saturates at the largest 64-bit value instead of wrapping, so an extreme time stays large rather
// than turning into a small one.
uint64_t Truncate(unsigned __int128 value)
{
    return value > ~uint64_t(0) ? ~uint64_t(0) : uint64_t(value);
}
} // namespace

uint64_t MP4_UnitsToMilliseconds(uint64_t value, uint32_t units_per_second)
{
    if (units_per_second == 0)
        return 0;
    // Multiplying first, in 128 bits, keeps precision without overflow; the division rounds down.
    // 45000 units at 90000 per second give 500 ms.
    return Truncate((unsigned __int128)value * 1000u / units_per_second);
}

// Rounds down and saturates like the millisecond conversion: 1001 at scale 30000 becomes 3003 at
// scale 90000. A zero source scale yields 0 instead of dividing by zero.
uint64_t MP4_RescaleTime(uint64_t value, uint32_t from_scale, uint32_t to_scale)
{
    if (from_scale == 0)
        return 0;
    return Truncate((unsigned __int128)value * to_scale / from_scale);
}

// ---- MP4_ByteStream

void MP4_ByteStream::AddRef()
{
    // Relaxed order is enough because the caller already has a live reference; only the final
    // release has to synchronise.
    m_references.fetch_add(1, std::memory_order_relaxed);
}

void MP4_ByteStream::Release()
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // The acquire-release order makes other threads' earlier work on the object visible before it
    // is deleted.
    if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

// Repeats ReadUpTo because one call may deliver fewer bytes than asked. The counted output is
// optional and is set on failure too, so a caller can keep a partial read.
MP4_Result MP4_ByteStream::ReadFully(void* buffer, uint64_t count, uint64_t* counted)
{
    uint64_t done = 0;
    MP4_Result result = MP4_RESULT_OK;
    while (done < count)
    {
        uint64_t got = 0;
        result = ReadUpTo(static_cast<uint8_t*>(buffer) + done, count - done, &got);
        // Added before the result is tested, so bytes delivered by a failing call are still
        // counted.
        done += got;
        if (MP4_FAILED(result))
            break;
        // Success with no bytes would loop forever, so it is taken as the end of the stream.
        if (got == 0)
        {
            result = MP4_RESULT_END_OF_STREAM;
            break;
        }
    }
    if (counted)
        *counted = done;
    // A full count wins over an error reported along with the last bytes. A count of 0 succeeds
    // without touching the stream.
    return done == count ? MP4_RESULT_OK : result;
}

// On failure some bytes may already be written, and the caller is not told how many.
MP4_Result MP4_ByteStream::WriteFully(const void* buffer, uint64_t count)
{
    uint64_t done = 0;
    while (done < count)
    {
        uint64_t put = 0;
        MP4_Result result = WriteUpTo(static_cast<const uint8_t*>(buffer) + done, count - done, &put);
        if (MP4_FAILED(result))
            return result;
        if (put == 0)
            return MP4_RESULT_END_OF_STREAM;
        done += put;
    }
    return MP4_RESULT_OK;
}

namespace
{
// A typed read is all or nothing: a failure stores zero.
template <size_t N, typename T, typename Load>
MP4_Result ReadTyped(MP4_ByteStream& stream, T& value, Load load)
{
    uint8_t bytes[N];
    MP4_Result result = stream.ReadFully(bytes, N);
    // Only the value is all or nothing, not the position: a four-byte read with two bytes left
    // yields zero but may have consumed those two.
    value = MP4_FAILED(result) ? T{} : T(load(bytes));
    return result;
}

template <size_t N, typename T, typename Store>
MP4_Result WriteTyped(MP4_ByteStream& stream, T value, Store store)
{
    uint8_t bytes[N];
    store(bytes, value);
    return stream.WriteFully(bytes, N);
}
} // namespace

MP4_Result MP4_ByteStream::ReadDouble(double& value)
{
    return ReadTyped<8>(*this, value, MP4_LoadDoubleBE);
}
MP4_Result MP4_ByteStream::ReadUInt64(uint64_t& value)
{
    return ReadTyped<8>(*this, value, MP4_LoadUInt64BE);
}
MP4_Result MP4_ByteStream::ReadUInt32(uint32_t& value)
{
    return ReadTyped<4>(*this, value, MP4_LoadUInt32BE);
}
MP4_Result MP4_ByteStream::ReadUInt24(uint32_t& value)
{
    return ReadTyped<3>(*this, value, MP4_LoadUInt24BE);
}
MP4_Result MP4_ByteStream::ReadUInt16(uint16_t& value)
{
    return ReadTyped<2>(*this, value, MP4_LoadUInt16BE);
}
MP4_Result MP4_ByteStream::ReadUInt8(uint8_t& value)
{
    return ReadTyped<1>(*this, value, [](const uint8_t* b) { return b[0]; });
}

// Reads up to and including a zero byte, or size - 1 characters, and terminates the buffer either
// way. With size 4 and "abcdef" in the stream, the buffer gets "abc" and the next read starts at
// "d".
MP4_Result MP4_ByteStream::ReadString(char* buffer, uint64_t size)
{
    if (!buffer || size == 0)
        return MP4_RESULT_BAD_ARGUMENT;
    buffer[0] = 0;
    for (uint64_t i = 0; i + 1 < size; ++i)
    {
        uint8_t c = 0;
        MP4_Result result = ReadUInt8(c);
        if (MP4_FAILED(result))
        {
            // Ends the text at the characters read so far, so the buffer is a valid string on
            // failure as well.
            buffer[i] = 0;
            return result;
        }
        buffer[i] = char(c);
        if (c == 0)
            return MP4_RESULT_OK;
    }
    buffer[size - 1] = 0;
    return MP4_RESULT_OK;
}

// Writes no closing zero; a caller whose format needs one has to write it separately. Null and
// empty text succeed without output.
MP4_Result MP4_ByteStream::WriteString(const char* text)
{
    if (!text || !*text)
        return MP4_RESULT_OK;
    return WriteFully(text, std::strlen(text));
}
MP4_Result MP4_ByteStream::WriteUInt64(uint64_t value)
{
    return WriteTyped<8>(*this, value, MP4_StoreUInt64BE);
}
MP4_Result MP4_ByteStream::WriteUInt32(uint32_t value)
{
    return WriteTyped<4>(*this, value, MP4_StoreUInt32BE);
}
MP4_Result MP4_ByteStream::WriteUInt24(uint32_t value)
{
    return WriteTyped<3>(*this, value, MP4_StoreUInt24BE);
}
MP4_Result MP4_ByteStream::WriteUInt16(uint16_t value)
{
    return WriteTyped<2>(*this, value, MP4_StoreUInt16BE);
}
MP4_Result MP4_ByteStream::WriteUInt8(uint8_t value)
{
    return WriteFully(&value, 1);
}

// Copies from the current position of this stream to that of the target in pieces of at most 4096
// bytes: 10000 bytes go as 4096, 4096 and 1808 when reads come back full.
MP4_Result MP4_ByteStream::CopyTo(MP4_ByteStream& target, uint64_t count)
{
    uint8_t scratch[4096];
    while (count)
    {
        uint64_t chunk = count < sizeof scratch ? count : sizeof scratch;
        uint64_t got = 0;
        MP4_Result result = ReadUpTo(scratch, chunk, &got);
        if (MP4_FAILED(result))
            return result;
        if (got == 0)
            return MP4_RESULT_END_OF_STREAM;
        // Passes on got, not chunk, since the read may have been short. If this write fails, the
        // source has already moved past the piece.
        result = target.WriteFully(scratch, got);
        if (MP4_FAILED(result))
            return result;
        count -= got;
    }
    return MP4_RESULT_OK;
}

// ---- MP4_SubStream

MP4_SubStream::MP4_SubStream(MP4_ByteStream& container, uint64_t offset, uint64_t size)
    : m_container(container), m_offset(offset), m_size(size)
{
    // The reference keeps the container alive as long as the window; the destructor gives it back.
    m_container.AddRef();
}

MP4_SubStream::~MP4_SubStream()
{
    m_container.Release();
}

namespace
{
// Cuts a transfer to what is left of a window or block: 0 with nothing left (end of
// stream unless nothing was asked for).
MP4_Result CutToRemaining(uint64_t position, uint64_t size, uint64_t& count, uint64_t* counted)
{
    if (counted)
        *counted = 0;
    if (count == 0)
        return MP4_RESULT_OK;
    // A position at or past the end counts as nothing left, so the subtraction cannot wrap.
    const uint64_t left = position < size ? size - position : 0;
    if (left == 0)
        return MP4_RESULT_END_OF_STREAM;
    // Changes the caller's count: at position 6 of 10, a request for 8 becomes 4 and still
    // succeeds.
    if (count > left)
        count = left;
    return MP4_RESULT_OK;
}
} // namespace

// Shared by reads and writes. It does not seek, so the transfer happens wherever the container
// stands: the container must already be at m_offset + m_position, and after anything else moves
// it, the window needs a Seek of its own.
template <typename Transfer>
MP4_Result MP4_SubStream::Through(uint64_t count, uint64_t* counted, Transfer transfer)
{
    MP4_Result result = CutToRemaining(m_position, m_size, count, counted);
    if (MP4_FAILED(result) || count == 0)
        return result;
    uint64_t moved = 0;
    result = transfer(count, &moved);
    if (counted)
        *counted = moved;
    if (MP4_FAILED(result))
        return result;
    // Advances by what was really moved, which may be less than the cut count.
    m_position += moved;
    return MP4_RESULT_OK;
}

MP4_Result MP4_SubStream::ReadUpTo(void* buffer, uint64_t count, uint64_t* counted)
{
    return Through(count, counted,
                   [&](uint64_t n, uint64_t* moved) { return m_container.ReadUpTo(buffer, n, moved); });
}

MP4_Result MP4_SubStream::WriteUpTo(const void* buffer, uint64_t count, uint64_t* counted)
{
    return Through(count, counted,
                   [&](uint64_t n, uint64_t* moved) { return m_container.WriteUpTo(buffer, n, moved); });
}

MP4_Result MP4_SubStream::Seek(uint64_t position)
{
    if (position > m_size)
        return MP4_RESULT_FAILED;
    // The container moves first, and m_position follows only on success. A position equal to
    // m_size is allowed and means the end of the window.
    MP4_Result result = m_container.Seek(m_offset + position);
    if (!MP4_FAILED(result))
        m_position = position;
    return result;
}

MP4_Result MP4_SubStream::Tell(uint64_t& position)
{
    position = m_position;
    return MP4_RESULT_OK;
}

MP4_Result MP4_SubStream::GetSize(uint64_t& size)
{
    size = m_size;
    return MP4_RESULT_OK;
}

// ---- MP4_MemoryByteStream

MP4_MemoryByteStream::MP4_MemoryByteStream(const uint8_t* block, uint64_t size)
    : m_owns_block(false), m_block(const_cast<uint8_t*>(block)), m_size(block ? size : 0)
{
}

// An owned block must come from malloc or its relatives, because the destructor calls free. A null
// block gets size 0, so reads and writes stop before touching the pointer.
MP4_MemoryByteStream::MP4_MemoryByteStream(uint8_t* block, uint64_t size, bool owns_block)
    : m_owns_block(owns_block), m_block(block), m_size(block ? size : 0)
{
}

MP4_MemoryByteStream::~MP4_MemoryByteStream()
{
    if (m_owns_block)
        std::free(m_block);
}

MP4_Result MP4_MemoryByteStream::ReadUpTo(void* buffer, uint64_t count, uint64_t* counted)
{
    MP4_Result result = CutToRemaining(m_position, m_size, count, counted);
    if (MP4_FAILED(result) || count == 0)
        return result;
    std::memcpy(buffer, m_block + m_position, count);
    m_position += count;
    if (counted)
        *counted = count;
    return MP4_RESULT_OK;
}

// Never grows the block. With 2 bytes left, a write of 4 stores 2 and reports 2; WriteFully then
// gets end of stream on its next pass.
MP4_Result MP4_MemoryByteStream::WriteUpTo(const void* buffer, uint64_t count, uint64_t* counted)
{
    MP4_Result result = CutToRemaining(m_position, m_size, count, counted);
    if (MP4_FAILED(result) || count == 0)
        return result;
    std::memcpy(m_block + m_position, buffer, count);
    m_position += count;
    if (counted)
        *counted = count;
    return MP4_RESULT_OK;
}

MP4_Result MP4_MemoryByteStream::Seek(uint64_t position)
{
    if (position > m_size)
        return MP4_RESULT_FAILED;
    m_position = position;
    return MP4_RESULT_OK;
}

MP4_Result MP4_MemoryByteStream::Tell(uint64_t& position)
{
    position = m_position;
    return MP4_RESULT_OK;
}

MP4_Result MP4_MemoryByteStream::GetSize(uint64_t& size)
{
    size = m_size;
    return MP4_RESULT_OK;
}

// ---- MP4_DataBuffer

MP4_DataBuffer::MP4_DataBuffer(uint64_t size)
{
    Reallocate(size);
}

MP4_DataBuffer::MP4_DataBuffer(const void* data, uint64_t size)
{
    SetData(data, size);
}

MP4_DataBuffer::MP4_DataBuffer(const MP4_DataBuffer& other)
{
    // Copies the bytes themselves, so a block borrowed by the other buffer is not shared.
    SetData(other.GetData(), other.GetDataSize());
}

MP4_DataBuffer::~MP4_DataBuffer()
{
    if (m_owns_block)
        delete[] m_block;
}

// Borrows the block: it is never freed here, and the lender must keep it alive while it is in use.
// The data size is left alone, so the caller sets it separately.
MP4_Result MP4_DataBuffer::SetBuffer(uint8_t* block, uint64_t size)
{
    if (m_owns_block)
        delete[] m_block;
    m_owns_block = false;
    m_block = block;
    m_block_size = size;
    return MP4_RESULT_OK;
}

MP4_Result MP4_DataBuffer::SetBufferSize(uint64_t size)
{
    // Resizing would replace a borrowed block with an owned one behind the lender's back, so it is
    // refused.
    if (!m_owns_block)
        return MP4_RESULT_FAILED;
    return Reallocate(size);
}

MP4_Result MP4_DataBuffer::Reallocate(uint64_t size)
{
    // Refuses to shrink below the bytes in use, which would cut off data.
    if (size < m_data_size)
        return MP4_RESULT_FAILED;
    if (size > SIZE_MAX)
        return MP4_RESULT_NO_MEMORY;
    // Size 0 still allocates one byte so that m_block is not null, while m_block_size stays 0. The
    // old block is freed only after this succeeds, so a failed allocation leaves the buffer as it
    // was.
    uint8_t* block = new (std::nothrow) uint8_t[size ? size_t(size) : 1];
    if (!block)
        return MP4_RESULT_NO_MEMORY;
    if (m_data_size)
        std::memcpy(block, m_block, m_data_size);
    if (m_owns_block)
        delete[] m_block;
    m_block = block;
    m_block_size = size;
    m_owns_block = true;
    return MP4_RESULT_OK;
}

// Keeps the existing bytes and grows to exactly the requested size when needed. Bytes added by
// growing are not initialised, and shrinking keeps the capacity.
MP4_Result MP4_DataBuffer::SetDataSize(uint64_t size)
{
    if (size > m_block_size)
    {
        if (!m_owns_block)
            return MP4_RESULT_FAILED;
        MP4_Result result = Reallocate(size);
        if (MP4_FAILED(result))
            return result;
    }
    m_data_size = size;
    return MP4_RESULT_OK;
}

MP4_Result MP4_DataBuffer::SetData(const void* bytes, uint64_t size)
{
    if (size > m_block_size)
    {
        if (!m_owns_block)
            return MP4_RESULT_FAILED;
        // The old contents are not wanted: drop them before growing.
        m_data_size = 0;
        MP4_Result result = Reallocate(size);
        if (MP4_FAILED(result))
            return result;
    }
    // memmove allows the source to lie inside this buffer's own block.
    if (size)
        std::memmove(m_block, bytes, size);
    m_data_size = size;
    return MP4_RESULT_OK;
}

// ---- MP4_SampleInfo

MP4_SampleInfo::MP4_SampleInfo(const MP4_SampleInfo& other)
{
    *this = other;
}

MP4_SampleInfo& MP4_SampleInfo::operator=(const MP4_SampleInfo& other)
{
    if (this == &other)
        return *this;
    // Goes through SetDataStream so that this record takes its own reference and drops its old
    // one. Both records then share one stream, including its position.
    SetDataStream(other.m_stream);
    m_offset = other.m_offset;
    m_size = other.m_size;
    m_description_index = other.m_description_index;
    m_dts = other.m_dts;
    m_cts = other.m_cts;
    m_duration = other.m_duration;
    return *this;
}

MP4_SampleInfo::~MP4_SampleInfo()
{
    if (m_stream)
        m_stream->Release();
}

void MP4_SampleInfo::SetDataStream(MP4_ByteStream* stream)
{
    // AddRef comes first so that setting the same stream again cannot destroy it: a count of 1
    // goes to 2 and back, where the reverse order would reach 0.
    if (stream)
        stream->AddRef();
    if (m_stream)
        m_stream->Release();
    m_stream = stream;
}

MP4_Result MP4_SampleInfo::ReadData(MP4_DataBuffer& data)
{
    return ReadData(data, m_size, 0);
}

// Succeeds only if all requested bytes arrive. If 100 are wanted and the stream holds 60 from
// there on, data ends up with those 60 and the result is end of stream.
MP4_Result MP4_SampleInfo::ReadData(MP4_DataBuffer& data, uint64_t size, uint64_t offset)
{
    if (!m_stream)
        return MP4_RESULT_FAILED;
    // A zero-size request leaves data as it was, old contents included.
    if (size == 0)
        return MP4_RESULT_OK;
    // Compares by subtraction because offset + size could overflow. For a sample of 10 bytes,
    // offset 4 and size 7 fail, since 7 is more than the remaining 6.
    if (offset > m_size || size > m_size - offset)
        return MP4_RESULT_FAILED;
    // Room only for the bytes the stream holds: a damaged sample size cannot make the
    // reader reserve memory for data that is not there.
    uint64_t stream_size = 0;
    uint64_t want = size;
    // A stream that cannot tell its size is read with the full request.
    if (!MP4_FAILED(m_stream->GetSize(stream_size)))
    {
        const uint64_t start = m_offset + offset;
        const uint64_t there = stream_size > start ? stream_size - start : 0;
        if (want > there)
            want = there;
    }
    MP4_Result result = data.SetDataSize(want);
    if (MP4_FAILED(result))
        return result;
    result = want ? m_stream->Seek(m_offset + offset) : MP4_RESULT_END_OF_STREAM;
    if (MP4_FAILED(result))
    {
        data.SetDataSize(0);
        return result;
    }
    uint64_t got = 0;
    result = m_stream->ReadFully(data.MutableData(), want, &got);
    data.SetDataSize(got);
    // ReadFully was asked only for want bytes, so its success can still be short of the caller's
    // size.
    if (!MP4_FAILED(result) && got < size)
        result = MP4_RESULT_END_OF_STREAM;
    return result;
}
