// The overwrite mask of a time edit "hh:mm:ss": digits at 0, 1, 3, 4, 6 and 7, separators at
// 2 and 5. Typing overwrites one character and moves a one-character selection on; a digit
// past position 7 is ignored, so the text never grows beyond hh:mm:ss. Backspace turns digits
// into 0 and keeps the separators. With exactly one character selected right after a
// separator (at 3 or 6) backspace steps over the separator: the digit before it (1 or 4)
// becomes 0 and is selected. Every other character is swallowed.
#pragma once

namespace timemask {

// What the mask needs of an edit: its text length, the selection, and replacing the selection.
class Target {
public:
    virtual ~Target() = default;
    virtual int Length() const = 0;
    virtual void GetSelection(int& start, int& end) const = 0;
    // Selects [start, end) and scrolls the caret into view.
    virtual void Select(int start, int end) = 0;
    virtual void ReplaceSelection(wchar_t character) = 0;
};

constexpr int kLastDigit = 7;

// Applies one WM_CHAR to a masked edit.
void ApplyChar(Target& edit, wchar_t character);

} // namespace timemask
