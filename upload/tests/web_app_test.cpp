// The browser host: the site's answers, the event sink's DISPID table, and the host with the
// browser control stand-in, signing in through a fake user browser.
#include "upload/web_app.h"

#include "com/apartment.h"
#include "com/class_objects.h"
#include "com/dispatch.h"
#include "com/ref_object.h"
#include "net/test_hooks.h"
#include "testing/fake_user_browser.h"
#include "testing/gui_test_support.h"
#include "testing/scoped_env.h"
#include "testing/shell_open_recorder.h"
#include "testing/temp_folder.h"

#include "gui/input.h"
#include "gui/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace {

// A host that records what its handlers were called with.
class RecordingHost : public CWebApp {
public:
    int IsSilent() override { return 1; }
    void OnTitleChange(const wchar_t* title) override { calls.push_back(L"title:" + std::wstring(title)); }
    void OnNavigateComplete2(IDispatch*, const wchar_t* address) override
    {
        calls.push_back(L"done:" + std::wstring(address));
    }
    void OnStatusTextChange(const wchar_t* text) override { calls.push_back(L"status:" + std::wstring(text)); }
    void OnDownloadBegin() override { calls.push_back(L"begin"); }
    void OnDownloadComplete() override { calls.push_back(L"complete"); }
    void OnPropertyChange(const wchar_t* name) override { calls.push_back(L"property:" + std::wstring(name)); }
    void OnCommandStateChange(LONG command, VARIANT_BOOL enabled) override
    {
        // The sign at the end is the enabled flag: command 2 switched on is recorded as
        // "command:2+".
        calls.push_back(L"command:" + std::to_wstring(command) + (enabled ? L"+" : L"-"));
    }
    void OnBeforeNavigate(IDispatch*, const wchar_t* address, LONG, const wchar_t* frame, VARIANT*, const wchar_t*,
                          VARIANT_BOOL* cancel) override
    {
        // The "|c" only says that a cancel pointer arrived. Nothing is written through it, so the
        // recorder never cancels a navigation.
        calls.push_back(L"before:" + std::wstring(address) + L"|" + frame + (cancel ? L"|c" : L""));
    }
    void OnNavigateError(IDispatch*, const wchar_t* address, const wchar_t*, LONG status, VARIANT_BOOL*) override
    {
        calls.push_back(L"error:" + std::wstring(address) + L"|" + std::to_wstring(status));
    }
    // One entry per handler call, in call order, made of a prefix and the arguments. Comparing the
    // whole vector therefore checks which handlers ran, in what order and with what.
    std::vector<std::wstring> calls;
};

// The returned VARIANT owns its BSTR, so the caller has to free it with VariantClear, as the event
// test does at its end.
VARIANT Text(const wchar_t* text)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(text);
    return v;
}

// Holds a plain number and owns nothing, so it needs no clearing.
VARIANT Long(LONG value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

TEST(WebBrowserHost, TheSiteAnswersAsAContainerMust)
{
    guitest::UseHeadless();
    // A popup without border or caption has a client area as large as the window, which is why the
    // position and clip rectangles below are expected to reach 300 and 200.
    HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
    // The site is reference counted: the test gives it up with Release at the end and must not
    // delete it.
    auto* site = new CContainer(window);
    // A class with several COM interfaces has a different address for each base, so the expected
    // pointers are spelled out as casts. IUnknown has to be one fixed pointer, because COM
    // compares object identity by it. IOleWindow and IOleInPlaceUIWindow are bases of other
    // interfaces here and are answered through the in-place site and the frame.
    const struct {
        const IID& iid;
        void* expected;
    } interfaces[] = {
        {IID_IUnknown, static_cast<IOleClientSite*>(site)},
        {IID_IOleClientSite, static_cast<IOleClientSite*>(site)},
        {IID_IOleInPlaceSite, static_cast<IOleInPlaceSite*>(site)},
        {IID_IOleWindow, static_cast<IOleInPlaceSite*>(site)},
        {IID_IOleInPlaceFrame, static_cast<IOleInPlaceFrame*>(site)},
        {IID_IOleInPlaceUIWindow, static_cast<IOleInPlaceFrame*>(site)},
        {IID_IOleControlSite, static_cast<IOleControlSite*>(site)},
        {IID_IDocHostUIHandler, static_cast<IDocHostUIHandler*>(site)},
        {IID_IDispatch, static_cast<IDispatch*>(site)},
        {IID_IPersist, nullptr},
    };
    for (const auto& c : interfaces) {
        // Starts as a non-null value so that the IPersist row proves a refusal writes null.
        void* out = reinterpret_cast<void*>(1);
        const HRESULT hr = static_cast<IOleClientSite*>(site)->QueryInterface(c.iid, &out);
        EXPECT_EQ(out, c.expected);
        EXPECT_EQ(hr, c.expected ? S_OK : E_NOINTERFACE);
        // A successful query hands out a counted reference, which has to be given back or the site
        // would never be freed.
        if (out)
            static_cast<IUnknown*>(out)->Release();
    }
    EXPECT_EQ(static_cast<IOleClientSite*>(site)->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

    HWND answered = nullptr;
    EXPECT_EQ(static_cast<IOleInPlaceSite*>(site)->GetWindow(&answered), S_OK);
    EXPECT_EQ(answered, window);
    IOleInPlaceFrame* frame = nullptr;
    // Starts as a non-null value to show that the call clears it. A null document window tells the
    // in-place object that the frame and document windows are the same.
    IOleInPlaceUIWindow* document = reinterpret_cast<IOleInPlaceUIWindow*>(1);
    RECT position{}, clip{};
    OLEINPLACEFRAMEINFO info{};
    ASSERT_EQ(site->GetWindowContext(&frame, &document, &position, &clip, &info), S_OK);
    EXPECT_EQ(frame, static_cast<IOleInPlaceFrame*>(site));
    EXPECT_EQ(document, nullptr);
    EXPECT_EQ(position.right, 300);
    EXPECT_EQ(clip.bottom, 200);
    EXPECT_EQ(info.hwndFrame, window);
    EXPECT_FALSE(info.fMDIApp);
    // The frame pointer came with a reference of its own, as does the extended control below.
    frame->Release();
    IOleContainer* container = reinterpret_cast<IOleContainer*>(1);
    EXPECT_EQ(site->GetContainer(&container), E_NOINTERFACE);
    IDispatch* extended = nullptr;
    EXPECT_EQ(site->GetExtendedControl(&extended), S_OK);
    EXPECT_EQ(extended, static_cast<IDispatch*>(site));
    extended->Release();
    EXPECT_EQ(site->GetExtendedControl(nullptr), E_INVALIDARG);
    EXPECT_EQ(site->SetStatusText(L"x"), S_OK);
    // S_FALSE tells the control that the site did not use the key.
    EXPECT_EQ(static_cast<IOleControlSite*>(site)->TranslateAccelerator(nullptr, 0), S_FALSE);
    // With two names asked for, both ids must be overwritten with DISPID_UNKNOWN, not just the
    // first.
    DISPID ids[2] = {0, 0};
    LPOLESTR names[2] = {const_cast<LPOLESTR>(L"a"), const_cast<LPOLESTR>(L"b")};
    EXPECT_EQ(static_cast<IDispatch*>(site)->GetIDsOfNames(GUID_NULL, names, 2, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], DISPID_UNKNOWN);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);
    EXPECT_EQ(static_cast<IDispatch*>(site)->Invoke(1, GUID_NULL, 0, 0, nullptr, nullptr, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);

    // The options as document-host answers.
    const struct {
        // 0x400 is set in every row. The third row differs from the first only in switching the
        // scroll bars off, which adds 0x8. The second row also turns text selection off and the
        // flat border on, and gains 0x1 and 0x4.
        int menu, scroll, selection, drop, flat;
        DWORD flags;
        // S_OK from ShowContextMenu claims the menu for the host, so the browser shows none;
        // E_NOTIMPL leaves the browser its own. The drop target option follows the same pattern: 0
        // answers S_OK, 1 answers E_NOTIMPL.
        HRESULT menuAnswer, dropAnswer;
    } options[] = {
        {0, 1, 1, 0, 0, 0x400, S_OK, S_OK},             // the defaults (bits 2 and 4)
        {1, 0, 0, 1, 1, 0x400 | 0x8 | 0x1 | 0x4, E_NOTIMPL, E_NOTIMPL},
        {0, 0, 1, 0, 0, 0x400 | 0x8, S_OK, S_OK},
    };
    for (const auto& o : options) {
        // The answers follow the current values of these fields, so one site can be taken through
        // all rows.
        site->m_contextMenu = o.menu;
        site->m_scrollBars = o.scroll;
        site->m_textSelection = o.selection;
        site->m_dropTarget = o.drop;
        site->m_flatBorder = o.flat;
        DOCHOSTUIINFO host{};
        ASSERT_EQ(site->GetHostInfo(&host), S_OK);
        EXPECT_EQ(host.dwFlags, o.flags);
        EXPECT_EQ(site->ShowContextMenu(0, nullptr, nullptr, nullptr), o.menuAnswer);
        IDropTarget* target = reinterpret_cast<IDropTarget*>(1);
        EXPECT_EQ(site->GetDropTarget(nullptr, &target), o.dropAnswer);
    }
    DestroyWindow(window);
    // The site is still referenced after its window is destroyed, and must then answer S_FALSE
    // instead of S_OK with a dead handle.
    EXPECT_EQ(static_cast<IOleInPlaceSite*>(site)->GetWindow(&answered), S_FALSE);
    static_cast<IOleClientSite*>(site)->Release();
}

TEST(WebBrowserHost, EventsReachTheirHandlersByDispid)
{
    // The sink keeps a plain pointer to the host, so the host has to outlive it or be cleared from
    // it first.
    RecordingHost host;
    auto* sink = new CEventSink(&host);
    VARIANT_BOOL cancel = VARIANT_FALSE;
    VARIANT cancelArg;
    VariantInit(&cancelArg);
    // The cancel flag travels by reference, because a handler may set it for the caller to read;
    // the handler gets a pointer to the local above.
    cancelArg.vt = VT_BOOL | VT_BYREF;
    cancelArg.byref = &cancel;
    VARIANT enabled;
    VariantInit(&enabled);
    enabled.vt = VT_BOOL;
    enabled.boolVal = VARIANT_TRUE;
    VARIANT none;
    VariantInit(&none);
    struct Case {
        DISPID id;
        std::vector<VARIANT> args; // in call order; reversed into the parameter array
        const wchar_t* call;       // null: nothing is called
    };
    // The empty variant fills positions whose value the recorder ignores. The last row has an id
    // without a handler: it still answers S_OK but must leave the record empty.
    std::vector<Case> cases = {
        {102, {Text(L"loading")}, L"status:loading"},
        {104, {}, L"complete"},
        {105, {Long(2), enabled}, L"command:2+"},
        {106, {}, L"begin"},
        {112, {Text(L"p")}, L"property:p"},
        {113, {Text(L"Success code=4/x")}, L"title:Success code=4/x"},
        {250, {none, Text(L"https://a/"), Long(0), Text(L"f"), none, Text(L""), cancelArg}, L"before:https://a/|f|c"},
        {252, {none, Text(L"http://127.0.0.1:5/")}, L"done:http://127.0.0.1:5/"},
        {271, {none, Text(L"https://b/"), Text(L""), Long(404), cancelArg}, L"error:https://b/|404"},
        {999, {Text(L"x")}, nullptr},
    };
    for (Case& c : cases) {
        host.calls.clear();
        // IDispatch::Invoke expects the last argument first: for 271 the cancel flag lands at
        // index 0 and the leading empty variant at index 4. The copies share their strings with
        // the originals, so only the originals are cleared at the end.
        std::vector<VARIANT> reversed(c.args.rbegin(), c.args.rend());
        DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
        EXPECT_EQ(sink->Invoke(c.id, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
        if (c.call)
            EXPECT_EQ(host.calls, std::vector<std::wstring>{c.call}) << c.id;
        else
            EXPECT_TRUE(host.calls.empty()) << c.id;
    }
    sink->m_app = nullptr; // a sink whose host is gone answers S_OK and calls nothing
    // The parameters are null here, so the sink has to check m_app before it reads them.
    EXPECT_EQ(sink->Invoke(113, GUID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr), S_OK);
    void* out = nullptr;
    EXPECT_EQ(sink->QueryInterface(IID_IOleObject, &out), E_NOINTERFACE);
    EXPECT_EQ(sink->QueryInterface(IID_IDispatch, nullptr), E_POINTER);
    sink->Release();
    // Only the string variants own memory. They are freed after the last call that uses them.
    for (Case& c : cases)
        for (VARIANT& v : c.args)
            if (v.vt == VT_BSTR)
                VariantClear(&v);
}

// An older browser control: IWebBrowser alone (no IWebBrowser2, no OLE embedding, no events).
class OldBrowser final : public com::DispatchStub<IWebBrowser> {
public:
    // Both references are written later, by the destructor and by Navigate, so the variables
    // behind them must outlive the control.
    explicit OldBrowser(bool& gone, std::vector<std::wstring>& navigated) : m_gone(gone), m_navigated(navigated) {}
    HRESULT QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // Everything beyond these three is refused, IWebBrowser2 and IOleObject included. That
        // refusal is what makes the host fall back to the older interface.
        if (riid != IID_IUnknown && riid != IID_IDispatch && riid != IID_IWebBrowser)
            return E_NOINTERFACE;
        *out = static_cast<IWebBrowser*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        // The new count is kept in a local because the members are gone after the delete and must
        // not be read for the return value.
        const ULONG refs = --m_refs;
        if (refs == 0)
            delete this;
        return refs;
    }
    // Apart from Navigate, the browser methods answer E_NOTIMPL, so a host that relied on one of
    // them would get an error instead of a false success.
    HRESULT GoBack() override { return E_NOTIMPL; }
    HRESULT GoForward() override { return E_NOTIMPL; }
    HRESULT GoHome() override { return E_NOTIMPL; }
    HRESULT GoSearch() override { return E_NOTIMPL; }
    HRESULT Navigate(BSTR url, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override
    {
        // A null BSTR stands for an empty string, but a std::wstring cannot be built from a null
        // pointer.
        m_navigated.emplace_back(url ? url : L"");
        return S_OK;
    }
    HRESULT Refresh() override { return E_NOTIMPL; }
    HRESULT Refresh2(VARIANT*) override { return E_NOTIMPL; }
    HRESULT Stop() override { return E_NOTIMPL; }
    HRESULT get_Application(IDispatch**) override { return E_NOTIMPL; }
    HRESULT get_Parent(IDispatch**) override { return E_NOTIMPL; }
    HRESULT get_Container(IDispatch**) override { return E_NOTIMPL; }
    HRESULT get_Document(IDispatch**) override { return E_NOTIMPL; }
    HRESULT get_TopLevelContainer(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT get_Type(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_Left(LONG*) override { return E_NOTIMPL; }
    HRESULT put_Left(LONG) override { return E_NOTIMPL; }
    HRESULT get_Top(LONG*) override { return E_NOTIMPL; }
    HRESULT put_Top(LONG) override { return E_NOTIMPL; }
    HRESULT get_Width(LONG*) override { return E_NOTIMPL; }
    HRESULT put_Width(LONG) override { return E_NOTIMPL; }
    HRESULT get_Height(LONG*) override { return E_NOTIMPL; }
    HRESULT put_Height(LONG) override { return E_NOTIMPL; }
    HRESULT get_LocationName(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_LocationURL(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_Busy(VARIANT_BOOL*) override { return E_NOTIMPL; }

private:
    // Private, so that an OldBrowser can only end through Release. The flag thus shows that the
    // last reference was dropped.
    ~OldBrowser() { m_gone = true; }
    // Starts at 1, the reference of whoever created the object.
    std::atomic<ULONG> m_refs{1};
    bool& m_gone;
    std::vector<std::wstring>& m_navigated;
};

// Makes a new OldBrowser for each request and passes on the two references, through which the test
// sees what was navigated and when the control ended.
class OldBrowserFactory : public com::RefObject<IClassFactory> {
public:
    explicit OldBrowserFactory(bool& gone, std::vector<std::wstring>& navigated) : m_gone(gone), m_navigated(navigated) {}
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** out) override
    {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto* browser = new OldBrowser(m_gone, m_navigated);
        // The query takes the caller's reference before the creator's is dropped. On success the
        // count runs 1, 2, 1; for a refused interface it runs 1, 0 and the browser deletes itself.
        const HRESULT hr = browser->QueryInterface(riid, out);
        browser->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    bool& m_gone;
    std::vector<std::wstring>& m_navigated;
};

// With a control that offers only the older browser interface, the host takes that one:
// addresses are navigated through it, keys stay the host's, and the control goes with the window.
TEST(WebBrowserHost, AnOlderBrowserControlIsHostedThroughIWebBrowser)
{
    guitest::UseHeadless();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ASSERT_TRUE(RegisterBrowserClassEntries()); // the ProgID names the class the test serves
    bool gone = false;
    std::vector<std::wstring> navigated;
    auto* factory = new OldBrowserFactory(gone, navigated);
    DWORD cookie = 0;
    // The class has to be registered before Create, which makes the control.
    ASSERT_EQ(CoRegisterClassObject(CLSID_WebBrowser, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    // The registration holds its own reference, so the factory lives on until it is revoked.
    factory->Release();
    {
        // The inner scope ends the host before the class is revoked and COM is closed, while gone
        // and navigated, declared outside, are still there for the control to write to.
        HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 600, 400, nullptr, nullptr,
                                      nullptr, nullptr);
        RecordingHost host;
        host.RegisterWindowClass(nullptr);
        HWND window = host.Create(parent);
        ASSERT_TRUE(window);
        EXPECT_EQ(host.IsOldBrowser(), 1);
        ASSERT_TRUE(host.Browser());
        IWebBrowser2* newer = nullptr;
        EXPECT_EQ(host.Browser()->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&newer)), E_NOINTERFACE);
        host.Navigate(L"https://oauth.test.example/o/oauth2/auth?scope=s&redirect_uri=urn:ietf:wg:oauth:2.0:oob");
        EXPECT_EQ(navigated, (std::vector<std::wstring>{
                                 L"https://oauth.test.example/o/oauth2/auth?scope=s&redirect_uri=urn:ietf:wg:oauth:2.0:oob"}));
        MSG key{window, WM_KEYDOWN, VK_TAB, 0, 0, {0, 0}};
        EXPECT_EQ(host.TranslateAccelerator(&key), 0); // no in-place object to take it
        EXPECT_FALSE(gone);
        // Destroying the parent destroys the host's window as its child. The host object itself is
        // still alive here, so the control must be released by the window's end and not by the
        // host's destructor.
        DestroyWindow(parent);
        EXPECT_FALSE(host.Browser());
        EXPECT_TRUE(gone) << "the host kept the control after its window went";
        // OldBrowser refuses every interface through which an event sink could be attached, so no
        // handler can have run.
        EXPECT_TRUE(host.calls.empty());
    }
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    CoUninitialize();
}

class WebBrowser : public testing_env::TempFolderTest {
protected:
    void SetUp() override
    {
        guitest::UseHeadless();
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ASSERT_TRUE(RegisterBrowserClassEntries());
        // The recorder must stand before the first navigation, since a sign-in opens its address
        // at once.
        m_opener.emplace(TempPath());
        m_parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 600, 400, nullptr, nullptr,
                                   nullptr, nullptr);
        m_host.RegisterWindowClass(nullptr);
        m_window = m_host.Create(m_parent);
        // The sign-in host is one a test serves (a real one would resolve).
        net::ClearTestHooks();
        net::MapHostToLoopback("oauth.test.example", 443, 1);
    }
    void TearDown() override
    {
        // The parent takes the host's window along, so the control is released before
        // CoUninitialize. The pointer is null when the assertion in SetUp stopped it early,
        // because TearDown runs even then.
        if (m_parent)
            DestroyWindow(m_parent);
        m_opener.reset();
        net::ClearTestHooks();
        CoUninitialize();
    }

    std::string SignInAddress()
    {
        m_host.Navigate(L"https://oauth.test.example/o/oauth2/auth?scope=https://up.example/auth/x"
                        L"&redirect_uri=urn:ietf:wg:oauth:2.0:oob&response_type=code&client_id=id-1");
        const auto opened = m_opener->Opened(1);
        return opened.empty() ? std::string() : opened[0];
    }

    // The stand-in's window and its controls.
    HWND Notice() const { return FindWindowExW(m_window, nullptr, L"OrvBrowserNotice", nullptr); }
    // Looks the notice window up on each call, so no handle is kept from one sign-in state to the
    // next.
    HWND Control(int id) const { return GetDlgItem(Notice(), id); }
    static std::wstring TextOf(HWND window)
    {
        // GetWindowTextW cuts the text to fit, at 2047 characters and the terminator.
        wchar_t text[2048] = {};
        GetWindowTextW(window, text, 2048);
        return text;
    }
    static constexpr int kAddress = 101, kOpenAgain = 102, kCancel = 103;

    // Optional so that it can be built in SetUp, with the temp folder's path, and ended in
    // TearDown once the window is gone.
    std::optional<guitest::ShellOpenRecorder> m_opener;
    HWND m_parent = nullptr;
    HWND m_window = nullptr;
    RecordingHost m_host;
};

// The options match the first row of the site test's table, this time as Create leaves them, and
// the drop and silent settings are read back from the control itself.
TEST_F(WebBrowser, TheStandInIsHostedWithTheDefaultOptions)
{
    ASSERT_TRUE(m_window);
    ASSERT_TRUE(m_host.Browser());
    EXPECT_EQ(m_host.IsOldBrowser(), 0);
    CContainer* site = m_host.Container();
    ASSERT_TRUE(site);
    EXPECT_EQ(site->m_contextMenu, 0);
    EXPECT_EQ(site->m_scrollBars, 1);
    EXPECT_EQ(site->m_textSelection, 1);
    EXPECT_EQ(site->m_dropTarget, 0);
    EXPECT_EQ(site->m_flatBorder, 0);
    // Starts as the opposite of the first expected answer, and that answer is the opposite of the
    // second, so a getter that wrote nothing would fail either check.
    VARIANT_BOOL value = VARIANT_TRUE;
    IWebBrowser2* browser = nullptr;
    ASSERT_EQ(m_host.Browser()->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser)), S_OK);
    browser->get_RegisterAsDropTarget(&value);
    EXPECT_EQ(value, VARIANT_FALSE);
    browser->get_Silent(&value);
    EXPECT_EQ(value, VARIANT_TRUE); // the host asked for a silent browser
    browser->Release();
    MSG key{m_window, WM_KEYDOWN, VK_TAB, 0, 0, {0, 0}};
    EXPECT_EQ(m_host.TranslateAccelerator(&key), 0);
    // Only the window goes here, not the host object, which must let go of its control at that
    // moment.
    DestroyWindow(m_window);
    EXPECT_EQ(GetWindowLongPtrW(m_window, GWLP_USERDATA), 0);
    EXPECT_FALSE(m_host.Browser());
}

TEST_F(WebBrowser, SignsInThroughTheUsersBrowser)
{
    const std::string opened = SignInAddress();
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.rfind("https://oauth.test.example/o/oauth2/auth?", 0), 0u);
    const std::string redirect = testing_https::QueryValue(opened, "redirect_uri");
    EXPECT_EQ(redirect.rfind("http://127.0.0.1:", 0), 0u);
    EXPECT_EQ(testing_https::QueryValue(opened, "state").size(), 32u);
    EXPECT_EQ(opened.find("urn:ietf"), std::string::npos);

    // A stranger without the state is refused; then the user grants access.
    EXPECT_EQ(testing_https::VisitRedirect(opened, "code=stolen&state=wrong").status, 400);
    // A missing state is refused just like a wrong one, and neither visit uses up the sign-in: the
    // grant below still succeeds.
    EXPECT_EQ(testing_https::VisitRedirect(opened, "code=stolen").status, 400);
    const auto visit = testing_https::Grant(opened, "4/x=y");
    EXPECT_EQ(visit.status, 200);
    EXPECT_NE(visit.page.find("close this tab"), std::string::npos);
    // The handlers run while messages are pumped. Waiting for two calls keeps the comparison from
    // falling between the navigation and the title.
    ASSERT_TRUE(guitest::PumpUntil([&] { return m_host.calls.size() >= 2; }));
    // The code appears decoded, as 4/x=y, and no trace of the refused visits is recorded.
    EXPECT_EQ(m_host.calls, (std::vector<std::wstring>{L"done:" + std::wstring(redirect.begin(), redirect.end()),
                                                        L"title:Success code=4/x=y"}));
}

// A denial takes the same way back as a grant: the visitor gets a page with status 200, and the
// host gets two calls, the last being a title with error= in place of code=.
TEST_F(WebBrowser, ADenialComesBackAsItsTitle)
{
    const std::string opened = SignInAddress();
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(testing_https::Deny(opened).status, 200);
    ASSERT_TRUE(guitest::PumpUntil([&] { return m_host.calls.size() >= 2; }));
    EXPECT_EQ(m_host.calls.back(), L"title:Denied error=access_denied");
}

// The window shows the address it opened as text to copy, opens it again on request (the same
// sign-in), and its Cancel comes back as a denial, which closes the host.
TEST_F(WebBrowser, TheWindowShowsTheAddressOpensItAgainAndCancels)
{
    const std::string opened = SignInAddress();
    ASSERT_FALSE(opened.empty());
    ASSERT_TRUE(Notice());
    EXPECT_EQ(TextOf(Control(kAddress)), std::wstring(opened.begin(), opened.end()));
    EXPECT_TRUE(IsWindowVisible(Control(kAddress)));
    EXPECT_TRUE(IsWindowEnabled(Control(kOpenAgain)));
    // SendMessageW returns only after the window has handled the click, so just the opening itself
    // has to be waited for.
    SendMessageW(Notice(), WM_COMMAND, MAKEWPARAM(kOpenAgain, BN_CLICKED), reinterpret_cast<LPARAM>(Control(kOpenAgain)));
    const auto twice = m_opener->Opened(2);
    ASSERT_EQ(twice.size(), 2u);
    // The address is the same down to the state and the port, so an answer from either browser tab
    // fits the running sign-in.
    EXPECT_EQ(twice[1], opened);
    SendMessageW(Notice(), WM_COMMAND, MAKEWPARAM(kCancel, BN_CLICKED), reinterpret_cast<LPARAM>(Control(kCancel)));
    // Cancelling reports the title alone, with no finished navigation before it, and the click is
    // handled synchronously, so no pumping is needed.
    EXPECT_EQ(m_host.calls, (std::vector<std::wstring>{L"title:Denied error=cancelled"}));
    EXPECT_FALSE(IsWindowEnabled(Control(kOpenAgain)));
    EXPECT_EQ(testing_https::Grant(opened, "late").status, 0) << "the listener ended with the cancel";
}

// A sign-in nobody answers ends at its limit and says so; the listener is gone.
TEST_F(WebBrowser, AnUnansweredSignInEndsAtItsLimit)
{
    // Has to be set before SignInAddress, which starts the sign-in that the limit applies to.
    testing_env::ScopedEnv limit("ORV_SIGN_IN_LIMIT_MS", "300");
    const std::string opened = SignInAddress();
    ASSERT_FALSE(opened.empty());
    // Nothing is reported to the host in this case, so the disabled button is the sign to wait
    // for.
    ASSERT_TRUE(guitest::PumpUntil([&] { return !IsWindowEnabled(Control(kOpenAgain)); }));
    // Unlike a cancel, running out of time does not come back as a denial title; only the window
    // shows it.
    EXPECT_TRUE(m_host.calls.empty());
    EXPECT_FALSE(IsWindowVisible(Control(kAddress)));
    EXPECT_EQ(testing_https::Grant(opened, "late").status, 0);
}

// The shipped placeholder host opens nothing: the window says what to set instead.
TEST_F(WebBrowser, APlaceholderHostOpensNothing)
{
    // Takes away the loopback mapping made in SetUp, so that no test hook is in force for this
    // navigation.
    net::ClearTestHooks();
    m_host.Navigate(L"https://oauth.video-service.example/o/oauth2/auth?scope=s"
                    L"&redirect_uri=urn:ietf:wg:oauth:2.0:oob&response_type=code&client_id=id-1");
    // Waiting for something that must not happen always uses up the whole time, hence the short
    // limit.
    EXPECT_TRUE(m_opener->Opened(1, 300).empty());
    EXPECT_FALSE(IsWindowEnabled(Control(kOpenAgain)));
    EXPECT_FALSE(IsWindowVisible(Control(kAddress)));
    EXPECT_TRUE(m_host.calls.empty());
}

} // namespace
