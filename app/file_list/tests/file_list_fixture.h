// Shared set-up of the file list tests: the headless display, the shipped skin layout,
// colours, language file and control pictures, a task table with the conversion service's
// queue questions, and a real list inside a parent window that records what it is told.
#pragma once

#include "file_list/card_texts.h"
#include "file_list/qx_list_ctrl.h"

#include "controls/skin_context.h"
#include "controls/skin_picture.h"
#include "engine/task_table.h"
#include "main_messages/main_messages.h"
#include "service/convert_service.h"
#include "settings/skin_layout.h"

#include "testing/gui_test_support.h"
#include "testing/scoped_env.h"
#include "testing/temp_folder.h"

#include "gui/shellapi.h"
#include "mfc/afxwin.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace filelisttest {

// SetUp fills the main background surface with this colour and the child background with RGB(250,
// 250, 250), so the two can be told apart by their pixels.
constexpr COLORREF kBackgroundColour = RGB(236, 240, 245);

// One message as the parent's window procedure received it. The defaulted equality compares all
// three fields, which lets a test compare a whole vector of these with the expected one.
struct Posted {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    friend bool operator==(const Posted&, const Posted&) = default;
};

// The two strings are simply joined, so the relative path has to begin with its own slash.
inline CString Shipped(const std::string& relative) { return CString((std::string(ORV_SHIPPED_RESOURCES) + relative).c_str()); }

inline POINT Centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// A 32-bit picture a test paints into and reads back.
class Surface {
public:
    // Puts a bitmap of its own into a memory DC. The pixel memory belongs to the bitmap, so m_bits
    // is valid only until the destructor deletes it.
    Surface(int width, int height) : m_width(width), m_height(height)
    {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        // A negative height stores the rows from the top down, so row y begins at y * width, as
        // At() computes it.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        // With 32 bits each pixel fills one uint32_t and the rows need no padding, so the width is
        // also the row stride.
        info.bmiHeader.biBitCount = 32;
        HDC screen = ::GetDC(nullptr);
        m_bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&m_bits), nullptr, 0);
        m_dc.Attach(::CreateCompatibleDC(screen));
        ::ReleaseDC(nullptr, screen);
        m_old = ::SelectObject(m_dc.GetSafeHdc(), m_bitmap);
    }
    // The first bitmap goes back into the DC before ours is deleted, because a bitmap that is
    // still selected can't be deleted.
    ~Surface()
    {
        ::SelectObject(m_dc.GetSafeHdc(), m_old);
        ::DeleteObject(m_bitmap);
    }
    CDC* Dc() { return &m_dc; }
    // 0xRRGGBB at (x, y).
    uint32_t At(int x, int y) const { return m_bits[static_cast<size_t>(y) * m_width + x] & 0xFFFFFF; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }

private:
    int m_width, m_height;
    HBITMAP m_bitmap = nullptr;
    uint32_t* m_bits = nullptr;
    CDC m_dc;
    HGDIOBJ m_old = nullptr;
};

// Builds one complete list per test. SetUp prepares what the list draws on and reads from,
// CreateList joins it to a recording parent, and Add keeps task table and cards in step. A test
// then sends input and reads the result from three places: the cards, the queue order and
// m_posted. The list gets pointers to members of this fixture, so these must stay in place while
// the list exists.
class ListTest : public testing_env::TempFolderTest {
protected:
    void SetUp() override
    {
        guitest::UseHeadless();
        static int counter = 0;
        // The process id keeps test programs that run side by side apart, and the static counter
        // does the same for tests within one process.
        m_namespace = "filelist-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
        // Set before the service is created. The member is also declared ahead of m_service, so it
        // is destroyed after it.
        m_objectNames.emplace("ORV_OBJECT_NAMESPACE", m_namespace.c_str());
        m_layout.Load(CString(ORV_SHIPPED_RESOURCES), 96);
        SkinContext skin;
        skin.getSkinRect = [this](const char* c, const char* p) { return m_layout.GetSkinRect(c, p); };
        skin.colourFile = Shipped("/Skin/Silver/skin.cfg");
        SetSkinContext(skin);
        m_service = std::make_unique<CConvertService>(m_tasks, nullptr);
        MakeSurface(m_background, m_backgroundBitmap, kBackgroundColour);
        MakeSurface(m_childBackground, m_childBitmap, RGB(250, 250, 250));
        m_controls = LoadSkinPicture(Shipped("/Skin/Silver/100/images/Controls.png"));
        // A failed assertion leaves SetUp here, before CreateList would use the null picture.
        ASSERT_NE(m_controls, nullptr);
        CreateList(m_list, m_parent);
    }
    // A parent window that records what reaches it, and a list in it as control 1199.
    void CreateList(CQXListCtrl& list, HWND& parent, DWORD parentStyle = WS_POPUP | WS_VISIBLE)
    {
        // Twenty pixels more than the list each way, with the list placed at (10, 10), leaves a
        // margin of ten on every side.
        parent = guitest::MakeWindow(parentStyle, 0, 0, ListWidth() + 20, ListHeight() + 20, nullptr,
                                     [this](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
                                         // Ordinary window messages get the default handling; from
                                         // WM_USER up they are recorded in order of arrival.
                                         if (message < WM_USER)
                                             return guitest::kDefault;
                                         m_posted.push_back({message, wParam, lParam});
                                         // The drop handle arrives in lParam and is released by
                                         // its receiver. The recorded lParam is therefore no
                                         // longer a usable handle afterwards.
                                         if (message == WM_FILES_DROPPED)
                                             ::DragFinish(reinterpret_cast<HDROP>(lParam));
                                         return 0;
                                     });
        HWND child = ::CreateWindowExW(0, CQXListCtrl::kClassName, L"", WS_CHILD | WS_VISIBLE, 10, 10, ListWidth(),
                                       ListHeight(), parent, reinterpret_cast<HMENU>(1199), nullptr, nullptr);
        ASSERT_NE(child, nullptr);
        // Context and dialogs are handed over before SubclassWindow, after which messages to the
        // window go through the list's own handlers.
        FileListContext context;
        context.tasks = &m_tasks;
        context.service = m_service.get();
        context.languageFile = Shipped("/Languages/1English.ini");
        context.programFolder = CString(ORV_SHIPPED_RESOURCES);
        context.dataFolder = CString(TempPath().c_str());
        // Read at each call, so a test can change m_aspectRatio after the list has been created.
        context.aspectRatio = [this] { return m_aspectRatio; };
        list.SetContext(context);
        list.SetDialogs(m_dialogs);
        ASSERT_TRUE(list.SubclassWindow(child));
        list.SetBackgroundDC(&m_background, &m_childBackground);
        list.SetControlsDC(m_controls->Dc());
        list.SetLayoutDocument(&m_layout);
        list.LoadSkinColors();
    }
    void TearDown() override
    {
        // The list goes first, while its parent still exists. Pumping afterwards handles what is
        // still queued before the members are destroyed.
        m_list.DestroyWindow();
        ::DestroyWindow(m_parent);
        guitest::PumpPending();
        gui::SetShellOpener("");
    }
    // CreateList reads both sizes during SetUp, so a derived fixture changes the size of the list
    // by overriding them.
    virtual int ListWidth() const { return 780; }
    virtual int ListHeight() const { return 400; }

    static void MakeSurface(CDC& dc, CBitmap& bitmap, COLORREF colour)
    {
        // The bitmap is made compatible with the screen; one made from the new memory DC would be
        // monochrome.
        CWindowDC screen(nullptr);
        dc.CreateCompatibleDC(&screen);
        bitmap.CreateCompatibleBitmap(&screen, 1400, 1400);
        dc.SelectObject(&bitmap);
        dc.FillSolidRect(0, 0, 1400, 1400, colour);
    }

    // Queues a task and its card; returns the position.
    int Add(int kind, int code, const std::function<void(ListFile_Process&, CListItemCell&)>& edit = {})
    {
        // The count before adding is the new card's position. It also gives the task id: position
        // 0 becomes 9001, position 3 becomes 9004.
        const int position = m_list.Count();
        ListFile_Process task;
        task.kind = kind;
        task.code = code;
        // Codes other than these three, such as TC_NONE, give TS_READY.
        task.state = code == TC_RUNNING ? TS_RUNNING : code == TC_PAUSED ? TS_PAUSED : code == TC_COMPLETED ? TS_COMPLETED : TS_READY;
        task.input.Format(L"/videos/clip%d.mp4", position);
        // Copied before edit runs, so an edit that changes input leaves the generated path here.
        task.sourceAsAdded = task.input;
        task.output.Format(L"/out/clip%d.mp4", position);
        CListItemCell cell;
        cell.nTaskKind = kind;
        cell.nTaskCode = code;
        cell.nElapsed = 0;
        cell.nRemaining = 0;
        cell.strTitle.Format(L"clip%d.mp4", position);
        // Runs after the defaults and before anything is stored, so it can override each of them.
        // An empty function is skipped.
        if (edit)
            edit(task, cell);
        EXPECT_TRUE(m_tasks.AddTask(static_cast<uint32_t>(9001 + position), task));
        m_list.AddItem(cell);
        // The first layout measures the cards for the scroll bars; the second places them again
        // once the bars are up to date.
        m_list.LayoutItems();
        m_list.UpdateScrollBars();
        m_list.LayoutItems();
        return position;
    }
    // A missing position fails the test but returns an empty card, so the test goes on without a
    // null pointer.
    const CListItemCell& Card(int position) const
    {
        const CListItemCell* cell = m_list.FindItem(position);
        EXPECT_NE(cell, nullptr) << position;
        static CListItemCell none;
        return cell ? *cell : none;
    }
    // Positions come in ascending order, whatever the order of the clicks.
    std::vector<int> Selected() const
    {
        std::vector<int> out;
        for (int p = 0; p < m_list.Count(); ++p)
            if (Card(p).bSelected)
                out.push_back(p);
        return out;
    }
    // Pumps first so that posted messages are counted too. Nothing is removed, so a second call
    // returns the earlier ones again.
    std::vector<Posted> Messages(UINT message)
    {
        guitest::PumpPending();
        std::vector<Posted> out;
        for (const Posted& p : m_posted)
            if (p.message == message)
                out.push_back(p);
        return out;
    }
    // Without the pump, messages still in the queue would arrive after the clearing and count
    // towards the next check.
    void ClearMessages()
    {
        guitest::PumpPending();
        m_posted.clear();
    }
    // Handled before it returns; the point is in the list's client coordinates.
    LRESULT Send(UINT message, WPARAM wParam, POINT p) { return m_list.SendMessage(message, wParam, MAKELPARAM(p.x, p.y)); }
    void Press(POINT p) { Send(WM_LBUTTONDOWN, MK_LBUTTON, p); }
    void Move(POINT p) { Send(WM_MOUSEMOVE, MK_LBUTTON, p); }
    void Release(POINT p) { Send(WM_LBUTTONUP, 0, p); }
    // There is no move between press and release, so no drag or band starts.
    void Click(POINT p)
    {
        Press(p);
        Release(p);
    }
    // A point on a card away from its buttons and texts' buttons.
    POINT OnCard(int position) const
    {
        const RECT& r = Card(position).rcThumbnail;
        return POINT{r.left + 5, r.top + 5};
    }
    std::vector<uint32_t> QueueIds() const
    {
        // The ids are copied while the lock is held, so the result can be read without it.
        TaskTable::Guard guard(m_tasks.TaskLock());
        const QueueOrder& order = m_tasks.Order();
        return std::vector<uint32_t>(order.ids, order.ids + order.count);
    }

    std::string m_namespace;
    std::optional<testing_env::ScopedEnv> m_objectNames;
    SkinLayout m_layout;
    TaskTable m_tasks;
    // Built on m_tasks and declared after it, so it is destroyed first.
    std::unique_ptr<CConvertService> m_service;
    CDC m_background;
    CBitmap m_backgroundBitmap;
    CDC m_childBackground;
    CBitmap m_childBitmap;
    std::unique_ptr<SkinPicture> m_controls;
    HWND m_parent = nullptr;
    CQXListCtrl m_list;
    std::vector<Posted> m_posted;
    int m_aspectRatio = 0;
    FileListDialogs m_dialogs;
};

} // namespace filelisttest
