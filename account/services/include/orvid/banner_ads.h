// The product's banner ads, read from the Herald value "BannerManifest2": "banner-ad"
// children of the root with pid, content-url, link-url, (text), date, (type) in that order.
#pragma once

#include "orvid/orvid_client.h"

#include <memory>
#include <string>
#include <vector>

namespace orvID {

class BannerAd final : public IOrvIDBannerAd {
public:
    BannerAd(std::wstring pid, std::wstring text, std::wstring contentUrl, std::wstring linkUrl, std::wstring date,
             std::wstring type);
    int GetPid(wchar_t* buffer, unsigned size) override;
    int GetText(wchar_t* buffer, unsigned size) override;
    int GetContentUrl(wchar_t* buffer, unsigned size) override;
    int GetLinkUrl(wchar_t* buffer, unsigned size) override;
    int GetDate(wchar_t* buffer, unsigned size) override;
    int GetType(wchar_t* buffer, unsigned size) override;

private:
    std::wstring m_pid, m_text, m_contentUrl, m_linkUrl, m_date, m_type;
};

class BannerAds final : public IOrvIDBannerAds {
public:
    explicit BannerAds(std::wstring productPath);
    bool Load() override;
    unsigned GetCount() override { return static_cast<unsigned>(m_ads.size()); }
    IOrvIDBannerAd* GetAt(unsigned index) override;
    int LoadCalls() const { return m_loadCalls; }

private:
    std::wstring m_productPath;
    std::vector<std::shared_ptr<BannerAd>> m_ads;
    int m_loadCalls = 0;
};

struct BannerRecord {
    std::wstring pid, text, contentUrl, linkUrl, date, type;
};
// The usable banners of a manifest, in document order.
std::vector<BannerRecord> ParseBannerManifest(const std::wstring& manifest);

// The host's string-buffer convention: copies text and terminator only when `size` holds
// both; returns the text length either way.
int CopyToHostBuffer(const std::wstring& text, wchar_t* buffer, unsigned size);

} // namespace orvID
