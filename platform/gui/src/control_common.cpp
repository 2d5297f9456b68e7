// Shared pieces of the standard controls: text comparisons, the clipboard, class registration.
#include "control_common.h"

#include "display.h"
#include "gui/commctrl.h"

#include <cwchar>
#include <cwctype>
#include <mutex>

namespace gui {

namespace {

std::mutex& ClipboardLock()
{
    static std::mutex lock;
    return lock;
}

std::wstring& ClipboardText()
{
    static std::wstring text;
    return text;
}

} // namespace

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix)
{
    size_t i = 0;
    for (; prefix[i]; ++i) {
        if (i >= text.size() || std::towlower(text[i]) != std::towlower(prefix[i]))
            return false;
    }
    return true;
}

bool EqualsNoCase(const std::wstring& a, const wchar_t* b)
{
    // Lengths first: b may be shorter than a, and reading b past its end is out of bounds.
    return std::wcslen(b) == a.size() && StartsWithNoCase(a, b);
}

int CompareNoCase(const std::wstring& a, const std::wstring& b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        wint_t x = std::towlower(a[i]), y = std::towlower(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

void SetClipboardText(const std::wstring& text)
{
    {
        std::lock_guard guard(ClipboardLock());
        ClipboardText() = text;
    }
    TheDisplay().OfferClipboard(text);
}

// What another program copied wins over our own last copy; without a display that shares a
// clipboard, or while we own it, the local text is the clipboard.
std::wstring GetClipboardText()
{
    if (std::optional<std::wstring> other = TheDisplay().ClipboardOfOthers())
        return *other;
    std::lock_guard guard(ClipboardLock());
    return ClipboardText();
}

void RegisterStandardControlClasses()
{
    RegisterEditClass();
    RegisterListBoxClass();
    RegisterComboBoxClass();
    RegisterScrollBarClass();
    RegisterProgressClass();
    RegisterUpDownClass();
    RegisterTrackbarClass();
    RegisterTooltipClass();
    RegisterTabClass();
}

} // namespace gui

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init)
{
    return init && init->dwSize == sizeof(INITCOMMONCONTROLSEX);
}

void InitCommonControls() {}
