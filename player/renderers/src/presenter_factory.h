// The table-driven sequence that the presenter creators share: match the class identifier,
// construct, hand out the presenter interface, and report a failure's text.
#pragma once

#include "renderers/presenter.h"

#include <string>

namespace renderers {

// Builds one presenter; `result` starts as the row asks (S_OK or E_FAIL) and `error` empty.
using PresenterMaker = ISubPicAllocatorPresenter* (*)(HWND window, bool fullScreen, HRESULT& result,
                                                      std::wstring& error);

struct PresenterRow {
    const CLSID* clsid;
    // Null while the library lacks the class: the identifier is then refused like any other.
    PresenterMaker make;
};

// withText: a failure replaces g_RendererCreateError by the constructor's lines, "\n" and
// the result's text; a success with lines left replaces it by those lines.
HRESULT RunPresenterFactory(const PresenterRow* rows, size_t count, REFCLSID clsid, HWND window, bool fullScreen,
                            bool withText, ISubPicAllocatorPresenter** presenter);

} // namespace renderers
