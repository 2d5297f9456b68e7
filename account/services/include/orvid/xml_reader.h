// Reading the client's small XML documents (banner manifest, message manifest,
// "manifest.xml") with libxml2: no network, no DTD (a document with one is refused), only
// the predefined entities, at most 1 MiB. Children are found in order: each lookup starts
// after the child the previous successful lookup found.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace orvID {

inline constexpr size_t kMaxXmlBytes = 1u << 20;

class XmlElement;

class XmlDocument {
public:
    // UTF-8 bytes (decoding stops at a zero byte). Null when there is no element.
    static std::unique_ptr<XmlDocument> Parse(const std::string& utf8);
    static std::unique_ptr<XmlDocument> Parse(const std::wstring& text);
    ~XmlDocument();
    XmlElement Root() const;

private:
    explicit XmlDocument(void* doc) : m_doc(doc) {}
    void* m_doc;
};

class XmlElement {
public:
    explicit XmlElement(void* node = nullptr) : m_node(node) {}
    explicit operator bool() const { return m_node != nullptr; }
    std::wstring Name() const;
    // Child elements named exactly `name`, in document order.
    std::vector<XmlElement> Children(const std::wstring& name) const;
    // The text with the predefined entities decoded (CDATA literally), then the six
    // character references of the client's escaping.
    std::wstring Text() const;

private:
    friend class XmlCursor;
    void* m_node;
};

// The ordered lookup among one element's children.
class XmlCursor {
public:
    explicit XmlCursor(const XmlElement& parent) : m_parent(parent) {}
    // The next child named `name` after the last one found; empty when none (the position
    // stays).
    XmlElement Find(const std::wstring& name);

private:
    XmlElement m_parent;
    void* m_after = nullptr;
};

} // namespace orvID
