// Process-private memory fonts: checked by FreeType, kept as files in this process's own
// folder and made known to fontconfig as application fonts.
#include "gui/font_resources.h"

#include "text_engine.h"
#include "win/error.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kFolderPrefix = "orv-fonts-";

// Shared by all threads, so its fields are read and changed with `lock` held. The files in `files`
// lie inside `folder`.
struct FontTable {
    std::mutex lock;
    std::string folder;
    std::map<uintptr_t, std::string> files; // handle -> file
    uintptr_t nextHandle = 0x4F46000;       // never null
    unsigned nextFile = 0;
};

FontTable& Table()
{
    // Not destroyed at exit, so RemoveFolderAtExit can use the table whatever the order in which
    // statics go away.
    static FontTable* table = new FontTable(); // lives for the whole process
    return *table;
}

std::string TempRoot()
{
    const char* tmp = std::getenv("TMPDIR");
    // A relative TMPDIR is passed over, since the files' paths would change meaning with the
    // current folder.
    return tmp && *tmp == '/' ? tmp : "/tmp";
}

// Faces in the bytes, 0 when FreeType cannot open the first one.
DWORD CountFaces(const void* data, DWORD size)
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return 0;
    DWORD faces = 0;
    FT_Face face = nullptr;
    // Opens face 0, whose num_faces gives the count for the whole collection. FreeType reads from
    // the caller's bytes without copying them, so the face is closed before this returns.
    if (FT_New_Memory_Face(library, static_cast<const FT_Byte*>(data), static_cast<FT_Long>(size), 0, &face) == 0) {
        // A font without a family name or glyphs counts as 0 faces, which makes
        // AddFontMemResourceEx refuse it.
        if (face->family_name && face->num_glyphs > 0)
            faces = static_cast<DWORD>(face->num_faces > 0 ? face->num_faces : 1);
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return faces;
}

// Removes folders of this user's processes that are gone: "orv-fonts-<pid>-XXXXXX".
void SweepStaleFolders(const std::string& root)
{
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(root, error)) {
        const std::string name = item.path().filename().string();
        if (name.rfind(kFolderPrefix, 0) != 0)
            continue;
        // Reading stops at the dash after the number: "orv-fonts-4321-a1B2c3" gives 4321. A name
        // without digits gives 0 and is skipped below.
        const long pid = std::strtol(name.c_str() + std::strlen(kFolderPrefix), nullptr, 10);
        struct stat info{};
        // A pid of 0 or less would make kill address process groups. lstat does not follow links,
        // so a symbolic link is not taken for a folder, and folders of other users are left alone.
        if (pid <= 0 || lstat(item.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid())
            continue;
        // Signal 0 sends nothing and just asks whether the process exists. ESRCH alone means it is
        // gone; EPERM, for one, means that it runs under another user.
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        std::filesystem::remove_all(item.path(), error);
    }
}

void RemoveFolderAtExit()
{
    FontTable& table = Table();
    std::lock_guard guard(table.lock);
    std::error_code error;
    if (!table.folder.empty())
        std::filesystem::remove_all(table.folder, error);
    table.folder.clear();
}

// Lock held.
bool EnsureFolder(FontTable& table)
{
    struct stat info{};
    // Checked on disk as well, because the folder may have been cleaned away while the process
    // runs; then a new one is made.
    if (!table.folder.empty() && lstat(table.folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return true;
    const std::string root = TempRoot();
    SweepStaleFolders(root);
    // mkdtemp replaces the X's in this string, so afterwards it holds the real name. The pid in it
    // is what SweepStaleFolders of a later process reads.
    std::string pattern = root + "/" + kFolderPrefix + std::to_string(getpid()) + "-XXXXXX";
    if (!mkdtemp(pattern.data()))
        return false;
    table.folder = pattern;
    // A static is initialised once, so the exit handler is registered a single time even when the
    // folder has to be made again.
    static const bool registered = std::atexit(RemoveFolderAtExit) == 0;
    (void)registered;
    return true;
}

bool WriteNewFile(const std::string& path, const void* data, DWORD size)
{
    // O_EXCL makes the call fail if the name exists, so neither a file nor a link already there is
    // written through.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const char* p = static_cast<const char*>(data);
    size_t left = size;
    // write may take just part of the bytes or be interrupted by a signal, so it goes on from
    // where it stopped. On a real error the unfinished file is removed.
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            close(fd);
            unlink(path.c_str());
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // The result counts because some file systems report a failed write only on close.
    return close(fd) == 0;
}

std::vector<std::string> AllFiles(const FontTable& table)
{
    std::vector<std::string> files;
    for (const auto& [handle, file] : table.files)
        files.push_back(file);
    return files;
}

} // namespace

HANDLE AddFontMemResourceEx(PVOID font, DWORD size, PVOID reserved, DWORD* count)
{
    if (!font || size == 0 || reserved || !count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    *count = 0;
    // Done before the lock is taken, so parsing a large font does not hold up other threads, and
    // bad data leaves no file behind.
    const DWORD faces = CountFaces(font, size);
    if (faces == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    FontTable& table = Table();
    std::lock_guard guard(table.lock);
    if (!EnsureFolder(table)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // The number goes up even if the write fails, so a name is not used twice in one run.
    const std::string path = table.folder + "/font" + std::to_string(table.nextFile++) + ".ttf";
    if (!WriteNewFile(path, font, size)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    const uintptr_t handle = table.nextHandle++;
    table.files[handle] = path;
    // Passes the whole list, not just the new file. On refusal the entry and its file are taken
    // back and the earlier list is set again, so the fonts added before stay known.
    if (!gui::SetApplicationFonts(AllFiles(table))) {
        table.files.erase(handle);
        unlink(path.c_str());
        gui::SetApplicationFonts(AllFiles(table));
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    *count = faces;
    return reinterpret_cast<HANDLE>(handle);
}

BOOL RemoveFontMemResourceEx(HANDLE font)
{
    FontTable& table = Table();
    std::lock_guard guard(table.lock);
    auto found = table.files.find(reinterpret_cast<uintptr_t>(font));
    if (found == table.files.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Must come before the erase, which destroys the path that `found` refers to. A second removal
    // of the same handle finds nothing and fails with ERROR_INVALID_HANDLE.
    unlink(found->second.c_str());
    table.files.erase(found);
    gui::SetApplicationFonts(AllFiles(table));
    return TRUE;
}
