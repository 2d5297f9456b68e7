/*
 * Walks a fixed list of monikers through the COM enumerator interface. The factory function at the
 * end moves the list into a heap object whose reference count starts at one, so its caller owns
 * that reference, and Release deletes the object when the count falls to zero. One cursor, running
 * from zero to the list size, is shared by fetching, skipping, resetting and cloning.
 */
#include "com/moniker.h"

#include <algorithm>

namespace {

class MonikerEnumerator final : public IEnumMoniker {
public:
    MonikerEnumerator(std::vector<com::ComPtr<IMoniker>> items, size_t position)
        : m_items(std::move(items)), m_position(position)
    {
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IEnumMoniker) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT Next(ULONG count, IMoniker** monikers, ULONG* fetched) override
    {
        // A caller asking for more than one item must pass fetched, since S_FALSE alone would not
        // say how many slots were filled.
        if (!monikers || (count > 1 && !fetched))
            return E_POINTER;
        ULONG got = 0;
        while (got < count && m_position < m_items.size())
            m_items[m_position++].CopyTo(&monikers[got++]);
        if (fetched)
            *fetched = got;
        return got == count ? S_OK : S_FALSE;
    }
    // S_OK only when all `count` items were there to skip.
    HRESULT Skip(ULONG count) override
    {
        // With three items and the cursor at 2, Skip(2) aims at 4, stops at 3 and returns S_FALSE.
        size_t target = m_position + count;
        m_position = std::min(target, m_items.size());
        return target <= m_items.size() ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        m_position = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumMoniker** clone) override
    {
        if (!clone)
            return E_POINTER;
        *clone = new MonikerEnumerator(m_items, m_position);
        return S_OK;
    }

private:
    ~MonikerEnumerator() = default;
    std::vector<com::ComPtr<IMoniker>> m_items;
    size_t m_position;
    std::atomic<ULONG> m_refs{1};
};

} // namespace

IEnumMoniker* com::NewMonikerEnumerator(std::vector<ComPtr<IMoniker>> items)
{
    return new MonikerEnumerator(std::move(items), 0);
}
