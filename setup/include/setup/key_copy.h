// Whole-key copies that never leave a half-written target: the new content is built in a
// temporary key beside the target and replaces the target only once it is complete.
#pragma once

#include "win/registry.h"

#include <functional>
#include <string>

namespace orvID {

enum class RegistryView { kDefault, k32Bit, k64Bit };

REGSAM ViewFlag(RegistryView view);

// Fills the (empty) temporary key; ERROR_SUCCESS or a Windows error.
using KeyFiller = std::function<LONG(HKEY temporary)>;
// Copies the whole tree of an open source key into a target key (RegCopyTreeW by default).
using TreeCopier = std::function<LONG(HKEY source, HKEY target)>;

// Replaces root\path with what `fill` writes: 0, or 2 with the target exactly as it was
// when building the new content failed.
int ReplaceKey(HKEY root, const std::wstring& path, RegistryView view, const KeyFiller& fill);

// 0; 7 when the source cannot be opened (nothing changes); 2 when the copy failed (the
// target stays as it was). The target ends equal to the source, with nothing of its old content.
int CopyRegistryTree(HKEY sourceRoot, const std::wstring& sourcePath, RegistryView sourceView, HKEY targetRoot,
                     const std::wstring& targetPath, RegistryView targetView);
int CopyRegistryTree(HKEY sourceRoot, const std::wstring& sourcePath, RegistryView sourceView, HKEY targetRoot,
                     const std::wstring& targetPath, RegistryView targetView, const TreeCopier& copier);

} // namespace orvID
