// What the option pages share when they lay themselves out from their control files.
#pragma once

#include "dialogs/options_dlg.h"

#include "app_access.h"

#include "skin/ini_values.h"

namespace options_detail {

// The settings the pages start from (the defaults without an application object).
inline const UserBaseSettings& StoredSettings()
{
    static const UserBaseSettings defaults;
    return QuixaApp() ? QuixaApp()->m_settings : defaults;
}

// Moves control `id` of `parent` to the rectangle of `key` (section "MAINFRAME") and answers it.
SkinRect Place(CWnd* parent, int id, const CString& file, LPCWSTR key);
// Gives the page the size of "IDS_DLG", keeping its position.
void SizePage(CWnd* page, const CString& file);
// A check box or radio button over the page background, its glyphs from "Button"/`position`.
void SkinGlyph(GlyphButton& button, const OptionsPageSkin& skin, const SkinRect& rect, const char* position);
// A static over the page background in the page font; the text colour only when not black.
void SkinStatic(CQXKVStatic& label, const OptionsPageSkin& skin, const SkinRect& rect, CFont* font);
// A push button over the page background with its face from "Button"/`position`.
void SkinButton(CQKVButton& button, CDC* background, CDC* controls, const SkinRect& rect, const char* position,
                COLORREF text);
// Key-downs of Enter and Escape, which a page keeps from ending the dialog.
bool IsEnterOrEscape(const MSG* msg);

} // namespace options_detail
