/*
 * Registers the platform's built-in classes and describes its file source and null renderer for
 * filter lookup. The work happens once, on the first call to RegisterStockClasses. Classes with a
 * ready creation function are registered directly, while the system clock and the memory allocator
 * go through CreateFromUnknown.
 */
#include "dshow/stock_classes.h"

#include "com/class_objects.h"
#include "dshow/async_reader.h"
#include "dshow/base_allocator.h"
#include "dshow/clock.h"
#include "dshow/filter_graph.h"
#include "dshow/filter_mapper.h"
#include "dshow/graph.h"
#include "dshow/media_types.h"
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
    // The object needs a reference of its own during the query. When hr already holds a
    // constructor failure the query is skipped, and the release below destroys the object.
    object->NonDelegatingAddRef();
    if (SUCCEEDED(hr))
        hr = object->NonDelegatingQueryInterface(riid, ppv);
    object->NonDelegatingRelease();
    return hr;
}

} // namespace

bool dshow::RegisterStockClasses()
{
    // Initialisation of a function-local static runs once even when threads race here; the others
    // wait until it has finished.
    static const bool done = [] {
        com::RegisterStockClass(CLSID_FilterGraph, &dshow::CreateFilterGraph);
        com::RegisterStockClass(CLSID_NullRenderer, &dshow::CreateNullRenderer);
        com::RegisterStockClass(CLSID_AsyncReader, &dshow::CreateAsyncReader);
        com::RegisterStockClass(CLSID_FilterMapper2, &dshow::CreateFilterMapper);
        com::RegisterStockClass(CLSID_SystemDeviceEnum, &dshow::CreateDeviceEnumerator);
        dshow::RegisterDeviceMonikerParser();
        // The built-in layer: what the platform's own filters accept.
        static const REGPINTYPES streamType = {&MEDIATYPE_Stream, &GUID_NULL};
        // The pin and type descriptions are static, so pointers to them remain valid after the
        // lambda returns.
        static const REGFILTERPINS2 sourcePin = {REG_PINFLAG_B_OUTPUT, 1, 1, &streamType, 0, nullptr, nullptr};
        REGFILTER2 source{2, 0x400000 /*MERIT_UNLIKELY*/, {{1, nullptr}}};
        source.rgPins2 = &sourcePin;
        dshow::RegisterBuiltInFilter(CLSID_LegacyAmFilterCategory, CLSID_AsyncReader, L"File Source (Async.)", source);
        // Null GUIDs act as wildcards, matching a renderer that takes any type.
        static const REGPINTYPES anyType = {&GUID_NULL, &GUID_NULL};
        static const REGFILTERPINS2 nullPin = {REG_PINFLAG_B_RENDERER, 1, 1, &anyType, 0, nullptr, nullptr};
        // Under DirectShow's merit rules, a filter at this value is passed over in automatic graph
        // building and has to be added explicitly.
        REGFILTER2 nullRenderer{2, 0x200000 /*MERIT_DO_NOT_USE*/, {{1, nullptr}}};
        nullRenderer.rgPins2 = &nullPin;
        dshow::RegisterBuiltInFilter(CLSID_LegacyAmFilterCategory, CLSID_NullRenderer, L"Null Renderer", nullRenderer);
        // Adapts CreateInstance, which returns a bare object, to the signature that also queries
        // for an interface.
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
