// The two skinned combo boxes. Both paint their closed face from frame and button pieces of
// the skin ("ComboBox" in the layout), owner-draw their items in the "COMBOBOX" colours, and
// wrap their drop-down list in the skinned scroll-bar frame, which they place under the face
// sized to whole items. CQXComboBox draws the selection's text (and icon) on its face itself;
// CTTComboBox shows it in its inner CBitEdit, steps the selection with the wheel and can turn
// into a read-only display (the disabled look).
// GUI thread only.
#pragma once

#include "controls/edits.h"
#include "controls/skin_context.h"
#include "controls/skinned_paint.h"

#include <map>

// Posted by CTTComboBox to its parent when its list closed.
#define WM_TTCOMBO_CLOSEUP (WM_USER + 126)

enum class ComboLook { Disabled = 0, Normal = 1, Hover = 2 };

// The ten face pieces of control "ComboBox", by look.
struct ComboFacePieces {
    SkinRect left[3];
    SkinRect top[3];
    SkinRect button[3];
    SkinRect pressed;
};

namespace combo_geometry {

// Height of the dropped list: the dropped rectangle's height, at most `count` items, then
// rounded up to whole items.
int DropHeight(int itemHeight, int count, int droppedHeight);

// Where a press on a face `width` x `height` lands: on the drop button (w - 20 < x < w),
// on the text field (0 < x < w - 20), or on neither (the edges, x = w - 20).
enum class Zone { None, Field, Button };
Zone PressZone(int x, int y, int width, int height);

} // namespace combo_geometry

class CQXComboBox : public CComboBox {
public:
    CQXComboBox();
    ~CQXComboBox() override;

    // Forces a drop-down, owner-drawn variable box with strings.
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) override;
    // False for a null picture; otherwise opens and closes the list once, which wraps it.
    bool SetSkinImage(CDC* picture);
    void SetDisabledLook(bool flag);
    void ShowSelectionText() { m_showSelectionText = true; }
    void EnableItemIcons() { m_iconMode = true; }
    // The box owns the icon from now on; an icon the item had is destroyed.
    void SetItemIcon(int index, HICON icon);
    void ClearItemIcons();

    void DrawItem(LPDRAWITEMSTRUCT dis) override;

    bool IsPressed() const { return m_pressed; }
    bool IsHovered() const { return m_hovered; }
    bool IsDisabledLook() const { return m_disabled; }
    HWND WrappedList() const { return m_wrappedList; }
    ComboLook Look() const;

protected:
    void PreSubclassWindow() override;
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT type);
    afx_msg void OnDropDown();
    afx_msg void OnCloseUp();
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnMouseLeave();
    afx_msg void OnMouseHover(UINT, CPoint) {}
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
    afx_msg void OnKillFocus(CWnd*) {}
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    struct ItemData {
        int value = 0;
        HICON icon = nullptr;
    };
    std::map<int, ItemData> m_items;
    CBrush m_normalBrush;
    CBrush m_highlightBrush;
    HWND m_wrappedList = nullptr;
    COLORREF m_highlightBackground, m_highlightText, m_normalBackground, m_normalText, m_disabledText;
    COLORREF m_currentHighlightText;
    COLORREF m_disabledBackground, m_enabledBackground, m_hoverBackground;
    CBrush m_disabledBrush;
    CBrush m_enabledBrush;
    bool m_pressed = false;
    bool m_disabled = false;
    bool m_hovered = false;
    bool m_showSelectionText = false;
    bool m_iconMode = false;
    CDC* m_picture = nullptr;
    ComboFacePieces m_pieces;
};

class CTTComboBox : public CComboBox {
public:
    CTTComboBox();
    ~CTTComboBox() override;

    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) override;
    // 0 for a null picture (nothing changes); otherwise opens and closes the list once, which
    // wraps it, and returns 1.
    int SetSkinImage(CDC* picture);
    void SetDisabledLook(bool flag);
    void SetReadOnlyEdit(bool flag) { m_readOnlyEdit = flag; }
    void LoadSkinColors();

    void DrawItem(LPDRAWITEMSTRUCT dis) override;
    BOOL PreTranslateMessage(MSG* msg) override;

    bool IsPressed() const { return m_pressed; }
    bool IsHovered() const { return m_hovered; }
    bool IsDisabledLook() const { return m_disabled; }
    HWND WrappedList() const { return m_wrappedList; }
    CBitEdit& InnerEdit() { return m_edit; }
    int LastDrawnSelection() const { return m_lastDrawnSelection; }
    ComboLook Look() const;

protected:
    void PreSubclassWindow() override;
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT type);
    afx_msg void OnDropDown();
    afx_msg void OnCloseUp();
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnMouseLeave();
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
    afx_msg LRESULT OnEditHover(WPARAM, LPARAM);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    // Moves the selection one item (+1 down, -1 up) as the user would, telling the parent.
    void StepSelection(int direction);

    CDC* m_picture = nullptr;
    HWND m_wrappedList = nullptr;
    CBitEdit m_edit;
    COLORREF m_highlightBackground = 0, m_highlightText = 0, m_normalBackground = 0, m_normalText = 0;
    COLORREF m_disabledText = 0, m_currentText = 0;
    COLORREF m_disabledBackground = 0, m_enabledBackground = 0, m_hoverBackground = 0;
    CBrush m_disabledBrush;
    CBrush m_normalBrush;
    bool m_pressed = false;
    bool m_disabled = false;
    bool m_hovered = false;
    bool m_readOnlyEdit = false;
    int m_lastDrawnSelection = -1;
    int m_wheelRemainder = 0;
    ComboFacePieces m_pieces;
};
