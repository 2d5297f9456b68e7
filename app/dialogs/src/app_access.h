// What the dialogs read of the application object; empty values when there is none (tests
// that build a dialog without one).
#pragma once

#include "app_object/quixa_app.h"

namespace dialogs_detail {

inline CString LanguageFile()
{
    CQuixaKVApp* app = QuixaApp();
    return app ? app->GetLanguageFile() : CString();
}

inline CString SkinFile()
{
    CQuixaKVApp* app = QuixaApp();
    return app ? app->m_paths.skinFile : CString();
}

inline CString ControlFile(LPCWSTR name)
{
    CQuixaKVApp* app = QuixaApp();
    return app ? app->GetControlConfigPath(name) : CString();
}

inline SkinRect SkinPosition(const char* control, const char* position)
{
    CQuixaKVApp* app = QuixaApp();
    return app ? app->GetSkinRect(control, position) : SkinRect{};
}

} // namespace dialogs_detail
