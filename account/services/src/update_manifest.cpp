// "manifest.xml": writer, reader and the folder operations.
#include "orvid/update_manifest.h"

#include "orvid/download.h"
#include "orvid/herald_log.h"
#include "orvid/herald_paths.h"
#include "orvid/product_registry.h"
#include "orvid/xml_reader.h"

#include "win/path.h"
#include "win/text.h"

#include <cstdio>
#include <cwchar>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace orvID {

namespace fs = std::filesystem;

namespace {

// Leading white space, an optional sign, then digits; no digits give 0.
long long LeadingNumber(const std::wstring& text)
{
    wchar_t* end = nullptr;
    long long value = std::wcstoll(text.c_str(), &end, 10);
    // An untouched end pointer is how wcstoll reports that it found no digits. Text after the
    // digits is ignored, so "2x" gives 2.
    return end == text.c_str() ? 0 : value;
}

std::string Local(const std::wstring& path)
{
    std::wstring p = path;
    for (wchar_t& c : p)
        if (c == L'\\')
            c = L'/';
    return win::ToUtf8(p);
}
} // namespace

// Appends to `out` without clearing it, so the caller passes an empty string. Read asks for the
// fields in the order they are written here; keep the two in step.
bool XmlUpdateSerializer::Write(const std::vector<UpdateRecord>& records, std::string& out)
{
    out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<updates>\r\n";
    auto line = [&](const char* tag, const std::string& value) {
        out += std::string("\t\t<") + tag + ">" + value + "</" + tag + ">\r\n";
    };
    for (const UpdateRecord& r : records) {
        out += "\t<update>\r\n";
        line("pid", CStringToUtf8(r.productId));
        line("id", CStringToUtf8(r.id));
        line("title", CStringToUtf8(r.title));
        line("content-url", CStringToUtf8(r.contentUrl));
        line("download-url", CStringToUtf8(r.downloadUrl));
        line("date", CStringToUtf8(r.date));
        line("url", CStringToUtf8(r.url));
        line("version", CStringToUtf8(r.version));
        line("status", std::to_string(r.status));
        line("reminder", std::to_string(r.reminder));
        line("change-log-url", CStringToUtf8(r.changeLogUrl));
        out += "\t</update>\r\n";
    }
    out += "</updates>\r\n";
    return true;
}

// False only when the XML cannot be parsed. Records are appended, and an update lacking a required
// field is skipped without failing the rest.
bool XmlUpdateSerializer::Read(const std::string& in, std::vector<UpdateRecord>& records)
{
    auto doc = XmlDocument::Parse(in);
    if (!doc)
        return false;
    for (const XmlElement& update : doc->Root().Children(L"update")) {
        XmlCursor cursor(update);
        bool complete = true;
        auto field = [&](const wchar_t* name, bool required) {
            XmlElement element = cursor.Find(name);
            std::wstring text = element ? element.Text() : L"";
            // Only noted here, so the remaining fields are still read; the record is dropped
            // further down.
            if (required && text.empty())
                complete = false;
            return text;
        };
        UpdateRecord r;
        r.productId = field(L"pid", true);
        r.id = field(L"id", true);
        r.title = field(L"title", true);
        r.contentUrl = field(L"content-url", false);
        r.downloadUrl = field(L"download-url", true);
        r.date = field(L"date", true);
        r.url = field(L"url", false);
        r.version = field(L"version", true);
        std::wstring status = field(L"status", true);
        std::wstring reminder = field(L"reminder", false);
        r.changeLogUrl = field(L"change-log-url", false);
        if (!complete)
            continue;
        long long s = LeadingNumber(status);
        // Values outside 0 to 3 become 0, so "7" is stored as 0, a status the update check does
        // not treat as due.
        r.status = s < 0 || s > 3 ? 0 : static_cast<int32_t>(s);
        r.reminder = reminder.empty() ? 0 : LeadingNumber(reminder);
        records.push_back(std::move(r));
    }
    return true;
}

// False when the file does not exist; an empty file gives true and an empty string.
bool UpdateFolder::ReadManifest(std::string& out) const
{
    std::string path = Local(m_path) + "/manifest.xml";
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    if (in)
        content << in.rdbuf();
    out = content.str();
    return true;
}

bool UpdateFolder::WriteManifest(const std::string& bytes) const
{
    std::string folder = Local(m_path);
    CreateDirectoryPath(m_path);
    std::string target = folder + "/manifest.xml";
    // The temporary file sits in the target's folder so that the rename stays on one file system
    // and swaps the manifest in one step. The process id keeps two processes from sharing a name.
    std::string temporary = target + ".tmp" + std::to_string(getpid());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < bytes.size()) {
        // A write may take fewer bytes than offered. If 4096 of 10000 are taken, the next call
        // starts at offset 4096 with 5904 left.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    // Synced before the rename, so that after a crash the manifest's name does not point to
    // contents that never reached the disk.
    bool ok = done == bytes.size() && ::fsync(fd) == 0;
    // close stands on the left so that it runs even after a failure; its own error counts too.
    ok = ::close(fd) == 0 && ok;
    // On failure the previous manifest remains as it was and the temporary file is removed.
    if (!ok || std::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// Deletes whatever in the product's folder is not named in `updateIds`, apart from manifest.xml.
// An empty list therefore clears the folder down to that file.
void UpdateFolder::RemoveStaleContent(const std::wstring& productId, const std::vector<std::wstring>& updateIds) const
{
    // "." and ".." would lead to the update folder itself or its parent, so they are refused
    // before a path is built.
    if (!IsValidProductIdentifier(productId) || productId == L"." || productId == L"..") {
        if (IsHeraldLogEnabled())
            WriteHeraldLog(L"Update content: refused product id [" + productId + L"]");
        return;
    }
    std::error_code error;
    fs::path root = fs::path(Local(m_path));
    fs::path folder = root / win::ToUtf8(productId);
    // A real folder, directly inside the update folder.
    if (!fs::is_directory(fs::symlink_status(folder, error)) || fs::equivalent(folder.parent_path(), root, error) == false)
        return;
    // Collected first and removed afterwards, so the folder does not change while it is being
    // walked.
    std::vector<fs::path> stale;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        std::wstring name = win::FromUtf8(entry.path().filename().string());
        if (name == L"." || name == L".." || win::EqualsNoCase(name, L"manifest.xml"))
            continue;
        bool listed = false;
        // Ids must match exactly, including case: "A1" in the list does not keep an entry named
        // "a1".
        for (const std::wstring& id : updateIds)
            listed = listed || id == name;
        if (!listed)
            stale.push_back(entry.path());
    }
    for (const fs::path& path : stale) {
        // Entries whose path has 1023 bytes or more are left in place.
        if (path.string().size() >= 1023)
            continue;
        // remove_all does not follow links: a link is removed itself, never its target.
        fs::remove_all(path, error);
    }
}

} // namespace orvID
