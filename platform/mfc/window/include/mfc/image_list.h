// CImageList: the framework's owner of an image list (gui/image_list.h says what it keeps).
// The object destroys its list; ExtractIcon hands out icons the caller destroys.
#pragma once

#include "mfc/gdi_objects.h"

#include "gui/image_list.h"

#pragma GCC visibility push(default)

// Holds one native image list and forwards to the ImageList functions; Create must succeed before
// images are added or icons extracted.
class CImageList {
public:
    CImageList() = default;
    ~CImageList() { DeleteImageList(); }
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;

    BOOL Create(int cx, int cy, UINT flags, int initial, int grow)
    {
        // Frees an earlier list first, as overwriting the handle would leak it; if creation then
        // fails, the object is left empty.
        DeleteImageList();
        m_hImageList = ::ImageList_Create(cx, cy, flags, initial, grow);
        return m_hImageList != nullptr;
    }
    BOOL DeleteImageList()
    {
        if (!m_hImageList)
            return FALSE;
        ::ImageList_Destroy(m_hImageList);
        // Cleared so that the destructor, or a second call, doesn't destroy the list twice.
        m_hImageList = nullptr;
        return TRUE;
    }
    // Returns the index of the first new image, or -1 on failure. One bitmap can bring several: 64
    // pixels wide with cx 16 adds four.
    int Add(CBitmap* image, CBitmap* mask)
    {
        return ::ImageList_Add(m_hImageList, image ? static_cast<HBITMAP>(*image) : nullptr,
                               mask ? static_cast<HBITMAP>(*mask) : nullptr);
    }
    int Add(CBitmap* image, COLORREF maskColour)
    {
        return ::ImageList_AddMasked(m_hImageList, image ? static_cast<HBITMAP>(*image) : nullptr, maskColour);
    }
    int GetImageCount() const { return ::ImageList_GetImageCount(m_hImageList); }
    HICON ExtractIcon(int index) { return ::ImageList_GetIcon(m_hImageList, index, ILD_NORMAL); }
    operator HIMAGELIST() const { return m_hImageList; }

    HIMAGELIST m_hImageList = nullptr;
};

#pragma GCC visibility pop
