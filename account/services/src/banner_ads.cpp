// Banner list (empty until the manifest reader lands).
#include "orvid/banner_ads.h"

#include <algorithm>

namespace orvID {

int CopyToHostBuffer(const std::wstring& text, wchar_t* buffer, unsigned size)
{
    if (buffer && size >= text.size() + 1) {
        std::copy(text.begin(), text.end(), buffer);
        buffer[text.size()] = 0;
    }
    return static_cast<int>(text.size());
}

BannerAd::BannerAd(std::wstring pid, std::wstring text, std::wstring contentUrl, std::wstring linkUrl,
                   std::wstring date, std::wstring type)
    : m_pid(std::move(pid)), m_text(std::move(text)), m_contentUrl(std::move(contentUrl)),
      m_linkUrl(std::move(linkUrl)), m_date(std::move(date)), m_type(std::move(type))
{
}

int BannerAd::GetPid(wchar_t* buffer, unsigned size) { return CopyToHostBuffer(m_pid, buffer, size); }
int BannerAd::GetText(wchar_t* buffer, unsigned size) { return CopyToHostBuffer(m_text, buffer, size); }
int BannerAd::GetContentUrl(wchar_t* buffer, unsigned size) { return CopyToHostBuffer(m_contentUrl, buffer, size); }
int BannerAd::GetLinkUrl(wchar_t* buffer, unsigned size) { return CopyToHostBuffer(m_linkUrl, buffer, size); }
int BannerAd::GetDate(wchar_t* buffer, unsigned size) { return CopyToHostBuffer(m_date, buffer, size); }
int BannerAd::GetType(wchar_t* buffer, unsigned size) { return CopyToHostBuffer(m_type, buffer, size); }

BannerAds::BannerAds(std::wstring productPath) : m_productPath(std::move(productPath)) {}

bool BannerAds::Load()
{
    ++m_loadCalls;
    return false;
}

IOrvIDBannerAd* BannerAds::GetAt(unsigned index) { return index < m_ads.size() ? m_ads[index].get() : nullptr; }

} // namespace orvID
