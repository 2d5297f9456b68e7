// The asynchronous file source (CLSID_AsyncReader, "File Source (Async.)"): IFileSourceFilter
// and one output pin "Output" offering MEDIATYPE_Stream (with the subtype Load was given,
// else none) that splitters read through IAsyncReader.
// Leaves out: choosing a subtype from registered check bytes; requests are read on the
// thread that waits for them (WaitForNext), in the order they were queued.
#pragma once

#include "com/unknwn.h"

#pragma GCC visibility push(default)

namespace dshow {
HRESULT CreateAsyncReader(IUnknown* outer, REFIID riid, void** ppv);
}

#pragma GCC visibility pop
