// libxml2 behind the ordered child lookup.
#include "orvid/xml_reader.h"

#include "orvid/herald_paths.h"

#include "win/text.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>

namespace orvID {

namespace {

// Swallows libxml2's messages, which would otherwise go to stderr.
void Quiet(void*, const char*, ...) {}

std::wstring Wide(const xmlChar* text) { return text ? win::FromUtf8(reinterpret_cast<const char*>(text)) : L""; }

xmlNode* Node(void* node) { return static_cast<xmlNode*>(node); }

} // namespace

std::unique_ptr<XmlDocument> XmlDocument::Parse(const std::string& bytes)
{
    // Cuts at the first NUL, so bytes padded with zeros still parse. Without a NUL, find() gives
    // npos and the minimum is the full size.
    std::string utf8 = bytes.substr(0, std::min(bytes.find('\0'), bytes.size()));
    if (utf8.empty() || utf8.size() > kMaxXmlBytes)
        return nullptr;
    xmlSetGenericErrorFunc(nullptr, Quiet);
    int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
    // The explicit encoding overrides the one in the XML declaration. The wide overload depends on
    // this, because it converts to UTF-8 whatever the declaration in the text says.
    xmlDoc* doc = xmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8", options);
    if (!doc)
        return nullptr;
    // No document type: entities of its own never reach the texts.
    if (doc->intSubset || doc->extSubset || !xmlDocGetRootElement(doc)) {
        xmlFreeDoc(doc);
        return nullptr;
    }
    return std::unique_ptr<XmlDocument>(new XmlDocument(doc));
}

std::unique_ptr<XmlDocument> XmlDocument::Parse(const std::wstring& text) { return Parse(win::ToUtf8(text)); }

// Frees the whole tree. XmlElement and XmlCursor hold bare pointers into it and must not outlive
// the document.
XmlDocument::~XmlDocument() { xmlFreeDoc(static_cast<xmlDoc*>(m_doc)); }

XmlElement XmlDocument::Root() const { return XmlElement(xmlDocGetRootElement(static_cast<xmlDoc*>(m_doc))); }

std::wstring XmlElement::Name() const { return m_node ? Wide(Node(m_node)->name) : L""; }

// Looks at direct children only, compares names with case, and keeps document order.
std::vector<XmlElement> XmlElement::Children(const std::wstring& name) const
{
    std::vector<XmlElement> out;
    if (!m_node)
        return out;
    std::string wanted = win::ToUtf8(name);
    for (xmlNode* child = Node(m_node)->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(child->name), wanted.c_str()) == 0)
            out.emplace_back(child);
    return out;
}

std::wstring XmlElement::Text() const
{
    if (!m_node)
        return L"";
    // Joins the text of all descendants into a newly allocated string, which the caller has to
    // release with xmlFree.
    xmlChar* content = xmlNodeGetContent(Node(m_node));
    std::wstring text = Wide(content);
    xmlFree(content);
    DecodeEscapedCharacters(text);
    return text;
}

// Resumes behind the previous hit, so elements are found only in document order. With the children
// text, pid, asking for pid first makes a later search for text come back empty. A miss leaves the
// position unchanged, so another name can still be looked for from there.
XmlElement XmlCursor::Find(const std::wstring& name)
{
    if (!m_parent)
        return XmlElement();
    std::string wanted = win::ToUtf8(name);
    xmlNode* start = m_after ? Node(m_after)->next : Node(m_parent.m_node)->children;
    for (xmlNode* child = start; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE &&
            std::strcmp(reinterpret_cast<const char*>(child->name), wanted.c_str()) == 0) {
            m_after = child;
            return XmlElement(child);
        }
    return XmlElement();
}

} // namespace orvID
