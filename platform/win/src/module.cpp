// Shared-library loading over dlopen, with Windows module names mapped to .so names.
#include "win/module.h"

#include "builtin_modules.h"

#include "win/error.h"
#include "win/path.h"
#include "win/program_folder.h"
#include "win/text.h"

#include <algorithm>
#include <cwctype>
#include <dlfcn.h>
#include <link.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Implements the Windows module calls on top of dlopen, dlsym, dlclose and dlinfo. Loading and
// handle lookup take the same route: built-in modules are asked first, then the platform area
// mapping, and what is left goes to Open, which tries the paths and names from Candidates until
// dlopen accepts one. Apart from built-in modules, a handle is dlopen's own pointer, so the calls
// that take a handle test for a built-in one before passing it to the dl functions. Failures are
// reported through the last error.
bool EndsWithNoCase(std::wstring_view text, std::wstring_view suffix)
{
    return text.size() >= suffix.size() && win::EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

// "Name.DLL" -> "libname.so"; "name" -> "libname.so"; other names unchanged.
std::wstring SharedObjectName(std::wstring_view name)
{
    std::wstring stem(name);
    // The ending is tested before the dot, so "Foo.Bar.DLL" becomes "libfoo.bar.so", while
    // "foo.bar" is returned as it is.
    if (EndsWithNoCase(stem, L".dll"))
        stem.resize(stem.size() - 4);
    else if (stem.find(L'.') != std::wstring::npos)
        return std::wstring(name);
    std::transform(stem.begin(), stem.end(), stem.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return L"lib" + stem + L".so";
}

bool IsFile(const std::filesystem::path& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Where to look, in order: files that exist are tried by path, bare names through dlopen's search.
std::vector<std::string> Candidates(std::wstring_view fileName)
{
    std::vector<std::string> found;
    std::wstring normal = win::NormalizeSeparators(fileName);
    if (normal.find(L'/') != std::wstring::npos) {
        std::filesystem::path path = win::ResolvePath(normal);
        found.push_back(path.string());
        // The second choice is the mapped name in the same folder, so "plug/Foo.dll" also tries
        // "plug/libfoo.so". Neither path is checked here; Open skips those that are not regular
        // files.
        std::filesystem::path mapped = path.parent_path() / win::ToUtf8(SharedObjectName(win::WidePath(path.filename())));
        found.push_back(win::ResolvePath(win::WidePath(mapped)).string());
        return found;
    }
    std::wstring mapped = SharedObjectName(normal);
    std::filesystem::path folder = win::ProgramFolder();
    for (const std::wstring& name : {mapped, normal}) {
        std::filesystem::path inFolder = win::ResolvePath(win::WidePath(folder / win::ToUtf8(name)));
        if (IsFile(inFolder))
            found.push_back(inFolder.string());
    }
    // Without a slash dlopen runs its own library search, so these two go in unchecked, after the
    // files found in the program's folder.
    found.push_back(win::ToUtf8(mapped));
    found.push_back(win::ToUtf8(normal));
    return found;
}

HMODULE Open(std::wstring_view fileName, int flags)
{
    bool sawFile = false;
    for (const std::string& candidate : Candidates(fileName)) {
        bool isPath = candidate.find('/') != std::string::npos;
        if (isPath && !IsFile(candidate))
            continue;
        sawFile |= isPath;
        if (void* handle = dlopen(candidate.c_str(), flags))
            return static_cast<HMODULE>(handle);
    }
    // A file that was there but would not load counts as a bad image. With RTLD_NOLOAD, dlopen
    // also fails for a good file that is merely not loaded yet, so that case is reported as not
    // found.
    SetLastError(sawFile && !(flags & RTLD_NOLOAD) ? ERROR_BAD_EXE_FORMAT : ERROR_MOD_NOT_FOUND);
    return nullptr;
}

} // namespace

HMODULE LoadLibraryW(LPCWSTR fileName)
{
    if (!fileName || !*fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (HMODULE builtIn = win::BuiltInModule(fileName))
        return builtIn;
    if (std::optional<std::wstring> area = win::PlatformAreaModule(fileName)) {
        // An empty string, unlike nullopt, ends the lookup here: the name must not fall through to
        // the general search below.
        if (area->empty()) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        return Open(win::WidePath(win::ProgramFolder() / win::ToUtf8(*area)), RTLD_NOW | RTLD_LOCAL);
    }
    return Open(fileName, RTLD_NOW | RTLD_LOCAL);
}

HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE /*file*/, DWORD /*flags*/) { return LoadLibraryW(fileName); }

BOOL FreeLibrary(HMODULE module)
{
    if (win::IsBuiltInModule(module))
        return TRUE;
    if (!module || dlclose(module) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName)
{
    if (!module || !procName) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (win::IsBuiltInModule(module)) {
        FARPROC proc = win::BuiltInProc(module, procName);
        if (!proc)
            SetLastError(ERROR_PROC_NOT_FOUND);
        return proc;
    }
    void* symbol = dlsym(module, procName);
    if (!symbol) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

HMODULE GetModuleHandleW(LPCWSTR moduleName)
{
    if (!moduleName) {
        // Opened once and kept, so each call gives the same handle, which GetModuleFileNameW
        // compares against to recognise the program itself.
        static void* self = dlopen(nullptr, RTLD_NOW);
        return static_cast<HMODULE>(self);
    }
    if (HMODULE builtIn = win::BuiltInModule(moduleName))
        return builtIn;
    std::wstring name(moduleName);
    if (std::optional<std::wstring> area = win::PlatformAreaModule(moduleName)) {
        if (area->empty()) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        name = win::WidePath(win::ProgramFolder() / win::ToUtf8(*area));
    }
    // RTLD_NOLOAD yields a handle only if the library is already in the process. The name goes
    // through the same mapping as in LoadLibraryW, so both reach the same file.
    HMODULE module = Open(name, RTLD_NOW | RTLD_NOLOAD);
    if (module)
        dlclose(module); // GetModuleHandle takes no reference
    return module;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size)
{
    std::wstring path;
    if (win::IsBuiltInModule(module)) {
        SetLastError(ERROR_MOD_NOT_FOUND); // part of this layer, not a file
        return 0;
    }
    if (!module || module == GetModuleHandleW(nullptr)) {
        path = win::WidePath(win::ProgramFile());
    } else {
        link_map* map = nullptr;
        if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        path = win::WidePath(std::filesystem::absolute(map->l_name));
    }
    if (!fileName || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The terminator needs room too. A path of 10 characters fits a size of 11 and returns 10;
    // with a size of 5, four characters and the terminator are written and 5 is returned, so a
    // result equal to the size means the path was cut.
    if (path.size() + 1 > size) {
        std::copy_n(path.begin(), size - 1, fileName);
        fileName[size - 1] = L'\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::copy(path.begin(), path.end(), fileName);
    fileName[path.size()] = L'\0';
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}
