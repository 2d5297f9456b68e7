// The "Edit" class: single- and multi-line text with caret, selection, clipboard and scrolling.
#include "control_common.h"
#include "control_edit_model.h"

#include "gui/standard_controls.h"

#include <cwctype>

namespace gui {

namespace {

// Key under which each window's EditModel is kept. Creation in WM_NCCREATE, lookup in Model and
// removal in WM_NCDESTROY must all use this same key.
constexpr wchar_t kEditState[] = L"gui.edit";

EditModel* Model(HWND h)
{
    return ControlState<EditModel>(h, kEditState);
}

bool Multi(HWND h)
{
    return (StyleOf(h) & ES_MULTILINE) != 0;
}

int LineHeight(HWND h, EditModel& m)
{
    return FontLineHeight(h, m.font);
}

// What the user sees of a line: password characters instead of the text when asked.
std::wstring Shown(const EditModel& m, const std::wstring& line)
{
    return m.passwordChar ? std::wstring(line.size(), m.passwordChar) : line;
}

// Counts whole lines only: a client height of 50 with 16-pixel lines gives 3. The lower bound of 1
// keeps paging and caret scrolling working in a window shorter than one line.
int VisibleLines(HWND h, EditModel& m)
{
    RECT r;
    GetClientRect(h, &r);
    return std::max(1, static_cast<int>(r.bottom - r.top) / LineHeight(h, m));
}

// A multi-line edit created with WS_VSCROLL keeps its bar over the lines; the bar stays shown,
// disabled, while all lines fit.
void UpdateVScroll(HWND h, EditModel& m)
{
    if (!Multi(h) || !(StyleOf(h) & WS_VSCROLL))
        return;
    // With a page set, Windows limits the position to max - page + 1. For 30 lines and a page of
    // 10 that is 29 - 10 + 1 = 20, the same last position VScroll clamps to. Call this after any
    // change to the line count, the window height or firstLine, or the bar shows old values.
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL, 0, std::max(0, m.LineCount() - 1),
                  static_cast<UINT>(VisibleLines(h, m)), m.firstLine, 0};
    SetScrollInfo(h, SB_VERT, &si, TRUE);
}

// WM_VSCROLL from the edit's own bar.
void VScroll(HWND h, EditModel& m, WPARAM w)
{
    if (!Multi(h))
        return;
    int page = VisibleLines(h, m), first = m.firstLine;
    switch (LOWORD(w)) {
    case SB_LINEUP: --first; break;
    case SB_LINEDOWN: ++first; break;
    case SB_PAGEUP: first -= page; break;
    case SB_PAGEDOWN: first += page; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: first = static_cast<SHORT>(HIWORD(w)); break;
    case SB_TOP: first = 0; break;
    case SB_BOTTOM: first = m.LineCount(); break;
    default: return;
    }
    // SB_BOTTOM and paging may overshoot on purpose, since this clamp brings them back. With 30
    // lines and a page of 10, SB_BOTTOM asks for 30 and gets 20, so the last page is full. When
    // everything fits, the upper bound is 0 and nothing moves.
    first = std::clamp(first, 0, std::max(0, m.LineCount() - page));
    if (first == m.firstLine)
        return;
    NotifyCommand(h, EN_VSCROLL);
    m.firstLine = first;
    UpdateVScroll(h, m);
    InvalidateRect(h, nullptr, TRUE);
}

bool IsBlank(wchar_t c)
{
    return c == L' ' || c == L'\t';
}

// Word wrap, as a multi-line edit without ES_AUTOHSCROLL or WS_HSCROLL does: a line wider than
// the text area breaks after the last blank that fits (blanks at the break stay on the line
// they end), inside a word only when the word alone is wider.
void Rewrap(HWND h, EditModel& m)
{
    // Cleared before the early returns, so an edit that does not wrap, has no width or is empty
    // ends up with no soft breaks, and the model then counts lines by '\n' alone.
    m.softStarts.clear();
    const LONG_PTR style = StyleOf(h);
    if (!(style & ES_MULTILINE) || (style & (ES_AUTOHSCROLL | WS_HSCROLL)))
        return;
    RECT r;
    GetClientRect(h, &r);
    const int width = static_cast<int>(r.right - r.left) - m.leftMargin - m.rightMargin;
    if (width <= 0 || m.text.empty())
        return;
    // Measures what is painted, since password characters have other widths than the text. Masking
    // keeps the length, so the indexes found here are valid in m.text too.
    const std::wstring shown = Shown(m, m.text);
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectObject(dc, FontOr(m.font));
    auto widthOf = [&](size_t from, size_t to) {
        SIZE size{};
        GetTextExtentPoint32W(dc, shown.c_str() + from, static_cast<int>(to - from), &size);
        return static_cast<int>(size.cx);
    };
    for (size_t lineStart = 0; lineStart <= shown.size();) {
        const size_t nl = shown.find(L'\n', lineStart);
        // The line break is left out of the measured run, the '\r' before '\n' included, so it
        // can't push a line over the width.
        size_t end = nl == std::wstring::npos ? shown.size() : nl;
        if (end > lineStart && shown[end - 1] == L'\r')
            --end;
        size_t from = lineStart;
        while (from < end && widthOf(from, end) > width) {
            // The longest run from `from` that fits.
            size_t fit = from, lo = from + 1, hi = end;
            // Binary search over the run's end, as width grows with length. The loop condition
            // already showed that the run up to `end` is too wide, so `fit` stays below `end` and
            // shown[fit] below is a valid character.
            while (lo <= hi) {
                const size_t mid = lo + (hi - lo) / 2;
                if (widthOf(from, mid) <= width) {
                    fit = mid;
                    lo = mid + 1;
                } else {
                    hi = mid - 1;
                }
            }
            size_t next;
            if (fit == from) {
                // Moving on by at least one character in every branch is what makes the outer loop
                // end, even in a very narrow window.
                next = from + 1; // not one character fits: one a line
            } else if (IsBlank(shown[fit])) {
                next = fit;
                while (next < end && IsBlank(shown[next]))
                    ++next;
            } else {
                // The character after the fit is not blank, so the break falls inside a word: walk
                // back to just after the last blank. For "hello world" with room for 7 characters,
                // fit is 7, the blank at 5 stops the walk at 6, and the second line starts at
                // "world". If no blank is found, the word itself is split at fit.
                size_t blank = fit;
                while (blank > from && !IsBlank(shown[blank - 1]))
                    --blank;
                next = blank > from ? blank : fit;
            }
            // Only blanks were left after the break. They stay on the current line instead of
            // opening an empty one.
            if (next >= end)
                break;
            // Pushed in ascending order, which the model's binary searches over softStarts rely
            // on.
            m.softStarts.push_back(next);
            from = next;
        }
        if (nl == std::wstring::npos)
            break;
        lineStart = nl + 1;
    }
    SelectObject(dc, old);
    ReleaseDC(h, dc);
}

// Call it once the text has been wrapped again, because the scroll bar range comes from the line
// count. The notifications go last, EN_UPDATE before EN_CHANGE, so a handler that reads the
// control finds the new text.
void Changed(HWND h)
{
    if (EditModel* m = Model(h))
        UpdateVScroll(h, *m);
    InvalidateRect(h, nullptr, TRUE);
    NotifyCommand(h, EN_UPDATE);
    NotifyCommand(h, EN_CHANGE);
}

// Keeps the caret in view: the first visible line for multi-line edits, the horizontal offset for others.
void ScrollToCaret(HWND h, EditModel& m)
{
    if (Multi(h)) {
        int line = m.LineOf(m.caret);
        int visible = VisibleLines(h, m);
        int before = m.firstLine;
        if (line < m.firstLine)
            m.firstLine = line;
        else if (line >= m.firstLine + visible)
            m.firstLine = line - visible + 1;
        if (before != m.firstLine) {
            UpdateVScroll(h, m);
            InvalidateRect(h, nullptr, TRUE);
            NotifyCommand(h, EN_VSCROLL);
        }
        return;
    }
    RECT r;
    GetClientRect(h, &r);
    int width = std::max(1, static_cast<int>(r.right - r.left) - m.leftMargin - m.rightMargin);
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectObject(dc, FontOr(m.font));
    // Caret position in pixels from the start of the unscrolled text. With a text area 200 wide, a
    // caret at 250 moves scrollX to 50, while one that is already inside the visible range leaves
    // it alone.
    int x = TextWidth(dc, Shown(m, m.text), m.caret);
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    int before = m.scrollX;
    if (x < m.scrollX)
        m.scrollX = x;
    else if (x > m.scrollX + width)
        m.scrollX = x - width;
    if (before != m.scrollX)
        InvalidateRect(h, nullptr, TRUE);
}

// Character index nearest to a client point.
size_t IndexFromPoint(HWND h, EditModel& m, POINT p)
{
    int line = 0;
    if (Multi(h))
        line = std::clamp(m.firstLine + static_cast<int>(p.y) / LineHeight(h, m), 0, m.LineCount() - 1);
    std::wstring text = Shown(m, m.Line(line));
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectObject(dc, FontOr(m.font));
    // Turns the client x into a distance from the start of the line's text, undoing the margin and
    // the scroll offset that Paint applies.
    int target = static_cast<int>(p.x) - m.leftMargin + (Multi(h) ? 0 : m.scrollX);
    size_t best = 0;
    for (size_t i = 1; i <= text.size(); ++i) {
        int left = TextWidth(dc, text, i - 1), right = TextWidth(dc, text, i);
        // A character's midpoint decides which side of it the point belongs to. For one spanning
        // 10 to 20, a target of 14 gives the index before it and 15 the index after it. Points
        // left of the text give 0 and points right of it give the line's length.
        if (target >= (left + right) / 2)
            best = i;
    }
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    return m.LineStart(line) + best;
}

bool ReadOnly(HWND h)
{
    return (StyleOf(h) & ES_READONLY) != 0;
}

// A change by the user or the program: one undo step, the limit, EN_MAXTEXT when cut, then EN_UPDATE/EN_CHANGE.
void Replace(HWND h, EditModel& m, const std::wstring& insert, bool undoable)
{
    // The snapshot has to be taken before ReplaceSelection changes the text and the caret. Each
    // undoable call overwrites the previous snapshot, so a single typed character is a whole undo
    // step.
    if (undoable)
        m.RememberForUndo();
    // What doesn't fit is cut off, not refused: with a limit of 5 and the text "abcd", inserting
    // "xyz" adds only "x" and returns false.
    bool fits = m.ReplaceSelection(insert);
    // ReplaceSelection dropped the soft line starts, so wrapping must come before ScrollToCaret
    // and Changed, which both work with line numbers.
    Rewrap(h, m);
    ScrollToCaret(h, m);
    // Notifications are sent from here on. The rest of the function uses only the handle and the
    // local `fits`, not the model.
    Changed(h);
    if (!fits)
        NotifyCommand(h, EN_MAXTEXT);
}

// Does nothing without a selection, and never puts text from an ES_PASSWORD edit on the clipboard.
void Copy(EditModel& m, HWND h)
{
    if (m.HasSelection() && !(StyleOf(h) & ES_PASSWORD))
        SetClipboardText(m.text.substr(m.SelStart(), m.SelEnd() - m.SelStart()));
}

// Handles WM_CHAR, where Ctrl+letter arrives as a control code, Ctrl+A being 1. The shortcuts are
// dealt with first, then Backspace and Enter, and what remains is filtered and inserted as text.
void TypeChar(HWND h, EditModel& m, wchar_t c)
{
    DWORD style = StyleOf(h);
    switch (c) {
    case 1: m.Select(0, m.text.size()); InvalidateRect(h, nullptr, TRUE); return; // Ctrl+A
    case 3: Copy(m, h); return;                                                   // Ctrl+C
    case 0x16: if (!ReadOnly(h)) Replace(h, m, GetClipboardText(), true); return; // Ctrl+V
    case 0x18:                                                                    // Ctrl+X
        if (!ReadOnly(h) && m.HasSelection()) {
            Copy(m, h);
            Replace(h, m, L"", true);
        }
        return;
    // Goes through the message so that the key and a program's EM_UNDO share one implementation.
    case 0x1A: SendMessageW(h, EM_UNDO, 0, 0); return; // Ctrl+Z
    default: break;
    }
    if (ReadOnly(h))
        return;
    if (c == L'\b') {
        // With no selection, Backspace selects what stands before the caret and lets Replace
        // delete it. A CR LF pair counts as one: in "ab\r\n" with the caret at 4, the anchor
        // becomes 2 and both characters go. At the start of the text nothing is selected and
        // nothing happens.
        if (!m.HasSelection() && m.caret > 0) {
            size_t back = m.caret >= 2 && m.text[m.caret - 1] == L'\n' && m.text[m.caret - 2] == L'\r' ? 2 : 1;
            m.anchor = m.caret - back;
        }
        if (m.HasSelection())
            Replace(h, m, L"", true);
        return;
    }
    // Either code inserts a full CR LF pair in a multi-line edit. A single-line edit swallows the
    // key.
    if (c == L'\r' || c == L'\n') {
        if (style & ES_MULTILINE)
            Replace(h, m, L"\r\n", true);
        return;
    }
    // Drops the remaining control codes, such as Esc, that would otherwise be inserted as
    // characters. Tab is kept as text.
    if (c < L' ' && c != L'\t')
        return;
    if ((style & ES_NUMBER) && !std::iswdigit(c)) {
        MessageBeep(0);
        return;
    }
    if (style & ES_UPPERCASE)
        c = static_cast<wchar_t>(std::towupper(c));
    else if (style & ES_LOWERCASE)
        c = static_cast<wchar_t>(std::towlower(c));
    Replace(h, m, std::wstring(1, c), true);
}

// Every caret move by key or mouse ends here. With `extend` the anchor stays put and the selection
// grows or shrinks; without it the anchor follows and the selection is gone. The repaint is needed
// even when nothing scrolled, because Paint draws the caret itself.
void MoveCaret(HWND h, EditModel& m, size_t to, bool extend)
{
    m.caret = std::min(to, m.text.size());
    if (!extend)
        m.anchor = m.caret;
    ScrollToCaret(h, m);
    InvalidateRect(h, nullptr, TRUE);
}

void KeyDown(HWND h, EditModel& m, WPARAM key)
{
    bool shift = GetKeyState(VK_SHIFT) < 0;
    int line = m.LineOf(m.caret);
    size_t column = m.caret - m.LineStart(line);
    switch (key) {
    // Without Shift, a selection collapses to its start and the caret takes no further step.
    // Otherwise a CR LF pair is crossed in one move, so the caret never stops between the two
    // characters.
    case VK_LEFT:
        if (m.HasSelection() && !shift)
            MoveCaret(h, m, m.SelStart(), false);
        else if (m.caret > 0)
            MoveCaret(h, m, m.caret - (m.caret >= 2 && m.text[m.caret - 1] == L'\n' && m.text[m.caret - 2] == L'\r' ? 2 : 1), shift);
        break;
    // Mirror of VK_LEFT: a selection collapses to its end, and a CR LF pair ahead counts as one
    // step.
    case VK_RIGHT:
        if (m.HasSelection() && !shift)
            MoveCaret(h, m, m.SelEnd(), false);
        else if (m.caret < m.text.size())
            MoveCaret(h, m, m.caret + (m.text[m.caret] == L'\r' && m.caret + 1 < m.text.size() && m.text[m.caret + 1] == L'\n' ? 2 : 1), shift);
        break;
    case VK_HOME: MoveCaret(h, m, m.LineStart(line), shift); break;
    case VK_END: MoveCaret(h, m, m.LineStart(line) + m.LineLength(line), shift); break;
    case VK_UP:
    case VK_DOWN: {
        if (!Multi(h))
            break;
        int target = line + (key == VK_UP ? -1 : 1);
        if (target < 0 || target >= m.LineCount())
            break;
        // The column is a character count, not a pixel position, and is cut to the target line's
        // length. From column 12 to a line of 5 characters the caret lands at 5, and the next move
        // starts from column 5 because the old column isn't remembered.
        MoveCaret(h, m, m.LineStart(target) + std::min(column, m.LineLength(target)), shift);
        break;
    }
    case VK_DELETE:
        if (ReadOnly(h))
            break;
        if (shift) { // Shift+Del cuts
            SendMessageW(h, WM_CUT, 0, 0);
            break;
        }
        if (!m.HasSelection() && m.caret < m.text.size())
            m.anchor = m.caret + (m.text[m.caret] == L'\r' && m.caret + 1 < m.text.size() ? 2 : 1);
        if (m.HasSelection())
            Replace(h, m, L"", true);
        break;
    default: break;
    }
}

void Paint(HWND h, EditModel& m, HDC dc)
{
    RECT r;
    GetClientRect(h, &r);
    bool grey = ReadOnly(h) || !IsWindowEnabled(h);
    // Read-only and disabled edits ask for their colours as a static control does, which is how
    // Windows gives them the grey background.
    HBRUSH brush = ControlBrush(h, dc, grey ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
    FillRect(dc, &r, brush);
    HGDIOBJ oldFont = SelectObject(dc, FontOr(m.font));
    SetBkMode(dc, TRANSPARENT);
    // Set after the ControlBrush call so that grey has the last word on the text colour of a
    // disabled edit.
    if (!IsWindowEnabled(h))
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    int lineHeight = LineHeight(h, m);
    bool focused = GetFocus() == h;
    bool showSelection = focused || (StyleOf(h) & ES_NOHIDESEL);
    int first = Multi(h) ? m.firstLine : 0;
    // One line more than fits in full, so that a line cut off by the bottom edge is painted too.
    int last = Multi(h) ? std::min(m.LineCount(), first + VisibleLines(h, m) + 1) : 1;
    for (int line = first; line < last; ++line) {
        size_t start = m.LineStart(line);
        std::wstring text = Shown(m, m.Line(line));
        int y = (line - first) * lineHeight;
        int x0 = m.leftMargin - (Multi(h) ? 0 : m.scrollX);
        // Cuts the selection to this line and makes it relative to the line's start. A selection
        // from 3 to 20 on a line that starts at 10 with 5 characters gives 0 to 5; a line outside
        // the selection gives an empty range.
        size_t selFrom = std::clamp(m.SelStart(), start, start + text.size()) - start;
        size_t selTo = std::clamp(m.SelEnd(), start, start + text.size()) - start;
        TextOutW(dc, x0, y, text.c_str(), static_cast<int>(text.size()));
        if (showSelection && selTo > selFrom) {
            // The selected run again, in the highlight colours.
            RECT sel{x0 + TextWidth(dc, text, selFrom), y, x0 + TextWidth(dc, text, selTo), y + lineHeight};
            // The whole line is drawn again at the same origin and clipped to the run, so the
            // glyphs stay exactly where the first pass put them. RestoreDC undoes both the clip
            // and the text colour before the next line.
            int saved = SaveDC(dc);
            IntersectClipRect(dc, sel.left, sel.top, sel.right, sel.bottom);
            FillRect(dc, &sel, GetSysColorBrush(COLOR_HIGHLIGHT));
            SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
            TextOutW(dc, x0, y, text.c_str(), static_cast<int>(text.size()));
            RestoreDC(dc, saved);
        }
        if (focused && m.LineOf(m.caret) == line) {
            int cx = x0 + TextWidth(dc, text, m.caret - start);
            RECT caret{cx, y, cx + 1, y + lineHeight};
            FillRect(dc, &caret, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        }
    }
    SelectObject(dc, oldFont);
}

LRESULT SetText(HWND h, EditModel& m, LPCWSTR text)
{
    // Text set by the program starts afresh: it is cut to the limit, the caret and scroll
    // positions go back to 0, and the undo step is dropped so that EM_UNDO can't bring back the
    // earlier text.
    m.text = text ? text : L"";
    if (m.text.size() > m.limit)
        m.text.resize(m.limit);
    m.anchor = m.caret = 0;
    m.firstLine = 0;
    m.scrollX = 0;
    m.modified = false;
    m.canUndo = false;
    // Wrapping comes before UpdateVScroll, whose range includes the soft lines.
    Rewrap(h, m);
    // Passes the stored, already cut text on as the window's own text. It calls DefWindowProcW
    // directly, since sending WM_SETTEXT would come back to this function.
    DefWindowProcW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(m.text.c_str()));
    UpdateVScroll(h, m);
    InvalidateRect(h, nullptr, TRUE);
    // Multi-line edits do not report text set by the program.
    if (!Multi(h)) {
        NotifyCommand(h, EN_UPDATE);
        NotifyCommand(h, EN_CHANGE);
    }
    return TRUE;
}

LRESULT EditMessage(HWND h, EditModel& m, UINT msg, WPARAM w, LPARAM l)
{
    switch (msg) {
    case EM_GETSEL:
        if (w)
            *reinterpret_cast<DWORD*>(w) = static_cast<DWORD>(m.SelStart());
        if (l)
            *reinterpret_cast<DWORD*>(l) = static_cast<DWORD>(m.SelEnd());
        // The packed result has 16 bits for each end, so larger positions are reported as 0xFFFF.
        // Callers with long texts need the two pointers, which receive the full values.
        return MAKELRESULT(std::min<size_t>(m.SelStart(), 0xFFFF), std::min<size_t>(m.SelEnd(), 0xFFFF));
    case EM_SETSEL: {
        // -1 as start removes the selection; -1 as end means the end of the text.
        auto start = static_cast<long long>(static_cast<int>(w));
        auto end = static_cast<long long>(static_cast<int>(l));
        if (start < 0) {
            m.anchor = m.caret;
        } else {
            size_t s = static_cast<size_t>(start);
            size_t e = end < 0 ? m.text.size() : static_cast<size_t>(end);
            m.Select(s, e);
        }
        InvalidateRect(h, nullptr, TRUE);
        return 0;
    }
    case EM_REPLACESEL:
        // The read-only style isn't looked at here, so a program can still change such an edit.
        // `w` says whether a snapshot for undo is taken first.
        Replace(h, m, l ? reinterpret_cast<LPCWSTR>(l) : L"", w != 0);
        return 0;
    case EM_SCROLLCARET: ScrollToCaret(h, m); return TRUE;
    case EM_LINESCROLL:
        if (Multi(h)) {
            // Unlike VScroll, this lets the last line move up to the top of the window.
            m.firstLine = std::clamp(m.firstLine + static_cast<int>(l), 0, std::max(0, m.LineCount() - 1));
            UpdateVScroll(h, m);
            InvalidateRect(h, nullptr, TRUE);
        }
        return TRUE;
    case EM_GETFIRSTVISIBLELINE: return Multi(h) ? m.firstLine : 0;
    case EM_GETLINECOUNT: return m.LineCount();
    case EM_LINEINDEX: {
        int line = static_cast<int>(w) < 0 ? m.LineOf(m.caret) : static_cast<int>(w);
        size_t start = m.LineStart(line);
        return start == std::wstring::npos ? -1 : static_cast<LRESULT>(start);
    }
    case EM_LINELENGTH: {
        if (static_cast<int>(w) < 0)
            return static_cast<LRESULT>(m.LineLength(m.LineOf(m.caret)));
        // `w` is a character index, not a line number, so LineOf has to find the line first.
        return static_cast<LRESULT>(m.LineLength(m.LineOf(static_cast<size_t>(w))));
    }
    case EM_LINEFROMCHAR:
        return m.LineOf(static_cast<int>(w) < 0 ? m.caret : static_cast<size_t>(w));
    case EM_GETLINE: {
        // The first WORD of the buffer holds its capacity; the copy is not zero-ended.
        auto* buffer = reinterpret_cast<LPWSTR>(l);
        if (!buffer)
            return 0;
        // Must be read before the copy, which overwrites the first character of the buffer.
        size_t capacity = static_cast<WORD>(buffer[0]);
        std::wstring line = m.Line(static_cast<int>(w));
        size_t n = std::min(capacity, line.size());
        std::copy_n(line.begin(), n, buffer);
        return static_cast<LRESULT>(n);
    }
    case EM_LIMITTEXT:
        // Zero stands for the largest limit. Text that is already longer isn't cut; it only leaves
        // no room for further insertions.
        m.limit = w ? static_cast<size_t>(w) : 0x7FFFFFFE;
        return 0;
    case EM_GETLIMITTEXT: return static_cast<LRESULT>(m.limit);
    case EM_GETMODIFY: return m.modified;
    case EM_SETMODIFY: m.modified = w != 0; return 0;
    case EM_CANUNDO: return m.canUndo;
    case EM_EMPTYUNDOBUFFER: m.canUndo = false; return 0;
    case EM_UNDO:
    case WM_UNDO:
        if (!m.canUndo)
            return FALSE;
        // Swapping instead of copying makes a second undo a redo: after "ab" became "abc", the
        // first call shows "ab" and keeps "abc" for the next one. canUndo therefore stays set.
        std::swap(m.text, m.undoText);
        std::swap(m.caret, m.undoCaret);
        m.caret = std::min(m.caret, m.text.size());
        m.anchor = m.caret;
        Rewrap(h, m);
        Changed(h);
        return TRUE;
    case EM_SETREADONLY: {
        LONG_PTR style = GetWindowLongPtrW(h, GWL_STYLE);
        // The style bit is the only place this is kept; ReadOnly reads it from the window each
        // time.
        SetWindowLongPtrW(h, GWL_STYLE, w ? (style | ES_READONLY) : (style & ~ES_READONLY));
        InvalidateRect(h, nullptr, TRUE);
        return TRUE;
    }
    case EM_SETPASSWORDCHAR:
        m.passwordChar = static_cast<wchar_t>(w);
        Rewrap(h, m);
        InvalidateRect(h, nullptr, TRUE);
        return 0;
    case EM_SETMARGINS:
        if (w & EC_LEFTMARGIN)
            m.leftMargin = LOWORD(l);
        if (w & EC_RIGHTMARGIN)
            m.rightMargin = HIWORD(l);
        // The margins narrow the area that lines are wrapped to, so the breaks and then the scroll
        // range must be worked out again.
        Rewrap(h, m);
        UpdateVScroll(h, m);
        InvalidateRect(h, nullptr, TRUE);
        return 0;
    case EM_GETMARGINS: return MAKELRESULT(m.leftMargin, m.rightMargin);
    case EM_GETRECT: {
        auto* r = reinterpret_cast<RECT*>(l);
        if (r) {
            GetClientRect(h, r);
            r->left += m.leftMargin;
            r->right -= m.rightMargin;
        }
        return 0;
    }
    case EM_CHARFROMPOS: {
        POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
        size_t index = IndexFromPoint(h, m, p);
        return MAKELRESULT(index, m.LineOf(index));
    }
    default: return DefWindowProcW(h, msg, w, l);
    }
}

LRESULT CALLBACK EditProc(HWND h, UINT msg, WPARAM w, LPARAM l)
{
    if (msg == WM_NCCREATE) {
        // The model has to exist before any other message can use it. Messages that come earlier,
        // such as WM_GETMINMAXINFO, find none and go to DefWindowProcW, as do those after
        // WM_NCDESTROY.
        EditModel* m = CreateControlState<EditModel>(h, kEditState);
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(l);
        if (cs->lpszName && !IS_INTRESOURCE(cs->lpszName))
            m->text = cs->lpszName;
        if (cs->style & ES_PASSWORD)
            m->passwordChar = L'*';
        return DefWindowProcW(h, msg, w, l);
    }
    EditModel* m = Model(h);
    if (!m)
        return DefWindowProcW(h, msg, w, l);
    switch (msg) {
    case WM_NCDESTROY:
        DestroyControlState<EditModel>(h, kEditState);
        return DefWindowProcW(h, msg, w, l);
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        Paint(h, *m, dc);
        EndPaint(h, &ps);
        return 0;
    }
    // Paint fills the whole client area, so erasing first would only cause flicker.
    case WM_ERASEBKGND: return 1;
    case WM_VSCROLL: VScroll(h, *m, w); return 0;
    case WM_CREATE:
        Rewrap(h, *m);
        return DefWindowProcW(h, msg, w, l);
    case WM_SIZE:
        Rewrap(h, *m);
        UpdateVScroll(h, *m);
        return DefWindowProcW(h, msg, w, l);
    case WM_SETFONT:
        // Only the handle is stored; the sender still owns the font and must keep it alive while
        // the edit uses it.
        m->font = reinterpret_cast<HFONT>(w);
        Rewrap(h, *m);
        UpdateVScroll(h, *m);
        if (l)
            InvalidateRect(h, nullptr, TRUE);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(m->font);
    case WM_SETTEXT: return SetText(h, *m, reinterpret_cast<LPCWSTR>(l));
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(m->text.size());
    case WM_GETTEXT: {
        auto* buffer = reinterpret_cast<LPWSTR>(l);
        if (!buffer || w == 0)
            return 0;
        // `w` counts the closing zero as well: a buffer of 4 gets "hel" and the zero from "hello",
        // and the result is 3.
        size_t n = std::min(m->text.size(), static_cast<size_t>(w) - 1);
        std::copy_n(m->text.begin(), n, buffer);
        buffer[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case WM_GETDLGCODE: {
        LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        auto* keyMsg = reinterpret_cast<MSG*>(l);
        // Multi-line edits take Enter; Tab and Esc still move through the dialog.
        if (Multi(h) && keyMsg && keyMsg->message == WM_KEYDOWN && keyMsg->wParam == VK_RETURN)
            code |= DLGC_WANTMESSAGE;
        return code;
    }
    case WM_SETFOCUS:
        InvalidateRect(h, nullptr, TRUE);
        NotifyCommand(h, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        InvalidateRect(h, nullptr, TRUE);
        NotifyCommand(h, EN_KILLFOCUS);
        return 0;
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_CHAR: TypeChar(h, *m, static_cast<wchar_t>(w)); return 0;
    case WM_KEYDOWN: KeyDown(h, *m, w); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        if (GetFocus() != h)
            SetFocus(h);
        POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
        MoveCaret(h, *m, IndexFromPoint(h, *m, p), (w & MK_SHIFT) != 0);
        m->tracking = true;
        // Capture keeps the mouse messages coming when the pointer leaves the window, so a drag
        // can go on outside it. The anchor was set by the press, and WM_MOUSEMOVE moves only the
        // caret.
        SetCapture(h);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (m->tracking) {
            POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
            MoveCaret(h, *m, IndexFromPoint(h, *m, p), true);
        }
        return 0;
    case WM_LBUTTONUP:
        if (m->tracking) {
            // Reset before ReleaseCapture, which sends WM_CAPTURECHANGED at once. That message
            // also ends the drag when another window takes the capture.
            m->tracking = false;
            if (GetCapture() == h)
                ReleaseCapture();
        }
        return 0;
    case WM_CAPTURECHANGED: m->tracking = false; return 0;
    case WM_COPY: Copy(*m, h); return 0;
    case WM_CUT:
        if (!ReadOnly(h) && m->HasSelection()) {
            // The copy must come first, because Replace removes the selection it reads.
            Copy(*m, h);
            Replace(h, *m, L"", true);
        }
        return 0;
    case WM_PASTE:
        if (!ReadOnly(h))
            Replace(h, *m, GetClipboardText(), true);
        return 0;
    case WM_CLEAR:
        if (!ReadOnly(h) && m->HasSelection())
            Replace(h, *m, L"", true);
        return 0;
    default: return EditMessage(h, *m, msg, w, l);
    }
}

} // namespace

void RegisterEditClass()
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // CS_DBLCLKS makes a quick second press arrive as WM_LBUTTONDBLCLK, which EditProc treats like
    // a single press.
    wc.style = CS_DBLCLKS | CS_PARENTDC;
    wc.lpfnWndProc = EditProc;
    wc.hCursor = LoadCursorW(nullptr, IDC_IBEAM);
    wc.lpszClassName = WC_EDIT;
    RegisterClassExW(&wc);
}

} // namespace gui
