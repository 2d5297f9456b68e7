/*
 * Holds the loaded scheme, the optional colour filter and the apply options, and skins frames by
 * intercepting messages on their way to the default window procedure. The first successful
 * LoadSkin installs the filter; from then on FilterDefaultProcedure creates a frame object when a
 * skinnable window first sends a frame message, passes messages to it and drops it when the window
 * dies or the skin stops applying. Setters change the shared state under one mutex and release it
 * before refreshing the windows, because a refresh sends messages that come back into the filter
 * and take the same mutex.
 */
#include "skinkit/skin_manager.h"

#include "color_filter.h"
#include "frame_geometry.h"
#include "skin_files.h"

#include "skinkit/application_frame.h"

#include "gui/default_procedure.h"
#include "gui/winuser.h"

#include <atomic>
#include <map>
#include <mutex>
#include <optional>

struct CXTPSkinManager::Impl
{
    // Guards the fields below except `next`. It is not recursive, so it must be released before
    // calling into a frame object or making a window call that can send messages.
    mutable std::mutex lock;
    DWORD options = 0;
    std::optional<XTPSkinFrameColors> scheme;
    std::optional<skinkit::ColorFilter> filter;
    // Shared ownership lets the filter go on using a frame whose entry a nested message has
    // erased.
    std::map<HWND, std::shared_ptr<CXTPSkinObjectApplicationFrame>> frames;
    bool filterInstalled = false;
    // Atomic because the filter reads it on each call without taking the lock.
    std::atomic<gui::DefaultProcedureFilter> next{nullptr}; // a filter installed before ours

    // Call with the lock held, as it reads both the scheme and the options.
    bool FramesApply() const { return scheme && (options & xtpSkinApplyFrame); }
};

namespace
{

bool IsFrameMessage(UINT message)
{
    switch (message)
    {
    case WM_NCCALCSIZE:
    case WM_NCHITTEST:
    case WM_NCPAINT:
    case WM_NCMOUSEMOVE:
    case 0x02A2: // WM_NCMOUSELEAVE
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
        return true;
    default:
        return false;
    }
}

// Keys for the menu band reach the default procedure of whichever window has the focus.
bool IsMenuKeyMessage(UINT message, WPARAM wParam)
{
    switch (message)
    {
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_KEYUP:
    case WM_SYSCHAR:
        return true;
    case WM_SYSCOMMAND:
        // The system uses the low four bits of a WM_SYSCOMMAND wParam itself, so they are masked
        // off before comparing.
        return (wParam & 0xFFF0) == SC_KEYMENU;
    default:
        return false;
    }
}

BOOL CALLBACK RefreshOne(HWND hwnd, LPARAM layout)
{
    // SWP_FRAMECHANGED makes the window work out its non-client area again although nothing moves.
    // SetWindowPos sends its messages synchronously, so it is kept to windows of the calling
    // thread.
    if (layout && GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId())
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    else // other threads' windows lay themselves out again at their next frame paint
        RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOCHILDREN);
    return TRUE;
}

} // namespace

CXTPSkinManager::CXTPSkinManager() : m_impl(std::make_unique<Impl>()) {}

CXTPSkinManager::~CXTPSkinManager() = default;

CXTPSkinManager* XTPSkinManager()
{
    // Never destroyed: windows may still reach the filter while the process ends.
    static CXTPSkinManager* const manager = new CXTPSkinManager();
    return manager;
}

DWORD CXTPSkinManager::GetApplyOptions() const
{
    std::lock_guard guard(m_impl->lock);
    return m_impl->options;
}

void CXTPSkinManager::SetApplyOptions(DWORD options)
{
    {
        std::lock_guard guard(m_impl->lock);
        // An unchanged value returns early and spares a refresh of all the windows.
        if (m_impl->options == options)
            return;
        m_impl->options = options;
    }
    RefreshFrames(true);
}

BOOL CXTPSkinManager::LoadSkin(LPCTSTR skinFile, LPCTSTR iniSchemeName)
{
    if (!skinFile || !iniSchemeName)
        return FALSE;
    // The files are read before the lock is taken, and a failed load leaves the present skin as it
    // was.
    std::optional<XTPSkinFrameColors> scheme = skinkit::LoadSkinFiles(skinFile, iniSchemeName);
    if (!scheme)
        return FALSE;
    {
        std::lock_guard guard(m_impl->lock);
        m_impl->scheme = *scheme;
    }
    InstallFilter();
    RefreshFrames(true);
    return TRUE;
}

void CXTPSkinManager::RemoveSkin()
{
    {
        std::lock_guard guard(m_impl->lock);
        if (!m_impl->scheme)
            return;
        m_impl->scheme.reset();
    }
    // The filter stays installed: it is what lets each window drop its frame object and return to
    // the default layout.
    RefreshFrames(true);
}

BOOL CXTPSkinManager::IsSkinLoaded() const
{
    std::lock_guard guard(m_impl->lock);
    return m_impl->scheme.has_value();
}

void CXTPSkinManager::SetColorFilter(COLORREF text, COLORREF region, COLORREF disabledText)
{
    {
        std::lock_guard guard(m_impl->lock);
        m_impl->filter = skinkit::ColorFilter{text, region, disabledText};
    }
    RefreshFrames(false);
}

void CXTPSkinManager::RemoveColorFilter()
{
    {
        std::lock_guard guard(m_impl->lock);
        m_impl->filter.reset();
    }
    RefreshFrames(false);
}

// The colour filter is applied at each call and not stored into the scheme, so removing it leaves
// nothing to undo. Without a scheme the result is FALSE and `colors` stays untouched.
BOOL CXTPSkinManager::GetFrameColors(XTPSkinFrameColors* colors) const
{
    std::lock_guard guard(m_impl->lock);
    if (!colors || !m_impl->scheme)
        return FALSE;
    *colors = m_impl->filter ? skinkit::ApplyColorFilter(*m_impl->scheme, *m_impl->filter)
                             : *m_impl->scheme;
    return TRUE;
}

std::shared_ptr<CXTPSkinObjectApplicationFrame>
CXTPSkinManager::FindApplicationFrame(HWND hwnd) const
{
    std::lock_guard guard(m_impl->lock);
    auto it = m_impl->frames.find(hwnd);
    return it == m_impl->frames.end() ? nullptr : it->second;
}

void CXTPSkinManager::InstallFilter()
{
    std::lock_guard guard(m_impl->lock);
    if (m_impl->filterInstalled)
        return;
    m_impl->filterInstalled = true;
    m_impl->next = gui::SetDefaultProcedureFilter(&CXTPSkinManager::FilterDefaultProcedure);
}

void CXTPSkinManager::RefreshFrames(bool layout) const
{
    EnumWindows(RefreshOne, layout ? 1 : 0);
}

bool CXTPSkinManager::FilterDefaultProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                             LRESULT* result)
{
    Impl& impl = *XTPSkinManager()->m_impl;
    gui::DefaultProcedureFilter next = impl.next.load();
    if (IsMenuKeyMessage(message, wParam))
    {
        std::shared_ptr<CXTPSkinObjectApplicationFrame> frame;
        {
            std::lock_guard guard(impl.lock);
            // The focus is often in a child window, so the frame is looked up by the root window.
            // A key never creates a frame object; only a frame message does.
            auto it = impl.frames.find(GetAncestor(hwnd, GA_ROOT));
            if (impl.FramesApply() && it != impl.frames.end())
                frame = it->second;
        }
        if (frame && frame->OnMenuKeyMessage(hwnd, message, wParam, lParam, result))
            return true;
        return next ? next(hwnd, message, wParam, lParam, result) : false;
    }
    if (!IsFrameMessage(message) && message != WM_NCDESTROY)
        return next ? next(hwnd, message, wParam, lParam, result) : false;
    std::shared_ptr<CXTPSkinObjectApplicationFrame> frame;
    bool applies = false;
    {
        std::lock_guard guard(impl.lock);
        auto it = impl.frames.find(hwnd);
        if (it != impl.frames.end())
            frame = it->second;
        // Handle values can be reused, so an entry left behind would attach this frame to a later
        // window. `frame` keeps the object alive until the function returns.
        if (message == WM_NCDESTROY && frame)
            impl.frames.erase(it);
        applies = impl.FramesApply();
    }
    if (message != WM_NCDESTROY)
    {
        applies = applies && skinkit::IsSkinnableFrame(hwnd);
        if (applies)
        {
            if (!frame)
            {
                frame = std::make_shared<CXTPSkinObjectApplicationFrame>(hwnd);
                std::lock_guard guard(impl.lock);
                impl.frames.emplace(hwnd, frame);
            }
            if (frame->OnDefaultMessage(message, wParam, lParam, result))
                return true;
        }
        else if (frame)
        {
            // The skin went away (or the window lost its frame): back to the default layout.
            {
                std::lock_guard guard(impl.lock);
                impl.frames.erase(hwnd);
            }
            // During WM_NCCALCSIZE the layout is already being redone, so asking for another is
            // needless. The entry was erased first, so the messages this call sends find no frame
            // and cannot come back here.
            if (message != WM_NCCALCSIZE && frame->HasBandLayout())
                SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                             SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER |
                                 SWP_NOACTIVATE);
        }
    }
    // WM_NCDESTROY ends up here as well, so an earlier filter also learns that the window is gone.
    return next ? next(hwnd, message, wParam, lParam, result) : false;
}
