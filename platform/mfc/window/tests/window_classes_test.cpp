// Framework window classes: message maps and their dispatch, subclassing, reflection,
// CDialog modal loops with DDX, the DC and GDI object wrappers, CImage.
#include "mfc/afxwin.h"

#include "gui/display.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {

// No test here selects a display itself, so the variable has to be in place before the first
// window is created. A value already set outside is kept.
const bool g_headless = [] {
    setenv("ORV_GUI_DISPLAY", "headless", 0);
    return true;
}();

// Records which handlers ran and with what arguments. The tests send messages to the window and
// then compare these fields.
class CountingWnd : public CWnd {
public:
    int creates = 0, paints = 0, timers = 0, custom = 0, clicks = 0;
    UINT lastTimer = 0;
    CPoint lastDown;
    bool destroyed = false;

    afx_msg int OnCreate(LPCREATESTRUCTW cs)
    {
        ++creates;
        // The base's result is passed on because -1 from WM_CREATE would make the window's
        // creation fail.
        return CWnd::OnCreate(cs);
    }
    afx_msg void OnPaint()
    {
        // Constructing the paint DC validates the update region. Without it WM_PAINT would be
        // generated again and again, and the loop in Pump would not run dry.
        CPaintDC dc(this);
        CRect r;
        GetClientRect(&r);
        dc.FillSolidRect(&r, RGB(10, 20, 30));
        ++paints;
    }
    afx_msg void OnTimer(UINT_PTR id)
    {
        ++timers;
        lastTimer = static_cast<UINT>(id);
    }
    afx_msg void OnLButtonDown(UINT, CPoint p) { lastDown = p; }
    afx_msg LRESULT OnCustom(WPARAM w, LPARAM l)
    {
        ++custom;
        // The sum travels back as the result of SendMessage, so 40 and 2 give the sender 42.
        return static_cast<LRESULT>(w + l);
    }
    afx_msg void OnButton() { ++clicks; }
    // The last call the object gets for its window. It only sets a flag and does not delete the
    // object, because the tests keep their windows on the stack.
    void PostNcDestroy() override { destroyed = true; }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CountingWnd, CWnd)
    ON_WM_CREATE()
    ON_WM_PAINT()
    ON_WM_TIMER()
    ON_WM_LBUTTONDOWN()
    ON_MESSAGE(WM_APP + 3, OnCustom)
    ON_BN_CLICKED(77, OnButton)
END_MESSAGE_MAP()

// A derived class whose map comes first and falls back on its base's entries.
class DerivedWnd : public CountingWnd {
public:
    int derivedTimers = 0;
    // Does not call the base version, so the base's timer count stays 0 when the derived map wins.
    afx_msg void OnTimer(UINT_PTR) { ++derivedTimers; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(DerivedWnd, CountingWnd)
    ON_WM_TIMER()
END_MESSAGE_MAP()

void Pump()
{
    MSG msg;
    // PeekMessageW returns at once when nothing is waiting, so this empties the queue and comes
    // back, where GetMessageW would block.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

} // namespace

TEST(MfcWindow, MessageMapDispatchesTypedHandlers)
{
    CountingWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, L"w", WS_POPUP | WS_VISIBLE, CRect(0, 0, 100, 80), nullptr, 0));
    // WM_CREATE is sent during CreateEx itself, whereas the paint counted further down needs the
    // message pump.
    EXPECT_EQ(wnd.creates, 1);
    EXPECT_EQ(CWnd::FromHandlePermanent(wnd.m_hWnd), &wnd);
    Pump();
    EXPECT_EQ(wnd.paints, 1);
    EXPECT_EQ(wnd.SendMessage(WM_APP + 3, 40, 2), 42);
    wnd.SendMessage(WM_TIMER, 5, 0);
    EXPECT_EQ(wnd.lastTimer, 5u);
    // The position is packed with x in the low word and y in the high word; the map unpacks it
    // into the CPoint the handler receives.
    wnd.SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(12, 34));
    EXPECT_EQ(wnd.lastDown, CPoint(12, 34));
    wnd.SendMessage(WM_COMMAND, MAKEWPARAM(77, BN_CLICKED), 0);
    EXPECT_EQ(wnd.clicks, 1);
    CClientDC dc(&wnd);
    EXPECT_EQ(dc.GetPixel(5, 5), RGB(10, 20, 30));
    // Saved beforehand because destroying the window clears m_hWnd, and the raw handle is still
    // needed to ask whether the window exists.
    HWND hwnd = wnd.m_hWnd;
    wnd.DestroyWindow();
    EXPECT_TRUE(wnd.destroyed);
    EXPECT_EQ(wnd.m_hWnd, nullptr);
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST(MfcWindow, DerivedMapsComeFirstAndChainToTheBase)
{
    DerivedWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, L"d", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));
    wnd.SendMessage(WM_TIMER, 1, 0);
    EXPECT_EQ(wnd.derivedTimers, 1);
    EXPECT_EQ(wnd.timers, 0);
    EXPECT_EQ(wnd.SendMessage(WM_APP + 3, 1, 1), 2); // from the base map
}

namespace {

class ReflectingButton : public CWnd {
public:
    int reflected = 0;
    int subclassedBefore = 0;
    afx_msg void OnClickedReflect() { ++reflected; }
    // Runs before the control's previous window procedure is stored, so m_pfnSuper is still null
    // and the field becomes 1. Its initial 0 would also show up if this method were not called.
    void PreSubclassWindow() override { subclassedBefore = m_pfnSuper == nullptr ? 1 : 0; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ReflectingButton, CWnd)
    ON_CONTROL_REFLECT(BN_CLICKED, OnClickedReflect)
END_MESSAGE_MAP()

} // namespace

TEST(MfcWindow, SubclassedControlsGetReflectedNotificationsFirst)
{
    CountingWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, L"p", WS_POPUP, CRect(0, 0, 200, 100), nullptr, 0));
    // For a child window the menu argument carries the control id. The 77 matches the parent's
    // ON_BN_CLICKED entry, so either side could handle the click.
    HWND button = CreateWindowExW(0, WC_BUTTON, L"b", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, parent.m_hWnd,
                                  reinterpret_cast<HMENU>(77), nullptr, nullptr);
    ReflectingButton control;
    ASSERT_TRUE(control.SubclassDlgItem(77, &parent));
    EXPECT_EQ(control.subclassedBefore, 1);
    // BM_CLICK makes the button send WM_COMMAND to its parent, and the framework offers that
    // notification to the attached control object first.
    SendMessageW(button, BM_CLICK, 0, 0);
    EXPECT_EQ(control.reflected, 1);
    EXPECT_EQ(parent.clicks, 0); // the reflected handler took it
    // With the object detached there is nobody to reflect to, so the same click now reaches the
    // parent's own handler.
    control.UnsubclassWindow();
    SendMessageW(button, BM_CLICK, 0, 0);
    EXPECT_EQ(parent.clicks, 1);
}

namespace {

constexpr int kTemplateId = 4242;

// A dialog that operates itself: its initialisation posts WM_APP, and OnStart then types, ticks
// and presses OK, or closes the window, according to autoEnd. DoModal can thus return without a
// user.
class NameDialog : public CDialogEx {
public:
    NameDialog(CWnd* parent = nullptr) : CDialogEx(kTemplateId, parent) {}
    CString m_name;
    int m_check = 0;
    int initCalls = 0;
    bool nestedRan = false;
    int nestedResult = 0;
    bool openNested = false;

    // One method serves both directions: members go to the controls when the dialog opens, and
    // controls go back to the members on OK. The ids must match those in RegisterTemplate.
    void DoDataExchange(CDataExchange* dx) override
    {
        DDX_Text(dx, 1001, m_name);
        DDX_Check(dx, 1002, m_check);
    }
    BOOL OnInitDialog() override
    {
        // The base call does the first exchange, which puts m_name and m_check into the controls
        // before OnStart changes them.
        CDialogEx::OnInitDialog();
        ++initCalls;
        PostMessage(WM_APP);
        return TRUE;
    }
    afx_msg LRESULT OnStart(WPARAM, LPARAM)
    {
        if (openNested) {
            // The inner dialog leaves openNested false, so the nesting stops at one level. Its
            // modal loop runs inside this handler, and the outer dialog continues only after it
            // returns.
            NameDialog inner(this);
            inner.m_name = L"inner";
            inner.autoEnd = IDCANCEL;
            nestedResult = static_cast<int>(inner.DoModal());
            nestedRan = true;
        }
        if (autoEnd == IDOK) {
            SetDlgItemText(1001, L"typed");
            CheckDlgButton(1002, BST_CHECKED);
            // Enter on the dialog presses the default button, which is OK.
            SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        } else if (autoEnd == IDCANCEL) {
            SendMessage(WM_CLOSE);
        }
        return 0;
    }
    int autoEnd = IDOK;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(NameDialog, CDialogEx)
    ON_MESSAGE(WM_APP, OnStart)
END_MESSAGE_MAP()

void RegisterTemplate()
{
    gui::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT;
    t.cx = 150;
    t.cy = 60;
    t.title = L"Name";
    // Id 1001 is a static control, not an edit. That is enough, because setting and exchanging its
    // text both work on the window text.
    t.items = {
        {WC_STATIC, 1001, L"", SS_LEFT, 0, 7, 7, 100, 10},
        {WC_BUTTON, 1002, L"Check", BS_AUTOCHECKBOX | WS_TABSTOP, 0, 7, 20, 60, 10},
        {WC_BUTTON, IDOK, L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 40, 40, 50, 14},
        {WC_BUTTON, IDCANCEL, L"Cancel", BS_PUSHBUTTON | WS_TABSTOP, 0, 94, 40, 50, 14},
    };
    gui::RegisterDialogResource(kTemplateId, t);
}

} // namespace

TEST(MfcWindow, DoModalExchangesDataAndEndsWithOk)
{
    RegisterTemplate();
    NameDialog dialog;
    dialog.m_name = L"start";
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.initCalls, 1);
    EXPECT_EQ(dialog.m_name, CString(L"typed"));
    EXPECT_EQ(dialog.m_check, 1);
    EXPECT_EQ(dialog.m_hWnd, nullptr);
}

TEST(MfcWindow, NestedDoModalReturnsAndTheOuterDialogGoesOn)
{
    RegisterTemplate();
    NameDialog outer;
    outer.openNested = true;
    EXPECT_EQ(outer.DoModal(), IDOK);
    EXPECT_TRUE(outer.nestedRan);
    EXPECT_EQ(outer.nestedResult, IDCANCEL); // WM_CLOSE is Cancel
    EXPECT_EQ(outer.m_name, CString(L"typed"));
}

TEST(MfcWindow, GdiWrappersOwnTheirHandles)
{
    CDC memory;
    ASSERT_TRUE(memory.CreateCompatibleDC(nullptr));
    CBitmap bitmap;
    ASSERT_TRUE(bitmap.CreateCompatibleBitmap(&memory, 20, 10));
    // The bitmap the DC came with is remembered so that it can be selected again at the end; GDI
    // objects should not be deleted while a DC still holds them.
    CBitmap* old = memory.SelectObject(&bitmap);
    ASSERT_NE(old, nullptr);
    CBrush red(RGB(255, 0, 0));
    CRect r(0, 0, 20, 10);
    memory.FillRect(&r, &red);
    CPen pen(PS_SOLID, 1, RGB(0, 0, 255));
    CPen* oldPen = memory.SelectObject(&pen);
    // The line runs along y = 5, so (3, 5) is blue while (3, 2) keeps the red of the fill.
    memory.MoveTo(0, 5);
    memory.LineTo(20, 5);
    EXPECT_EQ(memory.GetPixel(3, 5), RGB(0, 0, 255));
    EXPECT_EQ(memory.GetPixel(3, 2), RGB(255, 0, 0));
    // The pen is destroyed before the DC, being declared later, so it has to be out of the DC by
    // then.
    memory.SelectObject(oldPen);
    CFont font;
    // The size is in tenths of a point: 90 is 9 pt, and 9 * 96 / 72 = 12 pixels. The negative sign
    // means character height rather than cell height.
    ASSERT_TRUE(font.CreatePointFont(90, L"Arial"));
    LOGFONTW lf{};
    font.GetLogFont(&lf);
    EXPECT_EQ(lf.lfHeight, -12); // 9 pt at 96 DPI
    CRgn rgn;
    ASSERT_TRUE(rgn.CreateEllipticRgn(0, 0, 10, 10));
    EXPECT_TRUE(rgn.PtInRegion(5, 5));
    memory.SelectObject(old);
    HGDIOBJ handle = bitmap.m_hObject;
    {
        CBitmap scoped;
        // Attach makes the wrapper the owner of a handle created elsewhere, so leaving this block
        // deletes the bitmap.
        scoped.Attach(CreateCompatibleBitmap(memory, 2, 2));
        handle = scoped.m_hObject;
    }
    EXPECT_EQ(GetObjectType(handle), 0u); // deleted with its owner
    AfxDeleteTempObjects();
}

TEST(MfcWindow, CImageLoadsAPictureAndDrawsIt)
{
    // A 2 x 2 picture written through the GDI+ stand-in's GDI side: a bitmap saved as BMP.
    std::string path = (std::filesystem::temp_directory_path() / ("cimage_" + std::to_string(getpid()) + ".bmp")).string();
    {
        BITMAPFILEHEADER fh{0x4D42, 14 + 40 + 16, 0, 0, 54};
        // The negative height stores the rows from top to bottom, so the first two pixels are the
        // upper row. The 16 is 2 * 2 pixels of 4 bytes each.
        BITMAPINFOHEADER ih{40, 2, -2, 1, 32, BI_RGB, 16, 0, 0, 0, 0};
        uint32_t pixels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(&fh, sizeof fh, 1, f);
        fwrite(&ih, sizeof ih, 1, f);
        fwrite(pixels, sizeof pixels, 1, f);
        fclose(f);
    }
    CImage image;
    ASSERT_EQ(image.Load(std::wstring(path.begin(), path.end()).c_str()), S_OK);
    EXPECT_EQ(image.GetWidth(), 2);
    EXPECT_EQ(image.GetHeight(), 2);
    // The mask drops the top byte, leaving red, green and blue. Column 1 of row 0 is the second
    // array element, green.
    EXPECT_EQ(*static_cast<uint32_t*>(image.GetPixelAddress(1, 0)) & 0xFFFFFF, 0x00FF00u);
    CDC memory;
    memory.CreateCompatibleDC(nullptr);
    CBitmap target;
    target.CreateCompatibleBitmap(&memory, 4, 4);
    memory.SelectObject(&target);
    // Doubling the size makes each source pixel cover a 2 x 2 block, so the corners show the red
    // first pixel and the white last one.
    EXPECT_TRUE(image.Draw(memory, 0, 0, 4, 4));
    EXPECT_EQ(memory.GetPixel(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(memory.GetPixel(3, 3), RGB(255, 255, 255));
    CImage missing;
    EXPECT_NE(missing.Load(L"/nonexistent/picture.png"), S_OK);
    std::filesystem::remove(path);
}

namespace {

class TestApp : public CWinApp {
public:
    int idles = 0;
    CountingWnd main;
    BOOL InitInstance() override
    {
        if (!main.CreateEx(0, nullptr, L"main", WS_POPUP | WS_VISIBLE, CRect(0, 0, 50, 50), nullptr, 0))
            return FALSE;
        m_pMainWnd = &main;
        // The timer keeps messages coming; without it the loop would wait with nothing to bring
        // OnIdle round again.
        main.SetTimer(1, 20);
        return TRUE;
    }
    BOOL OnIdle(LONG count) override
    {
        ++idles;
        CWinApp::OnIdle(count);
        // Quits after the second tick; the 5 becomes the result of AfxWinMain, which the test
        // checks.
        if (main.timers >= 2)
            PostQuitMessage(5);
        // FALSE says there is no more idle work, so the loop waits for the next message instead of
        // calling straight back.
        return FALSE;
    }
};

} // namespace

TEST(MfcWindow, ApplicationRunsUntilQuitAndIdlesBetweenMessages)
{
    TestApp app;
    EXPECT_EQ(AfxGetApp(), &app);
    EXPECT_EQ(AfxWinMain(0, nullptr), 5);
    EXPECT_GE(app.main.timers, 2);
    EXPECT_GT(app.idles, 0);
    EXPECT_EQ(AfxGetMainWnd(), &app.main);
    // The application object lives on this test's stack, so the thread's pointer to it is cleared
    // before it goes away.
    mfc_detail::SetCurrentThreadObject(nullptr);
}

// Sanitizer builds: the font libraries' process-wide caches are not leaks of ours.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer looks this function up by its exact C name and reads one pattern per line.
    return "leak:libfontconfig\nleak:libpango\nleak:libcairo\nleak:libglib\nleak:libgobject\nleak:libharfbuzz\n"
           "leak:libpixman\nleak:libX11\n";
}
