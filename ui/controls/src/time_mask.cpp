// The time mask's typing rules.
#include "controls/time_mask.h"

namespace timemask {

namespace {

// Applies typed characters to an hh:mm:ss text by overwriting digits and stepping over the colons.
// ApplyChar reads the selection and hands digits to TypeDigit and a backspace to Backspace; other
// characters are ignored.
bool IsSeparator(int position) { return position == 2 || position == 5; }

void TypeDigit(Target& edit, wchar_t digit, int start)
{
    int at = IsSeparator(start) ? start + 1 : start;
    if (at > kLastDigit)
        return; // never beyond hh:mm:ss
    edit.Select(at, at + 1);
    edit.ReplaceSelection(digit);
    // Selecting the next character lets the following digit overwrite it: after position 1 the
    // colon at 2 is selected, and the next digit lands on 3.
    edit.Select(at + 1, at + 2);
}

void ZeroAt(Target& edit, int position)
{
    edit.Select(position, position + 1);
    if (!IsSeparator(position) && position < edit.Length())
        edit.ReplaceSelection(L'0');
}

void Backspace(Target& edit, int start, int end)
{
    if (end == start + 1) {
        if (start == 0) {
            edit.Select(0, 1);
            return;
        }
        int target = (start == 3 || start == 6) ? start - 2 : start - 1; // step over a separator
        ZeroAt(edit, target);
        edit.Select(target, target + 1);
        return;
    }
    // The lower bound of start - 1 lets a bare caret clear the digit before it: start = end = 4
    // zeroes position 3.
    for (int p = end - 1; p >= start - 1 && p >= 0; --p)
        if (p <= kLastDigit)
            ZeroAt(edit, p);
    edit.Select(start, start + 1);
}

} // namespace

void ApplyChar(Target& edit, wchar_t character)
{
    int start = 0, end = 0;
    edit.GetSelection(start, end);
    if (character >= L'0' && character <= L'9')
        TypeDigit(edit, character, start);
    else if (character == L'\b')
        Backspace(edit, start, end);
}

} // namespace timemask
