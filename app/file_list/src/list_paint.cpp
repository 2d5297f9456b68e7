// The file list's painting: every pass composes the content area in a memory bitmap (the
// main window's background, then each visible card's background, ring, button, texts,
// format button and thumbnail) and copies it to the window in one step.
#include "file_list/qx_list_ctrl.h"

#include "file_list/card_texts.h"

#include "controls/skin_context.h"
#include "controls/skin_picture.h"
#include "controls/skinned_paint.h"
#include "engine/task_table.h"
#include "settings/skin_layout.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace {

// True for zero and inverted rectangles; PaintAll takes such a card rectangle as a sign that the
// card has not been laid out.
bool IsEmptyRect(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// Format pictures, loaded once per path with premultiplied pixels (GUI thread only).
SkinPicture* FormatPicture(const CString& path)
{
    // Entries are not removed, so the raw pointers handed out stay valid for as long as the
    // program uses them.
    static std::map<std::wstring, std::unique_ptr<SkinPicture>> cache;
    auto found = cache.find(path.GetString());
    if (found != cache.end())
        return found->second.get();
    std::unique_ptr<SkinPicture> picture = LoadSkinPicture(path);
    // A failed load is not remembered, so the next painting tries the file again.
    if (!picture)
        return nullptr;
    return (cache[path.GetString()] = std::move(picture)).get();
}

// Stretches a piece of a skin picture over the target rectangle when their sizes differ.
void Blend(CDC* dc, const RECT& to, CDC* src, const SkinRect& from)
{
    skinned::Blend(dc, to.left, to.top, to.right - to.left, to.bottom - to.top, src, from.left, from.top,
                   from.Width(), from.Height());
}

// Keeps a font selected in the DC for the lifetime of the object. The destructor puts the old font
// back before the member m_font is destroyed, since GDI must not delete a font that is still
// selected.
class CardFont {
public:
    CardFont(CDC* dc, int height, int weight) : m_dc(dc)
    {
        // If the font cannot be created, the stock GUI font is used, so the text is still drawn
        // and measured.
        if (!m_font.CreateFont(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Arial"))
            m_old = m_dc->SelectObject(CFont::FromHandle(static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT))));
        else
            m_old = m_dc->SelectObject(&m_font);
    }
    ~CardFont() { m_dc->SelectObject(m_old); }
    int Width(const CString& text) const { return m_dc->GetTextExtent(text).cx; }
    // The returned function refers to this object and measures with the font selected at that
    // time, so it must not be kept longer than the CardFont.
    cardtext::Measure Measure() const
    {
        return [this](const CString& text) { return Width(text); };
    }

private:
    CDC* m_dc;
    CFont m_font;
    CFont* m_old = nullptr;
};

} // namespace

// A layout document set on this list comes first; without one the lookup goes to the global
// GetSkinRect.
SkinRect CQXListCtrl::SkinRectOf(const char* control, const char* position) const
{
    if (m_layout)
        return m_layout->GetSkinRect(control, position);
    return ::GetSkinRect(control, position);
}

// Only the pointer is kept, so the document must live as long as the list uses it. Null is refused
// and leaves the current layout in place.
bool CQXListCtrl::SetLayoutDocument(const SkinLayout* layout)
{
    if (!layout)
        return false;
    m_layout = layout;
    LoadSkinLayout();
    return true;
}

// Reads the skin rectangles, derives the sprite sizes from them, then refreshes the menu and the
// cards. LayoutItems must come last, because it places each card's parts by these sizes.
void CQXListCtrl::LoadSkinLayout()
{
    m_midArea = SkinRectOf("Ctrl_Bg", "Mid_Area_Bg");
    m_selectedBg = SkinRectOf("CardListCtrl", "SelectedBg");
    m_unselectedBg = SkinRectOf("CardListCtrl", "UnselectedBg");
    m_ringBg = SkinRectOf("CardListCtrl", "ProcessCtrlBg");
    m_buttonBg = SkinRectOf("CardListCtrl", "ControlBtn");
    m_formatHoverBg = SkinRectOf("CardListCtrl", "FormatBtnMoveInBk");
    m_sprites.ringWidth = m_ringBg.Width();
    m_sprites.ringHeight = m_ringBg.Height();
    m_sprites.buttonWidth = m_buttonBg.Width();
    m_sprites.buttonHeight = m_buttonBg.Height();
    // Once PaintFormatButton has taken the size from the normal background, the hover background
    // no longer sets it.
    if (!m_formatSizeFromBk) {
        m_sprites.formatWidth = m_formatHoverBg.Width();
        m_sprites.formatHeight = m_formatHoverBg.Height();
    }
    m_menuIconCount = 0;
    // The icons are named "0" to "12", matching the icon numbers in the menu table; the buffer has
    // room for these and the closing zero.
    for (int k = 0; k < 13; ++k) {
        char name[4];
        std::snprintf(name, sizeof name, "%d", k);
        const SkinRect icon = SkinRectOf("PopMenuIcon", name);
        m_menuIcons[k] = POINT{icon.left, icon.top};
        // The count ends up one past the highest icon that has a width, so gaps are included:
        // icons 0, 1 and 4 give 5.
        if (icon.Width() > 0)
            m_menuIconCount = k + 1;
    }
    RefreshMenuIcons();
    LayoutItems();
}

// Reads the card colours, with black as the default, and passes the controls picture on to the
// scroll bars and the menu.
void CQXListCtrl::LoadSkinColors()
{
    const CString file = CurrentSkin().colourFile;
    m_topLineColour = ReadIniColor(L"QXListCtrl", L"CardSelectedTopLine ", L"0,0,0", file);
    m_titleColour = ReadIniColor(L"QXListCtrl", L"TEXTCOLOR1 ", L"0,0,0", file);
    m_textColour = ReadIniColor(L"QXListCtrl", L"TEXTCOLOR2", L"0,0,0", file);
    for (CXeScrollBar* bar : {&m_vBar, &m_hBar}) {
        bar->SetSkinSource(m_controls);
        // The images can be loaded only when there is a picture to take them from and the bar
        // already has its window.
        if (m_controls && bar->GetSafeHwnd())
            bar->LoadSkinImages();
    }
    m_menu.SetImageSource(m_controls);
    m_menu.LoadSkinColors();
}

// BeginPaint marks the update region as painted and clips the DC to it, so PaintAll may draw the
// entire content area each time.
void CQXListCtrl::OnPaint()
{
    PAINTSTRUCT ps;
    CDC* dc = CDC::FromHandle(::BeginPaint(m_hWnd, &ps));
    PaintAll(dc);
    ::EndPaint(m_hWnd, &ps);
}

void CQXListCtrl::PaintAll(CDC* target)
{
    const CRect area = ContentArea();
    if (area.Width() <= 0 || area.Height() <= 0)
        return;
    skinned::Canvas canvas(target, area.Width(), area.Height());
    CDC* dc = canvas.Dc();
    dc->SetStretchBltMode(COLORONCOLOR);
    // Starts at the list's place within the main window's background, so the two line up without a
    // seam.
    skinned::CopyBackground(dc, area.Width(), area.Height(), m_background, m_midArea.left, m_midArea.top);
    for (int p = 0; p < Count(); ++p) {
        CListItemCell& cell = m_entries[static_cast<size_t>(p)].cell;
        // AddItem does not lay out its card, so a new card gets its place here. The bars are
        // placed before the cards, and the reference to the cell stays valid, since no entry is
        // added or removed.
        if (IsEmptyRect(cell.rcItem)) {
            LayoutScrollBars();
            LayoutItems();
        }
        // Cards scrolled wholly out of view are skipped.
        if (cell.rcItem.bottom < area.top || cell.rcItem.top > area.bottom)
            continue;
        // The last argument is the card's position in the main background, found by adding the
        // list's own offset.
        PaintCard(dc, cell, false, POINT{cell.rcItem.left + m_midArea.left, cell.rcItem.top + m_midArea.top});
    }
    canvas.CopyTo(target, 0, 0);
    // The selection band is drawn straight on the window after the copy, so it is not part of the
    // composed image. It is held in content coordinates: a top of 500 with a scroll offset of 120
    // is drawn at 380.
    if (m_bandActive) {
        const CRect band(m_band.left, m_band.top - m_scrollOffset, m_band.right, m_band.bottom - m_scrollOffset);
        // R2_NOT inverts the pixels under the outline, which keeps it visible on light and dark
        // cards. The null brush leaves the inside untouched.
        const int oldRop = ::SetROP2(target->GetSafeHdc(), R2_NOT);
        CGdiObject* oldBrush = target->SelectStockObject(NULL_BRUSH);
        target->Rectangle(band.left, band.top, band.right, band.bottom);
        target->SelectObject(oldBrush);
        ::SetROP2(target->GetSafeHdc(), oldRop);
    }
}

// Paints one card for use as a separate image. It moves the rectangles of a copy, so the card in
// the list keeps its place; the copied thumbnail pointer still refers to the entry's own buffer.
// An unknown position draws nothing.
void CQXListCtrl::RenderItemImage(CDC* target, int position)
{
    CListItemCell* found = FindItem(position);
    if (!found)
        return;
    // The card drawn at the origin of the target.
    CListItemCell cell = *found;
    // Must be taken before the rectangles move, as it is based on the card's place in the list: a
    // card at 5,100 gives 7,157, and the offsets below are then -5 and -100.
    const POINT backgroundAt{cell.rcItem.left + 2, cell.rcItem.top + 57};
    const int dx = -cell.rcItem.left;
    const int dy = -cell.rcItem.top;
    for (RECT* r : {&cell.rcItem, &cell.rcFormatBtn, &cell.rcProgress, &cell.rcText, &cell.rcControlBtn,
                    &cell.rcThumbnail})
        ::OffsetRect(r, dx, dy);
    PaintCard(target, cell, true, backgroundAt);
}

// Paints from back to front, with later parts covering earlier ones. Without the controls picture,
// the background, ring and control button are left out, and the texts, the format picture and the
// thumbnail are still drawn.
void CQXListCtrl::PaintCard(CDC* dc, CListItemCell& cell, bool forDrag, POINT backgroundAt)
{
    if (m_controls) {
        const RECT& r = cell.rcItem;
        if (m_background)
            dc->BitBlt(r.left, r.top, r.right - r.left, r.bottom - r.top, m_background, backgroundAt.x, backgroundAt.y,
                       SRCCOPY);
        Blend(dc, r, m_controls, cell.bSelected ? m_selectedBg : m_unselectedBg);
        // Only the first card gets this line, only while it is selected, and not in the image made
        // by RenderItemImage.
        if (!forDrag && cell.bSelected && cell.nIndex == 0)
            dc->FillSolidRect(r.left, r.top, r.right - r.left, 1, m_topLineColour);
        PaintRing(dc, cell);
        PaintControlButton(dc, cell);
    }
    PaintTexts(dc, cell);
    PaintFormatButton(dc, cell);
    PaintThumbnail(dc, cell);
}

// The frames of the ring lie side by side in the controls picture: with a width of 60, frame 3
// starts 180 pixels right of the first.
void CQXListCtrl::PaintRing(CDC* dc, const CListItemCell& cell)
{
    const int w = m_ringBg.Width();
    const int sx = m_ringBg.left + cardtext::RingFrame(cell.nPercent) * w;
    skinned::Blend(dc, cell.rcProgress.left, cell.rcProgress.top, w, m_ringBg.Height(), m_controls, sx, m_ringBg.top);
}

void CQXListCtrl::PaintControlButton(CDC* dc, const CListItemCell& cell)
{
    const int frame = cardtext::ControlButtonFrame(cell, cell.bCtrlHover != 0);
    // A negative frame means that this card shows no control button in its present state.
    if (frame < 0)
        return;
    const int w = m_buttonBg.Width();
    skinned::Blend(dc, cell.rcControlBtn.left, cell.rcControlBtn.top, w, m_buttonBg.Height(), m_controls, frame * w,
                   m_buttonBg.top);
}

void CQXListCtrl::PaintTexts(CDC* dc, const CListItemCell& cell)
{
    const CString& language = m_context.languageFile;
    dc->SetBkMode(TRANSPARENT);
    const int x = cell.rcText.left + 10;
    {
        // The inner block ends the title font's life, which restores the DC before the next font
        // is selected.
        CardFont title(dc, 15, 15);
        dc->SetTextColor(m_titleColour);
        dc->TextOut(x, cell.rcThumbnail.top + 3, cardtext::TitleLine(cell, language, title.Measure()));
    }
    // Uploads and disc tasks have lower cards with two lines of text; the other kinds have three.
    const bool tall = cell.nTaskKind != TASK_UPLOAD && cell.nTaskKind != TASK_BURN_DVD && cell.nTaskKind != TASK_ISO;
    CardFont font(dc, tall ? 14 : 13, tall ? 14 : 13);
    dc->SetTextColor(m_textColour);
    const std::vector<CString> lines = cardtext::CardLines(cell, language, AspectRatio(), font.Measure());
    // Tall cards count their rows from the bottom of the thumbnail, 17 pixels apart: a bottom of
    // 100 gives 47, 64 and 81. The lower cards count from the top of the card.
    const int tallRows[] = {cell.rcThumbnail.bottom - 53, cell.rcThumbnail.bottom - 36, cell.rcThumbnail.bottom - 19};
    const int shortRows[] = {cell.rcItem.top + 29, cell.rcItem.top + 52};
    // The limit matches the length of the row array in use, so extra lines are dropped. An empty
    // line still takes up its row.
    for (size_t i = 0; i < lines.size() && i < (tall ? 3u : 2u); ++i)
        if (!lines[i].IsEmpty())
            dc->TextOut(x, tall ? tallRows[i] : shortRows[i], lines[i]);
}

void CQXListCtrl::PaintFormatButton(CDC* dc, const CListItemCell& cell)
{
    const bool hover = cell.bFormatHover != 0;
    const SkinRect normal = SkinRectOf("CardListCtrl", "FormatBtnBk");
    // This runs once per list. When the cell belongs to the list itself, LayoutItems also updates
    // the rectangle used below; the copy made by RenderItemImage keeps its old one.
    if (normal.Width() > 0 && !m_formatSizeFromBk) {
        // From the first painting on, the normal background gives the button's size.
        m_formatSizeFromBk = true;
        m_sprites.formatWidth = normal.Width();
        m_sprites.formatHeight = normal.Height();
        LayoutItems();
    }
    SkinPicture* picture = FormatPicture(m_context.programFolder + L"\\" + cardtext::FormatButtonPicture(cell, hover));
    // Without the picture the button's background is left out as well.
    if (!picture)
        return;
    if (m_controls)
        Blend(dc, cell.rcFormatBtn, m_controls, hover ? m_formatHoverBg : normal);
    // The picture is scaled to 56 by 56 pixels, inset by 2 from the button's corner, whatever its
    // own size.
    skinned::Blend(dc, cell.rcFormatBtn.left + 2, cell.rcFormatBtn.top + 2, 56, 56, picture->Dc(), 0, 0,
                   picture->Width(), picture->Height());
}

// Copies the task's current frame. False means there is none, and the caller may use the stored
// thumbnail; true with an empty buffer means that nothing is to be drawn.
bool CQXListCtrl::CopyLivePreview(int position, std::vector<uint8_t>& pixels) const
{
    if (!m_context.tasks)
        return false;
    // The entry pointer and its frame are used only while this lock is held. Copying the pixels
    // lets the slower drawing happen after the lock is released.
    TaskTable::Guard guard(m_context.tasks->TaskLock());
    const TaskEntry* entry = m_context.tasks->LookupTask(m_context.tasks->IdAt(position));
    if (!entry || !entry->value.previewFrame)
        return false;
    if (entry->value.state != TS_STOPPING) {
        pixels.assign(entry->value.previewFrame, entry->value.previewFrame + kCardPictureBytes);
    } else {
        pixels.clear(); // a stopping worker's frame is not read
    }
    return true;
}

void CQXListCtrl::PaintThumbnail(CDC* dc, const CListItemCell& cell)
{
    const bool disc = cell.nTaskKind == TASK_BURN_DVD || cell.nTaskKind == TASK_ISO;
    const RECT& t = cell.rcThumbnail;
    RECT place = t;
    // Disc cards get a frame, and the picture goes inside it. With the thumbnail at 10,20 and a
    // frame of 100 by 80, a single file puts the frame at 10,18 and the picture at 12,20 to
    // 109,92; other counts put the frame at 10,20 and the picture at 21,29 to 102,89.
    if (disc) {
        const bool one = cell.nFileCount == 1;
        const SkinRect frame = SkinRectOf("ListCtrl", one ? "ISO_BACKGROUND_ONE" : "ISO_BACKGROUND");
        const int fx = t.left;
        const int fy = one ? t.top - 2 : t.top;
        if (m_controls)
            skinned::Blend(dc, fx, fy, frame.Width(), frame.Height(), m_controls, frame.left, frame.top);
        place = one ? RECT{fx + 2, fy + 2, fx + 2 + frame.Width() - 3, fy + 2 + frame.Height() - 8}
                    : RECT{fx + 11, fy + 9, fx + 11 + frame.Width() - 19, fy + 9 + frame.Height() - 20};
    }
    BITMAPINFO info{};
    info.bmiHeader = m_previewHeader;
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kCardPictureWidth;
    // A negative height tells GDI that the rows run from top to bottom.
    info.bmiHeader.biHeight = -kCardPictureHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    auto draw = [&](const uint8_t* bits) {
        dc->SetStretchBltMode(COLORONCOLOR);
        ::StretchDIBits(dc->GetSafeHdc(), place.left, place.top, place.right - place.left, place.bottom - place.top,
                        0, 0, kCardPictureWidth, kCardPictureHeight, bits, &info, DIB_RGB_COLORS, SRCCOPY);
    };
    std::vector<uint8_t> live;
    // Either source dimension being -1 rules out the live frame, and the stored thumbnail is used.
    if (cell.nSrcWidth != -1 && cell.nSrcHeight != -1 && CopyLivePreview(cell.nIndex, live)) {
        if (!live.empty())
            draw(live.data());
        // Returns even when the buffer is empty, so a stopping task does not fall back to its
        // stored thumbnail.
        return;
    }
    if (!cell.bHasThumbnail || !cell.pThumbnail)
        return;
    // SetItemThumbnail and the removal methods free buffers under this same lock, so the pixels
    // stay in place while they are drawn.
    std::lock_guard guard(m_thumbnailLock);
    draw(cell.pThumbnail);
}
