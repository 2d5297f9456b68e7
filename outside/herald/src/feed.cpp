// Feed reader over libxml2 (no network, no entity substitution beyond the predefined five).
#include "feed.h"

#include "win/text.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <filesystem>
#include <system_error>

namespace herald {

namespace {

std::wstring TextOf(xmlNode* node)
{
    xmlChar* content = xmlNodeGetContent(node);
    std::wstring text = content ? win::FromUtf8(reinterpret_cast<const char*>(content)) : std::wstring();
    xmlFree(content);
    return text;
}

bool Is(xmlNode* node, const char* name)
{
    return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

} // namespace

Feed LoadFeed(const std::wstring& path)
{
    Feed feed;
    std::filesystem::path file(win::ToUtf8(path));
    std::error_code error;
    auto stamp = std::filesystem::last_write_time(file, error);
    if (error)
        return feed;
    feed.changeTime = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::file_clock::to_sys(stamp).time_since_epoch())
                          .count();
    xmlDoc* doc = xmlReadFile(file.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    feed.present = true;
    if (!doc)
        return feed;
    xmlNode* root = xmlDocGetRootElement(doc);
    for (xmlNode* entry = root ? root->children : nullptr; entry; entry = entry->next) {
        if (Is(entry, "message")) {
            Message m;
            for (xmlNode* c = entry->children; c; c = c->next) {
                if (Is(c, "date")) m.date = TextOf(c);
                else if (Is(c, "title")) m.title = TextOf(c);
                else if (Is(c, "url")) m.url = TextOf(c);
                else if (Is(c, "priority")) m.priority = TextOf(c);
            }
            feed.messages.push_back(m);
        } else if (Is(entry, "update")) {
            Update u;
            for (xmlNode* c = entry->children; c; c = c->next) {
                if (Is(c, "id")) u.id = TextOf(c);
                else if (Is(c, "title")) u.title = TextOf(c);
                else if (Is(c, "content-url")) u.contentUrl = TextOf(c);
                else if (Is(c, "download-url")) u.downloadUrl = TextOf(c);
                else if (Is(c, "date")) u.date = TextOf(c);
                else if (Is(c, "url")) u.url = TextOf(c);
                else if (Is(c, "version")) u.version = TextOf(c);
                else if (Is(c, "change-log-url")) u.changeLogUrl = TextOf(c);
            }
            feed.updates.push_back(u);
        } else if (Is(entry, "banner-ad")) {
            Banner b;
            for (xmlNode* c = entry->children; c; c = c->next) {
                if (Is(c, "content-url")) b.contentUrl = TextOf(c);
                else if (Is(c, "link-url")) b.linkUrl = TextOf(c);
                else if (Is(c, "text")) b.text = TextOf(c);
                else if (Is(c, "date")) b.date = TextOf(c);
                else if (Is(c, "type")) b.type = TextOf(c);
            }
            feed.banners.push_back(b);
        }
    }
    xmlFreeDoc(doc);
    return feed;
}

std::wstring XmlEscape(const std::wstring& text)
{
    std::wstring out;
    for (wchar_t c : text) {
        switch (c) {
        case L'&': out += L"&amp;"; break;
        case L'<': out += L"&lt;"; break;
        case L'>': out += L"&gt;"; break;
        case L'"': out += L"&quot;"; break;
        case L'\'': out += L"&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace herald
