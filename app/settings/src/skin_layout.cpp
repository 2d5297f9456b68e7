// The skin layout "Controls.xml" and the per-dialog control file paths.
#include "settings/skin_layout.h"

#include "settings/settings_paths.h"

#include "win/path.h"
#include "win/program_folder.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <cstring>

namespace {

bool IsElement(const xmlNode* node, const char* name)
{
    // The type test comes first because the child lists also hold text and comment nodes, such as
    // the white space between elements.
    return node && node->type == XML_ELEMENT_NODE && node->name &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// True when the node has the attribute and its value equals `value` byte-wise.
bool AttributeEquals(const xmlNode* node, const char* name, const char* value)
{
    // xmlGetProp returns an allocated string that the caller must free, or null for a missing
    // attribute, which counts as unequal here.
    xmlChar* text = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    const bool equal = text && std::strcmp(reinterpret_cast<const char*>(text), value) == 0;
    xmlFree(text);
    return equal;
}

// A decimal attribute; a missing one counts as 0.
int32_t IntAttribute(const xmlNode* node, const char* name)
{
    xmlChar* text = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!text)
        return 0;
    // The text is converted before its buffer is freed; ParseLeadingInt works on the wide text.
    const CString wide(reinterpret_cast<const char*>(text));
    xmlFree(text);
    return ParseLeadingInt(wide);
}

} // namespace

// xmlFreeDoc releases the whole tree, so node pointers taken from the document end with it.
void SkinLayout::DocDeleter::operator()(_xmlDoc* doc) const { xmlFreeDoc(doc); }

SkinLayout::SkinLayout() { xmlInitParser(); }

SkinLayout::~SkinLayout() = default;

void SkinLayout::Free()
{
    // m_picture points into the document, so it is cleared before the tree goes away.
    m_picture = nullptr;
    m_doc.reset();
}

void SkinLayout::Load(const CString& programFolder, int dpiX)
{
    LoadFile(programFolder + (dpiX > kBaseDpi ? L"\\Skin\\CtrlCfg\\125\\Controls.xml" : L"\\Skin\\CtrlCfg\\100\\Controls.xml"));
}

void SkinLayout::LoadFile(const CString& path)
{
    // The old layout goes first, so a failed load leaves none instead of the previous one.
    Free();
    // The file's own encoding (UTF-8 unless it declares another); never a DTD or the network.
    const std::string system = win::ResolvePath(path.View()).string();
    // With XML_PARSE_RECOVER the parser may still return a tree for damaged text; the root test
    // below then decides whether it is kept.
    m_doc.reset(xmlReadFile(system.c_str(), nullptr,
                            XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR));
    xmlNode* root = m_doc ? xmlDocGetRootElement(m_doc.get()) : nullptr;
    if (!IsElement(root, "Skin")) {
        Free();
        return;
    }
    // Only direct children of the root are looked at, and the loop runs on after a match so that a
    // later picture replaces an earlier one.
    for (xmlNode* child = root->children; child; child = child->next)
        if (IsElement(child, "Picture") && AttributeEquals(child, "Id", "1"))
            m_picture = child;
}

SkinRect SkinLayout::GetSkinRect(const char* control, const char* position) const
{
    SkinRect rect;
    if (!m_picture || !control || !position)
        return rect;
    const xmlNode* match = nullptr;
    for (const xmlNode* child = m_picture->children; child; child = child->next)
        if (IsElement(child, "Control") && AttributeEquals(child, "Name", control))
            match = child;
    if (!match)
        return rect;
    // Every matching position overwrites all four edges, so the last one wins whole and values of
    // two positions never mix.
    for (const xmlNode* child = match->children; child; child = child->next) {
        if (!IsElement(child, "Position") || !AttributeEquals(child, "Name", position))
            continue;
        // Held in 64 bits so that adding the width or height cannot overflow before the cast back.
        // X 10 with Width 30 gives left 10 and right 40.
        const int64_t x = IntAttribute(child, "X");
        const int64_t y = IntAttribute(child, "Y");
        rect.left = static_cast<int32_t>(x);
        rect.top = static_cast<int32_t>(y);
        rect.right = static_cast<int32_t>(x + IntAttribute(child, "Width"));
        rect.bottom = static_cast<int32_t>(y + IntAttribute(child, "Height"));
    }
    return rect;
}

CString GetControlConfigPath(const CString& name, int dpiX)
{
    CString folder(win::WidePath(win::ProgramFolder()).c_str());
    while (folder.GetLength() > 1 && (folder.Right(1) == L"/" || folder.Right(1) == L"\\"))
        folder = folder.Left(folder.GetLength() - 1);
    // The loop above stops at a lone "/"; emptying it keeps the result from starting with
    // "/\SKin".
    if (folder == L"/")
        folder.Empty();
    return folder + L"\\SKin\\CtrlCfg" + (dpiX > kBaseDpi ? L"\\125\\" : L"\\100\\") + name + L".cfg";
}

SkinRect FitRectKeepingAspect(const SkinRect& box, int imageWidth, int imageHeight)
{
    const int boxWidth = box.right - box.left;
    const int boxHeight = box.bottom - box.top;
    // Besides unloaded pictures with zero sides, this catches empty or inverted boxes, and it must
    // stand before the divisions below.
    if (imageWidth <= 0 || imageHeight <= 0 || boxWidth <= 0 || boxHeight <= 0)
        return box; // nothing to fit: the whole box
    const double imageAspect = double(imageWidth) / imageHeight;
    const double boxAspect = double(boxWidth) / boxHeight;
    SkinRect out;
    // A picture wider in shape than the box fills its width and is centred vertically: 400x100 in
    // (0, 0, 200, 100) gets height 50 and top 50 - 25, giving (0, 25, 200, 75).
    if (imageAspect > boxAspect) {
        const int height = static_cast<int>(double(boxWidth) / imageWidth * imageHeight);
        const int top = (box.top + box.bottom) / 2 - height / 2;
        out = {box.left, top, box.right, top + height};
    } else {
        // Narrower or equal shapes fill the height: 400x400 in the same box gets width 100 and
        // left 100 - 50, giving (50, 0, 150, 100). The cast drops fractions, and the right edge is
        // left plus width, so the computed width is kept exactly.
        const int width = static_cast<int>(double(boxHeight) / imageHeight * imageWidth);
        const int left = (box.left + box.right) / 2 - width / 2;
        out = {left, box.top, left + width, box.bottom};
    }
    return out;
}
