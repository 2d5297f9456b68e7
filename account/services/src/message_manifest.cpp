// Message manifest parsing and the manifest-based checks.
#include "orvid/message_manifest.h"

#include "orvid/download.h"
#include "orvid/installed_products.h"
#include "orvid/service_strings.h"
#include "orvid/xml_reader.h"

#include "gui/gdi.h"
#include "gui/input.h"
#include "gui/message_loop.h"
#include "gui/paint.h"
#include "gui/styles.h"
#include "gui/window.h"

#include <algorithm>
#include <cwctype>

namespace orvID {

namespace {

// Turns a manifest text into a sorted message list plus at most one update, and runs two update
// checks on top of it: a silent one and one behind a modal wait dialog. Both give the requester a
// shared slot, through which the answer reaches OnManifest, and both post kMsgAnswer to a window
// so that the rest happens on that window's thread. The silent check posts a heap string that the
// receiver frees. The dialog check stores its result under m_lock and posts a bare wake-up. Both
// detach the slot before the object goes away.
constexpr UINT kMsgAnswer = WM_USER + 1;
constexpr wchar_t kRelayClass[] = L"OrvIdManifestRelay";
constexpr wchar_t kAnimationClass[] = L"OrvIdWaitAnimation";
constexpr int kDots = 8;

std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// The animation: dots in a row, one of them filled, moved on by the dialog's timer 1.
LRESULT CALLBACK AnimationProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_USER) {
        // The window's user data is the index of the filled dot; after 7 it wraps to 0.
        SetWindowLongPtrW(window, GWLP_USERDATA, (GetWindowLongPtrW(window, GWLP_USERDATA) + 1) % kDots);
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    }
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        RECT r;
        GetClientRect(window, &r);
        FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
        int step = r.right / kDots;
        // Each dot leaves 4 pixels free in its cell but never shrinks below 4. A 240 x 32 client
        // area gives step 30 and size min(26, 28) = 26, so the first dot starts at x = 2.
        int size = std::max(4, std::min<int>(step - 4, r.bottom - 4));
        LONG_PTR active = GetWindowLongPtrW(window, GWLP_USERDATA);
        for (int i = 0; i < kDots; ++i) {
            int x = i * step + (step - size) / 2, y = (r.bottom - size) / 2;
            HBRUSH brush = CreateSolidBrush(i == active ? RGB(0x2a, 0x6f, 0xc9) : RGB(0xc8, 0xd3, 0xe0));
            HGDIOBJ old = SelectObject(dc, brush);
            HGDIOBJ pen = SelectObject(dc, GetStockObject(NULL_PEN));
            Ellipse(dc, x, y, x + size, y + size);
            SelectObject(dc, pen);
            // The old brush goes back first, because a brush still selected into a device context
            // must not be deleted.
            SelectObject(dc, old);
            DeleteObject(brush);
        }
        EndPaint(window, &ps);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void RegisterClasses()
{
    // The static initialiser runs once per process, even when several threads get here together,
    // so no class is registered twice.
    static const bool once = [] {
        WNDCLASSW relay{};
        relay.lpszClassName = kRelayClass;
        // Relay windows start with the default procedure; the constructor swaps in RelayProc once
        // the user data points to the object.
        relay.lpfnWndProc = DefWindowProcW;
        RegisterClassW(&relay);
        WNDCLASSW animation{};
        animation.lpszClassName = kAnimationClass;
        animation.lpfnWndProc = AnimationProc;
        RegisterClassW(&animation);
        return true;
    }();
    (void)once;
}

} // namespace

// Unreadable XML leaves `parsed` false and the lists empty. Otherwise incomplete entries are
// dropped one by one and the rest is kept.
MessageManifest ParseMessageManifest(const std::wstring& text)
{
    MessageManifest out;
    auto doc = XmlDocument::Parse(text);
    if (!doc)
        return out;
    out.parsed = true;
    XmlElement root = doc->Root();
    for (const XmlElement& message : root.Children(L"message")) {
        XmlCursor cursor(message);
        ManifestMessage m;
        XmlElement date = cursor.Find(L"date");
        XmlElement title = cursor.Find(L"title");
        XmlElement url = cursor.Find(L"url");
        XmlElement priority = cursor.Find(L"priority");
        if (!date || !title || !url)
            continue;
        m.date = date.Text();
        m.title = title.Text();
        m.url = url.Text();
        if (m.date.empty() || m.title.empty() || m.url.empty())
            continue;
        // Priority is optional: without the element the default stays, but an element with no text
        // drops the whole message.
        if (priority) {
            std::wstring p = priority.Text();
            if (p.empty())
                continue;
            m.priority = ReadDecimal32(p);
        }
        out.messages.push_back(std::move(m));
    }
    // Dates are compared as lower-cased text, not as calendar values, so the order is
    // chronological only for forms like 2024-05-01. Messages with equal dates keep their document
    // order.
    std::stable_sort(out.messages.begin(), out.messages.end(),
                     [](const ManifestMessage& a, const ManifestMessage& b) { return Lower(a.date) < Lower(b.date); });
    std::vector<XmlElement> updates = root.Children(L"update");
    if (!updates.empty()) {
        // Set by the mere presence of an update element. If one of its five fields is empty, the
        // flag stays true and all update fields stay empty.
        out.hasUpdate = true;
        XmlCursor cursor(updates.front());
        std::wstring fields[5];
        const wchar_t* names[5] = {L"version", L"date", L"title", L"url", L"download-url"};
        bool complete = true;
        for (int i = 0; i < 5; ++i) {
            XmlElement e = cursor.Find(names[i]);
            fields[i] = e ? e.Text() : L"";
            complete = complete && !fields[i].empty();
        }
        if (complete) {
            out.updateVersion = fields[0];
            out.updateDate = fields[1];
            out.updateTitle = fields[2];
            out.updateUrl = fields[3];
            out.updateDownloadUrl = fields[4];
        }
    }
    return out;
}

bool FindUpdateInManifest(const std::wstring& text, const std::wstring& installedBuild, std::wstring& downloadUrl)
{
    MessageManifest manifest = ParseMessageManifest(text);
    if (!manifest.parsed || !manifest.hasUpdate)
        return false;
    // Filled before the versions are compared, so the caller must go by the return value and not
    // by a non-empty address.
    downloadUrl = manifest.updateDownloadUrl;
    int32_t v = ReadDecimal32(manifest.updateVersion), b = ReadDecimal32(installedBuild);
    // Both numbers must be positive and the manifest's strictly greater: 1205 against an installed
    // 1200 is an update, 1200 against 1200 is not.
    return v > 0 && b > 0 && b < v;
}

CheckSilentlyForUpdateThread::CheckSilentlyForUpdateThread(ManifestRequester requester, int installedBuild,
                                                           bool askFirst, HWND owner, std::wstring caption)
    : m_requester(std::move(requester)), m_installedBuild(installedBuild), m_askFirst(askFirst), m_owner(owner),
      m_caption(std::move(caption)), m_slot(std::make_shared<ManifestSlot>(this))
{
    RegisterClasses();
    // A message-only window belongs to the constructing thread, so that thread has to pump
    // messages for an answer to arrive.
    m_relay = CreateWindowExW(0, kRelayClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (m_relay) {
        SetWindowLongPtrW(m_relay, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        SetWindowLongPtrW(m_relay, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RelayProc));
    }
}

// Detaching comes first so that a late answer finds no object, then the thread is joined, and only
// then does the relay go. Windows lets only the creating thread destroy a window, so the object
// must be destroyed on the thread that built it.
CheckSilentlyForUpdateThread::~CheckSilentlyForUpdateThread()
{
    m_slot->Detach();
    Join();
    if (m_relay)
        DestroyWindow(m_relay);
}

void CheckSilentlyForUpdateThread::Run()
{
    if (m_requester)
        m_workerId.store(m_requester(m_slot));
}

void CheckSilentlyForUpdateThread::OnManifest(int result, const std::wstring& manifest)
{
    m_workerId.store(0);
    if (result != 1)
        return;
    std::wstring url;
    if (!FindUpdateInManifest(manifest, std::to_wstring(m_installedBuild), url))
        return;
    // PostMessageW returns before the receiver runs, so the address travels as a heap copy. The
    // message owns it once posted; if posting fails, it is freed here.
    auto* copy = new std::wstring(url);
    if (!m_relay || !PostMessageW(m_relay, kMsgAnswer, 0, reinterpret_cast<LPARAM>(copy)))
        delete copy;
}

LRESULT CALLBACK CheckSilentlyForUpdateThread::RelayProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kMsgAnswer) {
        std::unique_ptr<std::wstring> url(reinterpret_cast<std::wstring*>(lParam));
        auto* self = reinterpret_cast<CheckSilentlyForUpdateThread*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self && url)
            self->OnOwnerThread(*url);
        return 0;
    }
    if (message == WM_DESTROY) {
        MSG pending;
        // Answers still queued would vanish with the window and leak their strings, so they are
        // taken out and freed.
        while (PeekMessageW(&pending, window, kMsgAnswer, kMsgAnswer, PM_REMOVE))
            delete reinterpret_cast<std::wstring*>(pending.lParam);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void CheckSilentlyForUpdateThread::OnOwnerThread(const std::wstring& url)
{
    if (m_askFirst && MessageBoxW(m_owner, ServiceString(kStrSilentUpdateQuestion).c_str(), m_caption.c_str(),
                                  MB_ICONINFORMATION | MB_OKCANCEL) != IDOK)
        return;
    // Reached only after OK or when no question is asked; a declined question leaves the flag as
    // it was.
    m_handled = true;
    OpenWebAddress(url, SW_SHOWDEFAULT);
}

const gui::DialogTemplate& CheckForUpdateDialogTemplate()
{
    static const gui::DialogTemplate t = [] {
        gui::DialogTemplate d;
        d.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_CENTER | DS_SETFONT;
        d.cx = 160;
        d.cy = 40;
        // The animation class must be registered before a dialog is built from this template, or
        // its creation fails; the CheckForUpdateDlg constructor sees to that.
        d.items = {{kAnimationClass, kIdcWaitAnimation, L"", 0, 0, 20, 12, 120, 16}};
        return d;
    }();
    return t;
}

CheckForUpdateDlg::CheckForUpdateDlg(ManifestRequester requester, AppContext* context, int installedBuild)
    : m_requester(std::move(requester)), m_context(context), m_installedBuild(installedBuild),
      m_slot(std::make_shared<ManifestSlot>(this))
{
    RegisterClasses();
}

CheckForUpdateDlg::~CheckForUpdateDlg() { m_slot->Detach(); }

INT_PTR CheckForUpdateDlg::DoModal(HWND owner)
{
    // IDOK only means that the wait is over. Whether an answer came and an update exists is in
    // m_answerReceived and m_updateAvailable.
    INT_PTR result = DialogBoxIndirectParamW(nullptr, &CheckForUpdateDialogTemplate(), owner, Proc,
                                             reinterpret_cast<LPARAM>(this));
    m_slot->Detach(); // a late answer reaches no one
    return result;
}

void CheckForUpdateDlg::OnManifest(int result, const std::wstring& manifest)
{
    std::lock_guard guard(m_lock);
    if (result == 1) {
        m_answerReceived = true;
        m_updateAvailable = FindUpdateInManifest(manifest, std::to_wstring(m_installedBuild), m_downloadUrl);
    }
    // Posted for failed results too, since otherwise the dialog would keep waiting.
    if (m_dialog)
        PostMessageW(m_dialog, kMsgAnswer, 0, 0);
}

INT_PTR CALLBACK CheckForUpdateDlg::Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Null until WM_INITDIALOG has stored it; earlier messages such as WM_SETFONT already pass
    // through here.
    auto* self = reinterpret_cast<CheckForUpdateDlg*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        self = reinterpret_cast<CheckForUpdateDlg*>(lParam);
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        const wchar_t* name = self->m_context ? self->m_context->GetProductName() : nullptr;
        SetWindowTextW(dialog, name ? name : L"");
        {
            // The handle is published before the request starts, so even an immediate answer finds
            // the dialog.
            std::lock_guard guard(self->m_lock);
            self->m_dialog = dialog;
        }
        EnableWindow(dialog, FALSE);
        // Ten steps a second, so the filled dot crosses all eight places in 0.8 seconds.
        SetTimer(dialog, 1, 100, nullptr);
        uint32_t worker = self->m_requester ? self->m_requester(self->m_slot) : 0;
        if (worker == 0)
            PostMessageW(dialog, kMsgAnswer, 0, 0); // nothing will answer
        return TRUE;
    }
    case WM_TIMER:
        if (wParam == 1)
            SendDlgItemMessageW(dialog, kIdcWaitAnimation, WM_USER, 0, 0);
        return TRUE;
    case kMsgAnswer:
        KillTimer(dialog, 1);
        ShowWindow(GetDlgItem(dialog, kIdcWaitAnimation), SW_HIDE);
        EnableWindow(dialog, TRUE);
        if (self) {
            std::lock_guard guard(self->m_lock);
            self->m_dialog = nullptr;
        }
        EndDialog(dialog, IDOK);
        return TRUE;
    case WM_DESTROY:
        if (self) {
            std::lock_guard guard(self->m_lock);
            self->m_dialog = nullptr;
        }
        return FALSE;
    default: return FALSE;
    }
}

} // namespace orvID
