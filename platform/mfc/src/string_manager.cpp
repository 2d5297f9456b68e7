// The default string manager: blocks from malloc, one shared empty block.
#include "mfc/cstring.h"

#include <cstdlib>
#include <new>

namespace {

class DefaultStringMgr final : public IAtlStringMgr {
public:
    CStringData* Allocate(int nChars, int nCharSize) override
    {
        if (nChars < 0 || nCharSize <= 0)
            return nullptr;
        size_t bytes = sizeof(CStringData) + (size_t(nChars) + 1) * size_t(nCharSize);
        void* block = std::malloc(bytes);
        if (block == nullptr)
            return nullptr;
        auto* data = new (block) CStringData{this, 0, nChars, {1}};
        return data;
    }

    void Free(CStringData* pData) override
    {
        pData->~CStringData();
        std::free(pData);
    }

    CStringData* GetNilString() override { return &m_nil.header; }

private:
    // The empty string: a zero length, a terminator wide enough for any character type.
    struct Nil {
        CStringData header;
        wchar_t terminator[2];
    };
    Nil m_nil{{this, 0, 0, {-1}}, {0, 0}};
};

} // namespace

IAtlStringMgr* AfxGetStringManager()
{
    // Never destroyed: strings held by other static objects or by threads still running at
    // exit may release their blocks after every destructor has run.
    static DefaultStringMgr* manager = new DefaultStringMgr;
    return manager;
}

void CStringData::Release()
{
    if (nRefs.load(std::memory_order_relaxed) < 0)
        return;
    if (nRefs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        pStringMgr->Free(this);
}
