// A skin picture loaded into a memory device context with premultiplied pixels, ready for
// AlphaBlend with per-pixel alpha. The owner dialog keeps it and hands its DC to controls.
#pragma once

#include "mfc/afxwin.h"

#include <memory>
#include <vector>

class SkinPicture {
public:
    SkinPicture() = default;
    ~SkinPicture();
    SkinPicture(const SkinPicture&) = delete;
    SkinPicture& operator=(const SkinPicture&) = delete;

    CDC* Dc() { return &m_dc; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }

    // The picture decoded and premultiplied, without its DC yet; null when unreadable.
    static std::unique_ptr<SkinPicture> Read(const CString& path);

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

// Starts decoding (and premultiplying) these files on background threads, so that a later
// LoadSkinPicture of the same path (same text) only waits for the pixels and makes its DC.
// Each prefetch serves one load; later loads of that path read the file again.
void PrefetchSkinPictures(const std::vector<CString>& paths);
// Waits for the prefetches no load took and drops them (before the program's end).
void DiscardPrefetchedSkinPictures();
