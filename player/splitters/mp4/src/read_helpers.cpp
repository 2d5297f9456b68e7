/*
 * Moves bounded runs of bytes between a stream and memory for the atom classes. The block read
 * first limits its request to what the stream still holds, and the text read builds on it and
 * judges the outcome by the block's final size. The padded write fills a field of fixed length.
 */
#include "read_helpers.h"

#include <cstring>

uint64_t MP4_Remaining(MP4_ByteStream& stream)
{
    uint64_t size = 0, position = 0;
    // If either query fails, nothing counts as left, so MP4_ReadBlock gives an empty block.
    if (MP4_FAILED(stream.GetSize(size)) || MP4_FAILED(stream.Tell(position)))
        return 0;
    return size > position ? size - position : 0;
}

MP4_Result MP4_ReadBlock(MP4_ByteStream& stream, uint64_t want, MP4_DataBuffer& block)
{
    uint64_t remaining = MP4_Remaining(stream);
    if (want > remaining)
        want = remaining;
    MP4_Result result = block.SetDataSize(want);
    if (MP4_FAILED(result) || want == 0)
        return result;
    uint64_t got = 0;
    result = stream.ReadFully(block.MutableData(), want, &got);
    // Shrinks the block to what arrived, since MP4_ReadTextToEnd ignores the result code and
    // relies on this size.
    block.SetDataSize(got);
    return result;
}

std::string MP4_ReadTextToEnd(MP4_ByteStream& stream, uint64_t left, bool terminator_after)
{
    if (left == 0)
        return std::string();
    MP4_DataBuffer block;
    MP4_ReadBlock(stream, left, block);
    uint64_t n = block.GetDataSize();
    // With left 5 and five bytes read, n becomes 4; after a short read, the last byte is kept as
    // text.
    if (!terminator_after && n == left && n > 0)
        --n; // the last byte read stands for the terminator
    const char* bytes = reinterpret_cast<const char*>(block.GetData());
    if (!bytes)
        return std::string();
    size_t length = 0;
    while (length < n && bytes[length] != 0)
        ++length;
    return std::string(bytes, length);
}

MP4_Result MP4_WritePadded(MP4_ByteStream& stream, const std::string& text, bool with_zero, uint64_t total)
{
    uint64_t written = 0;
    MP4_Result result;
    if (!text.empty())
    {
        // Text longer than total is cut, leaving no room for a terminator.
        uint64_t n = text.size() < total ? text.size() : total;
        if (MP4_FAILED(result = stream.WriteFully(text.data(), n)))
            return result;
        written = n;
    }
    if (with_zero && written < total)
    {
        if (MP4_FAILED(result = stream.WriteUInt8(0)))
            return result;
        ++written;
    }
    static const uint8_t zeros[256] = {};
    while (written < total)
    {
        // A gap of 600 bytes is written as 256, 256 and 88.
        uint64_t n = total - written < sizeof zeros ? total - written : sizeof zeros;
        if (MP4_FAILED(result = stream.WriteFully(zeros, n)))
            return result;
        written += n;
    }
    return MP4_RESULT_OK;
}
