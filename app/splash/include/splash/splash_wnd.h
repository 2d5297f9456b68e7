// CSplashWnd: the borderless picture (bitmap 452) with one line of notice text that shows from
// the start of the program until the main window has finished its initialisation. It needs
// nothing of the application object: it is given the language file's path.
#pragma once

#include "mfc/afxwin.h"

inline constexpr UINT kSplashBitmapId = 452;

class CSplashWnd : public CWnd {
public:
    CSplashWnd();
    ~CSplashWnd() override;

    // Loads the picture, makes a visible popup of its size at the screen origin and reads the
    // notice ("Splash"/"IDS_COPYRIGHT"). FALSE when the picture is missing or the window fails.
    BOOL Create(const CString& languageFile);
    const CString& Notice() const { return m_notice; }

protected:
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    DECLARE_MESSAGE_MAP()

private:
    CFont m_font;
    CString m_notice;
    HBITMAP m_picture = nullptr;
    int m_width = 0;
    int m_height = 0;
};
