// The framework's doubly linked list CList and the pointer list CPtrList.
// Keeps: POSITION iteration (GetNext/GetPrev return the element and move the position on,
// to null past either end); a POSITION stays valid until its own element is removed;
// InsertBefore/InsertAfter with a null position add at the head/tail; Find compares with
// CompareElements (==) and starts after the given position; FindIndex counts from the head.
// RemoveHead/RemoveTail/GetHead/GetTail on an empty list and a null POSITION where an element
// is needed throw CInvalidArgException*; out of memory throws CMemoryException*.
// The block size argument is accepted and ignored (nodes are allocated one by one).
// Unlike the framework's, these lists copy and move by value.
// Leaves out: serialization, diagnostics, CObject run-time classes.
#pragma once

#include "mfc/collection.h"
#include "mfc/exception.h"

#pragma GCC visibility push(default)

template <class TYPE, class ARG_TYPE = const TYPE&>
class CList {
    struct CNode {
        CNode* pNext;
        CNode* pPrev;
        TYPE data;
    };

public:
    explicit CList(INT_PTR nBlockSize = 10) { (void)nBlockSize; }
    CList(const CList& other) : CList() { AddTail(&other); }
    CList& operator=(const CList& other)
    {
        if (this != &other) {
            CList copy(other);
            Swap(copy);
        }
        return *this;
    }
    CList(CList&& other) noexcept { Swap(other); }
    CList& operator=(CList&& other) noexcept
    {
        if (this != &other) {
            RemoveAll();
            Swap(other);
        }
        return *this;
    }
    ~CList() { RemoveAll(); }

    INT_PTR GetCount() const { return m_nCount; }
    INT_PTR GetSize() const { return m_nCount; }
    BOOL IsEmpty() const { return m_nCount == 0; }

    TYPE& GetHead() { return Need(m_pHead)->data; }
    const TYPE& GetHead() const { return Need(m_pHead)->data; }
    TYPE& GetTail() { return Need(m_pTail)->data; }
    const TYPE& GetTail() const { return Need(m_pTail)->data; }

    TYPE RemoveHead()
    {
        CNode* node = Need(m_pHead);
        TYPE value(std::move(node->data));
        Unlink(node);
        return value;
    }
    TYPE RemoveTail()
    {
        CNode* node = Need(m_pTail);
        TYPE value(std::move(node->data));
        Unlink(node);
        return value;
    }
    POSITION AddHead(ARG_TYPE newElement) { return InsertBefore(nullptr, newElement); }
    POSITION AddTail(ARG_TYPE newElement) { return InsertAfter(nullptr, newElement); }
    void AddHead(const CList* pNewList)
    {
        // Walk backwards so that the list keeps its order at our head.
        for (POSITION pos = Need(pNewList)->GetTailPosition(); pos != nullptr;)
            AddHead(pNewList->GetPrev(pos));
    }
    void AddTail(const CList* pNewList)
    {
        INT_PTR count = Need(pNewList)->GetCount(); // the list may be this one
        POSITION pos = pNewList->GetHeadPosition();
        for (INT_PTR i = 0; i < count; ++i)
            AddTail(pNewList->GetNext(pos));
    }
    void RemoveAll()
    {
        for (CNode* node = m_pHead; node != nullptr;) {
            CNode* next = node->pNext;
            delete node;
            node = next;
        }
        m_pHead = m_pTail = nullptr;
        m_nCount = 0;
    }

    POSITION GetHeadPosition() const { return ToPosition(m_pHead); }
    POSITION GetTailPosition() const { return ToPosition(m_pTail); }
    TYPE& GetNext(POSITION& rPosition)
    {
        CNode* node = Need(FromPosition(rPosition));
        rPosition = ToPosition(node->pNext);
        return node->data;
    }
    const TYPE& GetNext(POSITION& rPosition) const
    {
        CNode* node = Need(FromPosition(rPosition));
        rPosition = ToPosition(node->pNext);
        return node->data;
    }
    TYPE& GetPrev(POSITION& rPosition)
    {
        CNode* node = Need(FromPosition(rPosition));
        rPosition = ToPosition(node->pPrev);
        return node->data;
    }
    const TYPE& GetPrev(POSITION& rPosition) const
    {
        CNode* node = Need(FromPosition(rPosition));
        rPosition = ToPosition(node->pPrev);
        return node->data;
    }
    TYPE& GetAt(POSITION position) { return Need(FromPosition(position))->data; }
    const TYPE& GetAt(POSITION position) const { return Need(FromPosition(position))->data; }
    void SetAt(POSITION pos, ARG_TYPE newElement) { Need(FromPosition(pos))->data = newElement; }
    void RemoveAt(POSITION position) { Unlink(Need(FromPosition(position))); }

    // Inserts before position (at the head when it is null); returns the new element's position.
    POSITION InsertBefore(POSITION position, ARG_TYPE newElement)
    {
        CNode* at = FromPosition(position);
        CNode* node = NewNode(newElement);
        node->pNext = at ? at : m_pHead;
        node->pPrev = at ? at->pPrev : nullptr;
        Link(node);
        return ToPosition(node);
    }
    // Inserts after position (at the tail when it is null).
    POSITION InsertAfter(POSITION position, ARG_TYPE newElement)
    {
        CNode* at = FromPosition(position);
        CNode* node = NewNode(newElement);
        node->pPrev = at ? at : m_pTail;
        node->pNext = at ? at->pNext : nullptr;
        Link(node);
        return ToPosition(node);
    }

    // The first element equal to searchValue after startAfter (from the head when null), or null.
    POSITION Find(ARG_TYPE searchValue, POSITION startAfter = nullptr) const
    {
        CNode* node = startAfter ? FromPosition(startAfter)->pNext : m_pHead;
        for (; node != nullptr; node = node->pNext) {
            if (CompareElements<TYPE, TYPE>(&node->data, &searchValue))
                return ToPosition(node);
        }
        return nullptr;
    }
    // The nIndex-th element from the head, or null when there are not that many.
    POSITION FindIndex(INT_PTR nIndex) const
    {
        if (nIndex < 0 || nIndex >= m_nCount)
            return nullptr;
        CNode* node = m_pHead;
        while (nIndex-- > 0)
            node = node->pNext;
        return ToPosition(node);
    }

private:
    static POSITION ToPosition(CNode* node) { return reinterpret_cast<POSITION>(node); }
    static CNode* FromPosition(POSITION pos) { return reinterpret_cast<CNode*>(pos); }
    template <class P>
    static P* Need(P* p)
    {
        if (p == nullptr)
            AfxThrowInvalidArgException();
        return p;
    }
    CNode* NewNode(ARG_TYPE value)
    {
        return mfc_detail::WithMemoryException([&] { return new CNode{nullptr, nullptr, value}; });
    }
    // Links a node whose pPrev/pNext are already set.
    void Link(CNode* node)
    {
        if (node->pPrev)
            node->pPrev->pNext = node;
        else
            m_pHead = node;
        if (node->pNext)
            node->pNext->pPrev = node;
        else
            m_pTail = node;
        ++m_nCount;
    }
    void Unlink(CNode* node)
    {
        if (node->pPrev)
            node->pPrev->pNext = node->pNext;
        else
            m_pHead = node->pNext;
        if (node->pNext)
            node->pNext->pPrev = node->pPrev;
        else
            m_pTail = node->pPrev;
        --m_nCount;
        delete node;
    }
    void Swap(CList& other) noexcept
    {
        std::swap(m_pHead, other.m_pHead);
        std::swap(m_pTail, other.m_pTail);
        std::swap(m_nCount, other.m_nCount);
    }

    CNode* m_pHead = nullptr;
    CNode* m_pTail = nullptr;
    INT_PTR m_nCount = 0;
};

class CPtrList : public CList<void*, void*> {
public:
    explicit CPtrList(INT_PTR nBlockSize = 10) : CList(nBlockSize) {}
};

#pragma GCC visibility pop
