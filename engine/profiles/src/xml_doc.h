// Small libxml2 helpers of the profile library: an owned document, element walks,
// attributes as wide text, and reading and writing files by their Windows-style paths.
#pragma once

#include "mfc/cstring.h"

#include <libxml/tree.h>

#include <memory>

namespace profiles_detail {

struct XmlDocDeleter {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocDeleter>;

// Parses a file in the encoding its declaration names (UTF-8 without one), recovering
// from errors where libxml2 can; never loads a DTD or anything from the network.
// Null when the file cannot be read or parsed, or names an encoding libxml2 lacks.
XmlDocPtr ReadXmlFile(const CString& path, bool dropBlanks);

// Writes the document indented as UTF-8 through a temporary file that replaces `path`,
// so a failed write never leaves a half-written file. Bytes written, or -1.
int WriteXmlFile(xmlDoc* doc, const CString& path);

// The element's name as written in the file, prefix included ("ID:2026...").
CStringA ElementName(const xmlNode* node);
bool IsElement(const xmlNode* node, const char* name);
// First element child with that name; null when none (or node is null).
xmlNode* FirstChildElement(xmlNode* node, const char* name);
// Envelope / Body / SendRequestResponse / SendRequestResult: null when a level is missing.
xmlNode* FindSendRequestResult(xmlDoc* doc);

bool HasAttribute(const xmlNode* node, const char* name);
// The attribute's value as wide text; empty when missing.
CString GetAttribute(const xmlNode* node, const char* name);
void SetAttribute(xmlNode* node, const char* name, const CString& value);

// Unlinks and frees a node and its subtree.
void RemoveNode(xmlNode* node);

// True when every character may stand in an XML 1.0 document.
bool IsXmlText(const CString& text);

} // namespace profiles_detail
