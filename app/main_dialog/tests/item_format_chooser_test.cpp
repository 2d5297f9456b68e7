// The format button with the real output profile chooser over a copy of the shipped profile
// library, the main window with the real card list: the input a user gives the chooser comes
// from a timer inside the chooser's modal loop, and every wait has a limit, after which the
// dialogs still up are cancelled so that the test fails instead of hanging.
#include "main_dialog_fixture.h"

#include "main_dialog/card_list_view.h"

#include "app_object/program_objects.h"
#include "dialogs/output_profile_dlg.h"
#include "main_messages/main_messages.h"

#include <gtest/gtest-spi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

using namespace maintest;
namespace fs = std::filesystem;

// The main window over the program's card list.
class CardsDialog : public TestDialog {
public:
    using TestDialog::TestDialog;
    CardListView* cards = nullptr;

protected:
    std::unique_ptr<FileListView> CreateFileList() override
    {
        std::unique_ptr<FileListView> made = CQuixaKVDlg::CreateFileList();
        cards = dynamic_cast<CardListView*>(made.get());
        return made;
    }
};

// One piece of input, given once `ready` holds.
struct Step {
    const char* what;
    std::function<bool()> ready;
    std::function<void()> act;
};

// What a card shows of its output.
struct CardOutput {
    std::wstring profile, type, codec, picture;
    int width = 0, height = 0;
    friend bool operator==(const CardOutput&, const CardOutput&) = default;
};

void PrintTo(const CardOutput& c, std::ostream* out)
{
    *out << CStringA(c.profile.c_str()).GetString() << " | " << CStringA(c.type.c_str()).GetString() << " | "
         << CStringA(c.codec.c_str()).GetString() << " | " << CStringA(c.picture.c_str()).GetString() << " | "
         << c.width << "x" << c.height;
}

// What a task holds of its output.
struct TaskOutput {
    std::wstring category, brand, model, format, output, videoCodec;
    int width = 0, height = 0;
    friend bool operator==(const TaskOutput&, const TaskOutput&) = default;
};

void PrintTo(const TaskOutput& t, std::ostream* out)
{
    for (const std::wstring* s : {&t.category, &t.brand, &t.model, &t.format, &t.output, &t.videoCodec})
        *out << CStringA(s->c_str()).GetString() << " | ";
    *out << t.width << "x" << t.height;
}

class ItemFormatChooser : public MainDialogTest {
protected:
    void SetUp() override
    {
        MainDialogTest::SetUp();
        // The program folder with its own copy of the shipped library; the rest of the
        // program (skin, languages, ...) is linked in.
        const fs::path real = CStringA(ProgramFolderText()).GetString();
        m_program = TempPath() / "program";
        fs::create_directories(m_program);
        for (const fs::directory_entry& entry : fs::directory_iterator(real))
            if (entry.path().filename() != "Profiles")
                fs::create_symlink(entry.path(), m_program / entry.path().filename());
        fs::copy(real / "Profiles", m_program / "Profiles", fs::copy_options::recursive);
        m_programSetting.emplace("ORV_PROGRAM_DIR", m_program.string());
        m_app.m_paths.programFolder = Wide(m_program);
        ASSERT_TRUE(m_app.m_profiles.Load());
        ASSERT_TRUE(m_app.m_profiles.LoadProfileParam(L"GMP41", L"GeneralMP4.xml", m_app.m_currentProfile));
        m_app.m_settings.deviceType = L"IDS_GENERAL_VIDEO";
        m_app.m_settings.brand = L"IDS_GENERAL_VIDEO_MP4";
        m_app.m_settings.model = L"IDS_MP4_H264";
        m_app.m_settings.original = 0;
        m_app.m_currentProfileDescription = L"MP4 Video [as added]";

        auto dialog = std::make_unique<CardsDialog>(m_tasks, *m_service);
        m_cardsDialog = dialog.get();
        m_dialog = std::move(dialog);
        ASSERT_TRUE(m_dialog->Create(kMainDialogTemplateId, nullptr));
        ASSERT_NE(m_cardsDialog->cards, nullptr);
        m_dialog->ShowWindow(SW_SHOW);
        m_dialog->SetOutputFolder(Wide(TempPath() / "out"));
    }
    void TearDown() override
    {
        MainDialogTest::TearDown();
        RegisterMainWindowForPosts(nullptr);
    }

    // A conversion item taking the current profile as added files do, with its card.
    uint32_t AddItem(const wchar_t* name, int code, int state)
    {
        ListFile_Process task;
        task.input = Wide(TempPath() / "in") + L"/" + name;
        task.kind = TASK_CONVERT;
        task.deviceType = m_app.m_settings.deviceType;
        task.brand = m_app.m_settings.brand;
        task.model = m_app.m_settings.model;
        const uint32_t id = ++m_nextId;
        EXPECT_TRUE(m_tasks.AddTask(id, task));
        m_dialog->ApplyProfileToTasks(static_cast<int>(id));
        {
            TaskTable::Guard guard(m_tasks.TaskLock());
            TaskEntry* entry = m_tasks.LookupTask(id);
            entry->value.code = code;
            entry->value.state = state;
        }
        main_queue::NewCard card;
        card.itemId = id;
        card.selected = false;
        card.displayName = name;
        card.extension = L"mp4";
        Cards().AddCard(std::move(card));
        const int row = Cards().GetItemCount() - 1;
        Cards().SetItemProfile(row, 640, 480, m_app.m_currentProfileDescription, L"h264",
                               L"Profiles\\Buttons\\GeneralMP4.png");
        return id;
    }
    CardListView& Cards() { return *m_cardsDialog->cards; }
    CardOutput Card(int row)
    {
        const CListItemCell* c = Cards().Control().FindItem(row);
        if (!c)
            return {};
        return {c->strProfile.GetString(), c->strOutputType.GetString(), c->strOutCodec.GetString(),
                c->strFormatImage.GetString(), c->nDstWidth, c->nDstHeight};
    }
    // The task as the workers would read it: under the task lock.
    TaskOutput Read(uint32_t id)
    {
        TaskTable::Guard guard(m_tasks.TaskLock());
        const TaskEntry* entry = m_tasks.LookupTask(id);
        if (!entry)
            return {};
        const ListFile_Process& t = entry->value;
        return {t.deviceType.GetString(), t.brand.GetString(),  t.model.GetString(),       t.format.GetString(),
                t.output.GetString(),     t.video.strCodec.GetString(), t.video.nWidth, t.video.nHeight};
    }
    void SetStatus(uint32_t id, int code, int state)
    {
        TaskTable::Guard guard(m_tasks.TaskLock());
        TaskEntry* entry = m_tasks.LookupTask(id);
        ASSERT_NE(entry, nullptr);
        entry->value.code = code;
        entry->value.state = state;
    }

    // The card's format button: the list sends the main window WM_SET_ITEM_FORMAT with the
    // row, and the chooser's modal loop runs inside. The steps run on a 30 ms thread timer in
    // that loop, each once its condition holds. Past `limitMs` the test fails and every
    // dialog still up is ended, innermost first; should they still not end, the test stops
    // the process with a message rather than hang.
    void PressFormatButton(int row, std::vector<Step> steps, int limitMs = 30000)
    {
        struct Script {
            std::vector<Step> steps;
            size_t next = 0;
            bool acting = false;
            bool late = false;
            std::chrono::steady_clock::time_point deadline;
            HWND main = nullptr;
        };
        static Script* current = nullptr;
        Script script{std::move(steps), 0, false, false,
                      std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs), m_dialog->m_hWnd};
        current = &script;
        const UINT_PTR timer = ::SetTimer(nullptr, 0, 30, [](HWND, UINT, UINT_PTR, DWORD) {
            Script& s = *current;
            const auto now = std::chrono::steady_clock::now();
            if (!s.late && now > s.deadline) {
                s.late = true;
                ADD_FAILURE() << (s.next < s.steps.size() ? "step not reached: " : "a dialog stayed up after the last step")
                              << (s.next < s.steps.size() ? s.steps[s.next].what : "");
            }
            if (s.late) {
                if (now > s.deadline + std::chrono::seconds(20)) {
                    std::fprintf(stderr, "ItemFormatChooser: a modal loop did not end on EndDialog\n");
                    std::abort();
                }
                EndInnermostDialog(s.main);
                return;
            }
            if (s.acting || s.next >= s.steps.size() || !s.steps[s.next].ready())
                return;
            s.acting = true; // an act that opens a loop of its own must not run the next step inside it
            s.steps[s.next++].act();
            s.acting = false;
        });
        ::SendMessageW(m_dialog->m_hWnd, WM_SET_ITEM_FORMAT, 0, row);
        ::KillTimer(nullptr, timer);
        current = nullptr;
        if (!script.late)
            EXPECT_EQ(script.next, script.steps.size()) << "the dialogs ended before the steps";
    }

    // The chooser once it is up and has the keyboard.
    static COutputProfileDlg* Chooser()
    {
        HWND active = ::GetActiveWindow();
        auto* dialog = dynamic_cast<COutputProfileDlg*>(CWnd::FromHandlePermanent(active));
        return dialog && ::IsWindowVisible(active) ? dialog : nullptr;
    }
    static Step WhenUp(const char* what, std::function<void(COutputProfileDlg&)> act)
    {
        return {what, [] { return Chooser() != nullptr; }, [act] { act(*Chooser()); }};
    }
    // Picks an entry of one of the three lists as the list reports a choice.
    static void Pick(COutputProfileDlg& chooser, int id, const wchar_t* text)
    {
        HWND box = ::GetDlgItem(chooser.m_hWnd, id);
        const int at = static_cast<int>(
            ::SendMessageW(box, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text)));
        ASSERT_GE(at, 0) << "not offered: " << CStringA(text).GetString();
        ::SendMessageW(box, CB_SETCURSEL, at, 0);
        ::SendMessageW(chooser.m_hWnd, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(box));
    }
    static CString Selected(COutputProfileDlg& chooser, int id)
    {
        HWND box = ::GetDlgItem(chooser.m_hWnd, id);
        const int at = static_cast<int>(::SendMessageW(box, CB_GETCURSEL, 0, 0));
        wchar_t text[256] = {};
        if (at >= 0)
            ::SendMessageW(box, CB_GETLBTEXT, at, reinterpret_cast<LPARAM>(text));
        return text;
    }
    // Another model: the MKV brand of the general video formats and its H.264 model.
    static void PickMkv(COutputProfileDlg& chooser)
    {
        EXPECT_EQ(Selected(chooser, 1031), L"MP4 Video - H.264 and AAC"); // the item's own keys
        Pick(chooser, 1030, L"MKV Video");
        Pick(chooser, 1031, L"MKV Video - H.264 and AAC");
        EXPECT_EQ(chooser.m_modelKey, L"IDS_MKV_H264");
    }
    // A press and a release in the middle of a button, as the mouse gives them.
    static void Click(CWnd& button)
    {
        RECT r{};
        ::GetClientRect(button.m_hWnd, &r);
        const LPARAM at = MAKELPARAM(r.right / 2, r.bottom / 2);
        ::SendMessageW(button.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
        ::SendMessageW(button.m_hWnd, WM_LBUTTONUP, 0, at);
    }

    // What the MKV choice writes: the task's keys, format and output, and the card's texts.
    TaskOutput MkvTask(const TaskOutput& before) const
    {
        TaskOutput t = before;
        t.brand = L"IDS_GENERAL_VIDEO_MKV";
        t.model = L"IDS_MKV_H264";
        t.format = L"mkv";
        t.output = before.output.substr(0, before.output.rfind(L'.')) + L".mkv";
        t.videoCodec = L"h264";
        t.width = 720;
        t.height = 480;
        return t;
    }
    static CardOutput MkvCard()
    {
        return {L"MKV Video [mkv,h264,2000 kbps,720x480,29.97 fps,aac]", L"mkv", L"h264",
                L"Profiles\\Buttons\\GeneralMKV.png", 720, 480};
    }

    fs::path m_program;
    std::optional<testing_env::ScopedEnv> m_programSetting;
    CardsDialog* m_cardsDialog = nullptr;
};

TEST_F(ItemFormatChooser, AnotherModelOnAnIdleCardRewritesItsTaskAndCard)
{
    const uint32_t other = AddItem(L"first.mov", TC_NONE, TS_READY);
    const uint32_t id = AddItem(L"clip.mov", TC_COMPLETED, TS_COMPLETED);
    const TaskOutput before = Read(id), otherBefore = Read(other);
    ASSERT_EQ(before.format, L"mp4");
    ASSERT_FALSE(before.output.empty());
    const CardOutput otherCard = Card(0);
    PressFormatButton(1, {WhenUp("pick MKV", PickMkv), WhenUp("OK", [](COutputProfileDlg& c) { Click(c.m_okButton); })});
    EXPECT_EQ(Read(id), MkvTask(before));
    EXPECT_EQ(Card(1), MkvCard());
    EXPECT_EQ(m_app.m_currentProfileDescription, MkvCard().profile.c_str());
    // The other card and its task are not touched.
    guitest::PumpPending();
    EXPECT_EQ(Read(other), otherBefore);
    EXPECT_EQ(Card(0), otherCard);
}

TEST_F(ItemFormatChooser, TheChooserPaintsTheChildBackgroundBehindItself)
{
    ASSERT_NE(m_dialog->m_childBackgroundDC, nullptr);
    ASSERT_NE(m_dialog->m_backgroundDC, nullptr);
    AddItem(L"clip.mov", TC_NONE, TS_READY);
    // The window background's file list frame runs down its left at x 9: the child one is plain there.
    const int x = 9, y = 200;
    ASSERT_NE(m_dialog->m_backgroundDC->GetPixel(x, y), m_dialog->m_childBackgroundDC->GetPixel(x, y));
    COLORREF erased = CLR_INVALID;
    PressFormatButton(0, {WhenUp("erase into a probe", [&](COutputProfileDlg& c) {
                              CWindowDC screen(nullptr);
                              CDC probe;
                              probe.CreateCompatibleDC(&screen);
                              CBitmap bitmap;
                              bitmap.CreateCompatibleBitmap(&screen, 600, 480);
                              CBitmap* old = probe.SelectObject(&bitmap);
                              probe.FillSolidRect(0, 0, 600, 480, RGB(255, 0, 255));
                              c.SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(probe.GetSafeHdc()), 0);
                              erased = probe.GetPixel(x, y);
                              probe.SelectObject(old);
                              Click(c.m_cancelButton);
                          })});
    EXPECT_EQ(erased, m_dialog->m_childBackgroundDC->GetPixel(x, y));
}

TEST_F(ItemFormatChooser, ARunningItemsChooserOnlyShowsAndChangesNothing)
{
    const uint32_t id = AddItem(L"clip.mov", TC_RUNNING, TS_RUNNING);
    const TaskOutput before = Read(id);
    const CardOutput card = Card(0);
    PressFormatButton(0, {WhenUp("try to choose and OK", [](COutputProfileDlg& c) {
                              EXPECT_TRUE(c.m_okButton.IsDisabledLook());
                              // A press on the lists opens none of them; OK and Enter are refused.
                              for (int list : {1029, 1030, 1031}) {
                                  HWND box = ::GetDlgItem(c.m_hWnd, list);
                                  ::SendMessageW(box, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 5));
                                  ::SendMessageW(box, WM_LBUTTONUP, 0, MAKELPARAM(10, 5));
                                  EXPECT_EQ(::SendMessageW(box, CB_GETDROPPEDSTATE, 0, 0), 0) << list;
                              }
                              Click(c.m_okButton);
                              ::SendMessageW(c.m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
                          }),
                          WhenUp("Cancel, the only way out", [](COutputProfileDlg& c) { Click(c.m_cancelButton); })});
    guitest::PumpPending();
    EXPECT_EQ(Read(id), before);
    EXPECT_EQ(Card(0), card);
    EXPECT_EQ(m_app.m_settings.model, L"IDS_MP4_H264");
}

TEST_F(ItemFormatChooser, AnItemThatStartsWhileItsChooserIsOpenKeepsItsTask)
{
    const uint32_t id = AddItem(L"clip.mov", TC_NONE, TS_READY);
    const TaskOutput before = Read(id);
    const CardOutput card = Card(0);
    PressFormatButton(0, {WhenUp("pick MKV", PickMkv),
                          WhenUp("the service starts the item; OK",
                                 [&](COutputProfileDlg& c) {
                                     SetStatus(id, TC_RUNNING, TS_RUNNING);
                                     Click(c.m_okButton);
                                 })});
    guitest::PumpPending();
    EXPECT_EQ(Read(id), before);
    EXPECT_EQ(Card(0), card);
}

TEST_F(ItemFormatChooser, ApplyToAllLeavesRunningPausedAndLaunchedItemsAlone)
{
    struct Item {
        const wchar_t* name;
        int code, state;
        bool changes;
    };
    const Item items[] = {
        {L"ready.mov", TC_NONE, TS_READY, true},          {L"done.mov", TC_COMPLETED, TS_COMPLETED, true},
        {L"running.mov", TC_RUNNING, TS_RUNNING, false},  {L"paused.mov", TC_PAUSED, TS_PAUSED, false},
        {L"launched.mov", TC_NONE, TS_LAUNCHED, false},   {L"failed.mov", TC_FAILED, TS_FAILED, true},
    };
    std::vector<uint32_t> ids;
    std::vector<TaskOutput> before;
    std::vector<CardOutput> cards;
    for (const Item& item : items) {
        ids.push_back(AddItem(item.name, item.code, item.state));
        before.push_back(Read(ids.back()));
        cards.push_back(Card(static_cast<int>(cards.size())));
    }
    PressFormatButton(0, {WhenUp("pick MKV", PickMkv), WhenUp("Apply to all, OK", [](COutputProfileDlg& c) {
                              Click(c.m_applyToAll);
                              EXPECT_TRUE(c.m_applyToAll.IsChecked());
                              Click(c.m_okButton);
                          })});
    // "Apply to all" reaches the main window as a posted message.
    EXPECT_TRUE(guitest::PumpUntil([&] { return Card(1) == MkvCard(); }, 20000)) << "no Apply to all";
    guitest::PumpPending();
    for (size_t i = 0; i < std::size(items); ++i) {
        SCOPED_TRACE(CStringA(items[i].name).GetString());
        const int row = static_cast<int>(i);
        if (items[i].changes) {
            EXPECT_EQ(Read(ids[i]), MkvTask(before[i]));
            EXPECT_EQ(Card(row), MkvCard());
        } else {
            EXPECT_EQ(Read(ids[i]), before[i]);
            EXPECT_EQ(Card(row), cards[i]);
        }
    }
}

// The limits themselves. A library that names pictures it lacks opens a message box per
// picture before the chooser shows: the input waiting for the chooser fails at its limit, the
// boxes and the chooser are cancelled, and nothing changes.
TEST_F(ItemFormatChooser, InputThatNeverFindsTheChooserFailsAtItsLimit)
{
    for (const fs::directory_entry& icon : fs::directory_iterator(m_program / "Profiles" / "Icons"))
        fs::remove(icon.path());
    const uint32_t id = AddItem(L"clip.mov", TC_NONE, TS_READY);
    const TaskOutput before = Read(id);
    EXPECT_NONFATAL_FAILURE(PressFormatButton(0, {WhenUp("pick MKV", PickMkv)}, 3000), "step not reached: pick MKV");
    EXPECT_EQ(::GetActiveWindow(), m_dialog->m_hWnd);
    EXPECT_EQ(Read(id), before);
}

// The main window run modally with a step that opens the chooser: past the limit the chooser
// is ended first, so that the main window's loop can end too.
TEST_F(ItemFormatChooser, AModalRunEndsAStepsChooserAtItsLimit)
{
    // A main window of its own, never shown before, over a service of its own.
    m_dialog->DestroyWindow();
    m_dialog.reset();
    m_service.reset();
    m_service.emplace(m_tasks, nullptr);
    auto dialog = std::make_unique<CardsDialog>(m_tasks, *m_service);
    m_cardsDialog = dialog.get();
    m_dialog = std::move(dialog);
    // The probe sees the chooser up, and ends it itself only when the run did not in time.
    static bool chooserSeen = false, probeEndedIt = false;
    static std::chrono::steady_clock::time_point giveUp;
    chooserSeen = probeEndedIt = false;
    giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const UINT_PTR probe = ::SetTimer(nullptr, 0, 30, [](HWND, UINT, UINT_PTR, DWORD) {
        COutputProfileDlg* chooser = Chooser();
        chooserSeen = chooserSeen || chooser;
        if (chooser && std::chrono::steady_clock::now() > giveUp) {
            probeEndedIt = true;
            chooser->EndDialog(IDCANCEL);
        }
    });
    uint32_t id = 0;
    EXPECT_FALSE(RunModal({[&] {
                               id = AddItem(L"clip.mov", TC_NONE, TS_READY);
                               ::SendMessageW(m_dialog->m_hWnd, WM_SET_ITEM_FORMAT, 0, 0);
                               return true;
                           },
                           [] { return false; }},
                          3000));
    ::KillTimer(nullptr, probe);
    EXPECT_TRUE(chooserSeen);
    EXPECT_FALSE(probeEndedIt) << "the run's limit left the chooser up";
    EXPECT_EQ(Read(id).format, L"mp4");
}

} // namespace
