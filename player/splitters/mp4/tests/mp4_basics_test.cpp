// Byte streams, windows, lists, arrays, buffers, sample records and time helpers.
#include "atom_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

using namespace mp4_test;

namespace
{

// A memory stream that records the size of every read.
class RecordingStream : public MP4_MemoryByteStream
{
public:
    using MP4_MemoryByteStream::MP4_MemoryByteStream;
    // Notes the requested count, not the number of bytes delivered, and does so before the base
    // class runs, so a failing read is recorded too. CopyTo calls this override, which is how its
    // piece sizes become visible.
    MP4_Result ReadUpTo(void* buffer, uint64_t count, uint64_t* counted) override
    {
        reads.push_back(count);
        return MP4_MemoryByteStream::ReadUpTo(buffer, count, counted);
    }
    std::vector<uint64_t> reads;
};

TEST(Mp4Basics, TypedReadIsAllOrNothing)
{
    Bytes three = {1, 2, 3};
    MP4_MemoryByteStream s(three.data(), three.size());
    // A value other than zero shows that the failed read writes zero rather than leaving the
    // variable alone.
    uint32_t value = 77;
    EXPECT_EQ(s.ReadUInt32(value), MP4_RESULT_END_OF_STREAM);
    EXPECT_EQ(value, 0u);
    uint8_t byte = 9;
    EXPECT_EQ(s.ReadUInt8(byte), MP4_RESULT_END_OF_STREAM); // what was left is consumed
}

TEST(Mp4Basics, TypedReadsAreBigEndian)
{
    // The fields lie in the order of the reads below, 26 bytes in total, so a read of the wrong
    // width would shift what follows. The last one is the IEEE 754 bit pattern of 1.5.
    Bytes b = Cat({U64(0x0102030405060708ull), U32(0x090A0B0C), U24(0x0D0E0F), U16(0x1011), U8(0x12),
                   U64(0x3FF8000000000000ull)});
    MP4_MemoryByteStream s(b.data(), b.size());
    uint64_t v64;
    uint32_t v32, v24;
    uint16_t v16;
    uint8_t v8;
    double d;
    ASSERT_EQ(s.ReadUInt64(v64), 0);
    ASSERT_EQ(s.ReadUInt32(v32), 0);
    ASSERT_EQ(s.ReadUInt24(v24), 0);
    ASSERT_EQ(s.ReadUInt16(v16), 0);
    ASSERT_EQ(s.ReadUInt8(v8), 0);
    ASSERT_EQ(s.ReadDouble(d), 0);
    EXPECT_EQ(v64, 0x0102030405060708ull);
    EXPECT_EQ(v32, 0x090A0B0Cu);
    EXPECT_EQ(v24, 0x0D0E0Fu);
    EXPECT_EQ(v16, 0x1011);
    EXPECT_EQ(v8, 0x12);
    EXPECT_EQ(d, 1.5);
}

struct StringCase
{
    const char* bytes;
    size_t length;
    // Size of the destination including the terminator: 5 leaves room for four characters.
    uint64_t size;
    const char* expected;
    uint64_t position_after;
};

TEST(Mp4Basics, ReadStringStopsAtTerminatorOrSize)
{
    // A terminator in the stream is consumed but not counted as text, so "ab" ends at position 3.
    // When the size runs out first, nothing beyond the copied text is consumed: "abcd" ends at 4,
    // and a size of 1 reads nothing.
    const StringCase cases[] = {
        {"abcdef", 6, 5, "abcd", 4},
        {"ab\0de", 5, 10, "ab", 3},
        {"xyz", 3, 1, "", 0},
        {"xy", 2, 10, "xy", 2}, // the stream ends: the text so far, with a failure
    };
    for (const StringCase& c : cases)
    {
        MP4_MemoryByteStream s(reinterpret_cast<const uint8_t*>(c.bytes), c.length);
        char buffer[16];
        // The fill makes a missing terminator visible, as the string would then run on into the
        // Qs.
        std::memset(buffer, 'Q', sizeof buffer);
        MP4_Result r = s.ReadString(buffer, c.size);
        EXPECT_EQ(std::string(buffer), c.expected) << c.bytes;
        uint64_t position = 0;
        s.Tell(position);
        EXPECT_EQ(position, c.position_after) << c.bytes;
        EXPECT_EQ(MP4_FAILED(r), std::string(c.bytes) == "xy") << c.bytes;
    }
    MP4_MemoryByteStream s(nullptr, 0);
    EXPECT_EQ(s.ReadString(nullptr, 4), MP4_RESULT_BAD_ARGUMENT);
    char one;
    EXPECT_EQ(s.ReadString(&one, 0), MP4_RESULT_BAD_ARGUMENT);
}

TEST(Mp4Basics, WindowCutsReadsAndSeeks)
{
    Bytes b(32);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = uint8_t(i);
    MP4_MemoryByteStream* container = new MP4_MemoryByteStream(b.data(), b.size());
    container->Seek(4);
    MP4_SubStream* window = new MP4_SubStream(*container, 4, 10);
    container->Release(); // the window keeps it alive
    // Byte i holds the value i, so window position 8 is container byte 4 + 8 = 12. The window
    // covers bytes 4 to 13, which leaves two of the five asked for: a short read succeeds, and the
    // next one reports the end.
    ASSERT_EQ(window->Seek(8), 0);
    uint8_t out[5] = {};
    uint64_t got = 0;
    EXPECT_EQ(window->ReadUpTo(out, 5, &got), 0);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(out[0], 12);
    EXPECT_EQ(window->ReadUpTo(out, 5, &got), MP4_RESULT_END_OF_STREAM);
    EXPECT_EQ(got, 0u);
    // Position 11 lies past the window's 10 bytes; the failed seek leaves the position at 10,
    // where the reads ended.
    EXPECT_EQ(window->Seek(11), MP4_RESULT_FAILED);
    uint64_t position = 0, size = 0;
    window->Tell(position);
    window->GetSize(size);
    EXPECT_EQ(position, 10u);
    EXPECT_EQ(size, 10u);
    window->Release();
}

TEST(Mp4Basics, MemorySeekKeepsPositionOnFailure)
{
    Bytes b(100);
    MP4_MemoryByteStream s(b.data(), b.size());
    EXPECT_EQ(s.Seek(100), 0);
    EXPECT_EQ(s.Seek(101), MP4_RESULT_FAILED);
    uint64_t position = 0;
    s.Tell(position);
    EXPECT_EQ(position, 100u);
    uint8_t byte;
    EXPECT_EQ(s.ReadUInt8(byte), MP4_RESULT_END_OF_STREAM);
    EXPECT_EQ(s.WriteUInt8(1), MP4_RESULT_END_OF_STREAM); // writing never grows the block
}

TEST(Mp4Basics, CopyToReadsInPiecesOf4096)
{
    Bytes source(10000, 7), target(10000, 0);
    RecordingStream from(source.data(), source.size());
    MP4_MemoryByteStream to(target.data(), target.size());
    ASSERT_EQ(from.CopyTo(to, 10000), 0);
    // 10000 = 4096 + 4096 + 1808: the last piece is cut to what is left, and no extra read probes
    // for the end.
    EXPECT_EQ(from.reads, (std::vector<uint64_t>{4096, 4096, 1808}));
    EXPECT_EQ(target, source);
}

TEST(Mp4Basics, ListInsertRemoveFind)
{
    int a = 1, b = 2, c = 3, d = 4, absent = 5;
    MP4_List<int> list;
    list.Append(&a);
    list.Append(&b);
    list.Append(&c);
    // A null position means the head, giving 4, 1, 2, 3.
    list.InsertAfter(nullptr, &d);
    EXPECT_EQ(list.FirstItem()->GetData(), &d);
    EXPECT_EQ(list.ItemCount(), 4u);
    EXPECT_EQ(list.Remove(&absent), MP4_RESULT_NOT_FOUND);
    EXPECT_EQ(list.ItemCount(), 4u);
    list.InsertAfter(list.LastItem(), &absent);
    EXPECT_EQ(list.LastItem()->GetData(), &absent);
    EXPECT_EQ(list.Remove(&b), 0);
    struct Three : MP4_List<int>::Item::Finder
    {
        MP4_Result Matches(int* v) const override { return *v == 3 ? 0 : -1; }
    };
    int* found = nullptr;
    EXPECT_EQ(list.Find(Three(), found), 0);
    EXPECT_EQ(found, &c);
    std::vector<int> order;
    for (auto* item = list.FirstItem(); item; item = item->GetNext())
        order.push_back(*item->GetData());
    EXPECT_EQ(order, (std::vector<int>{4, 1, 3, 5}));
}

TEST(Mp4Basics, ArrayAnswersZeroPastItsEnd)
{
    MP4_Array<uint32_t> a;
    for (uint32_t v : {7u, 8u, 9u})
        a.Append(v);
    EXPECT_EQ(a[2], 9u);
    EXPECT_EQ(a[3], 0u);
    EXPECT_EQ(a[1000], 0u);
    MP4_Array<MP4_ChplAtom::MP4_Chapter> chapters;
    for (int i = 0; i < 100; ++i)
        chapters.Append({uint64_t(i), "chapter " + std::to_string(i)});
    EXPECT_EQ(chapters[99].title, "chapter 99");
    EXPECT_EQ(chapters[100].title, "");
}

TEST(Mp4Basics, TimeConversionsAreExact)
{
    // Results round down: 1000 units at 600 per second are 1666.67 ms and give 1666. A scale of
    // zero gives zero instead of a division, and the largest value at scale 1000 comes back
    // unchanged although its product with 1000 does not fit 64 bits.
    struct Case
    {
        uint64_t value;
        uint32_t scale;
        uint64_t ms;
    } cases[] = {
        {90000, 90000, 1000}, {1, 0, 0}, {1000, 600, 1666}, {0xFFFFFFFFFFFFFFFFull, 1000, 0xFFFFFFFFFFFFFFFFull},
        // Beyond a double's 53 bits the result is still exact.
        {(1ull << 53) + 1, 3, uint64_t(((unsigned __int128)((1ull << 53) + 1) * 1000) / 3)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MP4_UnitsToMilliseconds(c.value, c.scale), c.ms) << c.value << "/" << c.scale;
    EXPECT_EQ(MP4_RescaleTime(1000, 0, 1000), 0u);
    EXPECT_EQ(MP4_RescaleTime(1000, 600, 1000), 1666u);
    EXPECT_EQ(MP4_RescaleTime(999999999999ull, 90000, 48000), 999999999999ull * 48000 / 90000);
    char text[5];
    MP4_FormatFourCC(text, MP4_Type("moov"));
    EXPECT_STREQ(text, "moov");
}

TEST(Mp4Basics, DataBufferBorrowsAndOwns)
{
    uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    MP4_DataBuffer borrowed;
    borrowed.SetBuffer(block, sizeof block);
    EXPECT_EQ(borrowed.SetDataSize(9), MP4_RESULT_FAILED);
    EXPECT_EQ(borrowed.SetDataSize(8), 0);
    EXPECT_EQ(borrowed.GetData(), block); // no copy
    // A borrowed block belongs to the caller, so the buffer can't enlarge it.
    EXPECT_EQ(borrowed.SetBufferSize(16), MP4_RESULT_FAILED);
    // The copy gets storage of its own, even from a buffer that merely borrows.
    MP4_DataBuffer copy(borrowed);
    EXPECT_NE(copy.GetData(), block);
    EXPECT_EQ(copy.GetBufferSize(), 8u);
    EXPECT_EQ(copy.GetData()[7], 8);
    MP4_DataBuffer owned;
    ASSERT_EQ(owned.SetData(block, 4), 0);
    EXPECT_EQ(owned.SetBufferSize(2), MP4_RESULT_FAILED); // below the data size
    ASSERT_EQ(owned.SetBufferSize(32), 0);
    EXPECT_EQ(owned.GetDataSize(), 4u);
    EXPECT_EQ(owned.GetData()[3], 4);
}

TEST(Mp4Basics, SampleReadStopsAtTheDataThatIsThere)
{
    Bytes file(120);
    for (size_t i = 0; i < file.size(); ++i)
        file[i] = uint8_t(i);
    MP4_MemoryByteStream* stream = new MP4_MemoryByteStream(file.data(), file.size());
    MP4_SampleInfo sample;
    MP4_DataBuffer data;
    EXPECT_EQ(sample.ReadData(data), MP4_RESULT_FAILED); // no stream
    sample.SetDataStream(stream);
    stream->Release();
    sample.SetOffset(50);
    sample.SetSize(100); // runs 30 bytes past the end
    // The vector is a temporary that dies with this statement, so SetData has to copy. Its 100
    // bytes also leave an old size that the short read must replace.
    data.SetData(Bytes(100, 0xEE).data(), 100);
    EXPECT_TRUE(MP4_FAILED(sample.ReadData(data)));
    EXPECT_EQ(data.GetDataSize(), 70u); // only what was read
    EXPECT_EQ(data.GetData()[69], 119);
    // 95 + 10 = 105 exceeds the sample's 100 bytes, and the request is refused rather than
    // shortened.
    EXPECT_EQ(sample.ReadData(data, 10, 95), MP4_RESULT_FAILED); // beyond the sample
    sample.SetSize(20);
    // Five bytes from sample offset 10, hence file position 50 + 10 = 60.
    ASSERT_EQ(sample.ReadData(data, 5, 10), 0);
    EXPECT_EQ(data.GetDataSize(), 5u);
    EXPECT_EQ(data.GetData()[0], 60);
    sample.SetOffset(200); // the seek fails
    EXPECT_TRUE(MP4_FAILED(sample.ReadData(data)));
    EXPECT_EQ(data.GetDataSize(), 0u);
}

// A stream that tells when it is destroyed.
class CountedStream : public MP4_MemoryByteStream
{
public:
    explicit CountedStream(bool& destroyed) : MP4_MemoryByteStream(nullptr, 0), m_destroyed(destroyed) {}
    ~CountedStream() override { m_destroyed = true; }

private:
    // The flag lives outside the stream, since it is read after the stream is gone.
    bool& m_destroyed;
};

TEST(Mp4Basics, ReferenceCountsHoldAcrossThreads)
{
    bool destroyed = false;
    CountedStream* stream = new CountedStream(destroyed);
    std::vector<std::thread> threads;
    // While the threads run, the creator's own reference keeps the count above zero. A lost update
    // among the 80000 pairs of AddRef and Release could destroy the stream early or leave it alive
    // after the last Release.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([stream] {
            for (int i = 0; i < 20000; ++i)
            {
                MP4_SampleInfo sample;
                sample.SetDataStream(stream); // AddRef, and Release when it goes
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(destroyed);
    stream->Release();
    EXPECT_TRUE(destroyed);
}

} // namespace
