// libxml2 helpers of the profile library.
#include "xml_doc.h"

#include "win/file_ops.h"
#include "win/path.h"

#include <libxml/parser.h>
#include <libxml/xmlsave.h>

#include <unistd.h>

namespace profiles_detail {
namespace {

const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

std::string SystemPath(const CString& path) { return win::ResolvePath(path.View()).string(); }

} // namespace

XmlDocPtr ReadXmlFile(const CString& path, bool dropBlanks)
{
    if (path.IsEmpty())
        return nullptr;
    // Recovery mode can return a partial tree for a damaged file, so callers must check for the
    // elements they need. NONET keeps the parser from fetching anything over the network.
    int options = XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR;
    // Dropping blank text nodes lets the writer indent the tree afresh. Callers that write the
    // tree back ask for it; LoadProfileParam only reads.
    if (dropBlanks)
        options |= XML_PARSE_NOBLANKS;
    return XmlDocPtr(xmlReadFile(SystemPath(path).c_str(), nullptr, options));
}

int WriteXmlFile(xmlDoc* doc, const CString& path)
{
    if (!doc || path.IsEmpty())
        return -1;
    // The text goes to a sibling such as "index.xml.4321.tmp" first, so a failed write leaves the
    // existing file untouched. The process id keeps two running programs from sharing a temporary
    // file.
    CString temporary;
    temporary.Format(L"%s.%d.tmp", path.GetString(), static_cast<int>(getpid()));
    const int written = xmlSaveFormatFileEnc(SystemPath(temporary).c_str(), doc, "UTF-8", 1);
    if (written < 0) {
        DeleteFileW(temporary);
        return -1;
    }
    if (!MoveFileExW(temporary, path, MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileW(temporary);
        return -1;
    }
    return written;
}

CStringA ElementName(const xmlNode* node)
{
    if (!node || !node->name)
        return CStringA();
    CStringA name;
    // The prefix is put back so that names compare as written in the file: prefix "a" and name "b"
    // give "a:b".
    if (node->ns && node->ns->prefix) {
        name = reinterpret_cast<const char*>(node->ns->prefix);
        name += ':';
    }
    name += reinterpret_cast<const char*>(node->name);
    return name;
}

bool IsElement(const xmlNode* node, const char* name)
{
    return node && node->type == XML_ELEMENT_NODE && ElementName(node) == name;
}

xmlNode* FirstChildElement(xmlNode* node, const char* name)
{
    if (!node)
        return nullptr;
    for (xmlNode* child = node->children; child; child = child->next)
        if (IsElement(child, name))
            return child;
    return nullptr;
}

xmlNode* FindSendRequestResult(xmlDoc* doc)
{
    // Each step accepts null, so a missing document or a gap in the chain comes out as null at the
    // end.
    xmlNode* root = doc ? xmlDocGetRootElement(doc) : nullptr;
    if (!IsElement(root, "Envelope"))
        return nullptr;
    xmlNode* body = FirstChildElement(root, "Body");
    xmlNode* response = FirstChildElement(body, "SendRequestResponse");
    return FirstChildElement(response, "SendRequestResult");
}

bool HasAttribute(const xmlNode* node, const char* name)
{
    return node && xmlHasProp(node, X(name)) != nullptr;
}

CString GetAttribute(const xmlNode* node, const char* name)
{
    if (!node)
        return CString();
    // libxml2 returns an allocated copy, which must be released with xmlFree once converted.
    xmlChar* value = xmlGetProp(node, X(name));
    if (!value)
        return CString();
    CString text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

void SetAttribute(xmlNode* node, const char* name, const CString& value)
{
    CStringA utf8(value);
    // Replaces an attribute of that name or adds it; markup characters such as "&" are escaped on
    // saving.
    xmlSetProp(node, X(name), X(utf8.GetString()));
}

void RemoveNode(xmlNode* node)
{
    if (!node)
        return;
    // Unlinking comes first, since freeing alone would leave the parent and siblings pointing at
    // released memory. The node's children are freed with it.
    xmlUnlinkNode(node);
    xmlFreeNode(node);
}

bool IsXmlText(const CString& text)
{
    for (wchar_t c : text.View()) {
        const auto u = static_cast<uint32_t>(c);
        // These are the characters XML 1.0 allows. Below 0x20 only tab, line feed and carriage
        // return pass, so 0x1F is refused, as are surrogates such as 0xD800. Empty text passes.
        const bool ok = u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && u <= 0xD7FF) ||
                        (u >= 0xE000 && u <= 0xFFFD) || (u >= 0x10000 && u <= 0x10FFFF);
        if (!ok)
            return false;
    }
    return true;
}

} // namespace profiles_detail
