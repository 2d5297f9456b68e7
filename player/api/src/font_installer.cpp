#include "api/font_installer.h"

#include "win/file_ops.h"

CFontInstaller::~CFontInstaller()
{
    UninstallFonts();
}

void CFontInstaller::UninstallFonts()
{
    // This platform keeps no private font table: a memory font goes with its handle.
    m_memoryFonts.clear();
    for (const std::wstring& path : m_files)
        DeleteFileW(path.c_str());
    m_files.clear();
}
