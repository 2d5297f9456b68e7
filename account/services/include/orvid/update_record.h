// One update known for an installed product, as "manifest.xml" holds it.
#pragma once

#include <cstdint>
#include <string>

namespace orvID {

class UpdateRecord {
public:
    std::wstring GetProductId() const { return productId; }
    std::wstring GetId() const { return id; }
    std::wstring GetDownloadUrl() const { return downloadUrl; }
    std::wstring GetUrl() const { return url; }
    std::wstring GetContentUrl() const { return contentUrl; }
    std::wstring GetDate() const { return date; }
    std::wstring GetVersion() const { return version; }
    std::wstring GetTitle() const { return title; }
    std::wstring GetChangeLogUrl() const { return changeLogUrl; }

    // Status 2 and the start of today at or after the reminder.
    bool IsReminderDue() const;
    // The start of tomorrow (local).
    void SetReminderTomorrow();

    std::wstring productId, id, downloadUrl, url, contentUrl, date, version, title;
    int32_t status = 0; // 0 none, 1 new, 2 remind later, 3 ignored
    std::wstring changeLogUrl;
    int64_t reminder = 0;
};

// Today, 00:00:00 local time, in seconds since 1970.
int64_t GetLocalDayStart();

} // namespace orvID
