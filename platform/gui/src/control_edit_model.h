// The text, selection and undo step of an edit control, apart from its window and painting.
#pragma once

#include "gui/types.h"

#include <algorithm>
#include <string>
#include <vector>

namespace gui {

struct EditModel {
    std::wstring text;
    size_t anchor = 0; // the fixed end of the selection
    size_t caret = 0;  // the moving end
    size_t limit = 32767;
    bool modified = false;
    std::wstring undoText;
    size_t undoCaret = 0;
    bool canUndo = false;
    int firstLine = 0;  // multi-line: first visible line
    int scrollX = 0;    // pixels scrolled to the left
    wchar_t passwordChar = 0;
    HFONT font = nullptr;
    int leftMargin = 1, rightMargin = 1;
    bool tracking = false;
    // A word-wrapped edit: where the lines begin that follow no line break (ascending); each
    // lies inside a line of the text. Empty when nothing wraps.
    std::vector<size_t> softStarts;

    size_t SelStart() const { return std::min(anchor, caret); }
    size_t SelEnd() const { return std::max(anchor, caret); }
    bool HasSelection() const { return anchor != caret; }

    void Select(size_t from, size_t to)
    {
        anchor = std::min(from, text.size());
        caret = std::min(to, text.size());
    }

    void RememberForUndo()
    {
        undoText = text;
        undoCaret = caret;
        canUndo = true;
    }

    // Replaces the selection by `insert`, cut to what the limit leaves room for.
    // Returns false when some of `insert` did not fit.
    bool ReplaceSelection(std::wstring insert)
    {
        size_t start = SelStart(), end = SelEnd();
        size_t room = limit - std::min(limit, text.size() - (end - start));
        bool fits = insert.size() <= room;
        if (!fits)
            insert.resize(room);
        text.replace(start, end - start, insert);
        softStarts.clear(); // the window wraps the new text again
        anchor = caret = start + insert.size();
        modified = true;
        return fits;
    }

    // Lines end at '\n' (a '\r' before it belongs to the line break) or, when wrapped, where
    // the next line begins.
    int LineCount() const
    {
        return 1 + static_cast<int>(std::count(text.begin(), text.end(), L'\n')) + static_cast<int>(softStarts.size());
    }

    size_t LineStart(int line) const
    {
        size_t pos = 0, soft = 0;
        for (int i = 0; i < line; ++i) {
            size_t nl = text.find(L'\n', pos);
            size_t end = nl == std::wstring::npos ? text.size() : nl;
            if (soft < softStarts.size() && softStarts[soft] <= end) {
                pos = softStarts[soft++];
                continue;
            }
            if (nl == std::wstring::npos)
                return std::wstring::npos;
            pos = nl + 1;
        }
        return pos;
    }

    int LineOf(size_t index) const
    {
        index = std::min(index, text.size());
        const auto soft = std::upper_bound(softStarts.begin(), softStarts.end(), index) - softStarts.begin();
        return static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(index), L'\n')) +
               static_cast<int>(soft);
    }

    size_t LineLength(int line) const
    {
        size_t start = LineStart(line);
        if (start == std::wstring::npos)
            return 0;
        size_t nl = text.find(L'\n', start);
        size_t end = nl == std::wstring::npos ? text.size() : nl;
        auto soft = std::upper_bound(softStarts.begin(), softStarts.end(), start);
        if (soft != softStarts.end() && *soft <= end)
            return *soft - start;
        if (end > start && text[end - 1] == L'\r')
            --end;
        return end - start;
    }

    std::wstring Line(int line) const
    {
        size_t start = LineStart(line);
        return start == std::wstring::npos ? std::wstring() : text.substr(start, LineLength(line));
    }
};

} // namespace gui
