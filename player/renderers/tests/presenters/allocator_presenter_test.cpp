// The allocator-presenter base: subtitle timing, video size, positions and rotation.
#include "allocator_presenter.h"
#include "subpic_queue.h"
#include "subpic_test_support.h"

using namespace presentertest;
using renderers::CSubPicAllocatorPresenterImpl;

namespace {

// Opens protected members of the base to the tests and replaces painting by a record of the calls,
// so a test can count repaints and see whether a full one was asked for.
class TestPresenter final : public CSubPicAllocatorPresenterImpl {
public:
    TestPresenter(HWND window, HRESULT& hr, std::wstring* error) : CSubPicAllocatorPresenterImpl(window, hr, error) {}
    bool PaintFrame(bool all) override
    {
        paints.push_back(all);
        return true;
    }
    // The test keeps its own references to both objects, so it can ask the queue directly what the
    // presenter passed on.
    void Give(ISubPicAllocator* allocator, ISubPicQueue* queue)
    {
        m_allocator = allocator;
        m_queue = queue;
    }
    // Sets the sizes that a connected video would otherwise supply.
    void SetNative(SIZE size, SIZE aspect)
    {
        m_nativeVideoSize = size;
        m_aspectRatio = aspect;
    }
    std::vector<bool> paints;
};

class AllocatorPresenter : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_window = HeadlessWindow(320, 240);
        ASSERT_NE(m_window, nullptr);
        HRESULT hr = E_FAIL;
        m_presenter = Make<TestPresenter>(m_window, hr, nullptr);
        ASSERT_EQ(hr, S_OK);
        HRESULT qhr = E_FAIL;
        // The allocator already exists here, as its member initializer ran when the fixture was
        // built.
        m_queue = Make<renderers::CSubPicQueueNoThread>(m_allocator.Get(), &qhr);
        m_presenter->Give(m_allocator.Get(), m_queue.Get());
    }
    void TearDown() override
    {
        // The presenter was created on this window, so it goes before the window is destroyed.
        m_presenter.Reset();
        DestroyWindow(m_window);
    }
    HWND m_window = nullptr;
    ComPtr<TestPresenter> m_presenter;
    ComPtr<MemAllocator> m_allocator = Make<MemAllocator>(SIZE{64, 64});
    ComPtr<renderers::CSubPicQueueNoThread> m_queue;
};

TEST_F(AllocatorPresenter, SubtitleTimeIsTheVideoTimeLessTheDelay)
{
    EXPECT_EQ(m_presenter->GetFrameRate(), 25.0);
    m_presenter->SetSubtitleDelayMs(-250);
    // Times are in units of 100 ns, so this is one second. Taking away a delay of -250 ms adds a
    // quarter second: 10000000 + 2500000 = 12500000, which the queue must report.
    m_presenter->SetCurrentTime(10000000);
    REFERENCE_TIME now = 0;
    m_queue->GetQueueState(nullptr, &now, nullptr, nullptr);
    EXPECT_EQ(now, 12500000);
    EXPECT_EQ(m_presenter->GetSubtitleDelayMs(), -250);
}

TEST_F(AllocatorPresenter, VideoSizeFollowsTheAspectRatio)
{
    // The height is kept and the width follows from the aspect ratio: 576 * 16 / 9 = 1024 and 480
    // * 4 / 3 = 640. With a zero ratio, or with correction off, the native size comes back
    // unchanged.
    struct Case {
        SIZE native, aspect;
        bool correct;
        SIZE want;
    } cases[] = {
        {{720, 576}, {16, 9}, true, {1024, 576}},
        {{720, 576}, {0, 0}, true, {720, 576}},
        {{720, 576}, {16, 9}, false, {720, 576}},
        {{720, 480}, {4, 3}, true, {640, 480}},
    };
    for (const Case& c : cases) {
        m_presenter->SetNative(c.native, c.aspect);
        const SIZE got = m_presenter->QueryVideoSize(c.correct);
        EXPECT_EQ(got.cx, c.want.cx);
        EXPECT_EQ(got.cy, c.want.cy);
    }
}

TEST_F(AllocatorPresenter, PositionsPaintOnChangeAndInvalidateOnResize)
{
    const RECT window = m_presenter->WindowRect();
    EXPECT_EQ(window.right - window.left, 320);
    const RECT video = {10, 10, 300, 200};
    // One subtitle covers the first second. Asking for the picture at half a second makes the
    // queue hold one, so that there is something to invalidate.
    auto provider = Make<FakeProvider>(std::vector<Segment>{{0, kSecond}});
    m_presenter->SetSubtitleProvider(provider.Get());
    ISubPic* pic = nullptr;
    ASSERT_TRUE(m_queue->FindSubPicture(kSecond / 2, &pic));
    // FindSubPicture hands over a reference that the caller must release.
    pic->Release();

    // The second call repeats the same rectangles and must not paint again, hence the single paint
    // counted below.
    m_presenter->SetVideoPosition(window, video);
    m_presenter->SetVideoPosition(window, video);
    ASSERT_EQ(m_presenter->paints.size(), 1u);
    EXPECT_TRUE(m_presenter->paints[0]);
    // Starts at -1 so that a count that was never written cannot pass for 0.
    int count = -1;
    m_queue->GetQueueState(&count, nullptr, nullptr, nullptr);
    EXPECT_EQ(count, 0); // invalidated

    pic = nullptr;
    // Fills the queue again. Otherwise the count of 1 at the end could not show that a move leaves
    // it alone.
    ASSERT_TRUE(m_queue->FindSubPicture(kSecond / 2, &pic));
    pic->Release();
    // Shifts the window rectangle without changing its width or height.
    RECT moved = window;
    OffsetRect(&moved, 5, 7);
    m_presenter->SetVideoPosition(moved, video);
    ASSERT_EQ(m_presenter->paints.size(), 2u);
    EXPECT_FALSE(m_presenter->paints[1]); // moved, not resized: no full paint, nothing invalidated
    m_queue->GetQueueState(&count, nullptr, nullptr, nullptr);
    EXPECT_EQ(count, 1);
}

TEST_F(AllocatorPresenter, NoRotationLeavesTheCornersAndRepaints)
{
    ASSERT_EQ(m_presenter->SetVideoRotation(Vector3(0, 0, 0), true), S_OK);
    // The second argument asks for the repaint, which is counted here. The later call passes
    // false.
    ASSERT_EQ(m_presenter->paints.size(), 1u);
    Vector3 corners[4];
    m_presenter->TransformVideoCorners(10, 20, 310, 220, corners);
    // The corners come in the order top left, top right, bottom left, bottom right.
    const float want[4][2] = {{10, 20}, {310, 20}, {10, 220}, {310, 220}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(corners[i].x, want[i][0], 1e-3);
        EXPECT_NEAR(corners[i].y, want[i][1], 1e-3);
        EXPECT_NEAR(corners[i].z, 0.5f, 1e-6);
    }
    // Turned about the vertical axis: one edge nearer, one farther, centre kept.
    m_presenter->SetVideoRotation(Vector3(0, 30, 0), false);
    m_presenter->TransformVideoCorners(10, 20, 310, 220, corners);
    // Corners 0 and 1 are the left and right ends of the top edge, so their depths must differ
    // after the turn.
    EXPECT_NE(corners[0].z, corners[1].z);
    // Corners 0 and 3 are diagonal, and their middle was (10 + 310) / 2 = 160. The wide tolerance
    // allows for perspective, which moves the nearer and the farther edge by different amounts.
    EXPECT_NEAR((corners[0].x + corners[3].x) / 2, 160, 40);
}

TEST(AllocatorPresenterWindow, AnInvalidWindowFailsWithItsLine)
{
    // Starts as success, so the constructor has to write the failure itself.
    HRESULT hr = S_OK;
    std::wstring error;
    auto presenter = Make<TestPresenter>(nullptr, hr, &error);
    EXPECT_EQ(hr, E_INVALIDARG);
    EXPECT_EQ(error, L"Invalid window handle in ISubPicAllocatorPresenterImpl\n");
    // The object can still be called after its constructor reported an error.
    EXPECT_EQ(presenter->SetCustomPixelShaderEx("x", "ps_2_0", true), E_NOTIMPL);
    EXPECT_EQ(presenter->SetCustomPixelShaderEx("x", "ps_2_0", false), E_NOTIMPL);
    void* two = nullptr;
    ASSERT_EQ(presenter->NonDelegatingQueryInterface(IID_ISubPicAllocatorPresenter2, &two), S_OK);
    void* one = nullptr;
    ASSERT_EQ(presenter->NonDelegatingQueryInterface(IID_ISubPicAllocatorPresenter, &one), S_OK);
    // Both interface identifiers lead to one pointer. Two successful queries took two references,
    // which are released separately below.
    EXPECT_EQ(one, two);
    static_cast<IUnknown*>(one)->Release();
    static_cast<IUnknown*>(two)->Release();
}

} // namespace
