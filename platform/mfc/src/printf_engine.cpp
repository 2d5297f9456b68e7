// printf with the Windows rules. Each conversion is parsed here; numbers are then printed by
// the C library from a narrow conversion we build ourselves (so the caller's format is
// never handed to it), strings and characters are converted and padded here.
#include "printf_engine.h"

#include "string_chars.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

namespace mfc_printf {
namespace {

// Decides which type is taken from the argument list. A wrong choice would misread this argument
// and could misalign those after it.
enum class Size { Default, Char, Short, Long32, Int64, Pointer, LongDouble };
enum class TextKind { Default, Narrow, Wide };

// For width and precision, -1 means not given. Zero has to stay distinct, since "%.0f" and "%f"
// print differently.
struct Conversion {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    bool zero = false;
    int width = -1;
    int precision = -1;
    Size size = Size::Default;
    TextKind text = TextKind::Default;
    char conversion = 0;
};

// Moves p past all the digits but stops the value at INT_MAX, so 99999999999 yields INT_MAX and
// nothing overflows. With no digits the result is 0.
template <class Ch>
int ParseNumber(const Ch*& p)
{
    long long n = 0;
    while (*p >= Ch('0') && *p <= Ch('9')) {
        n = n * 10 + (*p - Ch('0'));
        if (n > INT_MAX)
            n = INT_MAX;
        ++p;
    }
    return int(n);
}

// Parses flags, width, precision and size after '%'; returns the conversion character's
// position (which may be the terminator).
template <class Ch>
const Ch* ParseConversion(const Ch* p, Conversion& conv, ArgList& args)
{
    // Flags may come in any order and repeat. In "%08d" the 0 is taken here as a flag, leaving 8
    // as the width.
    for (;; ++p) {
        if (*p == Ch('-'))
            conv.left = true;
        else if (*p == Ch('+'))
            conv.plus = true;
        else if (*p == Ch(' '))
            conv.space = true;
        else if (*p == Ch('#'))
            conv.alt = true;
        else if (*p == Ch('0'))
            conv.zero = true;
        else
            break;
    }
    if (*p == Ch('*')) {
        // A width given by '*' is taken from the arguments before the value itself. A width of -5
        // means left-aligned in 5 places; INT_MIN has no positive counterpart and becomes INT_MAX.
        int w = va_arg(args.ap, int);
        if (w < 0) {
            conv.left = true;
            w = w == INT_MIN ? INT_MAX : -w;
        }
        conv.width = w;
        ++p;
    } else if (*p >= Ch('0') && *p <= Ch('9')) {
        conv.width = ParseNumber(p);
    }
    if (*p == Ch('.')) {
        ++p;
        if (*p == Ch('*')) {
            int prec = va_arg(args.ap, int);
            // A negative precision argument counts as none given.
            conv.precision = prec < 0 ? -1 : prec;
            ++p;
        } else {
            conv.precision = ParseNumber(p);
        }
    }
    if (*p == Ch('h')) {
        ++p;
        // The conversion character is not known yet, so both meanings are recorded: text kind for
        // strings and characters, size for integers.
        conv.text = TextKind::Narrow;
        conv.size = Size::Short;
        if (*p == Ch('h')) {
            conv.size = Size::Char;
            ++p;
        }
    } else if (*p == Ch('l')) {
        ++p;
        conv.text = TextKind::Wide;
        conv.size = Size::Long32; // 'l' is 32 bits on Windows
        if (*p == Ch('l')) {
            conv.size = Size::Int64;
            ++p;
        }
    } else if (*p == Ch('w')) {
        ++p;
        conv.text = TextKind::Wide;
    } else if (*p == Ch('I')) {
        ++p;
        // p[1] is read only when p[0] matched a digit, so a format that ends after the 'I' is not
        // read past its terminator.
        if (p[0] == Ch('6') && p[1] == Ch('4')) {
            conv.size = Size::Int64;
            p += 2;
        } else if (p[0] == Ch('3') && p[1] == Ch('2')) {
            conv.size = Size::Long32;
            p += 2;
        } else {
            conv.size = Size::Pointer;
        }
    } else if (*p == Ch('z') || *p == Ch('t')) {
        ++p;
        conv.size = Size::Pointer;
    } else if (*p == Ch('j')) {
        ++p;
        conv.size = Size::Int64;
    } else if (*p == Ch('L')) {
        ++p;
        conv.size = Size::LongDouble;
    }
    return p;
}

// The narrow conversion for the C library: flags, width, precision and the given tail.
std::string NumberSpec(const Conversion& conv, const char* tail)
{
    // Zero flag, width 8, precision 2 and tail "f" give "%08.2f". Any '*' has already become a
    // number, so the library call needs only the value.
    std::string s = "%";
    if (conv.left)
        s += '-';
    if (conv.plus)
        s += '+';
    if (conv.space)
        s += ' ';
    if (conv.alt)
        s += '#';
    if (conv.zero)
        s += '0';
    if (conv.width >= 0)
        s += std::to_string(conv.width);
    if (conv.precision >= 0)
        s += '.' + std::to_string(conv.precision);
    s += tail;
    return s;
}

// Prints into a small buffer first. snprintf returns the full length without the terminator, so
// 127 characters fit, while 128 need a second pass with a buffer of 129. A negative result gives
// empty text.
template <class T>
std::string PrintNumber(const std::string& format, T value)
{
    char small[128];
    int n = std::snprintf(small, sizeof small, format.c_str(), value);
    if (n < 0)
        return {};
    if (size_t(n) < sizeof small)
        return std::string(small, size_t(n));
    std::vector<char> big(size_t(n) + 1);
    std::snprintf(big.data(), big.size(), format.c_str(), value);
    return std::string(big.data(), size_t(n));
}

template <class Ch>
void AppendAscii(std::basic_string<Ch>& out, const std::string& text)
{
    for (char c : text)
        out += Ch(static_cast<unsigned char>(c));
}

// The argument is read by its size, narrowed, widened to 64 bits and printed with "ll", so one
// library format serves the different sizes. "%hd" with 65537 prints 1, and "%hhu" with 300 prints
// 44.
std::string FormatInteger(const Conversion& conv, char conversion, ArgList& args)
{
    bool isSigned = conversion == 'd' || conversion == 'i';
    const char tail[] = {'l', 'l', conversion, '\0'};
    std::string format = NumberSpec(conv, tail);
    if (isSigned) {
        long long v;
        switch (conv.size) {
        // Types smaller than int are promoted when passed through an ellipsis, so they must be
        // fetched as int and narrowed afterwards.
        case Size::Char: v = static_cast<signed char>(va_arg(args.ap, int)); break;
        case Size::Short: v = static_cast<short>(va_arg(args.ap, int)); break;
        case Size::Int64: v = va_arg(args.ap, long long); break;
        case Size::Pointer: v = va_arg(args.ap, ptrdiff_t); break;
        default: v = va_arg(args.ap, int); break;
        }
        return PrintNumber(format, v);
    }
    unsigned long long v;
    switch (conv.size) {
    case Size::Char: v = static_cast<unsigned char>(va_arg(args.ap, unsigned)); break;
    case Size::Short: v = static_cast<unsigned short>(va_arg(args.ap, unsigned)); break;
    case Size::Int64: v = va_arg(args.ap, unsigned long long); break;
    case Size::Pointer: v = va_arg(args.ap, size_t); break;
    default: v = va_arg(args.ap, unsigned); break;
    }
    return PrintNumber(format, v);
}

std::string FormatFloat(const Conversion& conv, char conversion, ArgList& args)
{
    if (conv.size == Size::LongDouble) {
        const char tail[] = {'L', conversion, '\0'};
        return PrintNumber(NumberSpec(conv, tail), va_arg(args.ap, long double));
    }
    const char tail[] = {conversion, '\0'};
    // A float argument arrives as a double, so there is no separate case for it.
    return PrintNumber(NumberSpec(conv, tail), va_arg(args.ap, double));
}

// Prints uppercase digits without a prefix, two for each byte of a pointer. With 8-byte pointers,
// 0x1A2B becomes 0000000000001A2B.
std::string FormatPointer(ArgList& args)
{
    char digits[32];
    std::snprintf(digits, sizeof digits, "%0*llX", int(2 * sizeof(void*)),
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(va_arg(args.ap, void*))));
    return digits;
}

// Width counts output units, which are bytes in narrow text. For "ab" and width 5, three spaces go
// in front, or after it with '-'. The zero flag pads with zeros on the left only.
template <class Ch>
void AppendPadded(std::basic_string<Ch>& out, const Conversion& conv, std::basic_string_view<Ch> text)
{
    size_t width = conv.width > 0 ? size_t(conv.width) : 0;
    size_t pad = width > text.size() ? width - text.size() : 0;
    if (conv.left) {
        out.append(text);
        out.append(pad, Ch(' '));
    } else {
        out.append(pad, conv.zero ? Ch('0') : Ch(' '));
        out.append(text);
    }
}

// Whether a %s/%c argument is wide, by the Windows rules for this output type.
template <class Ch>
bool WideArgument(const Conversion& conv, char conversion)
{
    // A size prefix decides first. Without one, lower case means the output's own character type
    // and upper case the other: in wide output %s takes wide text and %S narrow.
    if (conv.text == TextKind::Wide)
        return true;
    if (conv.text == TextKind::Narrow)
        return false;
    bool lower = conversion == 's' || conversion == 'c';
    return std::is_same_v<Ch, wchar_t> ? lower : !lower;
}

// Without a precision the source must end in a terminator; with one, reading stops at the limit,
// so an unterminated array of sufficient size can be printed. A null pointer prints "(null)"
// whatever the precision.
template <class Ch, class From>
std::basic_string<Ch> BoundedText(const From* text, int precision)
{
    if (text == nullptr)
        return mfc_chars::Convert<Ch>(std::string_view("(null)"));
    size_t limit = precision < 0 ? size_t(-1) : size_t(precision);
    // A narrow source needs up to four bytes a character; read no further than that.
    size_t readLimit = limit;
    if (std::is_same_v<From, char> && !std::is_same_v<Ch, char> && precision >= 0)
        readLimit = size_t(precision) * 4;
    size_t n = 0;
    while (n < readLimit && text[n] != From(0))
        ++n;
    std::basic_string<Ch> converted = mfc_chars::Convert<Ch>(std::basic_string_view<From>(text, n));
    if (converted.size() > limit) {
        // For a wide "aé" and precision 2, the UTF-8 result has 3 bytes. Byte 2 is a continuation
        // byte, so the cut moves back to 1 and only "a" remains.
        size_t cut = limit;
        if constexpr (std::is_same_v<Ch, char>) {
            // Never leave half a UTF-8 sequence.
            while (cut > 0 && (static_cast<unsigned char>(converted[cut]) & 0xC0) == 0x80)
                --cut;
        }
        converted.resize(cut);
    }
    return converted;
}

template <class Ch>
void AppendString(std::basic_string<Ch>& out, const Conversion& conv, char conversion, ArgList& args)
{
    std::basic_string<Ch> text;
    if (WideArgument<Ch>(conv, conversion))
        text = BoundedText<Ch>(va_arg(args.ap, const wchar_t*), conv.precision);
    else
        text = BoundedText<Ch>(va_arg(args.ap, const char*), conv.precision);
    AppendPadded<Ch>(out, conv, text);
}

template <class Ch>
void AppendChar(std::basic_string<Ch>& out, const Conversion& conv, char conversion, ArgList& args)
{
    // Both char and wchar_t arguments are fetched as int here. The views below have an explicit
    // length of 1, so a zero character is not mistaken for empty text.
    int value = va_arg(args.ap, int);
    std::basic_string<Ch> text;
    if (WideArgument<Ch>(conv, conversion)) {
        wchar_t c = wchar_t(value);
        text = mfc_chars::Convert<Ch>(std::wstring_view(&c, 1));
    } else {
        char c = char(value);
        text = mfc_chars::Convert<Ch>(std::string_view(&c, 1));
    }
    AppendPadded<Ch>(out, conv, text);
}

// Copies plain text and hands each conversion to its formatter. The argument list is passed by
// reference throughout, so a value taken in any helper moves the same list forward for the next
// conversion.
template <class Ch>
void Run(std::basic_string<Ch>& out, const Ch* format, ArgList& args)
{
    if (format == nullptr)
        return;
    for (const Ch* p = format; *p != Ch(0);) {
        if (*p != Ch('%')) {
            out += *p++;
            continue;
        }
        const Ch* start = p++;
        Conversion conv;
        p = ParseConversion(p, conv, args);
        Ch c = *p;
        // Checked before narrowing to char, since a wide character such as 0x0164 would otherwise
        // lose its upper bits and be taken for 'd' (0x64).
        char conversion = (c > 0 && c < 0x80) ? char(c) : '\0';
        switch (conversion) {
        case 'd': case 'i': case 'u': case 'o': case 'x': case 'X':
            AppendAscii(out, FormatInteger(conv, conversion, args));
            break;
        case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
            AppendAscii(out, FormatFloat(conv, conversion, args));
            break;
        case 's': case 'S':
            AppendString(out, conv, conversion, args);
            break;
        case 'c': case 'C':
            AppendChar(out, conv, conversion, args);
            break;
        case 'p': {
            std::basic_string<Ch> digits;
            AppendAscii(digits, FormatPointer(args));
            Conversion padding = conv;
            // The digits already fill the pointer's full size, so extra width is made up with
            // spaces.
            padding.zero = false;
            AppendPadded<Ch>(out, padding, digits);
            break;
        }
        // Nothing is stored, but the argument is still consumed so that later conversions read
        // their own values.
        case 'n':
            (void)va_arg(args.ap, void*); // disabled, as Windows does by default
            break;
        case '%':
            out += Ch('%');
            break;
        default:
            // Not a conversion: keep the text as written.
            out.append(start, size_t(p - start));
            // With "100%" the lone '%' has been copied and p is at the terminator. Returning here
            // keeps the increment below from stepping past the end.
            if (c == Ch(0))
                return;
            out += c;
            break;
        }
        ++p;
    }
}

} // namespace

// The result is added after whatever out already holds; the narrow overload works the same way.
void AppendFormatted(std::wstring& out, const wchar_t* format, ArgList& args)
{
    Run(out, format, args);
}

void AppendFormatted(std::string& out, const char* format, ArgList& args)
{
    Run(out, format, args);
}

} // namespace mfc_printf
