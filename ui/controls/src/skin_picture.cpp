// Loading a skin picture and premultiplying it for AlphaBlend.
#include "controls/skin_picture.h"

#include <future>
#include <mutex>
#include <string>
#include <utility>

namespace {

// Pictures read ahead: path -> the picture to come, its DC not made yet. The first load of
// that path takes it out. Never destroyed: a picture left over is dropped by
// DiscardPrefetchedSkinPictures while the object table still exists, not by exit's destructors.
std::mutex g_prefetchLock;
std::vector<std::pair<std::wstring, std::future<std::unique_ptr<SkinPicture>>>>& Prefetched()
{
    static auto* pending = new std::vector<std::pair<std::wstring, std::future<std::unique_ptr<SkinPicture>>>>;
    return *pending;
}

} // namespace

SkinPicture::~SkinPicture()
{
    if (m_dc.GetSafeHdc() && m_oldBitmap)
        ::SelectObject(m_dc.GetSafeHdc(), m_oldBitmap);
}

// Decoding and premultiplying touch only the picture's own bitmap (the object table is
// shared under its lock), so this may run on any thread; the DC is made by the loader.
std::unique_ptr<SkinPicture> SkinPicture::Read(const CString& path)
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
    return picture;
}

void PrefetchSkinPictures(const std::vector<CString>& paths)
{
    std::lock_guard lock(g_prefetchLock);
    for (const CString& path : paths)
        Prefetched().emplace_back(std::wstring(path.GetString()),
                                  std::async(std::launch::async, [path] { return SkinPicture::Read(path); }));
}

void DiscardPrefetchedSkinPictures()
{
    std::vector<std::pair<std::wstring, std::future<std::unique_ptr<SkinPicture>>>> left;
    {
        std::lock_guard lock(g_prefetchLock);
        left.swap(Prefetched());
    }
    for (auto& entry : left)
        entry.second.wait();
}

std::unique_ptr<SkinPicture> LoadSkinPicture(const CString& path)
{
    std::future<std::unique_ptr<SkinPicture>> started;
    {
        std::lock_guard lock(g_prefetchLock);
        auto& pending = Prefetched();
        for (auto it = pending.begin(); it != pending.end(); ++it)
            if (it->first == path.GetString()) {
                started = std::move(it->second);
                pending.erase(it);
                break;
            }
    }
    std::unique_ptr<SkinPicture> picture = started.valid() ? started.get() : SkinPicture::Read(path);
    if (!picture || !picture->m_dc.CreateCompatibleDC(nullptr))
        return nullptr;
    picture->m_oldBitmap = ::SelectObject(picture->m_dc.GetSafeHdc(), static_cast<HBITMAP>(picture->m_image));
    return picture;
}
