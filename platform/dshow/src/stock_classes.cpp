#include "dshow/stock_classes.h"

#include "com/class_objects.h"
#include "dshow/async_reader.h"
#include "dshow/base_allocator.h"
#include "dshow/clock.h"
#include "dshow/filter_graph.h"
#include "dshow/graph.h"
#include "dshow/null_renderer.h"
#include "dshow/reference_clock.h"
#include "dshow/samples.h"

namespace {

// A CUnknown-based class made through its CreateInstance.
template <class Make> HRESULT CreateFromUnknown(Make make, IUnknown* outer, REFIID riid, void** ppv)
{
    HRESULT hr = S_OK;
    CUnknown* object = make(outer, &hr);
    if (!object)
        return E_OUTOFMEMORY;
    object->NonDelegatingAddRef();
    if (SUCCEEDED(hr))
        hr = object->NonDelegatingQueryInterface(riid, ppv);
    object->NonDelegatingRelease();
    return hr;
}

} // namespace

bool dshow::RegisterStockClasses()
{
    static const bool done = [] {
        com::RegisterStockClass(CLSID_FilterGraph, &dshow::CreateFilterGraph);
        com::RegisterStockClass(CLSID_NullRenderer, &dshow::CreateNullRenderer);
        com::RegisterStockClass(CLSID_AsyncReader, &dshow::CreateAsyncReader);
        com::RegisterStockClass(CLSID_SystemClock, [](IUnknown* outer, REFIID riid, void** ppv) {
            return CreateFromUnknown(&CSystemClock::CreateInstance, outer, riid, ppv);
        });
        com::RegisterStockClass(CLSID_MemoryAllocator, [](IUnknown* outer, REFIID riid, void** ppv) {
            return CreateFromUnknown(&CMemAllocator::CreateInstance, outer, riid, ppv);
        });
        return true;
    }();
    return done;
}
