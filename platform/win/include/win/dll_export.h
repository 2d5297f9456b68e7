// Marking what a product library or stand-in exports (what __declspec(dllexport) marks on
// Windows). Such libraries are compiled with hidden visibility and linked with an export
// list; a name is exported only when it is both marked here and listed there.
// Platform headers do not use it: they export whole headers through a visibility region.
#pragma once

#pragma GCC visibility push(default)

#define ORV_DLL_EXPORT __attribute__((visibility("default")))

#pragma GCC visibility pop
