// The skin layout "Controls.xml" (where each control picture lies in the skin picture) and
// the per-dialog control files. GUI thread only.
#pragma once

#include "skin/ini_values.h"

#include "mfc/cstring.h"

#include <memory>

struct _xmlDoc;
struct _xmlNode;

class SkinLayout {
public:
    SkinLayout();
    ~SkinLayout();
    SkinLayout(const SkinLayout&) = delete;
    SkinLayout& operator=(const SkinLayout&) = delete;

    // Reads "<program>\Skin\CtrlCfg\100\Controls.xml" ("125" above 96 dpi). A missing or
    // broken file, or one whose root is not "Skin", leaves no layout: lookups give zeros.
    void Load(const CString& programFolder, int dpiX);
    void LoadFile(const CString& path);
    void Free();
    bool HasLayout() const { return m_picture != nullptr; }
    // The parsed document (null without one), for windows that read their own positions.
    _xmlDoc* Document() const { return m_doc.get(); }

    // The last "Control" named `control` under the picture with Id "1" (the last such
    // picture), then its last "Position" named `position`: (X, Y, X+Width, Y+Height).
    // All zero when nothing matches. Names are compared byte-wise (UTF-8).
    SkinRect GetSkinRect(const char* control, const char* position) const;

private:
    struct DocDeleter {
        void operator()(_xmlDoc* doc) const;
    };
    std::unique_ptr<_xmlDoc, DocDeleter> m_doc;
    _xmlNode* m_picture = nullptr;
};

// "<program folder>\SKin\CtrlCfg\100\<name>.cfg" ("125" above 96 dpi), from the module
// path cut before its last separator (empty when there is none or it is the first character).
CString GetControlConfigPath(const CString& name, int dpiX);

// The image rectangle (left, top, right, bottom) fitted into `box` keeping its aspect,
// centred on the side that has room.
SkinRect FitRectKeepingAspect(const SkinRect& box, int imageWidth, int imageHeight);
