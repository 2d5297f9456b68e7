// The framework's growable array CArray and CStringArray.
// Keeps: int sizes and indexes; SetSize(n, nGrowBy) with the framework's growth (nGrowBy
// elements at a time, or, when it is -1/0, max(4, min(1024, size / 8))); new elements are
// value-initialised; InsertAt past the end grows the array; GetAt/SetAt/ElementAt/RemoveAt
// outside the array throw CInvalidArgException*; running out of memory throws
// CMemoryException*. Element addresses (GetData) stay valid until the array grows or shrinks.
// Unlike the framework's (which cannot be copied), these arrays copy and move by value.
// Leaves out: serialization, diagnostics, CObject run-time classes.
#pragma once

#include "mfc/collection.h"
#include "mfc/exception.h"

#include <type_traits>
#include <vector>

#pragma GCC visibility push(default)

template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray {
    static_assert(!std::is_same_v<TYPE, bool>, "use BOOL elements");

public:
    CArray() = default;

    INT_PTR GetSize() const { return INT_PTR(m_data.size()); }
    INT_PTR GetCount() const { return INT_PTR(m_data.size()); }
    BOOL IsEmpty() const { return m_data.empty(); }
    INT_PTR GetUpperBound() const { return INT_PTR(m_data.size()) - 1; }

    // Resizes to nNewSize elements; nGrowBy (when >= 0) sets how many are added at a time.
    void SetSize(INT_PTR nNewSize, INT_PTR nGrowBy = -1)
    {
        if (nNewSize < 0)
            AfxThrowInvalidArgException();
        if (nGrowBy >= 0)
            m_growBy = nGrowBy;
        Reserve(nNewSize);
        mfc_detail::WithMemoryException([&] { m_data.resize(size_t(nNewSize)); });
    }
    void FreeExtra()
    {
        mfc_detail::WithMemoryException([&] { m_data.shrink_to_fit(); });
    }
    void RemoveAll() { std::vector<TYPE>().swap(m_data); }

    const TYPE& GetAt(INT_PTR nIndex) const { return m_data[Checked(nIndex)]; }
    TYPE& GetAt(INT_PTR nIndex) { return m_data[Checked(nIndex)]; }
    void SetAt(INT_PTR nIndex, ARG_TYPE newElement) { m_data[Checked(nIndex)] = newElement; }
    TYPE& ElementAt(INT_PTR nIndex) { return m_data[Checked(nIndex)]; }
    const TYPE& ElementAt(INT_PTR nIndex) const { return m_data[Checked(nIndex)]; }
    const TYPE& operator[](INT_PTR nIndex) const { return GetAt(nIndex); }
    TYPE& operator[](INT_PTR nIndex) { return ElementAt(nIndex); }
    const TYPE* GetData() const { return m_data.data(); }
    TYPE* GetData() { return m_data.data(); }

    // Sets an element, growing the array to reach it.
    void SetAtGrow(INT_PTR nIndex, ARG_TYPE newElement)
    {
        if (nIndex < 0)
            AfxThrowInvalidArgException();
        if (nIndex >= GetSize()) {
            TYPE copy(newElement); // may refer to one of our elements
            SetSize(nIndex + 1);
            m_data[size_t(nIndex)] = std::move(copy);
            return;
        }
        m_data[size_t(nIndex)] = newElement;
    }
    // Appends an element; returns its index.
    INT_PTR Add(ARG_TYPE newElement)
    {
        INT_PTR index = GetSize();
        SetAtGrow(index, newElement);
        return index;
    }
    // Appends all of src; returns the index of its first element here.
    INT_PTR Append(const CArray& src)
    {
        INT_PTR old = GetSize();
        std::vector<TYPE> copy(src.m_data); // src may be this array
        Reserve(old + INT_PTR(copy.size()));
        mfc_detail::WithMemoryException(
            [&] { m_data.insert(m_data.end(), copy.begin(), copy.end()); });
        return old;
    }
    void Copy(const CArray& src)
    {
        if (&src != this)
            mfc_detail::WithMemoryException([&] { m_data = src.m_data; });
    }
    // Inserts nCount copies of newElement at nIndex (which may lie past the end).
    void InsertAt(INT_PTR nIndex, ARG_TYPE newElement, INT_PTR nCount = 1)
    {
        if (nIndex < 0 || nCount < 0)
            AfxThrowInvalidArgException();
        if (nCount == 0)
            return;
        TYPE copy(newElement);
        if (nIndex > GetSize())
            SetSize(nIndex);
        Reserve(GetSize() + nCount);
        mfc_detail::WithMemoryException(
            [&] { m_data.insert(m_data.begin() + nIndex, size_t(nCount), copy); });
    }
    void InsertAt(INT_PTR nStartIndex, const CArray* pNewArray)
    {
        if (pNewArray == nullptr || nStartIndex < 0)
            AfxThrowInvalidArgException();
        std::vector<TYPE> copy(pNewArray->m_data);
        if (nStartIndex > GetSize())
            SetSize(nStartIndex);
        Reserve(GetSize() + INT_PTR(copy.size()));
        mfc_detail::WithMemoryException(
            [&] { m_data.insert(m_data.begin() + nStartIndex, copy.begin(), copy.end()); });
    }
    void RemoveAt(INT_PTR nIndex, INT_PTR nCount = 1)
    {
        if (nIndex < 0 || nCount < 0 || nCount > GetSize() - nIndex)
            AfxThrowInvalidArgException();
        m_data.erase(m_data.begin() + nIndex, m_data.begin() + nIndex + nCount);
    }

private:
    size_t Checked(INT_PTR nIndex) const
    {
        if (nIndex < 0 || nIndex >= GetSize())
            AfxThrowInvalidArgException();
        return size_t(nIndex);
    }
    // Grows the storage the framework's way when nSize no longer fits.
    void Reserve(INT_PTR nSize)
    {
        if (size_t(nSize) <= m_data.capacity())
            return;
        INT_PTR growBy = m_growBy;
        if (growBy <= 0) {
            growBy = GetSize() / 8;
            growBy = growBy < 4 ? 4 : growBy > 1024 ? 1024 : growBy;
        }
        INT_PTR capacity = INT_PTR(m_data.capacity()) + growBy;
        if (capacity < nSize)
            capacity = nSize;
        if (size_t(capacity) > m_data.max_size())
            AfxThrowMemoryException();
        mfc_detail::WithMemoryException([&] { m_data.reserve(size_t(capacity)); });
    }

    std::vector<TYPE> m_data;
    INT_PTR m_growBy = -1;
};

class CStringArray : public CArray<CString, const CString&> {
public:
    INT_PTR Add(LPCWSTR newElement) { return CArray::Add(CString(newElement)); }
    INT_PTR Add(const CString& newElement) { return CArray::Add(newElement); }
};

#pragma GCC visibility pop
