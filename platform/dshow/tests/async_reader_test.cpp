/*
 * Checks the DirectShow asynchronous file reader through its COM interfaces against a temporary
 * file whose contents are known. The fixture creates the filter but does not load it, so a test
 * can also look at the unloaded state. Loading comes first, then the output pin is found and
 * queried for IAsyncReader. From there data flows through an allocator: a sample carries the
 * wanted byte range as its time stamps, is queued with Request and comes back filled from
 * WaitForNext.
 */
#include "dshow/streams.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

using com::ComPtr;

namespace {

class PlatformDShowAsyncReader : public testing_env::TempFolderTest {
protected:
    void SetUp() override
    {
        // Byte i holds i * 7 modulo 256, so byte 100 is 700 - 512 = 188. The pattern repeats after
        // 256 bytes, which makes a read from a slightly wrong offset show up in the comparisons.
        for (int i = 0; i < 1000; ++i)
            m_bytes.push_back(static_cast<char>(i * 7));
        m_path = TempPath() / "input.bin";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before a test loads it.
        std::ofstream(m_path, std::ios::binary).write(m_bytes.data(), static_cast<std::streamsize>(m_bytes.size()));
        ASSERT_EQ(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, m_filter.AsVoid()),
                  S_OK);
        m_source = m_filter.As<IFileSourceFilter>();
        ASSERT_TRUE(m_source);
    }
    // Returns null if the output pin is not found, so callers assert on the result before using
    // it.
    ComPtr<IAsyncReader> LoadAndGetReader()
    {
        EXPECT_EQ(m_source->Load(m_path.wstring().c_str(), nullptr), S_OK);
        ComPtr<IPin> pin;
        EXPECT_EQ(m_filter->FindPin(L"Output", &pin), S_OK);
        return pin ? pin.As<IAsyncReader>() : nullptr;
    }
    ComPtr<IMediaSample> SampleFor(IMemAllocator* allocator, LONGLONG position, LONGLONG length)
    {
        ComPtr<IMediaSample> sample;
        EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
        // Byte positions travel as reference times scaled by UNITS, so a read of 200 bytes at 100
        // is stamped from 100 * UNITS to 300 * UNITS.
        REFERENCE_TIME start = position * UNITS, stop = (position + length) * UNITS;
        sample->SetTime(&start, &stop);
        return sample;
    }

    std::vector<char> m_bytes;
    std::filesystem::path m_path;
    ComPtr<IBaseFilter> m_filter;
    ComPtr<IFileSourceFilter> m_source;
};

} // namespace

TEST_F(PlatformDShowAsyncReader, ReadsRequestedRanges)
{
    ComPtr<IAsyncReader> reader = LoadAndGetReader();
    ASSERT_TRUE(reader);
    LONGLONG total = 0, available = 0;
    ASSERT_EQ(reader->Length(&total, &available), S_OK);
    EXPECT_EQ(total, 1000);

    ALLOCATOR_PROPERTIES wanted{3, 256, 1, 0};
    ComPtr<IMemAllocator> allocator;
    ASSERT_EQ(reader->RequestAllocator(nullptr, &wanted, &allocator), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);

    ComPtr<IMediaSample> first = SampleFor(allocator, 100, 200);
    ComPtr<IMediaSample> last = SampleFor(allocator, 900, 200); // past the end
    ASSERT_EQ(reader->Request(first, 1), S_OK);
    ASSERT_EQ(reader->Request(last, 2), S_OK);
    IMediaSample* done = nullptr;
    DWORD_PTR user = 0;
    ASSERT_EQ(reader->WaitForNext(1000, &done, &user), S_OK);
    EXPECT_EQ(user, 1u);
    ComPtr<IMediaSample> got = ComPtr<IMediaSample>::Attach(done);
    BYTE* data = nullptr;
    got->GetPointer(&data);
    ASSERT_EQ(got->GetActualDataLength(), 200);
    EXPECT_EQ(std::memcmp(data, m_bytes.data() + 100, 200), 0);
    // The range 900 to 1100 runs past the 1000 bytes in the file; S_FALSE reports the short read,
    // yet the sample still comes back with its 100 valid bytes and must be released.
    EXPECT_EQ(reader->WaitForNext(1000, &done, &user), S_FALSE);
    got = ComPtr<IMediaSample>::Attach(done);
    EXPECT_EQ(user, 2u);
    EXPECT_EQ(got->GetActualDataLength(), 100);

    char direct[10];
    EXPECT_EQ(reader->SyncRead(5, 10, reinterpret_cast<BYTE*>(direct)), S_OK);
    EXPECT_EQ(std::memcmp(direct, m_bytes.data() + 5, 10), 0);
    EXPECT_EQ(reader->SyncRead(995, 10, reinterpret_cast<BYTE*>(direct)), S_FALSE);

    LPWSTR name = nullptr;
    AM_MEDIA_TYPE type{};
    ASSERT_EQ(m_source->GetCurFile(&name, &type), S_OK);
    EXPECT_EQ(std::wstring(name), m_path.wstring());
    EXPECT_EQ(type.majortype, MEDIATYPE_Stream);
    CoTaskMemFree(name);
    FreeMediaType(type);
}

TEST_F(PlatformDShowAsyncReader, FlushReleasesAWaiter)
{
    ComPtr<IAsyncReader> reader = LoadAndGetReader();
    ASSERT_TRUE(reader);
    // No request is queued, so this wait can end only through the flush.
    auto waited = std::async(std::launch::async, [&] {
        IMediaSample* sample = nullptr;
        DWORD_PTR user = 0;
        return reader->WaitForNext(INFINITE, &sample, &user);
    });
    EXPECT_EQ(waited.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    reader->BeginFlush();
    ASSERT_EQ(waited.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(waited.get(), VFW_E_WRONG_STATE);
    reader->EndFlush();
}

TEST_F(PlatformDShowAsyncReader, RefusesMissingFile)
{
    EXPECT_TRUE(FAILED(m_source->Load((TempPath() / "missing.bin").wstring().c_str(), nullptr)));
    EXPECT_EQ(m_source->Load(nullptr, nullptr), E_POINTER);
    ComPtr<IEnumPins> pins;
    m_filter->EnumPins(&pins);
    IPin* pin = nullptr;
    ULONG fetched = 0;
    EXPECT_EQ(pins->Next(1, &pin, &fetched), S_FALSE); // no pin before a file is loaded
}
