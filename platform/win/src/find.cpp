// Folder listings taken in one go and handed out one entry per call.
#include "win/find.h"

#include "file_info.h"
#include "win/error.h"
#include "win/path.h"
#include "win/text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <vector>

namespace {

struct FoundEntry {
    std::wstring name;
    win::FileInfo info;
};

// Holds a finished listing, so later changes in the folder do not affect a search in progress. The
// position only moves forward, and a new search needs a new handle.
class FindObject : public win::KernelObject {
public:
    explicit FindObject(std::vector<FoundEntry> entries) : m_entries(std::move(entries)) {}
    // The pointer refers into the object's own vector and is valid only while the object lives.
    // Past the end it keeps returning null and the position stays put.
    const FoundEntry* Next() { return m_next < m_entries.size() ? &m_entries[m_next++] : nullptr; }

private:
    std::vector<FoundEntry> m_entries;
    size_t m_next = 0;
};

// Overwrites the whole structure, so nothing from an earlier entry remains.
void Fill(const FoundEntry& entry, WIN32_FIND_DATAW* data)
{
    std::memset(data, 0, sizeof(*data));
    data->dwFileAttributes = entry.info.attributes;
    data->ftCreationTime = entry.info.creation;
    data->ftLastAccessTime = entry.info.lastAccess;
    data->ftLastWriteTime = entry.info.lastWrite;
    data->nFileSizeHigh = static_cast<DWORD>(entry.info.size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(entry.info.size & 0xFFFFFFFFu);
    // Longer names are cut to leave one place for the terminator, which the memset has already
    // written.
    size_t length = std::min<size_t>(entry.name.size(), MAX_PATH - 1);
    std::copy_n(entry.name.begin(), length, data->cFileName);
}

// Decides in FindFirstFileW between listing the folder and looking up a single name.
bool HasWildcard(std::wstring_view pattern) { return pattern.find_first_of(L"*?") != std::wstring_view::npos; }

// Every entry of `folder` that matches; errno set (and false) when the folder cannot be read.
bool ListFolder(const std::filesystem::path& folder, std::wstring_view pattern, std::vector<FoundEntry>* out)
{
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return false;
    // Kept apart so that "." and ".." come before the sorted names.
    std::vector<FoundEntry> dots, rest;
    // The root has no parent, so neither dot entry is listed there.
    bool isRoot = std::filesystem::weakly_canonical(folder.empty() ? "." : folder) == "/";
    while (dirent* item = readdir(dir)) {
        std::string raw = item->d_name;
        bool dot = raw == "." || raw == "..";
        if (dot && isRoot)
            continue;
        std::wstring name = win::FromUtf8(raw);
        if (!win::MatchesWildcard(pattern, name))
            continue;
        FoundEntry entry{name, {}};
        // The path is built from the raw bytes, so the lookup does not depend on a round trip
        // through wide text.
        if (!win::StatPath(folder / raw, &entry.info))
            continue; // vanished or a dangling link
        // The dot entries are never reported as hidden, whatever StatPath made of their leading
        // dot.
        if (dot)
            entry.info.attributes &= ~FILE_ATTRIBUTE_HIDDEN;
        (dot ? dots : rest).push_back(std::move(entry));
    }
    closedir(dir);
    std::sort(dots.begin(), dots.end(), [](const FoundEntry& a, const FoundEntry& b) { return a.name < b.name; });
    // Names are ordered without regard to case; names that differ only in case fall back to an
    // exact comparison, so "A.txt" comes before "a.txt" on every run.
    std::sort(rest.begin(), rest.end(), [](const FoundEntry& a, const FoundEntry& b) {
        int order = win::CompareNoCase(a.name, b.name);
        return order != 0 ? order < 0 : a.name < b.name;
    });
    *out = std::move(dots);
    out->insert(out->end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
    return true;
}

} // namespace

namespace win {

// The pattern must cover the whole name, and letters compare without regard to case.
bool MatchesWildcard(std::wstring_view pattern, std::wstring_view name)
{
    // "*.*" also accepts names with no dot, such as "Makefile", which the loop below would reject.
    if (pattern == L"*.*" || pattern == L"*")
        return true;
    // Greedy matching with a single backtrack point for the last '*'.
    size_t p = 0, n = 0, starP = std::wstring_view::npos, starN = 0;
    // For "a*c" and "abcbc", the star first takes "b" and c matches at index 2. The pattern then
    // ends too early, so the star is widened until c matches at index 4, the end of the name.
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == L'?' || UpperCase(pattern[p]) == UpperCase(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == L'*') {
            // The star starts out standing for nothing; starN marks where the rest of the pattern
            // is tried first.
            starP = p++;
            starN = n;
        } else if (starP != std::wstring_view::npos) {
            // On a mismatch the last star swallows one more character and the rest of the pattern
            // starts over.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Stars left over may stand for nothing, so "ab*" accepts "ab". A leftover "?" still needs a
    // character, so "ab?" does not.
    while (p < pattern.size() && pattern[p] == L'*')
        ++p;
    return p == pattern.size();
}

} // namespace win

HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findFileData)
{
    if (!fileName || !*fileName || !findFileData) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::wstring normal = win::NormalizeSeparators(fileName);
    size_t slash = normal.rfind(L'/');
    std::wstring folderPart = slash == std::wstring::npos ? L"" : normal.substr(0, slash == 0 ? 1 : slash);
    std::wstring pattern = slash == std::wstring::npos ? normal : normal.substr(slash + 1);
    // A name ending in a slash, such as "src/", leaves nothing to search for.
    if (pattern.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::filesystem::path folder = win::ResolvePath(folderPart);
    struct stat st{};
    // Tested ahead of the search so that a missing folder gives ERROR_PATH_NOT_FOUND and a missing
    // name gives ERROR_FILE_NOT_FOUND.
    if (stat(folder.empty() ? "." : folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::vector<FoundEntry> entries;
    if (!HasWildcard(pattern)) {
        std::filesystem::path exact = win::ResolvePath(normal);
        // The reported name comes from the resolved path, not from the caller's text.
        FoundEntry entry{win::FromUtf8(exact.filename().string()), {}};
        if (win::StatPath(exact, &entry.info))
            entries.push_back(std::move(entry));
    } else if (!ListFolder(folder, pattern, &entries)) {
        win::SetLastErrorFromErrno(errno);
        return INVALID_HANDLE_VALUE;
    }
    // This also guarantees that the first Next() below is not null before it is dereferenced.
    if (entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto find = std::make_shared<FindObject>(std::move(entries));
    // The first entry is used up here, so FindNextFileW continues with the second.
    Fill(*find->Next(), findFileData);
    SetLastError(ERROR_SUCCESS);
    return win::InsertHandle(find);
}

BOOL FindNextFileW(HANDLE findFile, LPWIN32_FIND_DATAW findFileData)
{
    auto find = win::LookupHandleAs<FindObject>(findFile);
    if (!find) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const FoundEntry* entry = find->Next();
    if (!entry) {
        // Lets callers tell the normal end of a listing from a bad handle; the caller's structure
        // is left unchanged.
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    Fill(*entry, findFileData);
    return TRUE;
}

BOOL FindClose(HANDLE findFile)
{
    // The type is checked first, so a handle of another kind is refused and not removed from the
    // table.
    if (!win::LookupHandleAs<FindObject>(findFile) || !win::RemoveHandle(findFile)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
