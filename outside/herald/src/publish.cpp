// The publish step.
#include "publish.h"

#include "feed.h"

#include "orvid/herald_paths.h"
#include "orvid/product_registry.h"
#include "orvid/reg_storage.h"
#include "orvid/utilities.h"

#include "win/handle.h"
#include "win/sync.h"
#include "win/text.h"
#include "win/wait.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <unistd.h>

namespace herald {

namespace fs = std::filesystem;

namespace {

constexpr DWORD kLockWaitMs = 3000;

fs::path Path(const std::wstring& text) { return fs::path(win::ToUtf8(text)); }

struct Stored {
    int status = 1;
    long long reminder = 0;
};

// (pid, id) -> status and reminder from the current manifest.xml.
std::map<std::pair<std::wstring, std::wstring>, Stored> StoredRecords(const fs::path& manifest)
{
    std::map<std::pair<std::wstring, std::wstring>, Stored> out;
    xmlDoc* doc = xmlReadFile(manifest.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc)
        return out;
    xmlNode* root = xmlDocGetRootElement(doc);
    for (xmlNode* u = root ? root->children : nullptr; u; u = u->next) {
        if (u->type != XML_ELEMENT_NODE || xmlStrcmp(u->name, BAD_CAST "update") != 0)
            continue;
        std::wstring pid, id, status, reminder;
        for (xmlNode* c = u->children; c; c = c->next) {
            if (c->type != XML_ELEMENT_NODE)
                continue;
            xmlChar* content = xmlNodeGetContent(c);
            std::wstring text = content ? win::FromUtf8(reinterpret_cast<const char*>(content)) : L"";
            xmlFree(content);
            orvID::DecodeEscapedCharacters(text);
            std::string name = reinterpret_cast<const char*>(c->name);
            if (name == "pid") pid = text;
            else if (name == "id") id = text;
            else if (name == "status") status = text;
            else if (name == "reminder") reminder = text;
        }
        Stored s;
        s.status = static_cast<int>(std::wcstol(status.c_str(), nullptr, 10));
        if (s.status < 0 || s.status > 3)
            s.status = 0;
        s.reminder = std::wcstoll(reminder.c_str(), nullptr, 10);
        out[{pid, id}] = s;
    }
    xmlFreeDoc(doc);
    return out;
}

bool WriteReplacing(const fs::path& target, const std::string& bytes)
{
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    fs::path temp = target;
    temp += ".tmp" + std::to_string(getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush())
            return false;
    }
    fs::rename(temp, target, error);
    if (error)
        fs::remove(temp, error);
    return !error;
}

std::set<std::wstring> ReadMarks(const AgentFolders& folders, const std::wstring& id)
{
    std::set<std::wstring> marks;
    std::ifstream in(Path(folders.ReadMarks(id)));
    std::string line;
    while (std::getline(in, line))
        marks.insert(win::FromUtf8(line));
    return marks;
}

void WriteMarks(const AgentFolders& folders, const std::wstring& id, const Feed& feed)
{
    std::string text;
    for (const Message& m : feed.messages)
        text += win::ToUtf8(m.Key()) + "\n";
    WriteReplacing(Path(folders.ReadMarks(id)), text);
}

// A name that stays inside its folder.
bool SafeName(const std::wstring& name)
{
    return orvID::IsValidProductIdentifier(name) && name != L"." && name != L"..";
}

void Line(std::string& out, const char* tag, const std::string& value)
{
    out += std::string("\t\t<") + tag + ">" + value + "</" + tag + ">\r\n";
}

std::wstring BannerManifest(const std::wstring& pid, const Feed& feed)
{
    std::wstring xml = L"<banner-ads>";
    for (const Banner& b : feed.banners) {
        xml += L"<banner-ad><pid>" + XmlEscape(pid) + L"</pid><content-url>" + XmlEscape(b.contentUrl) +
               L"</content-url><link-url>" + XmlEscape(b.linkUrl) + L"</link-url><text>" + XmlEscape(b.text) +
               L"</text><date>" + XmlEscape(b.date) + L"</date><type>" + XmlEscape(b.type) + L"</type></banner-ad>";
    }
    return xml + L"</banner-ads>";
}

class NamedLock {
public:
    NamedLock() : m_mutex(CreateMutexW(nullptr, FALSE, L"hr2_update_repos_file_access")) {}
    ~NamedLock()
    {
        if (m_owned)
            ReleaseMutex(m_mutex);
        if (m_mutex)
            CloseHandle(m_mutex);
    }
    bool Take(DWORD ms)
    {
        if (!m_mutex)
            return false;
        DWORD rc = WaitForSingleObject(m_mutex, ms);
        m_owned = rc == WAIT_OBJECT_0 || rc == WAIT_ABANDONED;
        return m_owned;
    }

private:
    HANDLE m_mutex;
    bool m_owned = false;
};

} // namespace

bool GetAgentFolders(AgentFolders& out) { return orvID::GetHeraldDataFolder(out.data); }

std::vector<Product> RegisteredProducts()
{
    orvID::ProductRegistry registry;
    registry.Load();
    std::vector<Product> out;
    for (const orvID::ProductEntry& e : registry.Entries())
        if (SafeName(e.id) && !e.regPath.empty())
            out.push_back({e.id, e.regPath});
    return out;
}

PublishResult Publish(const AgentFolders& folders, bool markAllRead)
{
    NamedLock lock;
    if (!lock.Take(kLockWaitMs))
        return PublishResult::kBusy;
    orvID::RegStorage storage;
    std::string manifest = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<updates>\r\n";
    const fs::path manifestPath = Path(folders.Update()) / "manifest.xml";
    auto stored = StoredRecords(manifestPath);
    bool ok = true;
    for (const Product& product : RegisteredProducts()) {
        Feed feed = LoadFeed(folders.Feed(product.id));
        if (markAllRead)
            WriteMarks(folders, product.id, feed);
        std::set<std::wstring> marks = ReadMarks(folders, product.id);
        uint32_t unread = 0;
        for (const Message& m : feed.messages)
            unread += marks.count(m.Key()) ? 0 : 1;
        const std::wstring key = orvID::GetHeraldKeyPath(product.regPath);
        ok &= storage.WriteDword(HKEY_CURRENT_USER, key, L"UnreadMessageCount", unread, KEY_ALL_ACCESS);
        if (feed.present)
            ok &= storage.WriteString(HKEY_CURRENT_USER, key, L"LastMessageModificationTime",
                                      orvID::FormatDashedDateTime(feed.changeTime), KEY_ALL_ACCESS);
        ok &= storage.WriteString(HKEY_CURRENT_USER, key, L"BannerManifest2", BannerManifest(product.id, feed),
                                  KEY_ALL_ACCESS);
        for (const Update& u : feed.updates) {
            if (!SafeName(u.id))
                continue; // it names a content folder
            Stored s;
            if (auto it = stored.find({product.id, u.id}); it != stored.end())
                s = it->second;
            std::error_code error;
            fs::create_directories(Path(folders.Update()) / Path(product.id) / Path(u.id), error);
            manifest += "\t<update>\r\n";
            Line(manifest, "pid", orvID::CStringToUtf8(product.id));
            Line(manifest, "id", orvID::CStringToUtf8(u.id));
            Line(manifest, "title", orvID::CStringToUtf8(u.title));
            Line(manifest, "content-url", orvID::CStringToUtf8(u.contentUrl));
            Line(manifest, "download-url", orvID::CStringToUtf8(u.downloadUrl));
            Line(manifest, "date", orvID::CStringToUtf8(u.date));
            Line(manifest, "url", orvID::CStringToUtf8(u.url));
            Line(manifest, "version", orvID::CStringToUtf8(u.version));
            Line(manifest, "status", std::to_string(s.status));
            Line(manifest, "reminder", std::to_string(s.reminder));
            Line(manifest, "change-log-url", orvID::CStringToUtf8(u.changeLogUrl));
            manifest += "\t</update>\r\n";
        }
    }
    manifest += "</updates>\r\n";
    ok &= WriteReplacing(manifestPath, manifest);
    return ok ? PublishResult::kDone : PublishResult::kFailed;
}

std::string FeedSignature(const AgentFolders& folders)
{
    std::ostringstream out;
    std::error_code error;
    for (const Product& product : RegisteredProducts()) {
        fs::path feed = Path(folders.Feed(product.id));
        auto stamp = fs::last_write_time(feed, error);
        out << win::ToUtf8(product.id) << ":" << win::ToUtf8(product.regPath) << ":";
        if (!error)
            out << stamp.time_since_epoch().count() << ":" << fs::file_size(feed, error);
        out << ";";
    }
    return out.str();
}

std::string MessagePage(const AgentFolders& folders)
{
    std::wstring page = L"<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Messages</title></head><body>\n"
                        L"<h1>Messages</h1>\n<ul>\n";
    for (const Product& product : RegisteredProducts()) {
        Feed feed = LoadFeed(folders.Feed(product.id));
        for (const Message& m : feed.messages) {
            page += L"<li>" + XmlEscape(m.date) + L" &mdash; ";
            // Only web addresses become links: the page must not run anything from a feed.
            bool web = m.url.rfind(L"http://", 0) == 0 || m.url.rfind(L"https://", 0) == 0;
            if (web)
                page += L"<a href=\"" + XmlEscape(m.url) + L"\">" + XmlEscape(m.title) + L"</a>";
            else
                page += XmlEscape(m.title);
            page += L"</li>\n";
        }
    }
    page += L"</ul>\n</body></html>\n";
    return win::ToUtf8(page);
}

} // namespace herald
