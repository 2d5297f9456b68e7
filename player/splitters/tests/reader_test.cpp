/*
 * Checks the byte-reading layers below the splitters: a reader that joins files on disk into one
 * stream, and a buffered file with bit access on top of an IAsyncReader. The first test writes
 * real files; the others put bytes in memory, mostly with values that follow from their offsets.
 * Many checks start from the position the previous one left, so the order of reads and seeks
 * inside a test matters.
 */
#include "splitter_test_support.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace splitter_test;

// Byte i holds i modulo 256, so a value tells its offset: 99 at offset 99, 231 at offset 999.
std::vector<BYTE> Counting(size_t n)
{
    std::vector<BYTE> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<BYTE>(i);
    return bytes;
}

struct TwoParts {
    TwoParts()
    {
        for (int i = 0; i < 2; ++i) {
            std::filesystem::path path = folder.Path() / ("part" + std::to_string(i));
            std::vector<BYTE> bytes(i == 0 ? 100 : 50, static_cast<BYTE>(i == 0 ? 'a' : 'b'));
            // The temporary stream closes at the end of this statement, so the bytes are written
            // out before a reader opens the file.
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                        static_cast<std::streamsize>(bytes.size()));
            std::string s = path.string();
            names[i] = std::wstring(s.begin(), s.end());
        }
        items = {{names[0], 0, 20000000}, {names[1], 0, 30000000}};
    }
    testing_env::TempFolder folder;
    std::wstring names[2];
    std::list<BluRayPlaylistItem> items;
};

TEST(SplitterReader, TwoPartsReadAsOneStream)
{
    TwoParts parts;
    // Starts as a failure so that S_OK can only come from the constructor; the missing-file case
    // below does the reverse.
    HRESULT hr = E_FAIL;
    com::ComPtr<CAsyncFileReader> reader(new CAsyncFileReader(parts.items, hr));
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(std::wstring(reader->GetFileName()), parts.names[0]); // none open yet
    REFERENCE_TIME offset = -1;
    reader->SetPtsOffsetTarget(&offset);

    LONGLONG total = 0, available = 0;
    reader->Length(&total, &available);
    EXPECT_EQ(total, 150);
    EXPECT_EQ(available, 150);
    BYTE buffer[20];
    // Bytes 90 to 99 end the first part and 100 to 109 begin the second; name and time offset then
    // follow the part read last.
    ASSERT_EQ(reader->SyncRead(90, 20, buffer), S_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 20), std::string(10, 'a') + std::string(10, 'b'));
    EXPECT_EQ(std::wstring(reader->GetFileName()), parts.names[1]);
    EXPECT_EQ(offset, 20000000);
    // 140 + 20 passes the total of 150, and the read is refused, not shortened.
    EXPECT_EQ(reader->SyncRead(140, 20, buffer), E_FAIL);
    EXPECT_EQ(reader->SyncRead(0, 1, buffer), S_OK);
    EXPECT_EQ(offset, 0);
    EXPECT_FALSE(reader->HasErrors());
    EXPECT_EQ(reader->Request(nullptr, 0), E_NOTIMPL);

    HRESULT missing = S_OK;
    com::ComPtr<CAsyncFileReader> none(new CAsyncFileReader(std::wstring(L"/nonexistent/x.ts"), missing));
    EXPECT_EQ(missing, E_FAIL);
}

TEST(SplitterReader, CachedAndUncachedReadsAtTheEnd)
{
    for (int cache : {2048, 0}) {
        MemoryFile m(Counting(100), cache);
        ASSERT_EQ(m.hr, S_OK);
        m.file->Seek(95);
        BYTE buffer[10] = {};
        // Only five bytes, 95 to 99, are left for ten asked: the cache gives a short read, while
        // MemoryReader refuses a range past its end.
        HRESULT hr = m.file->Read(buffer, 10);
        if (cache) {
            EXPECT_EQ(hr, S_FALSE);
            EXPECT_EQ(buffer[4], 99);
            EXPECT_EQ(m.file->GetPos(), 100);
        } else {
            EXPECT_EQ(hr, E_FAIL);
            EXPECT_EQ(m.file->GetPos(), 105); // the position still moves on
        }
    }
    // Reads larger than the cache bypass it in cache-size chunks.
    MemoryFile m(Counting(5000), 64);
    // 1000 bytes are 15 chunks of 64 and a rest of 40.
    std::vector<BYTE> big(1000);
    ASSERT_EQ(m.file->Read(big.data(), 1000), S_OK);
    EXPECT_EQ(big[999], static_cast<BYTE>(999));
}

TEST(SplitterReader, BitsPeeksAndSeeks)
{
    MemoryFile m({0xAB, 0xCD, 0xEF, 0x12});
    // A peek leaves the position alone, so the next read starts at 0xA again.
    EXPECT_EQ(m.file->ReadCachedBits(12, true), 0xABCu);
    EXPECT_EQ(m.file->ReadCachedBits(4), 0xAu);
    EXPECT_EQ(m.file->GetPos(), 1); // a partly read byte counts as read
    EXPECT_EQ(m.file->ReadCachedBits(8), 0xBCu);
    // Four bits of 0xCD are still unread; aligning drops them, and 0xEF comes next.
    m.file->AlignToByte();
    EXPECT_EQ(m.file->ReadCachedBits(8), 0xEFu);
    EXPECT_EQ(m.file->ReadCachedBits(16), 0u); // past the end
    m.file->Seek(-5);
    EXPECT_EQ(m.file->GetPos(), 0);
    m.file->Seek(50);
    EXPECT_EQ(m.file->GetPos(), 4);
    m.file->Seek(1);
    // 0xCD is 11001101, and its top three bits, 110, are 6.
    EXPECT_EQ(m.file->ReadCachedBits(3), 0x6u);
    EXPECT_EQ(m.file->ReadCachedBits(64, true), 0u); // only 29 bits remain
    m.file->Seek(0);
    EXPECT_EQ(m.file->ReadCachedBits(32), 0xABCDEF12u);
}

TEST(SplitterReader, StreamingSources)
{
    struct Case {
        bool allowStreaming;
        HRESULT expected;
    };
    for (Case c : {Case{true, S_OK}, Case{false, E_FAIL}}) {
        com::ComPtr<MemoryReader> reader(new MemoryReader(Counting(1 << 20)));
        // A total of zero is accepted only when streaming is allowed.
        reader->total = 0;
        HRESULT hr = E_UNEXPECTED;
        CBaseSplitterFile file(reader.Get(), hr, 2048, /*random access*/ false, c.allowStreaming);
        EXPECT_EQ(hr, c.expected);
        if (hr != S_OK)
            continue;
        EXPECT_TRUE(file.IsStreaming());
        reader->available = 1000;
        // The seek stops at the 1000 bytes available, though the reader holds far more.
        file.Seek(5000);
        EXPECT_EQ(file.GetPos(), 1000);
        EXPECT_EQ(file.WaitForData(10, 0), S_FALSE);
        reader->available = 2000;
        EXPECT_EQ(file.WaitForData(10, 0), S_OK);
        EXPECT_EQ(file.GetLength(), 2000);
    }
    // A source that was not wholly there becomes random access once it is.
    com::ComPtr<MemoryReader> reader(new MemoryReader(Counting(4000)));
    reader->available = 1000;
    HRESULT hr = E_UNEXPECTED;
    CBaseSplitterFile file(reader.Get(), hr, 2048, false, false);
    ASSERT_EQ(hr, S_OK);
    EXPECT_FALSE(file.IsRandomAccess());
    reader->available = 4000;
    BYTE b = 0;
    // The switch to random access is checked after a read made with all 4000 bytes available.
    file.Read(&b, 1);
    EXPECT_TRUE(file.IsRandomAccess());

    HRESULT noReader = S_OK;
    CBaseSplitterFile empty(nullptr, noReader);
    EXPECT_EQ(noReader, E_UNEXPECTED);
}

} // namespace
