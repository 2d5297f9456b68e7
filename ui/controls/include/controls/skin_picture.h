// A skin picture loaded into a memory device context with premultiplied pixels, ready for
// AlphaBlend with per-pixel alpha. The owner dialog keeps it and hands its DC to controls.
#pragma once

#include "mfc/afxwin.h"

#include <memory>

class SkinPicture {
public:
    SkinPicture() = default;
    ~SkinPicture();
    SkinPicture(const SkinPicture&) = delete;
    SkinPicture& operator=(const SkinPicture&) = delete;

    CDC* Dc() { return &m_dc; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }

private:
    friend std::unique_ptr<SkinPicture> LoadSkinPicture(const CString& path);
    CImage m_image;
    CDC m_dc;
    HGDIOBJ m_oldBitmap = nullptr;
    int m_width = 0;
    int m_height = 0;
};

// Null when the file is missing or is no picture.
std::unique_ptr<SkinPicture> LoadSkinPicture(const CString& path);
