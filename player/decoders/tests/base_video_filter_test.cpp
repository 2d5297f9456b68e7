// The base video transform filter: output proposals, the transform matrix, buffer sizing,
// renegotiation of the output and upstream format changes, over a filter that passes
// uncompressed pictures on at a size the test chooses.
#include "support/decoder_chain.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace vdec_test;

// Builds a VideoInfo or VideoInfo2 type around one shared bitmap header. The default of 12 bits a
// pixel suits the planar 4:2:0 formats, so a 160x120 picture gets a size of 160 * 120 * 12 / 8 =
// 28800 bytes.
CMediaType UncompressedType(const GUID& subtype, int width, int height, const GUID& format, WORD bits = 12)
{
    CMediaType type;
    type.InitMediaType();
    type.SetType(&MEDIATYPE_Video);
    type.SetSubtype(&subtype);
    type.SetFormatType(&format);
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(header);
    header.biWidth = width;
    header.biHeight = height;
    header.biBitCount = bits;
    // For a subtype made from a FOURCC, such as YV12, the first field of the GUID is that code, so
    // it serves as the compression value too.
    header.biCompression = subtype.Data1;
    header.biSizeImage = static_cast<DWORD>(width * height * bits / 8);
    if (format == FORMAT_VideoInfo2) {
        auto* vih = reinterpret_cast<VIDEOINFOHEADER2*>(type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
        vih->bmiHeader = header;
        // A 4:3 shape, which ProposalCarriesSizeAspectAndInputTimes expects to find again in the
        // filter's output. Only VideoInfo2 has fields for it.
        vih->dwPictAspectRatioX = 4;
        vih->dwPictAspectRatioY = 3;
        // In units of 100 ns, so 40 ms a frame or 25 frames a second.
        vih->AvgTimePerFrame = 400000;
    } else {
        auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
        vih->bmiHeader = header;
        vih->AvgTimePerFrame = 400000;
    }
    return type;
}

// The smallest filter that can run the base class: it ignores the input picture and sends on a
// buffer of the size the test has set. It writes no pixels, so tests can check sizes and types but
// not picture content.
class TestVideoFilter final : public CBaseVideoFilter {
public:
    TestVideoFilter() : CBaseVideoFilter(L"Test video filter", nullptr, &m_constructed, kTestTransformClass) {}
    static constexpr CLSID kTestTransformClass = {0x3F6E0A52, 0x2C44, 0x4D0B, {0x8E, 0x21, 0x67, 0x90, 0x1A, 0xB3, 0x5C, 0x0D}};
    HRESULT Transform(IMediaSample*) override
    {
        IMediaSample* out = nullptr;
        // The size is passed on every call, so changing the two fields between pushes is enough to
        // make the base class renegotiate the output before it hands out a buffer.
        HRESULT hr = AcquireOutputSample(width, height, &out);
        if (FAILED(hr))
            return hr;
        // The whole buffer counts as data, which lets a test read the negotiated buffer size from
        // the length of the delivered picture.
        out->SetActualDataLength(out->GetSize());
        hr = m_pOutput->Deliver(out);
        // Deliver does not take over the caller's reference, so it is given back whether or not
        // delivery succeeded.
        out->Release();
        return hr;
    }
    // The same size as the input types used with the chain, so the output stays as connected until
    // a test changes it.
    int width = 160, height = 120;
    HRESULT m_constructed = E_FAIL;
};

struct BaseChain {
    explicit BaseChain(const CMediaType& input, ChainOptions options = {})
        : filter(new TestVideoFilter), chain(input, options, filter)
    {
    }
    // Must stay declared before the chain: members are initialised in this order, and the chain's
    // constructor is given this pointer.
    TestVideoFilter* filter;
    DecoderChain chain;
};

// One 4:2:0 picture of 160x120, 28800 bytes, lasting 40 ms. Its size is fixed and does not follow
// the filter's output size.
test_dshow::StreamPacket Picture(REFERENCE_TIME start)
{
    test_dshow::StreamPacket p;
    p.data.assign(160 * 120 * 3 / 2, 0x80);
    p.timed = true;
    p.start = start;
    p.stop = start + 400000;
    p.key = true;
    return p;
}

// Walks the proposal list by index until it ends. With VideoInfo input each of the 14 formats
// comes twice, giving 28; VideoInfo2 input or a DVD navigator upstream leaves only the 14
// VideoInfo2 entries.
TEST(BaseVideoFilter, ProposesEveryFormatTwiceOrOnlyVideoInfo2)
{
    struct Case {
        const char* name;
        GUID inputFormat;
        CLSID upstream;
        int expected;     // proposals before VFW_S_NO_MORE_ITEMS
        bool alternating; // VideoInfo2, VideoInfo, ...
    };
    const Case cases[] = {
        {"VideoInfo input", FORMAT_VideoInfo, kTestSourceClass, 28, true},
        {"VideoInfo2 input", FORMAT_VideoInfo2, kTestSourceClass, 14, false},
        {"DVD navigator upstream", FORMAT_VideoInfo, CLSID_DVDNavigator, 14, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChainOptions options;
        options.sourceClass = c.upstream;
        options.connectOutput = false;
        BaseChain b(UncompressedType(MEDIASUBTYPE_YV12, 160, 120, c.inputFormat), options);
        ASSERT_EQ(b.chain.inputConnect, S_OK);
        CMediaType type;
        EXPECT_EQ(b.filter->GetMediaType(-1, &type), E_INVALIDARG);
        int count = 0;
        while (b.filter->GetMediaType(count, &type) == S_OK) {
            // In an alternating list the even indexes are VideoInfo2 and the odd ones VideoInfo,
            // and two neighbours share a table entry: index 5 is entry 2 as VideoInfo.
            const GUID& expectedFormat = !c.alternating || count % 2 == 0 ? FORMAT_VideoInfo2 : FORMAT_VideoInfo;
            EXPECT_EQ(*type.FormatType(), expectedFormat) << count;
            const int entry = c.alternating ? count / 2 : count;
            EXPECT_EQ(*type.Subtype(), *VideoOutputFormats[entry].subtype) << count;
            ++count;
        }
        EXPECT_EQ(count, c.expected);
        EXPECT_EQ(b.filter->GetMediaType(count, &type), VFW_S_NO_MORE_ITEMS);
    }
}

TEST(BaseVideoFilter, ProposalCarriesSizeAspectAndInputTimes)
{
    ChainOptions options;
    options.connectOutput = false;
    BaseChain b(UncompressedType(MEDIASUBTYPE_YV12, 160, 120, FORMAT_VideoInfo2), options);
    ASSERT_EQ(b.chain.inputConnect, S_OK);
    CMediaType type;
    // The input is VideoInfo2, so the list does not alternate and the index is the table entry
    // itself.
    ASSERT_EQ(b.filter->GetMediaType(3, &type), S_OK); // YUY2 as VideoInfo2
    ASSERT_EQ(*type.FormatType(), FORMAT_VideoInfo2);
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(type.Format());
    EXPECT_EQ(vih->bmiHeader.biWidth, 160);
    EXPECT_EQ(vih->bmiHeader.biHeight, 120);
    EXPECT_EQ(vih->bmiHeader.biBitCount, 16);
    EXPECT_EQ(vih->bmiHeader.biSizeImage, 160u * 120 * 2);
    EXPECT_EQ(vih->dwPictAspectRatioX, 4u);
    EXPECT_EQ(vih->dwPictAspectRatioY, 3u);
    EXPECT_EQ(vih->AvgTimePerFrame, 400000);
    EXPECT_EQ(vih->rcSource.right, 160);
    EXPECT_EQ(vih->rcSource.bottom, 120);
    EXPECT_EQ(vih->dwInterlaceFlags, 0u); // not an interlaced source

    // Without a connected input there is nothing to base a proposal on, and the answer is
    // E_UNEXPECTED, not the end of the list.
    com::ComPtr<IBaseFilter> unconnected = static_cast<IBaseFilter*>(new TestVideoFilter);
    EXPECT_EQ(static_cast<TestVideoFilter*>(unconnected.Get())->GetMediaType(0, &type), E_UNEXPECTED);
}

// Tries every pair of subtypes. The table lets conversion go one way only: planar YUV to YUY2 or
// RGB, YUY2 to itself or RGB, and RGB only to RGB. RGB555 and NV12 are refused on both sides.
TEST(BaseVideoFilter, TransformMatrix)
{
    const GUID* all[] = {&MEDIASUBTYPE_YV12,  &MEDIASUBTYPE_I420,  &MEDIASUBTYPE_IYUV,   &MEDIASUBTYPE_YUY2,
                         &MEDIASUBTYPE_ARGB32, &MEDIASUBTYPE_RGB32, &MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB565,
                         &MEDIASUBTYPE_RGB555, &MEDIASUBTYPE_NV12};
    // Rows: input subtype; columns in the order above, 1 accepted.
    const int accepted[][10] = {
        {1, 1, 1, 1, 1, 1, 1, 1, 0, 0}, // YV12
        {1, 1, 1, 1, 1, 1, 1, 1, 0, 0}, // I420
        {1, 1, 1, 1, 1, 1, 1, 1, 0, 0}, // IYUV
        {0, 0, 0, 1, 1, 1, 1, 1, 0, 0}, // YUY2
        {0, 0, 0, 0, 1, 1, 1, 1, 0, 0}, // ARGB32
        {0, 0, 0, 0, 1, 1, 1, 1, 0, 0}, // RGB32
        {0, 0, 0, 0, 1, 1, 1, 1, 0, 0}, // RGB24
        {0, 0, 0, 0, 1, 1, 1, 1, 0, 0}, // RGB565
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, // RGB555: never an input
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, // NV12: not an input either
    };
    auto* filter = new TestVideoFilter;
    // Holds a reference for the length of the test, while the plain pointer gives access to the
    // class's own methods.
    com::ComPtr<IBaseFilter> held = static_cast<IBaseFilter*>(filter);
    for (int i = 0; i < 10; ++i)
        for (int o = 0; o < 10; ++o) {
            CMediaType in = UncompressedType(*all[i], 64, 48, FORMAT_VideoInfo);
            CMediaType out = UncompressedType(*all[o], 64, 48, FORMAT_VideoInfo);
            EXPECT_EQ(filter->CheckTransform(&in, &out), accepted[i][o] ? S_OK : VFW_E_TYPE_NOT_ACCEPTED)
                << "row " << i << " column " << o;
        }
    // A negative height marks a top-down bitmap, which the filter refuses as input even for a
    // subtype it otherwise takes.
    CMediaType upsideDown = UncompressedType(MEDIASUBTYPE_YV12, 64, -48, FORMAT_VideoInfo);
    EXPECT_EQ(filter->CheckInputType(&upsideDown), VFW_E_TYPE_NOT_ACCEPTED);
}

// Each case starts from a new chain connected at 160x120. An unchanged size gives S_FALSE and no
// events, the old video renderer ends in an abort event, and a refusal downstream goes back to the
// caller as its own error code with neither event.
TEST(BaseVideoFilter, RenegotiationCases)
{
    struct Case {
        const char* name;
        int width, height;
        CLSID renderer;
        bool refuse;
        HRESULT expected;
        int reconnections;
        bool sizeEvent;
        bool abortEvent;
    };
    const Case cases[] = {
        {"same size", 160, 120, test_dshow::kVideoSinkClass, false, S_FALSE, 0, false, false},
        {"new size", 176, 144, test_dshow::kVideoSinkClass, false, S_OK, 1, true, false},
        {"old video renderer", 176, 144, CLSID_VideoRenderer, false, E_FAIL, 0, false, true},
        {"refused downstream", 176, 144, test_dshow::kVideoSinkClass, true, VFW_E_TYPE_NOT_ACCEPTED, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChainOptions options;
        options.subtype = MEDIASUBTYPE_YV12;
        options.sinkClass = c.renderer;
        BaseChain b(UncompressedType(MEDIASUBTYPE_YV12, 160, 120, FORMAT_VideoInfo), options);
        ASSERT_TRUE(b.chain.Connected());
        ASSERT_TRUE(SUCCEEDED(b.chain.Pause()));
        // Set only after the chain has connected, so the refusal meets the renegotiation and not
        // the first connection.
        b.chain.sink->RefuseReconnection(c.refuse);
        EXPECT_EQ(b.filter->RenegotiateOutput(c.width, c.height, true, -1, -1), c.expected);
        EXPECT_EQ(b.chain.sink->Reconnections(), c.reconnections);
        EXPECT_EQ(b.chain.TakeEvents(EC_VIDEO_SIZE_CHANGED).size(), c.sizeEvent ? 1u : 0u);
        EXPECT_EQ(b.chain.TakeEvents(EC_ERRORABORT).size(), c.abortEvent ? 1u : 0u);
        const BITMAPINFOHEADER* header = VideoBitmapHeader(b.filter->OutputPin()->CurrentMediaType());
        ASSERT_TRUE(header);
        // Only S_OK may alter the pin's type; after S_FALSE or an error it must still describe
        // 160x120.
        const bool changed = c.expected == S_OK;
        EXPECT_EQ(header->biWidth, changed ? c.width : 160);
        EXPECT_EQ(header->biHeight, changed ? c.height : 120);
    }
}

// Changes the output size between two pictures: the first must arrive in the old size, the second
// in the new one, with a single size event for the switch.
TEST(BaseVideoFilter, RenegotiatedSizeTravelsWithTheFirstSampleOfThatSize)
{
    ChainOptions options;
    options.subtype = MEDIASUBTYPE_YV12;
    BaseChain b(UncompressedType(MEDIASUBTYPE_YV12, 160, 120, FORMAT_VideoInfo), options);
    ASSERT_TRUE(b.chain.Connected());
    ASSERT_TRUE(SUCCEEDED(b.chain.Pause()));
    b.chain.source->NewSegment(0);
    b.chain.source->Push(Picture(0));
    b.filter->width = 320;
    b.filter->height = 240;
    // This input picture is still 160x120; only the size the filter asks for has changed.
    b.chain.source->Push(Picture(400000));
    const auto pictures = b.chain.sink->Pictures();
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0].height, 120);
    EXPECT_EQ(pictures[0].data.size(), 160u * 120 * 3 / 2);
    EXPECT_EQ(pictures[1].height, 240);
    EXPECT_EQ(pictures[1].pitch, 320);
    EXPECT_EQ(pictures[1].data.size(), 320u * 240 * 3 / 2);
    const auto sizes = b.chain.TakeEvents(EC_VIDEO_SIZE_CHANGED);
    ASSERT_EQ(sizes.size(), 1u);
    // The event packs the height into the high word and the width into the low word.
    EXPECT_EQ(sizes[0].first, (240 << 16) | 320);
}

// A proposed type with longer rows is accepted, as renderers may widen the stride to suit their
// surface, but another height or a switch to ARGB32 is not.
TEST(BaseVideoFilter, ConnectedOutputRefusesAnotherHeightOrArgb)
{
    ChainOptions options;
    options.subtype = MEDIASUBTYPE_YV12;
    BaseChain b(UncompressedType(MEDIASUBTYPE_YV12, 160, 120, FORMAT_VideoInfo), options);
    ASSERT_TRUE(b.chain.Connected());
    IPin* output = b.filter->OutputPin();
    CMediaType taller = UncompressedType(MEDIASUBTYPE_YV12, 160, 240, FORMAT_VideoInfo);
    CMediaType wider = UncompressedType(MEDIASUBTYPE_YV12, 320, 120, FORMAT_VideoInfo);
    CMediaType argb = UncompressedType(MEDIASUBTYPE_ARGB32, 160, 120, FORMAT_VideoInfo, 32);
    EXPECT_EQ(output->QueryAccept(&taller), S_FALSE);
    EXPECT_EQ(output->QueryAccept(&argb), S_FALSE);
    EXPECT_EQ(output->QueryAccept(&wider), S_OK);
}

// Sends a new type to the input pin while it is connected. The allocator's buffers must take the
// new image size, and the next sample handed out must carry the type.
TEST(BaseVideoFilter, UpstreamFormatChangeResizesTheInputAllocator)
{
    struct Case {
        const char* name;
        DWORD sizeImage;
        // A negative value means the buffer size from before the change is expected.
        long expectedBuffer;
    };
    const Case cases[] = {
        {"size given", 320 * 240 * 3 / 2, 320 * 240 * 3 / 2},
        {"size 0 keeps the buffer", 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChainOptions options;
        options.subtype = MEDIASUBTYPE_YV12;
        BaseChain b(UncompressedType(MEDIASUBTYPE_YV12, 160, 120, FORMAT_VideoInfo), options);
        ASSERT_TRUE(b.chain.Connected());
        com::ComPtr<IMemAllocator> allocator;
        ASSERT_EQ(static_cast<CBaseInputPin*>(b.filter->InputPin())->GetAllocator(&allocator), S_OK);
        ALLOCATOR_PROPERTIES before{};
        allocator->GetProperties(&before);
        CMediaType changed = UncompressedType(MEDIASUBTYPE_YV12, 160, 120, FORMAT_VideoInfo);
        // Only the image size differs from the connected type; the picture stays 160x120, so any
        // change in the buffer comes from this field.
        reinterpret_cast<VIDEOINFOHEADER*>(changed.Format())->bmiHeader.biSizeImage = c.sizeImage;
        ASSERT_EQ(b.filter->InputPin()->ReceiveConnection(b.chain.source->OutputPin(), &changed), S_OK);
        ALLOCATOR_PROPERTIES after{};
        allocator->GetProperties(&after);
        EXPECT_EQ(after.cbBuffer, c.expectedBuffer < 0 ? before.cbBuffer : c.expectedBuffer);
        IMediaSample* sample = nullptr;
        ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
        AM_MEDIA_TYPE* carried = nullptr;
        EXPECT_EQ(sample->GetMediaType(&carried), S_OK);
        // GetMediaType hands out a copy that the caller has to free.
        if (carried)
            DeleteMediaType(carried);
        // Given back before the next request, because GetBuffer waits for a free buffer and could
        // block for good if the allocator had only one.
        sample->Release();
        ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
        EXPECT_EQ(sample->GetMediaType(&carried), S_FALSE); // once only
        sample->Release();
    }
}

} // namespace
