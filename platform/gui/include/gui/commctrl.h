// The common controls: progress bar, up-down (spin), trackbar, tooltip and tab control.
// Keeps: the classes exist without InitCommonControlsEx (which only answers TRUE); changes made
// by the program send no notifications, changes by the user do, in Windows' order (up-down:
// UDN_DELTAPOS, which may refuse, then WM_VSCROLL/WM_HSCROLL SB_THUMBPOSITION, SB_ENDSCROLL at
// button up; trackbar: the position moves, then WM_HSCROLL/WM_VSCROLL with TB_* codes and
// TB_ENDTRACK at the end; tab: TCN_SELCHANGING, which may refuse, then TCN_SELCHANGE; tooltip:
// TTN_GETDISPINFOW for callback texts, TTN_SHOW, TTN_POP to the tool's window).
// Leaves out: image lists, custom draw, visual styles, balloon tips (drawn as plain tips),
// multi-line tab rows, the up-down's thousands separators.
#pragma once

#include "gui/standard_controls.h"
#include "gui/types.h"

#pragma GCC visibility push(default)

// The low eight bits cover the bar, tab, up-down and progress bits below, but not
// ICC_STANDARD_CLASSES, which is 0x4000.
#define ICC_WIN95_CLASSES 0x000000FF
#define ICC_BAR_CLASSES 0x00000004
#define ICC_TAB_CLASSES 0x00000008
#define ICC_UPDOWN_CLASS 0x00000010
#define ICC_PROGRESS_CLASS 0x00000020
#define ICC_STANDARD_CLASSES 0x00004000

// By Windows convention the caller sets dwSize to the size of the structure and combines ICC_ bits
// in dwICC.
struct INITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
};
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);
void InitCommonControls();

// Messages common to several controls start here, well above the WM_USER values that each class
// numbers for itself. The same WM_USER number means different things to different classes.
#define CCM_FIRST 0x2000
#define CCM_SETBKCOLOR (CCM_FIRST + 1)

#define NM_CUSTOMDRAW (NM_FIRST - 12)
#define NM_RELEASEDCAPTURE (NM_FIRST - 16)

// Progress bar.
#define PROGRESS_CLASSW L"msctls_progress32"
#define PBS_SMOOTH 0x01
#define PBS_VERTICAL 0x04
// Packs both limits into lParam, low word minimum and high word maximum, so each has 16 bits.
// PBM_SETRANGE32 passes them separately as full integers.
#define PBM_SETRANGE (WM_USER + 1)
#define PBM_SETPOS (WM_USER + 2)
#define PBM_DELTAPOS (WM_USER + 3)
#define PBM_SETSTEP (WM_USER + 4)
// Advances by the amount set with PBM_SETSTEP, whereas PBM_DELTAPOS carries its own amount.
#define PBM_STEPIT (WM_USER + 5)
#define PBM_SETRANGE32 (WM_USER + 6)
#define PBM_GETRANGE (WM_USER + 7)
#define PBM_GETPOS (WM_USER + 8)
#define PBM_SETBARCOLOR (WM_USER + 9)
#define PBM_SETBKCOLOR CCM_SETBKCOLOR
#define PBM_GETSTEP (WM_USER + 13)
// Filled by PBM_GETRANGE when lParam points to one; the message's return value carries just one of
// the limits.
struct PBRANGE {
    int iLow;
    int iHigh;
};

// Up-down.
#define UPDOWN_CLASSW L"msctls_updown32"
#define UDS_WRAP 0x0001
// The buddy is the window, usually an edit, whose text shows the position. UDS_AUTOBUDDY picks the
// previous window in z-order; UDM_SETBUDDY names one explicitly.
#define UDS_SETBUDDYINT 0x0002
#define UDS_ALIGNRIGHT 0x0004
#define UDS_ALIGNLEFT 0x0008
#define UDS_AUTOBUDDY 0x0010
#define UDS_ARROWKEYS 0x0020
#define UDS_HORZ 0x0040
#define UDS_NOTHOUSANDS 0x0080
#define UDS_HOTTRACK 0x0100
// The order is the reverse of the progress bar and trackbar: the low word of lParam is the
// maximum, the high word the minimum.
#define UDM_SETRANGE (WM_USER + 101)
#define UDM_GETRANGE (WM_USER + 102)
#define UDM_SETPOS (WM_USER + 103)
// The position is in the low word and an error flag in the high word, so the result must be split
// before use. UDM_GETPOS32 returns the full value and reports the error through lParam.
#define UDM_GETPOS (WM_USER + 104)
#define UDM_SETBUDDY (WM_USER + 105)
#define UDM_GETBUDDY (WM_USER + 106)
#define UDM_SETACCEL (WM_USER + 107)
#define UDM_GETACCEL (WM_USER + 108)
#define UDM_SETBASE (WM_USER + 109)
#define UDM_GETBASE (WM_USER + 110)
#define UDM_SETRANGE32 (WM_USER + 111)
#define UDM_GETRANGE32 (WM_USER + 112)
#define UDM_SETPOS32 (WM_USER + 113)
#define UDM_GETPOS32 (WM_USER + 114)
// Limits of the 16-bit messages: 32767 and -32767. Larger ranges need the 32-bit variants.
#define UD_MAXVAL 0x7fff
#define UD_MINVAL (-UD_MAXVAL)
// Notification codes are unsigned and count down from zero, so this wraps to 4294966575, the bit
// pattern of -721. Compare them as UINT.
#define UDN_FIRST (0U - 721)
#define UDN_DELTAPOS (UDN_FIRST - 1)
// The header comes first so that the lParam of WM_NOTIFY can be cast to this type. iPos is the
// position before the change and iDelta the proposed step, which the handler may alter.
struct NMUPDOWN {
    NMHDR hdr;
    int iPos;
    int iDelta;
};
using LPNMUPDOWN = NMUPDOWN*;
// One acceleration step: once the button has been held for nSec seconds, each change is nInc.
struct UDACCEL {
    UINT nSec;
    UINT nInc;
};

// Trackbar.
#define TRACKBAR_CLASSW L"msctls_trackbar32"
#define TBS_AUTOTICKS 0x0001
#define TBS_VERT 0x0002
// TBS_HORZ, TBS_BOTTOM and TBS_RIGHT are zero, so they cannot be tested with a bit mask; they hold
// when the opposite bit is absent. TBS_TOP and TBS_LEFT share one bit, read according to the
// orientation.
#define TBS_HORZ 0x0000
#define TBS_TOP 0x0004
#define TBS_BOTTOM 0x0000
#define TBS_LEFT 0x0004
#define TBS_RIGHT 0x0000
#define TBS_BOTH 0x0008
#define TBS_NOTICKS 0x0010
#define TBS_ENABLESELRANGE 0x0020
#define TBS_FIXEDLENGTH 0x0040
#define TBS_NOTHUMB 0x0080
#define TBS_TOOLTIPS 0x0100
#define TBM_GETPOS (WM_USER)
#define TBM_GETRANGEMIN (WM_USER + 1)
#define TBM_GETRANGEMAX (WM_USER + 2)
// The position is in lParam; wParam says whether to redraw.
#define TBM_SETPOS (WM_USER + 5)
// Low word minimum, high word maximum, 16 bits each. TBM_SETRANGEMIN and TBM_SETRANGEMAX take one
// full value each.
#define TBM_SETRANGE (WM_USER + 6)
#define TBM_SETRANGEMIN (WM_USER + 7)
#define TBM_SETRANGEMAX (WM_USER + 8)
#define TBM_CLEARTICS (WM_USER + 9)
#define TBM_SETSEL (WM_USER + 10)
#define TBM_SETSELSTART (WM_USER + 11)
#define TBM_SETSELEND (WM_USER + 12)
#define TBM_GETSELSTART (WM_USER + 17)
#define TBM_GETSELEND (WM_USER + 18)
#define TBM_CLEARSEL (WM_USER + 19)
#define TBM_SETTICFREQ (WM_USER + 20)
#define TBM_SETPAGESIZE (WM_USER + 21)
#define TBM_GETPAGESIZE (WM_USER + 22)
#define TBM_SETLINESIZE (WM_USER + 23)
#define TBM_GETLINESIZE (WM_USER + 24)
#define TBM_GETTHUMBRECT (WM_USER + 25)
#define TBM_GETCHANNELRECT (WM_USER + 26)
#define TBM_SETTHUMBLENGTH (WM_USER + 27)
#define TBM_GETTHUMBLENGTH (WM_USER + 28)
// Sent in the low word of wParam, with the same numbers as the SB_ scroll codes. Only the two
// thumb codes carry a position, cut to 16 bits, so handlers usually ask with TBM_GETPOS.
#define TB_LINEUP 0
#define TB_LINEDOWN 1
#define TB_PAGEUP 2
#define TB_PAGEDOWN 3
#define TB_THUMBPOSITION 4
#define TB_THUMBTRACK 5
#define TB_TOP 6
#define TB_BOTTOM 7
#define TB_ENDTRACK 8

// Tooltip.
#define TOOLTIPS_CLASSW L"tooltips_class32"
#define TTS_ALWAYSTIP 0x01
#define TTS_NOPREFIX 0x02
#define TTS_NOANIMATE 0x10
#define TTS_NOFADE 0x20
#define TTS_BALLOON 0x40
// Makes uId a window handle, so the tool is that whole window and rect is not used.
#define TTF_IDISHWND 0x0001
#define TTF_CENTERTIP 0x0002
#define TTF_RTLREADING 0x0004
// Lets the tooltip watch the tool window's mouse messages itself; without it the program forwards
// them with TTM_RELAYEVENT.
#define TTF_SUBCLASS 0x0010
#define TTF_TRACK 0x0020
#define TTF_ABSOLUTE 0x0080
#define TTF_TRANSPARENT 0x0100
// Selects which delay TTM_SETDELAYTIME and TTM_GETDELAYTIME address, in milliseconds.
// TTDT_AUTOMATIC derives all three from one value.
#define TTDT_AUTOMATIC 0
#define TTDT_RESHOW 1
#define TTDT_AUTOPOP 2
#define TTDT_INITIAL 3
#define TTM_ACTIVATE (WM_USER + 1)
#define TTM_SETDELAYTIME (WM_USER + 3)
#define TTM_RELAYEVENT (WM_USER + 7)
#define TTM_GETTOOLCOUNT (WM_USER + 13)
#define TTM_TRACKACTIVATE (WM_USER + 17)
#define TTM_TRACKPOSITION (WM_USER + 18)
#define TTM_SETTIPBKCOLOR (WM_USER + 19)
#define TTM_SETTIPTEXTCOLOR (WM_USER + 20)
#define TTM_GETDELAYTIME (WM_USER + 21)
#define TTM_GETTIPBKCOLOR (WM_USER + 22)
#define TTM_GETTIPTEXTCOLOR (WM_USER + 23)
#define TTM_SETMAXTIPWIDTH (WM_USER + 24)
#define TTM_GETMAXTIPWIDTH (WM_USER + 25)
#define TTM_POP (WM_USER + 28)
#define TTM_UPDATE (WM_USER + 29)
#define TTM_POPUP (WM_USER + 34)
#define TTM_ADDTOOLW (WM_USER + 50)
#define TTM_DELTOOLW (WM_USER + 51)
#define TTM_NEWTOOLRECTW (WM_USER + 52)
#define TTM_GETTOOLINFOW (WM_USER + 53)
#define TTM_SETTOOLINFOW (WM_USER + 54)
#define TTM_GETTEXTW (WM_USER + 56)
#define TTM_UPDATETIPTEXTW (WM_USER + 57)
// The unsuffixed names lead to the wide versions, the only ones declared here.
#define TTM_ADDTOOL TTM_ADDTOOLW
#define TTM_DELTOOL TTM_DELTOOLW
#define TTM_NEWTOOLRECT TTM_NEWTOOLRECTW
#define TTM_GETTOOLINFO TTM_GETTOOLINFOW
#define TTM_SETTOOLINFO TTM_SETTOOLINFOW
#define TTM_GETTEXT TTM_GETTEXTW
#define TTM_UPDATETIPTEXT TTM_UPDATETIPTEXTW
#define TTN_FIRST (0U - 520)
#define TTN_GETDISPINFOW (TTN_FIRST - 10)
#define TTN_GETDISPINFO TTN_GETDISPINFOW
#define TTN_NEEDTEXTW TTN_GETDISPINFOW
#define TTN_SHOW (TTN_FIRST - 1)
#define TTN_POP (TTN_FIRST - 2)
// A marker, not an address: compare with it before reading the text. It makes the tooltip ask for
// the text with TTN_GETDISPINFOW.
#define LPSTR_TEXTCALLBACKW (reinterpret_cast<LPWSTR>(static_cast<INT_PTR>(-1)))
// hwnd and uId together identify a tool, so later messages must repeat the pair used when adding
// it. rect is in client coordinates of hwnd.
struct TOOLINFOW {
    UINT cbSize;
    UINT uFlags;
    HWND hwnd;
    UINT_PTR uId;
    RECT rect;
    HINSTANCE hinst;
    LPWSTR lpszText;
    LPARAM lParam;
    void* lpReserved;
};
using TTTOOLINFOW = TOOLINFOW;
using LPTOOLINFOW = TOOLINFOW*;
// The handler may copy up to 79 characters and a terminator into szText, or point lpszText at
// longer text that stays valid after it returns.
struct NMTTDISPINFOW {
    NMHDR hdr;
    LPWSTR lpszText;
    WCHAR szText[80];
    HINSTANCE hinst;
    UINT uFlags;
    LPARAM lParam;
};
using LPNMTTDISPINFOW = NMTTDISPINFOW*;

// Tab control.
#define WC_TABCONTROLW L"SysTabControl32"
#define TCS_TABS 0x0000
#define TCS_BOTTOM 0x0002
#define TCS_BUTTONS 0x0100
#define TCS_FIXEDWIDTH 0x0400
#define TCS_OWNERDRAWFIXED 0x2000
#define TCS_FOCUSNEVER 0x8000
#define TCIF_TEXT 0x0001
#define TCIF_IMAGE 0x0002
#define TCIF_PARAM 0x0008
#define TCIF_STATE 0x0010
#define TCM_FIRST 0x1300
#define TCM_GETITEMCOUNT (TCM_FIRST + 4)
#define TCM_DELETEITEM (TCM_FIRST + 8)
#define TCM_DELETEALLITEMS (TCM_FIRST + 9)
#define TCM_GETITEMRECT (TCM_FIRST + 10)
#define TCM_GETCURSEL (TCM_FIRST + 11)
#define TCM_SETCURSEL (TCM_FIRST + 12)
#define TCM_HITTEST (TCM_FIRST + 13)
// With wParam TRUE a display area is grown to the window rectangle that surrounds it; with FALSE a
// window rectangle is shrunk to its display area.
#define TCM_ADJUSTRECT (TCM_FIRST + 40)
#define TCM_SETITEMSIZE (TCM_FIRST + 41)
#define TCM_GETCURFOCUS (TCM_FIRST + 47)
#define TCM_SETCURFOCUS (TCM_FIRST + 48)
#define TCM_GETITEMW (TCM_FIRST + 60)
#define TCM_SETITEMW (TCM_FIRST + 61)
#define TCM_INSERTITEMW (TCM_FIRST + 62)
#define TCM_GETITEM TCM_GETITEMW
#define TCM_SETITEM TCM_SETITEMW
#define TCM_INSERTITEM TCM_INSERTITEMW
#define TCN_FIRST (0U - 550)
#define TCN_KEYDOWN (TCN_FIRST - 0)
#define TCN_SELCHANGE (TCN_FIRST - 1)
// Arrives before TCN_SELCHANGE although its number follows it. Returning TRUE keeps the old tab.
#define TCN_SELCHANGING (TCN_FIRST - 2)
#define TCHT_NOWHERE 0x0001
// Two bits, 0x0002 for the icon and 0x0004 for the label, so test it with a mask and not for
// equality with a single part.
#define TCHT_ONITEM 0x0006
// mask names the fields that are valid. cchTextMax matters when reading, where it is the capacity
// of the caller's pszText buffer.
struct TCITEMW {
    UINT mask;
    DWORD dwState;
    DWORD dwStateMask;
    LPWSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
};
using LPTCITEMW = TCITEMW*;
// The caller fills pt in client coordinates; the control fills flags and returns the tab index, or
// -1 outside the tabs.
struct TCHITTESTINFO {
    POINT pt;
    UINT flags;
};
struct NMTCKEYDOWN {
    NMHDR hdr;
    WORD wVKey;
    UINT flags;
};

#pragma GCC visibility pop
