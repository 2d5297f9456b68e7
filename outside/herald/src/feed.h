// The stand-in agent's input: one feed file per product, in the agent's data folder at
// "feed/<product id>.xml". Our own format, UTF-8 XML:
//
//   <feed>
//     <message><date>2016-11-3-14-5-0</date><title>..</title><url>..</url><priority>1</priority></message>
//     <update><id>..</id><title>..</title><content-url>..</content-url><download-url>..</download-url>
//             <date>..</date><url>..</url><version>5124</version><change-log-url>..</change-log-url></update>
//     <banner-ad><content-url>..</content-url><link-url>..</link-url><text>..</text><date>..</date>
//                <type>..</type></banner-ad>
//   </feed>
//
// Children may come in any order; missing ones are empty. The product id of every entry is
// the feed's own. The file's change time is the product's last message change.
#pragma once

#include <string>
#include <vector>

namespace herald {

struct Message {
    std::wstring date, title, url, priority;
    // What marks a message as read.
    std::wstring Key() const { return date + L"\t" + title; }
};

struct Update {
    std::wstring id, title, contentUrl, downloadUrl, date, url, version, changeLogUrl;
};

struct Banner {
    std::wstring contentUrl, linkUrl, text, date, type;
};

struct Feed {
    bool present = false;
    long long changeTime = 0; // seconds since 1970
    std::vector<Message> messages;
    std::vector<Update> updates;
    std::vector<Banner> banners;
};

Feed LoadFeed(const std::wstring& path);

// Text with the five XML characters as entities.
std::wstring XmlEscape(const std::wstring& text);

} // namespace herald
