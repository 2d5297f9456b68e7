// File and folder utilities.
#include "engine/qxkv_file.h"

#include "win/text.h"

namespace {

// Wraps a Win32 file handle for opening and writing text, and adds path helpers that accept both
// '/' and '\\'. An object holds at most one open file: Open closes the previous one first, and the
// destructor closes the last. The folder and naming methods work on paths alone, and most build on
// the same small helpers for finding separators, splitting extensions and probing the disk.
bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

int LastSeparator(const CString& path)
{
    for (int i = path.GetLength() - 1; i >= 0; --i) {
        if (IsSeparator(path[i]))
            return i;
    }
    return -1;
}

bool EndsWithSeparator(const CString& path)
{
    return !path.IsEmpty() && IsSeparator(path[path.GetLength() - 1]);
}

// The separator a path uses, '/' when it has none.
wchar_t SeparatorOf(const CString& path)
{
    int at = LastSeparator(path);
    return at < 0 ? L'/' : path[at];
}

// Splits at the last '.' of the file name: base and extension (from the '.' on).
void SplitExtension(const CString& path, CString& base, CString& extension)
{
    int dot = path.ReverseFind(L'.');
    // A dot before the last separator belongs to a folder: in "a.b/c" the dot is at 1 and the
    // separator at 3, so the extension is empty.
    if (dot < 0 || dot < LastSeparator(path)) {
        base = path;
        extension.Empty();
        return;
    }
    base = path.Left(dot);
    extension = path.Mid(dot);
}

// The pattern may hold wildcards, and a folder that matches counts as well as a file.
bool FindsEntry(const CString& pattern)
{
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern, &data);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    FindClose(find);
    return true;
}

template <class Action>
void RetryOnce(Action&& action)
{
    // A failed action gets a second attempt after one second, which helps when another process
    // holds the entry briefly. The second result is not looked at.
    if (!action()) {
        Sleep(1000);
        action();
    }
}

} // namespace

CQXKVFile::~CQXKVFile() { Close(); }

int CQXKVFile::Open(const CString& path, int mode, BOOL randomAccess, BOOL writeThrough)
{
    Close();
    m_path = path;
    m_mode = mode;
    m_lastWriteResult = 0;
    m_bytesWritten = 0;

    DWORD flags = FILE_ATTRIBUTE_NORMAL | (randomAccess ? FILE_FLAG_RANDOM_ACCESS : FILE_FLAG_SEQUENTIAL_SCAN);
    if (writeThrough)
        flags |= FILE_FLAG_WRITE_THROUGH;
    // A share value left at 0 keeps other opens out while the file is being created; the append
    // mode still lets others read.
    DWORD access = 0, share = 0, disposition = 0;
    switch (mode) {
    case kReadExisting: access = GENERIC_READ; share = FILE_SHARE_READ; disposition = OPEN_EXISTING; break;
    case kCreateNew: access = GENERIC_WRITE; disposition = CREATE_NEW; break;
    case kCreateAlways: access = GENERIC_WRITE; disposition = CREATE_ALWAYS; break;
    case kAppend: access = GENERIC_WRITE; share = FILE_SHARE_READ; disposition = OPEN_ALWAYS; break;
    case kReadWrite:
        access = GENERIC_READ | GENERIC_WRITE;
        share = FILE_SHARE_READ;
        disposition = OPEN_ALWAYS;
        flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN;
        break;
    default: return 0;
    }
    HANDLE file = CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    m_file = file;
    // OPEN_ALWAYS keeps existing content but starts at offset 0, so without this move appended
    // text would overwrite the beginning.
    if (mode == kAppend)
        SetFilePointer(m_file, 0, nullptr, FILE_END);
    return 1;
}

uint32_t CQXKVFile::WriteText(const CString& text)
{
    if (!m_file || m_mode == kReadExisting || m_mode == kCreateNew || text.IsEmpty())
        return 0;
    std::string bytes = win::ToUtf8(text.View());
    DWORD written = 0;
    m_lastWriteResult = WriteFile(m_file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    m_bytesWritten = written;
    // The result counts UTF-8 bytes, not characters: a single "é" gives 2.
    return m_lastWriteResult ? written : 0;
}

int CQXKVFile::Close()
{
    if (!m_file)
        return 1;
    CloseHandle(m_file);
    m_file = nullptr;
    m_path.Empty();
    m_mode = 0;
    m_lastWriteResult = 0;
    m_bytesWritten = 0;
    return 1;
}

int CQXKVFile::DeleteFile(const CString& path) { return ::DeleteFileW(path) ? 1 : 0; }

int CQXKVFile::FileExists(const CString& pattern) { return FindsEntry(pattern) ? 1 : 0; }

// A name can be taken on disk or in m_takenNames, whose entries are compared as whole texts.
int CQXKVFile::IsNameTaken(const CString& pattern)
{
    if (FindsEntry(pattern))
        return 1;
    for (INT_PTR i = 0; i < m_takenNames.GetSize(); ++i) {
        if (m_takenNames[i] == pattern)
            return 1;
    }
    return 0;
}

CString CQXKVFile::MakeUniqueFileName(const CString& wanted)
{
    CString base, extension;
    SplitExtension(wanted, base, extension);
    // The wildcard keeps clear of numbered siblings as well. For "clip.mp4" the pattern is
    // "clip*--*.mp4", so an existing "clip--1.mp4" rules the plain name out.
    if (!PathFileExistsW(wanted) && !IsNameTaken(base + L"*--*" + extension) && !IsNameTaken(wanted))
        return wanted;
    // Candidates run "clip(1).mp4", "clip(2).mp4" and so on until one is free. Each is also tested
    // against its own numbered siblings, such as "clip(1)--*.mp4".
    for (int n = 1;; ++n) {
        CString candidate;
        candidate.Format(L"%s(%d)%s", base.GetString(), n, extension.GetString());
        CString candidateBase, candidateExtension;
        SplitExtension(candidate, candidateBase, candidateExtension);
        if (!PathFileExistsW(candidate) && !IsNameTaken(candidateBase + L"--*" + candidateExtension) &&
            !IsNameTaken(candidate))
            return candidate;
    }
}

int CQXKVFile::CreateFolderPath(const CString& folder)
{
    if (folder.IsEmpty())
        return 0;
    CString path = folder;
    // The loop creates a folder at each separator, so the closing one is needed for the last
    // level: "a/b" becomes "a/b/", which creates "a" and then "a/b".
    if (!EndsWithSeparator(path))
        path += SeparatorOf(path);
    BOOL last = FALSE;
    for (int i = 0; i < path.GetLength(); ++i) {
        if (IsSeparator(path[i]))
            last = CreateDirectoryW(path.Left(i), nullptr);
    }
    // The result is that of the last creation alone, so a folder that already exists gives 0.
    return last ? 1 : 0;
}

void CQXKVFile::EnsureFolder(const CString& folder)
{
    if (folder.IsEmpty())
        return;
    CString path = folder;
    if (EndsWithSeparator(path))
        path = path.Left(path.GetLength() - 1);
    // An existing path ends the recursion, whether it is a file or a folder.
    if (path.IsEmpty() || GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES)
        return;
    int at = LastSeparator(path);
    // Parents come first, since CreateDirectoryW makes one level only. For "a/b/c" the calls go
    // down to "a", then create "a", "a/b" and "a/b/c" on the way back.
    if (at > 0)
        EnsureFolder(path.Left(at));
    CreateDirectoryW(path, nullptr);
}

int CQXKVFile::DeleteFolderTree(const CString& folder)
{
    if (folder.IsEmpty())
        return 0;
    CString path = folder;
    if (!EndsWithSeparator(path))
        path += SeparatorOf(path);
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(path + L"*.*", &data);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    do {
        if (data.cFileName[0] == L'.')
            continue;
        CString entry = path + data.cFileName;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            DeleteFolderTree(entry + SeparatorOf(path));
            RetryOnce([&] { return RemoveDirectoryW(entry) != FALSE; });
        } else {
            // A read-only file cannot be deleted, so its attributes are reset first.
            SetFileAttributesW(entry, FILE_ATTRIBUTE_NORMAL);
            RetryOnce([&] { return ::DeleteFileW(entry) != FALSE; });
        }
    } while (FindNextFileW(find, &data));
    // The search handle must be closed before the folder is removed, as an open one keeps the
    // folder in use.
    FindClose(find);
    RetryOnce([&] { return RemoveDirectoryW(path) != FALSE; });
    // 1 means that the folder could be listed, not that its removal succeeded.
    return 1;
}

void CQXKVFile::SplitFolderAndName(const CString& path, CString& folder, CString& name)
{
    CString trimmed = path;
    trimmed.Trim();
    // A path that ends in a separator has no file name; both outputs keep what the caller had in
    // them.
    if (EndsWithSeparator(trimmed))
        return;
    int at = LastSeparator(trimmed);
    // For "dir/clip.mp4" the separator is at 3, which gives the name "clip.mp4" and the folder
    // "dir/" with its separator.
    name = trimmed.Mid(at + 1);
    folder = (at < 0 ? CString() : trimmed.Left(at)) + SeparatorOf(trimmed);
}
