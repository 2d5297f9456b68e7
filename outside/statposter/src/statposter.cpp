// Stand-in for the outside analytics library. It sends nothing anywhere: each event becomes one
// JSON line in "ORV Systems/StatPoster/events.jsonl" of the user's local data folder, so that a
// person (or a test) can see what the program reported.
#include "statposter/usage_event_record.h"

#include "win/dll_export.h"
#include "win/file.h"
#include "win/folder.h"
#include "win/known_folders.h"
#include "win/text.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace {

// Turns each usage event into one line of JSON and appends it to a log file. An exported function
// first checks the record, EventLine then builds the whole line in memory, passing its texts
// through AppendJsonString, and AppendLine writes it out while holding a lock shared by the
// process's threads. The caller gets true only when the complete line was written.
void AppendJsonString(std::string& out, const char* text)
{
    if (!text) {
        out += "null";
        return;
    }
    out += '"';
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        switch (*p) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (*p < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", *p);
                out += escaped;
            } else {
                out += static_cast<char>(*p);
            }
        }
    }
    out += '"';
}

std::string Utf8(const char16_t* text)
{
    return text ? win::ToUtf8(win::FromUtf16(text)) : std::string();
}

// The record must have passed Valid, because it is dereferenced and pairCount bounds the loop
// unchecked. Two pairs come out as [["a","1"],["b","2"]].
std::string EventLine(const char* entry, const char* name, const char* category, const UsageEventRecord* record)
{
    std::string line = "{\"entry\":";
    AppendJsonString(line, entry);
    line += ",\"name\":";
    AppendJsonString(line, name);
    line += ",\"category\":";
    AppendJsonString(line, category);
    line += ",\"version\":" + std::to_string(record->version);
    line += ",\"registryPath\":";
    const std::string path = Utf8(record->registryPath);
    // Utf8 gives an empty string for a null path, so the pointer itself is tested to keep null
    // apart from "".
    AppendJsonString(line, record->registryPath ? path.c_str() : nullptr);
    line += ",\"productId\":";
    AppendJsonString(line, record->productId);
    line += ",\"productVersion\":";
    AppendJsonString(line, record->productVersion);
    line += ",\"pairCount\":" + std::to_string(record->pairCount);
    line += ",\"pairs\":[";
    for (int i = 0; i < record->pairCount; ++i) {
        line += i ? ",[" : "[";
        AppendJsonString(line, record->names ? record->names[i] : nullptr);
        line += ',';
        AppendJsonString(line, record->values ? record->values[i] : nullptr);
        line += ']';
    }
    line += "]}\n";
    return line;
}

std::mutex g_fileLock;

bool AppendLine(const std::string& line)
{
    wchar_t base[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, base)))
        return false;
    std::wstring folder = base;
    // CreateDirectoryW makes only the last level of a path, so the levels are made one by one. Its
    // result is ignored because the folder usually exists already; a real failure shows when the
    // file is opened.
    for (const wchar_t* level : {L"\\ORV Systems", L"\\StatPoster"}) {
        folder += level;
        CreateDirectoryW(folder.c_str(), nullptr);
    }
    const std::wstring file = folder + L"\\events.jsonl";
    // Held from open to close: the handle shares reading only, so a second thread opening the file
    // for writing meanwhile would be refused.
    std::lock_guard guard(g_fileLock);
    HANDLE handle = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(handle);
    return ok && written == line.size();
}

// Counts 0 to 20 pass, which keeps EventLine inside the 20-entry arrays.
bool Valid(const UsageEventRecord* record)
{
    return record && record->pairCount >= 0 && record->pairCount <= kUsageEventMaxPairs;
}

} // namespace

extern "C" ORV_DLL_EXPORT bool fnSendGoogleAnalytics(const char* name, const char* category,
                                                     const UsageEventRecord* record)
{
    if (!Valid(record))
        return false;
    return AppendLine(EventLine("fnSendGoogleAnalytics", name, category, record));
}

extern "C" ORV_DLL_EXPORT bool fnSendIronSource(const char* name, const UsageEventRecord* record)
{
    if (!Valid(record))
        return false;
    // The null category is written as null, so lines from both entry points have the same keys.
    return AppendLine(EventLine("fnSendIronSource", name, nullptr, record));
}
