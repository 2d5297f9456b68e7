// The synchronising presenter's row in the presenter creators.
#pragma once

#include "renderers/presenter.h"

#include <string>

namespace TempoSync {
ISubPicAllocatorPresenter* MakeSyncPresenter(HWND window, bool fullScreen, HRESULT& result, std::wstring& error);
}
