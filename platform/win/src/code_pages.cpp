/*
 * Converts text between Windows code pages and wide strings through iconv, with UTF-8 as the ANSI
 * code page. Both conversion calls turn the page number into an iconv name, convert the whole
 * input into a byte vector and only then look at the caller's buffer, so a size query does the
 * full work and a buffer that is too small gets nothing written. They differ in what happens to
 * input that does not convert: decoding puts U+FFFD or, under MB_ERR_INVALID_CHARS, fails, while
 * encoding puts the default character and reports it.
 */
#include "win/code_pages.h"

#include "win/error.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <string>
#include <vector>

namespace {

// The iconv name of a code page, or empty for an unknown one.
std::string IconvName(UINT codePage)
{
    switch (codePage) {
    case CP_ACP:
    case CP_OEMCP:
    case CP_THREAD_ACP:
    case CP_UTF8: return "UTF-8";
    case CP_UTF7: return "UTF-7";
    case 1361: return "JOHAB";
    case 20127: return "ASCII";
    case 28591: return "ISO-8859-1";
    default: break;
    }
    // Other pages are tried by number, 1252 as "CP1252", and opened once just to learn whether
    // iconv knows the name.
    std::string name = "CP" + std::to_string(codePage);
    iconv_t probe = iconv_open("WCHAR_T", name.c_str());
    if (probe == reinterpret_cast<iconv_t>(-1))
        return {};
    iconv_close(probe);
    return name;
}

// Converts all of `in` with `cd`, one step per unit; a unit that does not convert calls
// `bad` (which may append a replacement) or fails the whole conversion.
template <class Bad>
bool Convert(iconv_t cd, const char* in, size_t inBytes, size_t unit, std::vector<char>& out, Bad bad)
{
    // The small buffer makes E2BIG an ordinary event: what fits is appended and the loop goes on
    // with the rest.
    char buffer[64];
    while (inBytes > 0) {
        char* inPtr = const_cast<char*>(in);
        size_t inLeft = inBytes;
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.insert(out.end(), buffer, outPtr);
        // Counted before the error is looked at, as iconv may have converted good input ahead of
        // the unit it stopped on.
        size_t used = inBytes - inLeft;
        in += used;
        inBytes = inLeft;
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG)
                continue;
            // EILSEQ, or EINVAL for an incomplete sequence at the end.
            if (!bad(out))
                return false;
            // Skips one byte of multibyte text or one wchar_t, then resets the shift state. UTF-8
            // input of "a", 0xFF, "b" yields a, U+FFFD, b when not strict.
            size_t skip = unit < inBytes ? unit : inBytes;
            in += skip;
            inBytes -= skip;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    // A stateful encoding such as UTF-7 may still owe closing bytes, which this call writes out.
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.insert(out.end(), buffer, outPtr);
    return true;
}

} // namespace

UINT GetACP()
{
    return CP_UTF8;
}

int MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int length, LPWSTR wide, int wideSize)
{
    if (!text || length == 0 || wideSize < 0 || (wideSize > 0 && !wide)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string name = IconvName(codePage);
    if (name.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A negative length counts the terminator in, so "abc" with -1 gives 4; with an explicit
    // length no terminator is added to the result.
    size_t bytes = length < 0 ? std::strlen(text) + 1 : static_cast<size_t>(length);
    iconv_t cd = iconv_open("WCHAR_T", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::vector<char> out;
    bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
    bool ok = Convert(cd, text, bytes, 1, out, [&](std::vector<char>& o) {
        if (strict)
            return false;
        wchar_t replacement = 0xFFFD;
        const char* r = reinterpret_cast<const char*>(&replacement);
        o.insert(o.end(), r, r + sizeof replacement);
        return true;
    });
    iconv_close(cd);
    if (!ok) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    int count = static_cast<int>(out.size() / sizeof(wchar_t));
    if (wideSize == 0)
        return count;
    if (count > wideSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(wide, out.data(), out.size());
    return count;
}

int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR wide, int length, LPSTR text, int textSize,
                        const char* defaultChar, LPBOOL usedDefault)
{
    if (!wide || length == 0 || textSize < 0 || (textSize > 0 && !text)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string name = IconvName(codePage);
    if (name.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t units = length < 0 ? std::wcslen(wide) + 1 : static_cast<size_t>(length);
    iconv_t cd = iconv_open(name.c_str(), "WCHAR_T");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Cleared before converting, so a size query reports substitutions too.
    if (usedDefault)
        *usedDefault = FALSE;
    std::vector<char> out;
    Convert(cd, reinterpret_cast<const char*>(wide), units * sizeof(wchar_t), sizeof(wchar_t), out,
            [&](std::vector<char>& o) {
                // The substitute goes in as raw bytes and is not itself converted to the code
                // page.
                const char* d = defaultChar ? defaultChar : "?";
                o.insert(o.end(), d, d + std::strlen(d));
                if (usedDefault)
                    *usedDefault = TRUE;
                return true;
            });
    iconv_close(cd);
    int count = static_cast<int>(out.size());
    if (textSize == 0)
        return count;
    if (count > textSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(text, out.data(), out.size());
    return count;
}

BOOL IsDBCSLeadByteEx(UINT codePage, BYTE testChar)
{
    const unsigned b = testChar;
    switch (codePage) {
    // In 932, for example, 0x82 starts a two-byte character, while 0xB1 is a character by itself.
    case 932: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936:
    case 949:
    case 950: return b >= 0x81 && b <= 0xFE;
    case 1361: return (b >= 0x84 && b <= 0xD3) || (b >= 0xD8 && b <= 0xDE) || (b >= 0xE0 && b <= 0xF9);
    default: return FALSE;
    }
}
