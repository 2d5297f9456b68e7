// Banner ads from the Herald's banner manifest.
#include "services_test_support.h"

#include "orvid/banner_ads.h"

#include "win/text.h"

using namespace orvID;
using namespace services_test;

namespace {

class BannerAdsTest : public testing_env::TempFolderTest {
protected:
    // ASSERT_TRUE leaves just this helper on failure, not the calling test.
    void Publish(const std::wstring& manifest)
    {
        ASSERT_TRUE(RegStorage().WriteString(HKEY_CURRENT_USER, kHeraldKey, L"BannerManifest2", manifest,
                                             KEY_ALL_ACCESS));
    }
};

std::wstring Ad(const std::wstring& inner) { return L"<banner-ad>" + inner + L"</banner-ad>"; }

} // namespace

class BannerAdsLoad : public BannerAdsTest {};


TEST(BannerAds, ParsingTable)
{
    struct Case {
        std::wstring manifest;
        size_t count;
        std::wstring text;
        // Defaults to P, so only the row with escaped characters has to state its own pid.
        std::wstring pid = L"P";
    };
    const std::wstring full = L"<pid>P</pid><content-url>c</content-url><link-url>l</link-url><text>T</text>"
                              L"<date>d</date><type>image</type>";
    // The second row holds an ad without a date, which is dropped, so the full one comes first. In
    // the third, the text stands before the pid and is therefore not found, yet the ad counts with
    // an empty text. An empty pid drops the ad. In the escaped row &amp; and &#038; both become an
    // ampersand and &#32; a blank.
    const Case cases[] = {
        {L"<ads>" + Ad(full) + L"</ads>", 1, L"T"},
        {L"<x>" + Ad(L"<pid>P</pid><content-url>c</content-url><link-url>l</link-url>") + Ad(full) + L"</x>", 1, L"T"},
        {L"<x>" + Ad(L"<text>early</text><pid>P</pid><content-url>c</content-url><link-url>l</link-url><date>d</date>") +
             L"</x>",
         1, L""},
        {L"<x>" + Ad(L"<pid></pid><content-url>c</content-url><link-url>l</link-url><date>d</date>") + L"</x>", 0, L""},
        {L"<x>" + Ad(L"<pid>A&amp;B&#038;C&#32;D</pid><content-url>c</content-url><link-url>l</link-url><date>d</date>") +
             L"</x>",
         1, L"", L"A&B&C D"},
        {L"not xml", 0, L""},
        {L"<x><other/></x>", 0, L""},
    };
    for (const Case& c : cases) {
        auto records = ParseBannerManifest(c.manifest);
        // ASSERT rather than EXPECT, because records[0] below must not be touched when the list is
        // empty.
        ASSERT_EQ(records.size(), c.count) << win::ToUtf8(c.manifest);
        if (c.count) {
            EXPECT_EQ(records[0].text, c.text);
            EXPECT_EQ(records[0].pid, c.pid);
        }
    }
}

TEST_F(BannerAdsLoad, LoadReplacesTheListOnlyWithUsableBanners)
{
    orvID::BannerAds ads(kRegPath);
    // Nothing has been published yet, so there is no manifest to load.
    EXPECT_FALSE(ads.Load());
    Publish(L"<ads>" + Ad(L"<pid>P</pid><content-url>c</content-url><link-url>l</link-url><date>d</date>") + L"</ads>");
    ASSERT_TRUE(ads.Load());
    ASSERT_EQ(ads.GetCount(), 1u);
    // Well-formed, but its one ad lacks the addresses and the date, so no usable banner remains.
    Publish(L"<ads>" + Ad(L"<pid>P</pid>") + L"</ads>");
    EXPECT_FALSE(ads.Load());
    ASSERT_EQ(ads.GetCount(), 1u); // the earlier list stays
    EXPECT_EQ(ads.GetAt(1), nullptr);
    IOrvIDBannerAd* ad = ads.GetAt(0);
    ASSERT_NE(ad, nullptr);
    // The returned length leaves out the terminator, so a host can ask with a null buffer and then
    // allocate one character more.
    EXPECT_EQ(ad->GetPid(nullptr, 0), 1);
    // One character has no room for "P" and its terminator. The marker shows that a buffer that is
    // too small is left unwritten.
    wchar_t exact[1] = {L'#'};
    EXPECT_EQ(ad->GetPid(exact, 1), 1);
    EXPECT_EQ(exact[0], L'#');
    wchar_t room[2] = {};
    EXPECT_EQ(ad->GetContentUrl(room, 2), 1);
    EXPECT_EQ(std::wstring(room), L"c");
}
