// The record and entry points of the outside analytics library "StatPoster.dll": what the main
// program hands over for one usage event. Native layout: native pointers, UTF-16 registry path,
// UTF-8 narrow texts. Everything the record points to belongs to the caller and lives only for
// the call.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int kUsageEventMaxPairs = 20;

struct UsageEventRecord {
    int32_t version;              // always 1
    const char16_t* registryPath; // "Software\ORV Systems\ORVKV\5.0"
    const char* productId;        // the account client's product identifier
    const char* productVersion;   // "5.0.0.799"
    int32_t pairCount;            // 0..20
    const char* const* names;     // 20 entries; those past pairCount are null
    const char* const* values;    // 20 entries; those past pairCount are null
};
static_assert(offsetof(UsageEventRecord, version) == 0);
static_assert(offsetof(UsageEventRecord, registryPath) == sizeof(void*));
static_assert(offsetof(UsageEventRecord, productId) == 2 * sizeof(void*));
static_assert(offsetof(UsageEventRecord, productVersion) == 3 * sizeof(void*));
static_assert(offsetof(UsageEventRecord, pairCount) == 4 * sizeof(void*));
static_assert(offsetof(UsageEventRecord, names) == 5 * sizeof(void*));
static_assert(offsetof(UsageEventRecord, values) == 6 * sizeof(void*));
static_assert(sizeof(UsageEventRecord) == 7 * sizeof(void*));

// Both answer true once the event is taken.
extern "C" {
using SendGoogleAnalyticsProc = bool (*)(const char* name, const char* category, const UsageEventRecord* record);
using SendIronSourceProc = bool (*)(const char* name, const UsageEventRecord* record);
}
