// The framework's hash map CMap.
// Keeps: a fixed bucket table (17 buckets unless InitHashTable says otherwise; it never grows
// by itself), the bucket of a key is HashKey<ARG_KEY>(key) % size, a new key goes to the front
// of its bucket, and iteration (GetStartPosition/GetNextAssoc) walks the buckets in order and
// each bucket front to back - so the order of keys is the framework's. operator[] inserts a
// value-initialised entry for a missing key. Out of memory throws CMemoryException*.
// Differs: InitHashTable on a non-empty map moves the entries into the new table instead of
// losing them; the map copies and moves by value.
// Leaves out: CPair access (PLookup, PGetFirstAssoc), serialization, diagnostics.
#pragma once

#include "mfc/collection.h"
#include "mfc/exception.h"

#include <vector>

#pragma GCC visibility push(default)

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
class CMap {
    struct CAssoc {
        CAssoc* pNext;
        UINT nHashValue;
        KEY key;
        VALUE value;
    };

public:
    explicit CMap(INT_PTR nBlockSize = 10) { (void)nBlockSize; }
    CMap(const CMap& other) : CMap() { CopyFrom(other); }
    CMap& operator=(const CMap& other)
    {
        if (this != &other) {
            CMap copy(other);
            Swap(copy);
        }
        return *this;
    }
    CMap(CMap&& other) noexcept { Swap(other); }
    CMap& operator=(CMap&& other) noexcept
    {
        if (this != &other) {
            RemoveAll();
            Swap(other);
        }
        return *this;
    }
    ~CMap() { RemoveAll(); }

    INT_PTR GetCount() const { return m_nCount; }
    INT_PTR GetSize() const { return m_nCount; }
    BOOL IsEmpty() const { return m_nCount == 0; }
    UINT GetHashTableSize() const { return m_nHashTableSize; }

    // Sets the number of buckets (a prime works best). bAllocNow is accepted for compatibility.
    void InitHashTable(UINT hashSize, BOOL bAllocNow = TRUE)
    {
        (void)bAllocNow;
        if (hashSize == 0)
            AfxThrowInvalidArgException();
        std::vector<CAssoc*> old;
        old.swap(m_buckets);
        m_nHashTableSize = hashSize;
        AllocateBuckets();
        // Re-file existing entries in their old iteration order, each to the front of its
        // new bucket.
        for (CAssoc* head : old) {
            for (CAssoc* assoc = head; assoc != nullptr;) {
                CAssoc* next = assoc->pNext;
                UINT bucket = assoc->nHashValue % m_nHashTableSize;
                assoc->pNext = m_buckets[bucket];
                m_buckets[bucket] = assoc;
                assoc = next;
            }
        }
    }

    // TRUE and the value when the key is there.
    BOOL Lookup(ARG_KEY key, VALUE& rValue) const
    {
        UINT hash;
        CAssoc* assoc = Find(key, hash);
        if (assoc == nullptr)
            return FALSE;
        rValue = assoc->value;
        return TRUE;
    }
    // The value for key, inserted (value-initialised) when missing.
    VALUE& operator[](ARG_KEY key)
    {
        UINT hash;
        CAssoc* assoc = Find(key, hash);
        if (assoc == nullptr)
            assoc = Insert(key, hash);
        return assoc->value;
    }
    void SetAt(ARG_KEY key, ARG_VALUE newValue) { (*this)[key] = newValue; }
    // TRUE when the key was there and is now gone.
    BOOL RemoveKey(ARG_KEY key)
    {
        if (m_buckets.empty())
            return FALSE;
        UINT hash = HashKey<ARG_KEY>(key);
        for (CAssoc** link = &m_buckets[hash % m_nHashTableSize]; *link; link = &(*link)->pNext) {
            CAssoc* assoc = *link;
            if (assoc->nHashValue == hash && CompareElements(&assoc->key, &key)) {
                *link = assoc->pNext;
                delete assoc;
                --m_nCount;
                return TRUE;
            }
        }
        return FALSE;
    }
    void RemoveAll()
    {
        for (CAssoc*& head : m_buckets) {
            for (CAssoc* assoc = head; assoc != nullptr;) {
                CAssoc* next = assoc->pNext;
                delete assoc;
                assoc = next;
            }
            head = nullptr;
        }
        m_buckets.clear();
        m_nCount = 0;
    }

    // Null when the map is empty; otherwise a position for GetNextAssoc.
    POSITION GetStartPosition() const { return m_nCount == 0 ? nullptr : BEFORE_START_POSITION; }
    // Returns the entry at rNextPosition and moves it on (to null after the last entry).
    void GetNextAssoc(POSITION& rNextPosition, KEY& rKey, VALUE& rValue) const
    {
        CAssoc* assoc = reinterpret_cast<CAssoc*>(rNextPosition);
        if (rNextPosition == BEFORE_START_POSITION)
            assoc = FirstFrom(0);
        if (assoc == nullptr)
            AfxThrowInvalidArgException();
        rKey = assoc->key;
        rValue = assoc->value;
        CAssoc* next = assoc->pNext;
        if (next == nullptr)
            next = FirstFrom(assoc->nHashValue % m_nHashTableSize + 1);
        rNextPosition = reinterpret_cast<POSITION>(next);
    }

private:
    void AllocateBuckets()
    {
        mfc_detail::WithMemoryException([&] { m_buckets.assign(m_nHashTableSize, nullptr); });
    }
    CAssoc* FirstFrom(UINT bucket) const
    {
        for (; bucket < m_buckets.size(); ++bucket)
            if (m_buckets[bucket] != nullptr)
                return m_buckets[bucket];
        return nullptr;
    }
    CAssoc* Find(ARG_KEY key, UINT& hash) const
    {
        hash = HashKey<ARG_KEY>(key);
        if (m_buckets.empty())
            return nullptr;
        for (CAssoc* assoc = m_buckets[hash % m_nHashTableSize]; assoc; assoc = assoc->pNext) {
            if (assoc->nHashValue == hash && CompareElements(&assoc->key, &key))
                return assoc;
        }
        return nullptr;
    }
    CAssoc* Insert(ARG_KEY key, UINT hash)
    {
        if (m_buckets.empty())
            AllocateBuckets();
        UINT bucket = hash % m_nHashTableSize;
        CAssoc* assoc = mfc_detail::WithMemoryException(
            [&] { return new CAssoc{m_buckets[bucket], hash, KEY(key), VALUE()}; });
        m_buckets[bucket] = assoc;
        ++m_nCount;
        return assoc;
    }
    void CopyFrom(const CMap& other)
    {
        InitHashTable(other.m_nHashTableSize);
        // Insert each bucket back to front so that every bucket keeps its order.
        for (UINT b = 0; b < other.m_buckets.size(); ++b) {
            std::vector<CAssoc*> chain;
            for (CAssoc* a = other.m_buckets[b]; a; a = a->pNext)
                chain.push_back(a);
            for (auto it = chain.rbegin(); it != chain.rend(); ++it)
                Insert((*it)->key, (*it)->nHashValue)->value = (*it)->value;
        }
    }
    void Swap(CMap& other) noexcept
    {
        m_buckets.swap(other.m_buckets);
        std::swap(m_nHashTableSize, other.m_nHashTableSize);
        std::swap(m_nCount, other.m_nCount);
    }

    std::vector<CAssoc*> m_buckets; // allocated at the first insertion
    UINT m_nHashTableSize = 17;
    INT_PTR m_nCount = 0;
};

#pragma GCC visibility pop
