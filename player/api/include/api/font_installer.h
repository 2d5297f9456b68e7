// The fonts a splitter installed for this process only, removed when it rebuilds its
// pins or goes away. Nothing in the library installs any, so the lists stay empty; the
// removal is still the one each splitter runs.
#pragma once

#include "win/types.h"

#include <string>
#include <vector>

#pragma GCC visibility push(default)

class CFontInstaller {
public:
    CFontInstaller() = default;
    virtual ~CFontInstaller();
    CFontInstaller(const CFontInstaller&) = delete;
    CFontInstaller& operator=(const CFontInstaller&) = delete;

    // Forgets the memory fonts and deletes the font files.
    void UninstallFonts();
    size_t Count() const { return m_memoryFonts.size() + m_files.size(); }

private:
    std::vector<HANDLE> m_memoryFonts;
    std::vector<std::wstring> m_files;
};

#pragma GCC visibility pop
