/*
 * Tests the building blocks under the filters: the memory allocator, media samples, CMediaType,
 * the GUID name table and a filter graph living inside an outer object. Samples come from
 * allocators made by one helper with 16-byte alignment, and the allocator must be committed before
 * it hands out a buffer. The graph test builds an owner that aggregates the system graph, then
 * checks that interface queries and reference counts lead back to that owner, even from a filter
 * added to the graph.
 */
#include "support/test_filters.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using com::ComPtr;

namespace {

ComPtr<IMemAllocator> MakeAllocator(LONG buffers, LONG size)
{
    ComPtr<IMemAllocator> allocator;
    EXPECT_EQ(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                               allocator.AsVoid()),
              S_OK);
    ALLOCATOR_PROPERTIES request{buffers, size, 16, 0}, actual{};
    EXPECT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    // Rounds the size up to the next multiple of 16: 100 leaves a remainder of 4, so 12 is added
    // and the result is 112. The outer modulo keeps a size that is already aligned, such as 32,
    // from growing by another 16.
    EXPECT_EQ(actual.cbBuffer, size + (16 - size % 16) % 16);
    return allocator;
}

} // namespace

TEST(PlatformDShowAllocator, CommitRulesAndAlignedBuffers)
{
    ComPtr<IMemAllocator> allocator = MakeAllocator(2, 100);
    ComPtr<IMediaSample> sample;
    EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    ASSERT_EQ(allocator->Commit(), S_OK);
    ALLOCATOR_PROPERTIES request{1, 10, 1, 0}, actual{};
    EXPECT_EQ(allocator->SetProperties(&request, &actual), VFW_E_ALREADY_COMMITTED);
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 16, 0u);
    EXPECT_EQ(sample->GetSize(), 112);
    EXPECT_EQ(sample->SetActualDataLength(113), VFW_E_BUFFER_OVERFLOW);
    ComPtr<IMediaSample> second, third;
    ASSERT_EQ(allocator->GetBuffer(&second, nullptr, nullptr, 0), S_OK);
    // Both buffers are held, so a plain GetBuffer would block here; AM_GBF_NOWAIT turns that into
    // an immediate timeout error.
    EXPECT_EQ(allocator->GetBuffer(&third, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
    allocator->Decommit();
    // After Decommit the error changes from already committed to buffers outstanding, and the
    // properties stay locked until both samples are released.
    EXPECT_EQ(allocator->SetProperties(&request, &actual), VFW_E_BUFFERS_OUTSTANDING);
    sample.Reset();
    second.Reset();
    EXPECT_EQ(allocator->SetProperties(&request, &actual), S_OK);
}

TEST(PlatformDShowAllocator, DecommitReleasesAWaitingGetBufferAtOnce)
{
    ComPtr<IMemAllocator> allocator = MakeAllocator(1, 16);
    ASSERT_EQ(allocator->Commit(), S_OK);
    ComPtr<IMediaSample> held;
    // Holding the sole buffer for the whole test leaves Decommit as the one thing that can wake
    // the waiter.
    ASSERT_EQ(allocator->GetBuffer(&held, nullptr, nullptr, 0), S_OK);
    std::promise<HRESULT> result;
    std::thread waiter([&] {
        IMediaSample* sample = nullptr;
        result.set_value(allocator->GetBuffer(&sample, nullptr, nullptr, 0));
        if (sample)
            sample->Release();
    });
    std::future<HRESULT> answer = result.get_future();
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout); // really waiting
    allocator->Decommit();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(answer.get(), VFW_E_NOT_COMMITTED);
    waiter.join();
}

TEST(PlatformDShowSample, PropertiesAndCarriedTypeRoundTrip)
{
    ComPtr<IMemAllocator> allocator = MakeAllocator(1, 32);
    allocator->Commit();
    ComPtr<IMediaSample> sample;
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    REFERENCE_TIME start = 5, stop = 0;
    EXPECT_EQ(sample->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
    start = 100;
    ASSERT_EQ(sample->SetTime(&start, nullptr), S_OK);
    // Only a start time was set, so the call succeeds with a warning code and reports a stop one
    // unit after the start, 100 + 1 = 101.
    EXPECT_EQ(sample->GetTime(&start, &stop), VFW_S_NO_STOP_TIME);
    EXPECT_EQ(stop, 101);

    CMediaType type(&MEDIATYPE_Audio);
    type.SetSubtype(&MEDIASUBTYPE_PCM);
    // The fields agree with one another: 2 channels of 16 bits make a 4-byte block, and 48000
    // blocks a second make 192000 bytes.
    WAVEFORMATEX wave{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
    type.SetFormatType(&FORMAT_WaveFormatEx);
    type.SetFormat(reinterpret_cast<BYTE*>(&wave), sizeof(wave));
    ASSERT_EQ(sample->SetMediaType(&type), S_OK);

    ComPtr<IMediaSample2> sample2 = sample.As<IMediaSample2>();
    ASSERT_TRUE(sample2);
    AM_SAMPLE2_PROPERTIES props{};
    ASSERT_EQ(sample2->GetProperties(sizeof(props), reinterpret_cast<BYTE*>(&props)), S_OK);
    EXPECT_TRUE(props.dwSampleFlags & AM_SAMPLE_TYPECHANGED);
    EXPECT_TRUE(props.dwSampleFlags & AM_SAMPLE_TIMEVALID);
    EXPECT_FALSE(props.dwSampleFlags & AM_SAMPLE_STOPVALID);
    ASSERT_NE(props.pMediaType, nullptr);
    EXPECT_EQ(CMediaType(*props.pMediaType), type);

    // The buffer is 32 bytes, so an actual length of 33 is refused.
    props.lActual = 33;
    EXPECT_EQ(sample2->SetProperties(sizeof(props), reinterpret_cast<BYTE*>(&props)), VFW_E_BUFFER_OVERFLOW);
    props.lActual = 8;
    // The flags replace the earlier set as a whole: leaving out AM_SAMPLE_TYPECHANGED drops the
    // media type, and AM_SAMPLE_STOPVALID makes tStop count.
    props.dwSampleFlags = AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID;
    props.tStart = 10;
    props.tStop = 20;
    ASSERT_EQ(sample2->SetProperties(sizeof(props), reinterpret_cast<BYTE*>(&props)), S_OK);
    EXPECT_EQ(sample->IsSyncPoint(), S_OK);
    EXPECT_EQ(sample->GetActualDataLength(), 8);
    AM_MEDIA_TYPE* carried = nullptr;
    EXPECT_EQ(sample->GetMediaType(&carried), S_FALSE); // the type went with the flag
    EXPECT_EQ(sample->GetTime(&start, &stop), S_OK);
    EXPECT_EQ(stop, 20);
}

TEST(PlatformDShowMediaType, CopiesOwnTheirFormatAndCheckedAccessRefusesShortBlocks)
{
    VIDEOINFOHEADER vih{};
    vih.bmiHeader.biWidth = 320;
    vih.bmiHeader.biHeight = 240;
    CMediaType type(&MEDIATYPE_Video);
    type.SetSubtype(&MEDIASUBTYPE_YUY2);
    type.SetFormatType(&FORMAT_VideoInfo);
    ASSERT_TRUE(type.SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof(vih)));
    CMediaType copy(type);
    // Different format pointers with equal contents show a deep copy: resizing the copy's block
    // below cannot disturb the original.
    EXPECT_NE(copy.Format(), type.Format());
    EXPECT_EQ(copy, type);
    ASSERT_NE(VideoBitmapHeader(copy), nullptr);
    EXPECT_EQ(VideoBitmapHeader(copy)->biWidth, 320);

    // A block shorter than its format type says is never read.
    copy.ReallocFormatBuffer(sizeof(VIDEOINFOHEADER) - 1);
    EXPECT_EQ(VideoBitmapHeader(copy), nullptr);
    copy.SetFormatType(&FORMAT_VideoInfo2);
    copy.ReallocFormatBuffer(sizeof(VIDEOINFOHEADER2));
    EXPECT_NE(VideoBitmapHeader(copy), nullptr);
    EXPECT_NE(copy, type);

    CMediaType partial(&MEDIATYPE_Video);
    EXPECT_TRUE(partial.IsPartiallySpecified());
    // With the subtype still unset, the partial type matches on the major type alone; once it
    // names NV12 it no longer fits a YUY2 type.
    EXPECT_TRUE(type.MatchesPartial(&partial));
    partial.SetSubtype(&MEDIASUBTYPE_NV12);
    EXPECT_FALSE(type.MatchesPartial(&partial));
}

TEST(PlatformDShowGuidNames, NamesKnownIdentifiers)
{
    EXPECT_STREQ(GuidNames[MEDIATYPE_Video], "MEDIATYPE_Video");
    EXPECT_STREQ(GuidNames[MEDIASUBTYPE_YUY2], "MEDIASUBTYPE_YUY2");
    EXPECT_STREQ(GuidNames[IID_IBaseFilter], "IID_IBaseFilter");
    EXPECT_STREQ(GuidNames[CLSID_FilterGraph], "CLSID_FilterGraph");
    const GUID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_STREQ(GuidNames[other], "Unknown GUID Name");
}

namespace {

// An outer object that aggregates the system filter graph, as the player's builder does.
class GraphOwner final : public CUnknown, public IPersist {
public:
    GraphOwner() : CUnknown(L"Graph owner", nullptr)
    {
        // Passing the owner's non-delegating IUnknown as the outer object makes this an
        // aggregation, for which COM requires IID_IUnknown to be requested. The result is kept in
        // m_hr because a constructor cannot return it.
        m_hr = CoCreateInstance(CLSID_FilterGraph, NonDelegatingUnknown(), CLSCTX_INPROC_SERVER, IID_IUnknown,
                                m_inner.AsVoid());
    }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IPersist)
            return GetInterface(static_cast<IPersist*>(this), ppv);
        // IUnknown is left out of the forwarding so that the owner keeps a single COM identity.
        // IPersist is answered before this point, so it resolves to the owner whether or not the
        // graph implements it.
        if (riid != IID_IUnknown && m_inner && SUCCEEDED(m_inner->QueryInterface(riid, ppv)))
            return S_OK;
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    HRESULT GetClassID(CLSID* clsid) override
    {
        *clsid = GUID_NULL;
        return S_OK;
    }
    LONG Refs() const { return m_cRef; }
    HRESULT m_hr;
    ComPtr<IUnknown> m_inner;
};

} // namespace

TEST(PlatformDShowGraph, AggregatedGraphAnswersForItsOwner)
{
    dshow_test::CallLog log; // outlives the graph: the filters left in it log their Stop
    auto* owner = new GraphOwner;
    ComPtr<IUnknown> ownerRef(owner->NonDelegatingUnknown());
    ASSERT_EQ(owner->m_hr, S_OK);
    EXPECT_EQ(owner->Refs(), 1);
    {
        ComPtr<IMediaControl> control;
        ASSERT_EQ(ownerRef->QueryInterface(IID_IMediaControl, control.AsVoid()), S_OK);
        EXPECT_EQ(owner->Refs(), 2); // the inner interface counts on the owner
        ComPtr<IPersist> back; // and finds the owner's own interfaces
        ASSERT_EQ(control->QueryInterface(IID_IPersist, back.AsVoid()), S_OK);
        EXPECT_EQ(back.Get(), static_cast<IPersist*>(owner));
        // Starting from 7 shows that the call really writes the zero.
        UINT count = 7;
        EXPECT_EQ(control->GetTypeInfoCount(&count), S_OK);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(control->RenderFile(nullptr), E_NOTIMPL);
    }
    EXPECT_EQ(owner->Refs(), 1);
    // Filters in the graph reach the owner through the graph pointer they are given.
    auto* renderer = new dshow_test::RecordingRenderer(&log, L"r");
    ComPtr<IBaseFilter> rendererRef(renderer);
    ComPtr<IFilterGraph> graph;
    ASSERT_EQ(ownerRef->QueryInterface(IID_IFilterGraph, graph.AsVoid()), S_OK);
    EXPECT_EQ(graph->AddFilter(rendererRef, L"Renderer"), S_OK);
    EXPECT_EQ(graph->AddFilter(nullptr, L"x"), E_POINTER);
    auto* other = new dshow_test::RecordingRenderer(&log, L"o");
    ComPtr<IBaseFilter> otherRef(other);
    // The name is taken, so the add still succeeds but the filter is stored under a numbered name,
    // looked up just below.
    EXPECT_EQ(graph->AddFilter(otherRef, L"Renderer"), VFW_S_DUPLICATE_NAME);
    ComPtr<IBaseFilter> found;
    EXPECT_EQ(graph->FindFilterByName(L"Renderer 0001", &found), S_OK);
    EXPECT_EQ(found.Get(), otherRef.Get());
    FILTER_INFO info{};
    renderer->QueryFilterInfo(&info);
    // QueryFilterInfo returns the graph pointer with a reference added, and Attach takes that over
    // instead of adding another.
    ComPtr<IFilterGraph> joined = ComPtr<IFilterGraph>::Attach(info.pGraph);
    ComPtr<IPersist> ownerSeen;
    ASSERT_EQ(joined->QueryInterface(IID_IPersist, ownerSeen.AsVoid()), S_OK);
    EXPECT_EQ(ownerSeen.Get(), static_cast<IPersist*>(owner));
    EXPECT_EQ(graph->RemoveFilter(rendererRef), S_OK);
    EXPECT_EQ(graph->RemoveFilter(rendererRef), VFW_E_NOT_FOUND);
}
