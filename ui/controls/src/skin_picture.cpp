// Loading a skin picture and premultiplying it for AlphaBlend.
#include "controls/skin_picture.h"

SkinPicture::~SkinPicture()
{
    if (m_dc.GetSafeHdc() && m_oldBitmap)
        ::SelectObject(m_dc.GetSafeHdc(), m_oldBitmap);
}

std::unique_ptr<SkinPicture> LoadSkinPicture(const CString& path)
{
    auto picture = std::make_unique<SkinPicture>();
    if (picture->m_image.Load(path.GetString()) != S_OK)
        return nullptr;
    picture->m_width = picture->m_image.GetWidth();
    picture->m_height = picture->m_image.GetHeight();
    for (int y = 0; y < picture->m_height; ++y) {
        auto* p = static_cast<uint8_t*>(picture->m_image.GetPixelAddress(0, y));
        for (int x = 0; x < picture->m_width; ++x, p += 4) {
            unsigned a = p[3];
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<uint8_t>((p[c] * a + 127) / 255);
        }
    }
    if (!picture->m_dc.CreateCompatibleDC(nullptr))
        return nullptr;
    picture->m_oldBitmap = ::SelectObject(picture->m_dc.GetSafeHdc(), static_cast<HBITMAP>(picture->m_image));
    return picture;
}
