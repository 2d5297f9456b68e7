// CStringT: storage, copy-on-write, construction, assignment and appending.
#include "mfc/cstring.h"

#include "string_chars.h"

#include <climits>
#include <cstring>

namespace {

// Lengths are ints, as in the framework; anything larger is treated as out of memory.
int CheckedLength(size_t n)
{
    // The largest length let through is INT_MAX - 1, so a length plus one for its terminator still
    // fits in an int.
    if (n > size_t(INT_MAX - 1))
        AfxThrowMemoryException();
    return int(n);
}

} // namespace

// Even an empty string has a block: it points at the manager's shared nil string. The other
// methods can therefore call Data() without a null test, and default construction allocates
// nothing.
template <class Ch>
CStringT<Ch>::CStringT() noexcept
{
    Attach(AfxGetStringManager()->GetNilString());
}

// Copying only takes another reference to the same block. The texts part later, when PrepareWrite
// or SetString finds the block shared.
template <class Ch>
CStringT<Ch>::CStringT(const CStringT& other) noexcept : m_pszData(other.m_pszData)
{
    Data()->AddRef();
}

// Takes over the other string's reference, so the count stays as it was. The source must be moved
// to the nil string, or both destructors would release the same reference.
template <class Ch>
CStringT<Ch>::CStringT(CStringT&& other) noexcept : m_pszData(other.m_pszData)
{
    other.Attach(AfxGetStringManager()->GetNilString());
}

// Delegating to the default constructor gives SetString a block to inspect and release. It also
// means the destructor runs if SetString throws.
template <class Ch>
CStringT<Ch>::CStringT(PCXSTR psz) : CStringT()
{
    SetString(psz);
}

template <class Ch>
CStringT<Ch>::CStringT(PCXSTR pch, int nLength) : CStringT()
{
    SetString(pch, nLength);
}

template <class Ch>
CStringT<Ch>::CStringT(PCYSTR psz) : CStringT()
{
    *this = psz;
}

template <class Ch>
CStringT<Ch>::CStringT(PCYSTR pch, int nLength) : CStringT()
{
    if (pch == nullptr || nLength <= 0)
        return;
    // Conversion can change the number of characters, so the new length comes from the converted
    // text and not from nLength.
    auto text = mfc_detail::WithMemoryException(
        [&] { return mfc_chars::Convert<Ch>(std::basic_string_view<YCHAR>(pch, size_t(nLength))); });
    SetString(text.data(), CheckedLength(text.size()));
}

template <class Ch>
CStringT<Ch>::CStringT(const CStringT<YCHAR>& other) : CStringT(other.GetString(), other.GetLength())
{
}

template <class Ch>
CStringT<Ch>::CStringT(Ch ch, int nRepeat) : CStringT()
{
    if (nRepeat <= 0)
        return;
    PXSTR buffer = PrepareWrite(nRepeat);
    for (int i = 0; i < nRepeat; ++i)
        buffer[i] = ch;
    SetLength(nRepeat);
}

template <class Ch>
CStringT<Ch>::CStringT(std::basic_string_view<Ch> text) : CStringT()
{
    SetString(text.data(), CheckedLength(text.size()));
}

template <class Ch>
CStringT<Ch>::~CStringT()
{
    Data()->Release();
}

template <class Ch>
CStringT<Ch>& CStringT<Ch>::operator=(const CStringT& other) noexcept
{
    CStringData* old = Data();
    // Strings that already share a block, including a string assigned to itself, need no work.
    // Otherwise the new reference is taken before the old one is dropped.
    if (old != other.Data()) {
        other.Data()->AddRef();
        m_pszData = other.m_pszData;
        old->Release();
    }
    return *this;
}

template <class Ch>
CStringT<Ch>& CStringT<Ch>::operator=(CStringT&& other) noexcept
{
    if (this != &other) {
        // This also works when both strings share one block: the count drops from 2 to 1, and the
        // remaining reference, which was the other string's, becomes ours.
        Data()->Release();
        m_pszData = other.m_pszData;
        other.Attach(AfxGetStringManager()->GetNilString());
    }
    return *this;
}

template <class Ch>
CStringT<Ch>& CStringT<Ch>::operator=(PCXSTR psz)
{
    SetString(psz);
    return *this;
}

template <class Ch>
CStringT<Ch>& CStringT<Ch>::operator=(PCYSTR psz)
{
    if (psz == nullptr) {
        Empty();
        return *this;
    }
    auto text = mfc_detail::WithMemoryException(
        [&] { return mfc_chars::Convert<Ch>(std::basic_string_view<YCHAR>(psz)); });
    SetString(text.data(), CheckedLength(text.size()));
    return *this;
}

// The converted copy is complete before it is moved in, so a failed conversion leaves this string
// unchanged.
template <class Ch>
CStringT<Ch>& CStringT<Ch>::operator=(const CStringT<YCHAR>& other)
{
    return *this = CStringT(other);
}

template <class Ch>
CStringT<Ch>& CStringT<Ch>::operator=(Ch ch)
{
    SetString(&ch, 1);
    return *this;
}

// Gives the block back and returns to the nil string, so any reserved capacity goes too. A block
// that is already empty and unshared is kept.
template <class Ch>
void CStringT<Ch>::Empty() noexcept
{
    CStringData* old = Data();
    if (old->nDataLength == 0 && !old->IsShared())
        return;
    Attach(AfxGetStringManager()->GetNilString());
    old->Release();
}

// Makes the block private to this string with room for nLength characters, and returns its text.
// Methods that modify text in place call this first, since writing to a shared block would change
// the other strings. The old text is kept up to nLength, but the length is not raised; callers
// finish with SetLength or ReleaseBuffer.
template <class Ch>
typename CStringT<Ch>::PXSTR CStringT<Ch>::PrepareWrite(int nLength)
{
    CStringData* old = Data();
    if (!old->IsShared() && old->nAllocLength >= nLength)
        return m_pszData;
    int capacity = nLength;
    // With a capacity of 100, a request for 101 allocates 150, while a request for 200 allocates
    // exactly 200. A shared block copied without lengthening the text gets no spare room.
    if (!old->IsShared() || nLength > old->nDataLength) {
        // Grow by half so that repeated appends stay linear.
        long long grown = (long long)old->nAllocLength + old->nAllocLength / 2;
        if (grown > nLength && grown < INT_MAX - 1)
            capacity = int(grown);
    }
    CStringData* fresh = old->pStringMgr->Allocate(capacity, sizeof(Ch));
    if (fresh == nullptr)
        AfxThrowMemoryException();
    int keep = old->nDataLength < nLength ? old->nDataLength : nLength;
    Ch* target = static_cast<Ch*>(fresh->data());
    std::memcpy(target, m_pszData, size_t(keep) * sizeof(Ch));
    target[keep] = Ch(0);
    fresh->nDataLength = keep;
    // The old block is released last because the copy above reads from it through m_pszData.
    Attach(fresh);
    old->Release();
    return m_pszData;
}

// Does no checking: the block must already be unshared and hold nLength characters, with one more
// place for the terminator.
template <class Ch>
void CStringT<Ch>::SetLength(int nLength)
{
    Data()->nDataLength = nLength;
    m_pszData[nLength] = Ch(0);
}

template <class Ch>
void CStringT<Ch>::SetString(PCXSTR psz)
{
    SetString(psz, psz ? CheckedLength(std::char_traits<Ch>::length(psz)) : 0);
}

// Replaces the whole text. Unlike PrepareWrite, it does not copy the old text into a new block,
// and it allocates exactly nLength. Null or a count of zero or less empties the string.
template <class Ch>
void CStringT<Ch>::SetString(PCXSTR pch, int nLength)
{
    if (pch == nullptr || nLength <= 0) {
        Empty();
        return;
    }
    CStringData* old = Data();
    if (!old->IsShared() && old->nAllocLength >= nLength) {
        // May overlap our own text (s = s.GetString() + 1).
        std::memmove(m_pszData, pch, size_t(nLength) * sizeof(Ch));
        SetLength(nLength);
        return;
    }
    CStringData* fresh = old->pStringMgr->Allocate(nLength, sizeof(Ch));
    if (fresh == nullptr)
        AfxThrowMemoryException();
    std::memcpy(fresh->data(), pch, size_t(nLength) * sizeof(Ch));
    Attach(fresh);
    SetLength(nLength);
    // Released only after the copy, since pch may point into the old block.
    old->Release();
}

template <class Ch>
Ch CStringT<Ch>::GetAt(int iChar) const
{
    // An index equal to the length is accepted and reads the terminator; SetAt refuses that index.
    if (iChar < 0 || iChar > GetLength())
        AfxThrowInvalidArgException();
    return m_pszData[iChar];
}

template <class Ch>
void CStringT<Ch>::SetAt(int iChar, Ch ch)
{
    if (iChar < 0 || iChar >= GetLength())
        AfxThrowInvalidArgException();
    PXSTR buffer = PrepareWrite(GetLength());
    buffer[iChar] = ch;
}

template <class Ch>
void CStringT<Ch>::Append(PCXSTR psz)
{
    if (psz != nullptr)
        Append(psz, CheckedLength(std::char_traits<Ch>::length(psz)));
}

template <class Ch>
void CStringT<Ch>::Append(PCXSTR pch, int nLength)
{
    if (pch == nullptr || nLength <= 0)
        return;
    int oldLength = GetLength();
    // The source may be our own text, which PrepareWrite can move.
    ptrdiff_t offset = pch - m_pszData;
    bool inside = offset >= 0 && offset <= oldLength;
    // The sum is made in size_t, where two int lengths cannot overflow, and is then checked
    // against the int limit.
    int newLength = CheckedLength(size_t(oldLength) + size_t(nLength));
    PXSTR buffer = PrepareWrite(newLength);
    // Appending two characters from offset 1 of "abc" to itself gives "abcbc": the offset is
    // measured before the block can move and applied to the new address.
    if (inside)
        pch = buffer + offset;
    std::memmove(buffer + oldLength, pch, size_t(nLength) * sizeof(Ch));
    SetLength(newLength);
}

template <class Ch>
CStringT<Ch>& CStringT<Ch>::operator+=(const CStringT& other)
{
    Append(other);
    return *this;
}

template <class Ch>
CStringT<Ch>& CStringT<Ch>::operator+=(PCXSTR psz)
{
    Append(psz);
    return *this;
}

template <class Ch>
CStringT<Ch>& CStringT<Ch>::operator+=(PCYSTR psz)
{
    Append(CStringT(psz));
    return *this;
}

template <class Ch>
CStringT<Ch>& CStringT<Ch>::operator+=(Ch ch)
{
    AppendChar(ch);
    return *this;
}

// Both lengths are known up front, so the result is built with one allocation. Two empty inputs
// give the nil string.
template <class Ch>
CStringT<Ch> CStringT<Ch>::Concat(std::basic_string_view<Ch> a, std::basic_string_view<Ch> b)
{
    CStringT result;
    int length = CheckedLength(a.size() + b.size());
    if (length == 0)
        return result;
    PXSTR buffer = result.PrepareWrite(length);
    std::memcpy(buffer, a.data(), a.size() * sizeof(Ch));
    std::memcpy(buffer + a.size(), b.data(), b.size() * sizeof(Ch));
    result.SetLength(length);
    return result;
}

template <class Ch>
typename CStringT<Ch>::PXSTR CStringT<Ch>::GetBuffer()
{
    return GetBuffer(0);
}

// The buffer holds at least the current text, even when a smaller size is asked for. After
// writing, the caller sets the length through ReleaseBuffer.
template <class Ch>
typename CStringT<Ch>::PXSTR CStringT<Ch>::GetBuffer(int nMinBufferLength)
{
    int length = nMinBufferLength > GetLength() ? nMinBufferLength : GetLength();
    return PrepareWrite(length);
}

// When the string grows, the characters between the old text and nLength are not initialised; the
// caller has to fill them.
template <class Ch>
typename CStringT<Ch>::PXSTR CStringT<Ch>::GetBufferSetLength(int nLength)
{
    if (nLength < 0)
        nLength = 0;
    PXSTR buffer = PrepareWrite(nLength);
    SetLength(nLength);
    return buffer;
}

template <class Ch>
void CStringT<Ch>::ReleaseBuffer(int nNewLength)
{
    CStringData* data = Data();
    if (data->nRefs.load() < 0)
        return; // never written: the shared empty block
    int capacity = data->nAllocLength;
    // A negative length means the text ends at its first terminator. The scan stops at the
    // capacity, so a buffer filled without a terminator stays within its block.
    if (nNewLength < 0) {
        nNewLength = 0;
        while (nNewLength < capacity && m_pszData[nNewLength] != Ch(0))
            ++nNewLength;
    }
    if (nNewLength > capacity)
        nNewLength = capacity;
    SetLength(nNewLength);
}

template <class Ch>
void CStringT<Ch>::Preallocate(int nLength)
{
    if (nLength > GetAllocLength())
        PrepareWrite(nLength);
}

// Rebuilding from pointer and length allocates exactly the text's size, and the move assignment
// then drops the larger block.
template <class Ch>
void CStringT<Ch>::FreeExtra()
{
    if (GetLength() < GetAllocLength())
        *this = CStringT(m_pszData, GetLength());
}

template <class Ch>
void CStringT<Ch>::Truncate(int nNewLength)
{
    if (nNewLength < 0)
        nNewLength = 0;
    if (nNewLength >= GetLength())
        return;
    if (nNewLength == 0) {
        Empty();
        return;
    }
    // SetLength writes a terminator into the text, so a shared block has to be copied first or its
    // other users would be cut short as well.
    PrepareWrite(GetLength());
    SetLength(nNewLength);
}

#include "cstring_edit.inc"
#include "cstring_format.inc"
#include "cstring_search.inc"

// The member definitions live in this source and the included .inc files, so both character types
// are instantiated here, after the last of them.
template class CStringT<wchar_t>;
template class CStringT<char>;

std::string ToUtf8(const CString& text) { return mfc_chars::Convert<char>(text.View()); }

CString FromUtf8(std::string_view text)
{
    std::wstring wide = mfc_chars::Convert<wchar_t>(text);
    return CString(std::wstring_view(wide));
}
