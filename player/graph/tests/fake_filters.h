// Filters for the graph builder tests: each has input pins that accept given subtypes and
// output pins that offer given (major type, subtype) pairs.
#pragma once

#include "graph/fg_filter.h"

#include <string>
#include <utility>
#include <vector>

namespace graph_test {

struct PinPlan {
    std::wstring name;
    bool output;
    std::vector<GUID> types; // pairs for outputs; accepted subtypes for inputs (empty: any)
};

struct FilterPlan {
    CLSID clsid;
    std::wstring name;
    std::vector<PinPlan> pins;
    // Further interfaces the filter answers with these objects (kept alive by the test).
    std::vector<std::pair<IID, IUnknown*>> extras = {};
};

// A new filter with one reference for the caller.
IBaseFilter* MakeFakeFilter(const FilterPlan& plan);

// A description that makes fake filters.
class FakeDescription : public CFGFilter {
public:
    FakeDescription(FilterPlan plan, uint64_t merit);
    HRESULT CreateFilter(IBaseFilter** filter, std::list<com::ComPtr<IUnknown>>& created) override;
    int created = 0;
    // Objects handed to the caller's created list with each filter.
    std::vector<IUnknown*> createdObjects;

private:
    FilterPlan m_plan;
};

inline GUID Sub(const char (&code)[5])
{
    return FourCCGuid(MAKEFOURCC(code[0], code[1], code[2], code[3]));
}

inline CLSID TestClsid(int n)
{
    return {0x6A000000u + static_cast<unsigned>(n), 0x1234, 0x4321, {0x80, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
}

} // namespace graph_test
