// The filters' property pages, headless: the COM results of the page object, the dirty and
// apply protocol with a page site, and how each window maps the filter's values to its
// controls and back.
#include "api/filter_pages.h"

#include "com/ref_object.h"
#include "dxva/dxva2api.h"
#include "com/task_mem.h"
#include "gui/window.h"
#include "testing/gui_test_support.h"
#include "testing/window_pictures.h"
#include "testing/x_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Stands in for the dialog that frames a page: it records each status flag the page reports, in
// order, and declines the other requests.
struct FakeSite final : com::RefObject<IPropertyPageSite> {
    std::vector<DWORD> statuses;
    HRESULT OnStatusChange(DWORD flags) override
    {
        statuses.push_back(flags);
        return S_OK;
    }
    HRESULT GetLocaleID(LCID*) override { return E_NOTIMPL; }
    HRESULT GetPageContainer(IUnknown**) override { return E_NOTIMPL; }
    HRESULT TranslateAccelerator(MSG*) override { return E_NOTIMPL; }
};

// Has no filter interface, so a page must refuse it in SetObjects.
struct PlainObject final : com::RefObject<IUnknown> {};

// Keeps the settings in public fields, so a test can set them before the page opens and read them
// after Apply without going through the interface. The setters use the comma operator to store the
// value and then return S_OK.
struct FakeVideoDec final : com::RefObject<INuvoVideoDecFilter> {
    int threads = 0, discard = 0, errors = 0x20000, idct = 0, arMode = 0, dxvaCheck = 0, dxvaSd = 0;
    DWORD codecs = 0;
    const GUID* mode = nullptr;
    // Counts the saves, which shows whether Apply wrote once or left a clean page alone.
    int saves = 0;
    HRESULT SaveSettings() override { return ++saves, S_OK; }
    HRESULT SetThreadNumber(int v) override { return threads = v, S_OK; }
    int GetThreadNumber() override { return threads; }
    HRESULT SetDiscardMode(int v) override { return discard = v, S_OK; }
    int GetDiscardMode() override { return discard; }
    HRESULT SetErrorRecognition(int v) override { return errors = v, S_OK; }
    int GetErrorRecognition() override { return errors; }
    HRESULT SetIDCTAlgo(int v) override { return idct = v, S_OK; }
    int GetIDCTAlgo() override { return idct; }
    // Null stands for no DXVA mode, in which case the page hides its mode box.
    const GUID* GetDxvaDecoderGuid() override { return mode; }
    HRESULT SetActiveCodecs(DWORD v) override { return codecs = v, S_OK; }
    DWORD GetActiveCodecs() override { return codecs; }
    LPCWSTR GetAdapterDescription() override { return L"Test adapter"; }
    HRESULT SetARMode(int v) override { return arMode = v, S_OK; }
    int GetARMode() override { return arMode; }
    HRESULT SetDXVACheckCompatibility(int v) override { return dxvaCheck = v, S_OK; }
    int GetDXVACheckCompatibility() override { return dxvaCheck; }
    HRESULT SetDisableDXVA_SD(int v) override { return dxvaSd = v, S_OK; }
    int GetDisableDXVA_SD() override { return dxvaSd; }
};

// Works like the video decoder's fake, but the two language orders are fixed texts.
struct FakeSplitter final : com::RefObject<IMpegSplitterFilter> {
    BOOL fast = FALSE, forced = FALSE, priority = FALSE, alternative = FALSE;
    int vc1 = 1, core = 0, saves = 0, orderWrites = 0;
    // The getters hand out a plain WCHAR*, so the texts live in arrays of the object instead of
    // being literals.
    WCHAR audioOrder[16] = L"eng ger";
    WCHAR subOrder[16] = L"fre";
    HRESULT Apply() override { return ++saves, S_OK; }
    HRESULT SetFastStreamChange(BOOL v) override { return fast = v, S_OK; }
    BOOL GetFastStreamChange() override { return fast; }
    HRESULT SetForcedSub(BOOL v) override { return forced = v, S_OK; }
    BOOL GetForcedSub() override { return forced; }
    HRESULT SetTrackPriority(BOOL v) override { return priority = v, S_OK; }
    BOOL GetTrackPriority() override { return priority; }
    // The text is dropped and just the call is counted, because a test expects the page not to
    // write the orders at all. Both order setters share the counter.
    HRESULT SetAudioLanguageOrder(WCHAR*) override { return ++orderWrites, S_OK; }
    WCHAR* GetAudioLanguageOrder() override { return audioOrder; }
    HRESULT SetSubtitlesLanguageOrder(WCHAR*) override { return ++orderWrites, S_OK; }
    WCHAR* GetSubtitlesLanguageOrder() override { return subOrder; }
    HRESULT SetVC1DecoderOutput(int v) override { return vc1 = v, S_OK; }
    int GetVC1DecoderOutput() override { return vc1; }
    HRESULT SetAC3CoreOnly(int v) override { return core = v, S_OK; }
    int GetAC3CoreOnly() override { return core; }
    HRESULT SetAlternativeDuration(BOOL v) override { return alternative = v, S_OK; }
    BOOL GetAlternativeDuration() override { return alternative; }
    int GetFileType() override { return 0; }
};

struct FakeRenderer final : com::RefObject<INuvoAudioRendererFilter> {
    bool wasapi = false, mute = false;
    std::wstring device;
    int deviceWrites = 0, saves = 0;
    HRESULT Apply() override { return ++saves, S_OK; }
    HRESULT SetWasapiMode(bool v) override { return wasapi = v, S_OK; }
    bool GetWasapiMode() override { return wasapi; }
    HRESULT SetMuteFastForward(bool v) override { return mute = v, S_OK; }
    bool GetMuteFastForward() override { return mute; }
    // Counts the write as well as storing the name: writing back the name already held would not
    // show in the device field alone.
    HRESULT SetSoundDevice(LPCWSTR v) override { return ++deviceWrites, device = v, S_OK; }
    // The pointer is good until the next SetSoundDevice, which may move the string's buffer.
    LPCWSTR GetSoundDevice() override { return device.c_str(); }
};

struct FakeAudioDec final : com::RefObject<IMpaDecFilter> {
    int format = 0, ac3 = 2, dts = 2, mode = 0, saves = 0;
    bool ac3Drc = false, dtsDrc = false;
    HRESULT SetSampleFormat(int v) override { return format = v, S_OK; }
    int GetSampleFormat() override { return format; }
    // The conditional picks the field itself, not its value, so the assignment lands in ac3 for
    // index 0 and in dts for other indexes.
    HRESULT SetSpeakerConfig(int index, int v) override { return (index == 0 ? ac3 : dts) = v, S_OK; }
    int GetSpeakerConfig(int index) override { return index == 0 ? ac3 : dts; }
    HRESULT SetDynamicRangeControl(int index, bool v) override { return (index == 0 ? ac3Drc : dtsDrc) = v, S_OK; }
    bool GetDynamicRangeControl(int index) override { return index == 0 ? ac3Drc : dtsDrc; }
    // There is no setter for the stream mode, so a test sets the field directly and the page can
    // just display it.
    int GetAc3StreamMode() override { return mode; }
    HRESULT SaveSettings() override { return ++saves, S_OK; }
};

// Holds the one reference that new gives and drops it at the end of the scope. Where the filter is
// declared after the PageHost it is released first, and the page's own reference then keeps it
// alive until the page goes.
template <class T>
struct Owned {
    T* p;
    Owned() : p(new T) {}
    ~Owned() { p->Release(); }
    T* operator->() const { return p; }
};

// A top-level window to host the page, a site, and the page for one identifier.
class PageHost {
public:
    // A failed create is reported but does not stop the test; the destructor copes with a page
    // that is still null.
    explicit PageHost(REFCLSID pageId)
    {
        parent = guitest::MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 400, nullptr,
                                     [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return -12345; });
        EXPECT_EQ(CreateInternalPropertyPage(pageId, &page), S_OK);
    }
    ~PageHost()
    {
        // A test may have released the page itself and set the pointer to null. Otherwise the page
        // goes while its parent window still exists, and the test's reference to the site goes
        // last.
        if (page)
            page->Release();
        DestroyWindow(parent);
        site->Release();
    }
    // Connects the object and activates the page; the page window.
    HWND Open(IUnknown* object)
    {
        // The order matters: Activate fails with E_UNEXPECTED before SetObjects and with
        // E_OUTOFMEMORY while there is no site.
        EXPECT_EQ(page->SetPageSite(site), S_OK);
        EXPECT_EQ(page->SetObjects(1, &object), S_OK);
        const RECT r {0, 0, 350, 325};
        EXPECT_EQ(page->Activate(parent, &r, FALSE), S_OK);
        // The page window is the one child of the host, so the first child is the page, or null if
        // it was not activated.
        return GetWindow(parent, GW_CHILD);
    }
    // Where several controls share an id this finds just the first of them; Items returns the
    // whole set.
    HWND Item(int id) const { return GetDlgItem(GetWindow(parent, GW_CHILD), id); }
    // The children with this id, from the top of the page down.
    std::vector<HWND> Items(int id) const
    {
        std::vector<HWND> found;
        const HWND window = GetWindow(parent, GW_CHILD);
        for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            if (GetDlgCtrlID(c) == id)
                found.push_back(c);
        // The order of the child windows need not match the layout, so the controls are sorted by
        // the top edge of their screen rectangles.
        std::sort(found.begin(), found.end(), [](HWND a, HWND b) {
            RECT ra, rb;
            GetWindowRect(a, &ra);
            GetWindowRect(b, &rb);
            return ra.top < rb.top;
        });
        return found;
    }
    // A user's change: the new state, then the control's notification to the page.
    void Choose(HWND combo, int index)
    {
        // CB_SETCURSEL sends no notification by itself, so without the second call the page would
        // not learn of the change and would stay clean.
        SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        Notify(combo, CBN_SELCHANGE);
    }
    void Tick(HWND button, bool checked)
    {
        // BM_SETCHECK is silent too, and it leaves the other radio buttons of a group as they are.
        // A test that moves a radio choice must clear the old button itself.
        SendMessageW(button, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
        Notify(button, BN_CLICKED);
    }
    void Notify(HWND control, int code)
    {
        // WM_COMMAND goes to the control's parent, with the id in the low word, the notification
        // code in the high word and the control's handle in lParam.
        SendMessageW(GetParent(control), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code),
                     reinterpret_cast<LPARAM>(control));
    }

    HWND parent = nullptr;
    // Starts with one reference, which the destructor releases; what the page takes in SetPageSite
    // is counted on top of it.
    FakeSite* site = new FakeSite;
    IPropertyPage* page = nullptr;
};

int Selected(HWND combo)
{
    // The result is -1 when nothing is selected.
    return static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
}

std::wstring ItemText(HWND combo, int index)
{
    // The message carries no buffer size, so item texts have to fit 127 characters and a
    // terminator. The zeroed buffer turns a bad index into an empty text.
    wchar_t text[128] = {};
    SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
    return text;
}

std::wstring Text(HWND window)
{
    // Texts longer than 255 characters come back cut.
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return text;
}

bool IsChecked(HWND button)
{
    return SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

class PlayerPages : public ::testing::Test {
protected:
    // The display is chosen before a test creates its first window.
    void SetUp() override { guitest::UseHeadless(); }
};

} // namespace

TEST_F(PlayerPages, ComResultsOfThePageObject)
{
    PageHost host(CLSID_MpaDecSettingsPage);
    IPropertyPage* page = host.page;
    Owned<FakeAudioDec> filter;
    Owned<PlainObject> plain;
    // SetObjects takes the address of an IUnknown pointer, so the filter and the plain object each
    // need such a variable.
    IUnknown* filterUnknown = filter.p;
    IUnknown* plainUnknown = plain.p;
    const RECT r {0, 0, 320, 305};
    const RECT moved {5, 5, 300, 300};

    PROPPAGEINFO info {};
    EXPECT_EQ(page->GetPageInfo(nullptr), E_POINTER);
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_STREQ(info.pszTitle, L"Settings");
    EXPECT_EQ(info.size.cx, 320);
    EXPECT_EQ(info.size.cy, 305);
    EXPECT_EQ(info.pszHelpFile, nullptr);
    EXPECT_EQ(info.dwHelpContext, 0u);
    // GetPageInfo allocates the title with the task allocator and the caller has to free it.
    CoTaskMemFree(info.pszTitle);

    struct Step {
        const char* what;
        std::function<HRESULT()> call;
        HRESULT expected;
    };
    // The steps form one sequence: each call starts from the state the earlier ones left. "apply
    // without a site", for example, needs the objects set and the site still missing. Moving or
    // adding a step can change the results expected after it.
    const Step steps[] = {
        {"clear a site never set", [&] { return page->SetPageSite(nullptr); }, E_UNEXPECTED},
        {"activate without objects", [&] { return page->Activate(host.parent, &r, FALSE); }, E_UNEXPECTED},
        {"clear objects never set", [&] { return page->SetObjects(0, nullptr); }, E_UNEXPECTED},
        {"object without the interface", [&] { return page->SetObjects(1, &plainUnknown); }, E_FAIL},
        {"show without a window", [&] { return page->Show(SW_SHOW); }, E_UNEXPECTED},
        {"move without a rectangle", [&] { return page->Move(nullptr); }, E_POINTER},
        {"move without a window", [&] { return page->Move(&moved); }, E_UNEXPECTED},
        {"dirty without a window", [&] { return page->IsPageDirty(); }, S_FALSE},
        {"apply without objects", [&] { return page->Apply(); }, E_UNEXPECTED},
        {"objects", [&] { return page->SetObjects(1, &filterUnknown); }, S_OK},
        {"objects again", [&] { return page->SetObjects(1, &filterUnknown); }, E_UNEXPECTED},
        {"activate without a rectangle", [&] { return page->Activate(host.parent, nullptr, FALSE); }, E_POINTER},
        {"activate without a site", [&] { return page->Activate(host.parent, &r, FALSE); }, E_OUTOFMEMORY},
        {"apply without a site", [&] { return page->Apply(); }, E_UNEXPECTED},
        {"site", [&] { return page->SetPageSite(host.site); }, S_OK},
        {"site again", [&] { return page->SetPageSite(host.site); }, E_UNEXPECTED},
        {"activate", [&] { return page->Activate(host.parent, &r, FALSE); }, S_OK},
        {"activate twice", [&] { return page->Activate(host.parent, &r, FALSE); }, E_UNEXPECTED},
        {"show minimised", [&] { return page->Show(SW_MINIMIZE); }, E_INVALIDARG},
        {"hide", [&] { return page->Show(SW_HIDE); }, S_OK},
        {"show", [&] { return page->Show(SW_SHOW); }, S_OK},
        {"show normal", [&] { return page->Show(SW_SHOWNORMAL); }, S_OK},
        {"move", [&] { return page->Move(&moved); }, S_OK},
        {"clean page", [&] { return page->IsPageDirty(); }, S_FALSE},
        {"apply a clean page", [&] { return page->Apply(); }, S_OK},
        {"help", [&] { return page->Help(nullptr); }, E_NOTIMPL},
        {"accelerator", [&] { return page->TranslateAccelerator(nullptr); }, E_NOTIMPL},
        {"deactivate", [&] { return page->Deactivate(); }, S_OK},
        {"deactivate twice", [&] { return page->Deactivate(); }, E_UNEXPECTED},
        {"clear objects", [&] { return page->SetObjects(0, nullptr); }, S_OK},
        {"clear objects twice", [&] { return page->SetObjects(0, nullptr); }, E_UNEXPECTED},
        {"clear the site", [&] { return page->SetPageSite(nullptr); }, S_OK},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(step.call(), step.expected) << step.what;
        // These checks sit inside the loop because the page window exists just between the
        // "activate" and "deactivate" steps.
        if (std::string(step.what) == "activate") {
            const HWND window = GetWindow(host.parent, GW_CHILD);
            ASSERT_NE(window, nullptr);
            EXPECT_EQ(Text(window), L"CInternalPropertyPageWnd");
            EXPECT_TRUE(IsWindowVisible(window));
            EXPECT_NE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_CONTROLPARENT, 0);
        }
        if (std::string(step.what) == "move") {
            RECT now;
            GetWindowRect(GetWindow(host.parent, GW_CHILD), &now);
            // GetWindowRect answers in screen coordinates while Move takes parent coordinates, so
            // the widths are compared and not the corners: 300 - 5 = 295.
            EXPECT_EQ(now.right - now.left, moved.right - moved.left);
        }
    }
    EXPECT_EQ(GetWindow(host.parent, GW_CHILD), nullptr); // destroyed by Deactivate
    // Both the refused applies and the apply on a clean page must leave the filter unsaved.
    EXPECT_EQ(filter->saves, 0);
    host.page->Release();
    // Set to null so that the host's destructor does not release the page a second time.
    host.page = nullptr;
    // A non-null start value shows that a failed create clears the pointer. The old page is not
    // used through it.
    IPropertyPage* unknownPage = page;
    EXPECT_EQ(CreateInternalPropertyPage(GUID_NULL, &unknownPage), E_INVALIDARG);
    EXPECT_EQ(unknownPage, nullptr);
}

TEST_F(PlayerPages, APageReleasedWhileConnectedLetsItsFilterGo)
{
    // Declared outside the block so that the filter outlives the host and its count can still be
    // read.
    Owned<FakeAudioDec> filter;
    {
        PageHost host(CLSID_MpaDecSettingsPage);
        host.Open(filter.p);
        // AddRef returns the new count: the test's own reference and this one make 2, so anything
        // higher belongs to the page.
        EXPECT_GT(filter->AddRef(), 2u); // the page holds it
        filter->Release();
    } // released with its objects still set
    // Back at 2, which shows the page gave up its reference although neither Deactivate nor
    // SetObjects(0) was called.
    EXPECT_EQ(filter->AddRef(), 2u);
    filter->Release();
}

// Follows one change through the protocol: the control notifies the page, the page turns dirty and
// tells the site, and Apply writes the filter, saves it once and reports the page clean.
TEST_F(PlayerPages, ControlNotificationsMakeThePageDirtyAndApplyCleansIt)
{
    PageHost host(CLSID_MpaDecSettingsPage);
    Owned<FakeAudioDec> filter;
    host.Open(filter.p);
    EXPECT_EQ(host.page->IsPageDirty(), S_FALSE);
    host.Tick(host.Item(10007), true);
    EXPECT_EQ(host.page->IsPageDirty(), S_OK);
    ASSERT_FALSE(host.site->statuses.empty());
    EXPECT_EQ(host.site->statuses.back(), static_cast<DWORD>(PROPPAGESTATUS_DIRTY));
    EXPECT_EQ(host.page->Apply(), S_OK);
    EXPECT_EQ(filter->saves, 1);
    EXPECT_TRUE(filter->ac3Drc);
    EXPECT_EQ(host.site->statuses.back(), static_cast<DWORD>(PROPPAGESTATUS_CLEAN));
    EXPECT_EQ(host.page->IsPageDirty(), S_FALSE);
    EXPECT_EQ(host.page->Apply(), S_OK); // clean: nothing written
    EXPECT_EQ(filter->saves, 1);
    // The window is closed before the filter is disconnected, the same order as in the sequence of
    // COM calls above.
    EXPECT_EQ(host.page->Deactivate(), S_OK);
    EXPECT_EQ(host.page->SetObjects(0, nullptr), S_OK);
}

TEST_F(PlayerPages, VideoDecoderSettingsMapTheirValues)
{
    // The filter's raw values, then the list positions they must show as. The error value 7 is in
    // no list and falls back to item 1.
    struct Case {
        int discard, errors;
        int discardItem, errorItem;
    };
    const Case cases[] = {
        {4, 0x40000, 1, 2}, // a discard mode not in the list shows item 1
        {-16, 0x10000, 0, 0},
        {48, 0x20000, 5, 1},
        {16, 7, 3, 1},
    };
    for (const Case& c : cases) {
        // Each case needs a new page, because the filter's values are set before Open and shown by
        // the controls when it activates.
        PageHost host(CLSID_NuvoVideoDecSettingsPage);
        Owned<FakeVideoDec> filter;
        filter->discard = c.discard;
        filter->errors = c.errors;
        filter->threads = 4;
        filter->idct = 2;
        filter->dxvaCheck = 3;
        host.Open(filter.p);
        // Three lists share this id, so they are told apart by their place on the page.
        const std::vector<HWND> lists = host.Items(10002); // discard, errors, IDCT
        ASSERT_EQ(lists.size(), 3u);
        EXPECT_EQ(Selected(lists[0]), c.discardItem) << c.discard;
        EXPECT_EQ(Selected(lists[1]), c.errorItem) << c.errors;
        EXPECT_EQ(Selected(lists[2]), 2);
        // Thread counts are their own list positions: item 0 is "Auto" and item 16 is "16", so 4
        // threads select item 4.
        EXPECT_EQ(Selected(host.Item(10000)), 4);
        EXPECT_EQ(ItemText(host.Item(10000), 0), L"Auto");
        EXPECT_EQ(ItemText(host.Item(10000), 16), L"16");
        EXPECT_EQ(Selected(host.Item(10005)), 3);
    }

    // The way back: this filter starts with the fake's defaults, the controls are changed as a
    // user would, and Apply must turn positions into raw values.
    PageHost host(CLSID_NuvoVideoDecSettingsPage);
    Owned<FakeVideoDec> filter;
    host.Open(filter.p);
    const std::vector<HWND> lists = host.Items(10002);
    ASSERT_EQ(lists.size(), 3u);
    // Each list that shares id 10002 is read back through its own control.
    host.Choose(lists[0], 5);
    host.Choose(lists[1], 0);
    host.Choose(lists[2], 3);
    host.Choose(host.Item(10000), 16);
    host.Choose(host.Item(10005), 2);
    host.Tick(host.Item(10004), true);
    host.Tick(host.Item(10006), true);
    ASSERT_EQ(host.page->Apply(), S_OK);
    // The reverse of the table above: item 5 gives 48, and item 0 of the error list gives 0x10000.
    EXPECT_EQ(filter->discard, 48);
    EXPECT_EQ(filter->errors, 0x10000);
    EXPECT_EQ(filter->idct, 3);
    EXPECT_EQ(filter->threads, 16);
    EXPECT_EQ(filter->dxvaCheck, 2);
    EXPECT_EQ(filter->arMode, 1);
    EXPECT_EQ(filter->dxvaSd, 1);
    EXPECT_EQ(filter->saves, 1);
}

TEST_F(PlayerPages, VideoDecoderShowsTheDxvaModeOnlyWhenThereIsOne)
{
    const GUID h264e = DXVA2_ModeH264_E;
    // The cast gives both entries one pointer type, which the braced list needs.
    for (const GUID* mode : {static_cast<const GUID*>(nullptr), &h264e}) {
        PageHost host(CLSID_NuvoVideoDecSettingsPage);
        Owned<FakeVideoDec> filter;
        filter->mode = mode;
        const HWND window = host.Open(filter.p);
        std::vector<HWND> edits;
        // The two edit boxes are found by window class; both exist with and without a mode, so the
        // count is 2 each time.
        for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            wchar_t cls[32] = {};
            GetClassNameW(c, cls, 32);
            if (std::wstring(cls) == L"Edit")
                edits.push_back(c);
        }
        ASSERT_EQ(edits.size(), 2u);
        HWND modeEdit = edits[0], card = edits[1];
        RECT a, b;
        GetWindowRect(modeEdit, &a);
        GetWindowRect(card, &b);
        // The upper box is taken as the mode and the lower one as the adapter, whatever order the
        // children come in.
        if (a.top > b.top)
            std::swap(modeEdit, card);
        EXPECT_EQ(Text(card), L"Test adapter");
        EXPECT_FALSE(IsWindowEnabled(card));
        if (mode) {
            EXPECT_TRUE(IsWindowVisible(modeEdit));
            EXPECT_EQ(Text(modeEdit), L"H.264 E, bitstream decoder, no FGT");
        } else {
            // Without a mode the box is hidden, not left out.
            EXPECT_FALSE(IsWindowVisible(modeEdit));
        }
    }
}

TEST_F(PlayerPages, CodecRowsShowAndSetTheirBits)
{
    PageHost host(CLSID_NuvoVideoDecCodecPage);
    Owned<FakeVideoDec> filter;
    // The rows do not follow the bit order: 0x800 belongs to row 0, as the last step of this test
    // shows by clearing it.
    filter->codecs = 0x800 | 0x1 | 0x20000;
    const HWND window = host.Open(filter.p);
    ASSERT_NE(window, nullptr);
    const HWND listHwnd = host.Item(0);
    // Gets the page's own C++ list object from its handle, since the check states are read through
    // that class. The result is null if the handle has no such object.
    auto* list = dynamic_cast<CCheckListBox*>(CWnd::FromHandlePermanent(listHwnd));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetCount(), 20);
    const std::vector<int> checkedRows {0, 4, 19}; // H.264 DXVA, H.264 FFmpeg, Real Video
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(list->GetCheck(i) == BST_CHECKED,
                  std::find(checkedRows.begin(), checkedRows.end(), i) != checkedRows.end())
            << i;
    // SetCheck from code tells the page nothing, so one notification after the loop marks it
    // dirty.
    for (int i = 0; i < 20; ++i)
        list->SetCheck(i, BST_CHECKED);
    host.Notify(listHwnd, LBN_SELCHANGE);
    ASSERT_EQ(host.page->Apply(), S_OK);
    // Twenty rows give twenty bits: 0x1BFFFF is bits 0 to 20 without bit 18, which has no row.
    EXPECT_EQ(filter->codecs, 0x1BFFFFu);
    list->SetCheck(0, BST_UNCHECKED);
    host.Notify(listHwnd, LBN_SELCHANGE);
    ASSERT_EQ(host.page->Apply(), S_OK);
    // Clearing row 0 takes away 0x800 alone and leaves 0x1BF7FF.
    EXPECT_EQ(filter->codecs, 0x1BFFFFu & ~0x800u);
}

TEST_F(PlayerPages, MpegSplitterSettingsMapTheirValues)
{
    struct Case {
        int core;
        int checkedRadio;
    };
    // Core values 0, 1 and 2 each have a radio button; 7 is outside that range and lands on the
    // last one.
    for (const Case& c : {Case {0, 10006}, Case {1, 10007}, Case {2, 10008}, Case {7, 10008}}) {
        PageHost host(CLSID_MpegSplitterSettingsPage);
        Owned<FakeSplitter> filter;
        filter->core = c.core;
        filter->vc1 = 3;
        filter->forced = TRUE;
        host.Open(filter.p);
        for (int id : {10006, 10007, 10008})
            EXPECT_EQ(IsChecked(host.Item(id)), id == c.checkedRadio) << c.core << " " << id;
        // The VC-1 list position is one less than the filter's value: 3 shows item 2, and choosing
        // item 1 below stores 2.
        EXPECT_EQ(Selected(host.Item(10005)), 2);
        EXPECT_TRUE(IsChecked(host.Item(10001)));
        EXPECT_FALSE(IsChecked(host.Item(10000)));
        EXPECT_EQ(Text(host.Item(10003)), L"eng ger");
        EXPECT_EQ(Text(host.Item(10004)), L"fre");
        // The language order boxes are disabled, so a user can read but not edit them.
        EXPECT_FALSE(IsWindowEnabled(host.Item(10003)));
    }
    PageHost host(CLSID_MpegSplitterSettingsPage);
    Owned<FakeSplitter> filter;
    host.Open(filter.p);
    host.Tick(host.Item(10000), true);
    host.Tick(host.Item(10002), true);
    host.Tick(host.Item(10009), true);
    host.Choose(host.Item(10005), 1);
    // The fake starts with core 0, so 10006 is ticked on opening and has to be cleared by hand
    // before 10007 is set.
    host.Tick(host.Item(10006), false);
    host.Tick(host.Item(10007), true);
    ASSERT_EQ(host.page->Apply(), S_OK);
    EXPECT_TRUE(filter->fast);
    // The forced-subtitle box was not touched, so Apply must write back the FALSE it showed.
    EXPECT_FALSE(filter->forced);
    EXPECT_TRUE(filter->priority);
    EXPECT_TRUE(filter->alternative);
    EXPECT_EQ(filter->vc1, 2);
    EXPECT_EQ(filter->core, 1);
    EXPECT_EQ(filter->orderWrites, 0); // the language orders are shown only
    EXPECT_EQ(filter->saves, 1);
}

// A device name starting as "primary" selects the first item whatever its case, while a name that
// is not listed selects nothing.
TEST_F(PlayerPages, AudioRendererListsTheSoundDevices)
{
    struct Case {
        const wchar_t* current;
        int selected;
    };
    for (const Case& c : {Case {L"primary", 0}, Case {L"Primary Sound Driver", 0}, Case {L"Other card", -1}}) {
        PageHost host(CLSID_NuvoAudioRendererSettingsPage);
        Owned<FakeRenderer> filter;
        filter->device = c.current;
        filter->mute = true;
        host.Open(filter.p);
        const HWND list = host.Item(10002);
        ASSERT_GE(SendMessageW(list, CB_GETCOUNT, 0, 0), 1);
        EXPECT_EQ(ItemText(list, 0), L"Primary Sound Driver"); // the platform's one device
        EXPECT_EQ(Selected(list), c.selected) << c.current;
        EXPECT_TRUE(IsChecked(host.Item(10001)));
        // An unrelated change makes the page dirty; otherwise Apply would write nothing and the
        // device checks would prove nothing.
        host.Tick(host.Item(10000), true);
        ASSERT_EQ(host.page->Apply(), S_OK);
        EXPECT_TRUE(filter->wasapi);
        // With no selection the device is not written, so a name the list does not know stays in
        // the filter.
        EXPECT_EQ(filter->deviceWrites, c.selected >= 0 ? 1 : 0);
        if (c.selected >= 0) {
            EXPECT_EQ(filter->device, L"Primary Sound Driver");
        }
        EXPECT_EQ(filter->saves, 1);
    }
}

TEST_F(PlayerPages, AudioDecoderSpeakerConfigurationsRoundTrip)
{
    // A negative configuration means S/PDIF, and its magnitude holds the speakers plus an LFE
    // flag, 0x10 for AC3 and 0x80 for DTS. So -18 is S/PDIF with 0x10 | 2, stereo with LFE, and
    // -(9 | 0x80) is S/PDIF with DTS layout 9 and LFE.
    struct Case {
        int ac3, dts, mode;
        const wchar_t* ac3Item;
        bool ac3Lfe, ac3Spdif;
        const wchar_t* dtsItem;
        bool dtsLfe, dtsSpdif;
        const wchar_t* suffix;
    };
    const Case cases[] = {
        {-18, 2, 1, L"Stereo", true, true, L"Stereo", false, false, L" (AC3)"},
        {10, -(9 | 0x80), 2, L"Dolby Stereo", false, false, L"3 front, 2 rear", true, true, L" (Dolby Digital Plus)"},
        {0x10 | 7, 1, 4, L"3 front, 2 rear", true, false, L"Dual Mono", false, false, L" (MLP)"},
        {1, 0, 0, L"Mono", false, false, L"Mono", false, false, L""},
    };
    for (const Case& c : cases) {
        PageHost host(CLSID_MpaDecSettingsPage);
        Owned<FakeAudioDec> filter;
        filter->ac3 = c.ac3;
        filter->dts = c.dts;
        filter->mode = c.mode;
        filter->format = 3;
        const HWND window = host.Open(filter.p);
        EXPECT_EQ(ItemText(host.Item(10004), Selected(host.Item(10004))), L"IEEE Float");
        EXPECT_EQ(ItemText(host.Item(10005), Selected(host.Item(10005))), c.ac3Item) << c.ac3;
        EXPECT_EQ(IsChecked(host.Item(10009)), c.ac3Lfe) << c.ac3;
        EXPECT_EQ(IsChecked(host.Item(10001)), c.ac3Spdif) << c.ac3;
        // 10000 and 10001 are the two halves of one choice, so exactly one of them is ticked.
        EXPECT_EQ(IsChecked(host.Item(10000)), !c.ac3Spdif) << c.ac3;
        EXPECT_EQ(ItemText(host.Item(10006), Selected(host.Item(10006))), c.dtsItem) << c.dts;
        EXPECT_EQ(IsChecked(host.Item(10010)), c.dtsLfe) << c.dts;
        EXPECT_EQ(IsChecked(host.Item(10003)), c.dtsSpdif) << c.dts;
        EXPECT_FALSE(IsWindowEnabled(host.Item(10008)));
        bool labelFound = false;
        // The caption is a loaded text with the stream mode's name added; mode 0 adds nothing.
        const std::wstring label = std::wstring(LoadPageText(33136).GetString()) + c.suffix;
        // The label is looked for by its text among the page's children, not by an id.
        for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            labelFound |= Text(child) == label;
        EXPECT_TRUE(labelFound) << c.mode;
        // Apply writes back what the controls show.
        host.Notify(host.Item(10004), CBN_SELCHANGE);
        ASSERT_EQ(host.page->Apply(), S_OK);
        // The value is rebuilt from the speaker list, the LFE box and the S/PDIF choice, and must
        // equal the starting one, sign and flag included.
        EXPECT_EQ(filter->ac3, c.ac3);
        EXPECT_EQ(filter->dts, c.dts);
        EXPECT_EQ(filter->format, 3);
        EXPECT_EQ(filter->saves, 1);
    }
}

TEST_F(PlayerPages, FittedDropWidthHoldsTheWidestItem)
{
    const HWND parent = guitest::MakeWindow(WS_OVERLAPPEDWINDOW, 0, 0, 300, 300, nullptr,
                                            [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return -12345; });
    CComboBox box;
    ASSERT_TRUE(box.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | WS_VSCROLL, {0, 0, 60, 200},
                           CWnd::FromHandle(parent), 1));
    // The width is read before the first fit, which has no items to measure and must leave it as
    // it is.
    const int before = box.GetDroppedWidth();
    FitComboDropWidth(box); // empty: unchanged
    EXPECT_EQ(box.GetDroppedWidth(), before);
    box.AddString(L"short");
    box.AddString(L"a much longer item text than the box");
    FitComboDropWidth(box);
    HDC dc = GetDC(box.GetSafeHwnd());
    // Without selecting the box's own font the text would be measured in the device context's
    // default font.
    SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(box.GetSafeHwnd(), WM_GETFONT, 0, 0)));
    SIZE size {};
    // 36 is the length of the text in characters.
    GetTextExtentPoint32W(dc, L"a much longer item text than the box", 36, &size);
    TEXTMETRICW tm {};
    GetTextMetricsW(dc, &tm);
    ReleaseDC(box.GetSafeHwnd(), dc);
    // The fitted width is the widest text plus one average character and both edges.
    EXPECT_EQ(box.GetDroppedWidth(), size.cx + tm.tmAveCharWidth + 2 * GetSystemMetrics(SM_CXEDGE));
    box.DestroyWindow();
    DestroyWindow(parent);
}

namespace {

// One page of each window class, opened over its fake filter in a new host window.
struct PageCase {
    const char* name;
    CLSID id;
    // Returns a new filter with one reference, which the caller has to release.
    std::function<IUnknown*()> makeFilter;
};

std::vector<PageCase> AllPages()
{
    return {
        {"video-settings", CLSID_NuvoVideoDecSettingsPage,
         [] {
             auto* f = new FakeVideoDec;
             // The mode is kept as a pointer, so it has to point at a constant that outlives the
             // filter.
             f->mode = &DXVA2_ModeH264_E;
             return static_cast<IUnknown*>(f);
         }},
        {"video-codecs", CLSID_NuvoVideoDecCodecPage,
         [] {
             auto* f = new FakeVideoDec;
             // The value with all twenty codec rows ticked.
             f->codecs = 0x1BFFFF;
             return static_cast<IUnknown*>(f);
         }},
        {"mpeg-splitter", CLSID_MpegSplitterSettingsPage, [] { return static_cast<IUnknown*>(new FakeSplitter); }},
        {"audio-renderer", CLSID_NuvoAudioRendererSettingsPage,
         [] {
             auto* f = new FakeRenderer;
             f->device = L"Primary";
             return static_cast<IUnknown*>(f);
         }},
        {"audio-decoder", CLSID_MpaDecSettingsPage,
         [] {
             auto* f = new FakeAudioDec;
             // S/PDIF, stereo and LFE together, so the picture shows controls away from their
             // defaults.
             f->ac3 = -18;
             return static_cast<IUnknown*>(f);
         }},
    };
}

} // namespace

TEST(PlayerPagesX11, EveryPageShowsOnTheServerAsHeadless)
{
    // Without Xvfb the test is skipped, but a server that is installed and does not start counts
    // as a failure.
    if (!guitest::XvfbInstalled())
        GTEST_SKIP() << "Xvfb is not installed";
    guitest::XServer server;
    ASSERT_TRUE(server.Ready()) << "Xvfb is installed but would not start";
    // One scratch file serves the headless pictures of all pages and is removed at the end.
    const std::string scratch = (guitest::ArtifactFolder() / "page-headless-scratch.png").string();

    for (const PageCase& c : AllPages()) {
        // Chosen again on each turn, because the previous turn left the X11 display selected.
        ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::Headless));
        guitest::Picture headless;
        {
            // The block destroys the host and its windows before the display is switched.
            PageHost host(c.id);
            IUnknown* filter = c.makeFilter();
            const HWND page = host.Open(filter);
            // The picture is taken while the page is active, since Deactivate destroys its window.
            headless = guitest::RenderedWindow(page, scratch);
            host.page->Deactivate();
            // The page lets go of the filter first, then the test drops the reference from
            // makeFilter.
            host.page->SetObjects(0, nullptr);
            filter->Release();
        }
        // An empty picture would make the comparison below meaningless, so the test stops here.
        ASSERT_GT(headless.width, 0) << c.name;

        ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::X11, server.Name()));
        {
            // The same page over a filter built the same way, now on the server, so that a
            // difference comes from the display and not from the settings.
            PageHost host(c.id);
            IUnknown* filter = c.makeFilter();
            const HWND page = host.Open(filter);
            EXPECT_EQ(guitest::ServerDiffers(server.Name(), page, headless, std::string("page-") + c.name + "-x11.png"), 0)
                << "the server's " << c.name << " page differs from the headless one";
            host.page->Deactivate();
            host.page->SetObjects(0, nullptr);
            filter->Release();
        }
        // Messages left over from the closed windows are handled before the next turn changes the
        // display.
        guitest::PumpPending();
    }
    std::filesystem::remove(scratch);
    // Tests that run later in this process find the headless display selected again.
    gui::SelectDisplay(gui::DisplayKind::Headless);
}
