// Banner list from the Herald's banner manifest.
#include "orvid/banner_ads.h"

#include "orvid/update_repository.h"
#include "orvid/xml_reader.h"

#include <algorithm>

namespace orvID {

// Turns the manifest text stored for a product into banner objects that a host reads field by
// field. Load fetches the text, ParseBannerManifest reduces it to complete records, and each
// record becomes a BannerAd. The getters share one copy routine that returns the text length
// without the terminator whether or not it copied, so a host can ask with a null buffer and then
// supply length plus one. For "abc" a size of 4 copies; a size of 3 leaves the buffer untouched
// and still returns 3.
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

std::vector<BannerRecord> ParseBannerManifest(const std::wstring& manifest)
{
    std::vector<BannerRecord> out;
    auto doc = XmlDocument::Parse(manifest);
    if (!doc)
        return out;
    for (const XmlElement& ad : doc->Root().Children(L"banner-ad")) {
        // The cursor only moves forward, so the field calls below must keep the manifest's element
        // order. A date placed before link-url is not found and the banner is dropped, while an
        // absent optional text leaves the position alone and date is still found.
        XmlCursor cursor(ad);
        bool complete = true;
        auto field = [&](const wchar_t* name, bool required) {
            XmlElement element = cursor.Find(name);
            std::wstring text = element ? element.Text() : L"";
            if (required && text.empty())
                complete = false;
            return text;
        };
        BannerRecord r;
        r.pid = field(L"pid", true);
        r.contentUrl = field(L"content-url", true);
        r.linkUrl = field(L"link-url", true);
        r.text = field(L"text", false);
        r.date = field(L"date", true);
        r.type = field(L"type", false);
        if (complete)
            out.push_back(std::move(r));
    }
    return out;
}

bool BannerAds::Load()
{
    ++m_loadCalls;
    std::wstring manifest;
    if (!ReadBannerManifest(m_productPath, &manifest) || manifest.empty())
        return false;
    std::vector<BannerRecord> records = ParseBannerManifest(manifest);
    // Returning before the clear keeps the banners of an earlier load when the new manifest has no
    // complete one.
    if (records.empty())
        return false;
    m_ads.clear();
    for (BannerRecord& r : records)
        m_ads.push_back(std::make_shared<BannerAd>(r.pid, r.text, r.contentUrl, r.linkUrl, r.date, r.type));
    return true;
}

// The pointer is borrowed from the list: the next successful Load drops the list's reference to
// it.
IOrvIDBannerAd* BannerAds::GetAt(unsigned index) { return index < m_ads.size() ? m_ads[index].get() : nullptr; }

} // namespace orvID
