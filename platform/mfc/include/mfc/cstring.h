// The framework's string: CString (wide, wchar_t) and CStringA (narrow, UTF-8 bytes).
//
// Keeps: reference counting with copy-on-write. A CString is one pointer to its characters,
// with a header in front (CStringData) that holds the length, the capacity, the reference
// count and the string manager that allocated the block; the last holder frees the block
// through that manager, so a string may cross a shared-library boundary by value. Copies
// are cheap and safe across threads (atomic count); one object is not to be written from
// two threads at once. Out-of-range positions are clamped as the framework does (Mid, Left,
// Right, Insert, Delete, Find); GetAt/SetAt outside the string throw CInvalidArgException*;
// running out of memory throws CMemoryException* (AfxThrowMemoryException).
// Narrow text is UTF-8 (not an ANSI code page): CString(const char*) decodes UTF-8 and
// CStringA(const wchar_t*) encodes it; invalid bytes become U+FFFD.
// Format/AppendFormat/FormatV follow the Windows printf rules, not the C library's: in a
// wide format %s and %c take wide arguments and %S and %C narrow ones (%hs/%ls force either
// way); 'l' on an integer means 32 bits, %I64d/%lld/%I64u 64 bits, %Id/%zd pointer size;
// %p prints the pointer in upper-case hex, zero-padded, without 0x; a null string prints
// "(null)"; the 0 flag pads strings with zeros. %n is not supported (nothing is written).
// A CString passed straight to Format is taken as its text (as on Windows).
// Case mapping (MakeUpper, MakeLower, CompareNoCase) folds all of Unicode for CString and
// only ASCII for CStringA. Trim without argument removes space, tab, CR, LF, VT and FF.
// Leaves out: LoadString and resource ids, BSTR allocation, LockBuffer, OEM/ANSI code pages.
#pragma once

#include "mfc/exception.h"
#include "win/types.h"

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdarg>
#include <string>
#include <string_view>
#include <type_traits>

#pragma GCC visibility push(default)

class IAtlStringMgr;

// Header in front of every string's characters.
struct CStringData {
    IAtlStringMgr* pStringMgr; // frees this block
    int nDataLength;           // characters, without the terminator
    int nAllocLength;          // characters that fit, without the terminator
    std::atomic<long> nRefs;   // < 0: a static block that is never freed

    void* data() { return this + 1; }
    void AddRef()
    {
        if (nRefs.load(std::memory_order_relaxed) >= 0)
            nRefs.fetch_add(1, std::memory_order_relaxed);
    }
    void Release();
    bool IsShared() const { return nRefs.load(std::memory_order_acquire) != 1; }
};

// Allocator of string blocks. The default one belongs to the framework library: one per process.
class IAtlStringMgr {
public:
    virtual ~IAtlStringMgr() = default;
    // A block with room for nChars characters plus terminator, nRefs 1; null when out of memory.
    virtual CStringData* Allocate(int nChars, int nCharSize) = 0;
    virtual void Free(CStringData* pData) = 0;
    // The shared empty block (never freed).
    virtual CStringData* GetNilString() = 0;
};

IAtlStringMgr* AfxGetStringManager();

template <class Ch>
class CStringT;
using CStringW = CStringT<wchar_t>;
using CStringA = CStringT<char>;
using CString = CStringW;

namespace mfc_detail {
template <class Ch>
struct OtherChar;
template <>
struct OtherChar<wchar_t> {
    using type = char;
};
template <>
struct OtherChar<char> {
    using type = wchar_t;
};
} // namespace mfc_detail

template <class Ch>
class CStringT {
public:
    using XCHAR = Ch;
    using PXSTR = Ch*;
    using PCXSTR = const Ch*;
    using YCHAR = typename mfc_detail::OtherChar<Ch>::type;
    using PCYSTR = const YCHAR*;

    CStringT() noexcept;
    CStringT(const CStringT& other) noexcept;
    CStringT(CStringT&& other) noexcept;
    CStringT(PCXSTR psz);
    CStringT(PCYSTR psz);
    CStringT(std::nullptr_t) noexcept : CStringT() {}
    CStringT(PCXSTR pch, int nLength);
    CStringT(PCYSTR pch, int nLength);
    CStringT(const CStringT<YCHAR>& other);
    explicit CStringT(Ch ch, int nRepeat = 1);
    explicit CStringT(std::basic_string_view<Ch> text);
    ~CStringT();

    CStringT& operator=(const CStringT& other) noexcept;
    CStringT& operator=(CStringT&& other) noexcept;
    CStringT& operator=(PCXSTR psz);
    CStringT& operator=(PCYSTR psz);
    CStringT& operator=(const CStringT<YCHAR>& other);
    CStringT& operator=(Ch ch);
    CStringT& operator=(std::nullptr_t) noexcept
    {
        Empty();
        return *this;
    }

    // Size and access.
    int GetLength() const noexcept { return Data()->nDataLength; }
    bool IsEmpty() const noexcept { return GetLength() == 0; }
    void Empty() noexcept;
    PCXSTR GetString() const noexcept { return m_pszData; }
    operator PCXSTR() const noexcept { return m_pszData; }
    std::basic_string_view<Ch> View() const noexcept { return {m_pszData, size_t(GetLength())}; }
    // Index 0..GetLength() (the terminator may be read); otherwise CInvalidArgException*.
    Ch GetAt(int iChar) const;
    // Index 0..GetLength()-1; otherwise CInvalidArgException*.
    void SetAt(int iChar, Ch ch);
    Ch operator[](int iChar) const { return GetAt(iChar); }
    void SetString(PCXSTR psz);
    void SetString(PCXSTR pch, int nLength);

    // Appending.
    CStringT& operator+=(const CStringT& other);
    CStringT& operator+=(PCXSTR psz);
    CStringT& operator+=(PCYSTR psz);
    CStringT& operator+=(Ch ch);
    void Append(PCXSTR psz);
    void Append(PCXSTR pch, int nLength);
    void Append(const CStringT& other) { Append(other.m_pszData, other.GetLength()); }
    void AppendChar(Ch ch) { Append(&ch, 1); }

    // Comparison: negative, zero or positive, by code unit (CompareNoCase after case folding).
    int Compare(PCXSTR psz) const;
    int CompareNoCase(PCXSTR psz) const;
    int Collate(PCXSTR psz) const { return Compare(psz); }
    int CollateNoCase(PCXSTR psz) const { return CompareNoCase(psz); }

    // Searching: index of the first match at or after iStart, or -1 (also for iStart < 0).
    int Find(Ch ch, int iStart = 0) const noexcept;
    int Find(PCXSTR pszSub, int iStart = 0) const noexcept;
    int FindOneOf(PCXSTR pszCharSet) const noexcept;
    int ReverseFind(Ch ch) const noexcept;

    // Extraction (counts and positions are clamped to the string).
    CStringT Left(int nCount) const;
    CStringT Right(int nCount) const;
    CStringT Mid(int iFirst) const;
    CStringT Mid(int iFirst, int nCount) const;
    CStringT SpanIncluding(PCXSTR pszCharSet) const;
    CStringT SpanExcluding(PCXSTR pszCharSet) const;
    // Next token at or after iStart, skipping leading delimiters. iStart moves past the token's
    // delimiter; when no token is left it returns an empty string and sets iStart to -1.
    CStringT Tokenize(PCXSTR pszTokens, int& iStart) const;

    // In-place changes (return *this, or a count / the new length as the framework does).
    CStringT& MakeUpper();
    CStringT& MakeLower();
    CStringT& MakeReverse();
    CStringT& Trim();
    CStringT& Trim(Ch chTarget);
    CStringT& Trim(PCXSTR pszTargets);
    CStringT& TrimLeft();
    CStringT& TrimLeft(Ch chTarget);
    CStringT& TrimLeft(PCXSTR pszTargets);
    CStringT& TrimRight();
    CStringT& TrimRight(Ch chTarget);
    CStringT& TrimRight(PCXSTR pszTargets);
    int Replace(Ch chOld, Ch chNew);
    int Replace(PCXSTR pszOld, PCXSTR pszNew);
    int Remove(Ch chRemove);
    int Insert(int iIndex, Ch ch);
    int Insert(int iIndex, PCXSTR psz);
    int Delete(int iIndex, int nCount = 1);
    void Truncate(int nNewLength);

    // Direct buffer access. GetBuffer makes the string unique with room for nMinBufferLength
    // characters plus terminator; ReleaseBuffer(-1) takes the length up to the first NUL
    // (at most the buffer size), ReleaseBuffer(n) takes n.
    PXSTR GetBuffer();
    PXSTR GetBuffer(int nMinBufferLength);
    PXSTR GetBufferSetLength(int nLength);
    void ReleaseBuffer(int nNewLength = -1);
    void ReleaseBufferSetLength(int nNewLength) { ReleaseBuffer(nNewLength); }
    void Preallocate(int nLength);
    int GetAllocLength() const noexcept { return Data()->nAllocLength; }
    void FreeExtra();

    // printf-style formatting with the Windows rules above. Format replaces the text,
    // AppendFormat appends; a CString argument is passed as its text.
    template <class... Args>
    void Format(PCXSTR pszFormat, const Args&... args)
    {
        FormatArgs(pszFormat, PassArg(args)...);
    }
    template <class... Args>
    void AppendFormat(PCXSTR pszFormat, const Args&... args)
    {
        AppendFormatArgs(pszFormat, PassArg(args)...);
    }
    void FormatV(PCXSTR pszFormat, va_list args);
    void AppendFormatV(PCXSTR pszFormat, va_list args);

    friend CStringT operator+(const CStringT& a, const CStringT& b) { return Concat(a.View(), b.View()); }
    friend CStringT operator+(const CStringT& a, PCXSTR b) { return Concat(a.View(), ViewOf(b)); }
    friend CStringT operator+(PCXSTR a, const CStringT& b) { return Concat(ViewOf(a), b.View()); }
    friend CStringT operator+(const CStringT& a, Ch b) { return Concat(a.View(), {&b, 1}); }
    friend CStringT operator+(Ch a, const CStringT& b) { return Concat({&a, 1}, b.View()); }

    friend bool operator==(const CStringT& a, const CStringT& b) noexcept { return a.View() == b.View(); }
    friend bool operator==(const CStringT& a, PCXSTR b) noexcept { return a.View() == ViewOf(b); }
    friend std::strong_ordering operator<=>(const CStringT& a, const CStringT& b) noexcept
    {
        return Order(a.View(), b.View());
    }
    friend std::strong_ordering operator<=>(const CStringT& a, PCXSTR b) noexcept
    {
        return Order(a.View(), ViewOf(b));
    }

private:
    CStringData* Data() const noexcept { return reinterpret_cast<CStringData*>(m_pszData) - 1; }
    void Attach(CStringData* data) noexcept { m_pszData = static_cast<PXSTR>(data->data()); }
    // Makes the buffer unique with room for nLength characters; keeps the old text (up to
    // nLength) and returns the buffer. The length is not changed.
    PXSTR PrepareWrite(int nLength);
    void SetLength(int nLength);
    void FormatArgs(PCXSTR pszFormat, ...);
    void AppendFormatArgs(PCXSTR pszFormat, ...);
    static std::basic_string_view<Ch> ViewOf(PCXSTR psz) noexcept
    {
        return psz ? std::basic_string_view<Ch>(psz) : std::basic_string_view<Ch>();
    }
    static CStringT Concat(std::basic_string_view<Ch> a, std::basic_string_view<Ch> b);
    static std::strong_ordering Order(std::basic_string_view<Ch> a, std::basic_string_view<Ch> b) noexcept
    {
        int r = a.compare(b);
        return r < 0 ? std::strong_ordering::less
                     : r > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
    }

    template <class T>
    static std::decay_t<const T&> PassArg(const T& value)
    {
        static_assert(std::is_trivially_copyable_v<std::decay_t<const T&>>,
                      "only numbers, characters and pointers can be formatted");
        return value;
    }
    static const wchar_t* PassArg(const CStringT<wchar_t>& s) { return s.GetString(); }
    static const char* PassArg(const CStringT<char>& s) { return s.GetString(); }

    PXSTR m_pszData;
};

extern template class CStringT<wchar_t>;
extern template class CStringT<char>;

static_assert(sizeof(CString) == sizeof(void*), "a CString is one pointer, as on Windows");

// UTF-8 conversions at a narrow system call.
std::string ToUtf8(const CString& text);
CString FromUtf8(std::string_view text);

#pragma GCC visibility pop
