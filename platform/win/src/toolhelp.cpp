// Process snapshots read from /proc.
#include "win/toolhelp.h"

#include "win/error.h"
#include "win/handle.h"
#include "win/path.h"
#include "win/text.h"

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <dirent.h>
#include <fstream>
#include <limits.h>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace win::detail {
namespace {

// Takes a list of the running processes and hands it out row by row through a handle. Creation
// walks /proc once, reads the parent, thread count and program name for each numeric directory,
// and stores the rows sorted by pid in a kernel object. The first and next calls find that object
// from the handle, check the caller's record and copy one row into it. The object keeps the
// position, and processes started after creation do not appear.
struct ProcessRow {
    DWORD pid;
    DWORD parent;
    DWORD threads;
    std::wstring exe;
};

class Snapshot final : public KernelObject {
public:
    explicit Snapshot(std::vector<ProcessRow> rows) : m_rows(std::move(rows)) {}

    // Fills the entry with row `index`; false at the end.
    bool Fill(size_t index, PROCESSENTRY32W* entry)
    {
        std::lock_guard guard(m_lock);
        // Past the end neither the record nor the position changes, so further next calls keep
        // reporting the end.
        if (index >= m_rows.size())
            return false;
        const ProcessRow& row = m_rows[index];
        // The caller's size survives the clearing, because SnapshotFrom checks it again when the
        // same record is passed to the next call.
        DWORD size = entry->dwSize;
        *entry = PROCESSENTRY32W{};
        entry->dwSize = size;
        entry->th32ProcessID = row.pid;
        entry->th32ParentProcessID = row.parent;
        entry->cntThreads = row.threads;
        entry->pcPriClassBase = 8; // normal priority class
        // Leaves room for the terminator, which the copy of size() + 1 characters includes.
        std::wstring name = row.exe.substr(0, MAX_PATH - 1);
        std::wmemcpy(entry->szExeFile, name.c_str(), name.size() + 1);
        // The position follows the row just returned, so a first call, which asks for row 0,
        // restarts the enumeration.
        m_next = index + 1;
        return true;
    }
    size_t Next() const { return m_next; }

private:
    std::mutex m_lock;
    std::vector<ProcessRow> m_rows;
    size_t m_next = 0;
};

// A file that cannot be opened gives an empty line, which ReadStat then rejects for want of a
// parenthesis.
std::string ReadFirstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::wstring ExecutableName(const std::string& procDir)
{
    char target[PATH_MAX];
    // readlink adds no terminator, so the string below is built from the returned length.
    ssize_t length = readlink((procDir + "/exe").c_str(), target, sizeof target - 1);
    if (length > 0) {
        std::string path(target, static_cast<size_t>(length));
        // Linux adds this suffix to the link when the running file has been removed or replaced;
        // left in place, it would spoil name comparisons.
        const std::string deleted = " (deleted)";
        if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
            path.resize(path.size() - deleted.size());
        // Without a slash, npos + 1 wraps to 0 and the whole text is taken.
        return FromUtf8(path.substr(path.find_last_of('/') + 1));
    }
    // Kernel threads have no readable exe link, and access to other users' links may be refused.
    // The fallback name is cut to 15 characters by Linux.
    return FromUtf8(ReadFirstLine(procDir + "/comm"));
}

// "pid (comm) state ppid ... num_threads(20th field)": comm may hold spaces and parentheses.
bool ReadStat(const std::string& procDir, ProcessRow* row)
{
    std::string stat = ReadFirstLine(procDir + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return false;
    std::vector<std::string> fields;
    // Skips the parenthesis and the space, so fields[0] is the third field of the line. The
    // parent, field 4, is then at index 1 and the thread count, field 20, at index 17.
    size_t at = close + 2;
    while (at < stat.size()) {
        size_t space = stat.find(' ', at);
        fields.push_back(stat.substr(at, space == std::string::npos ? std::string::npos : space - at));
        if (space == std::string::npos)
            break;
        at = space + 1;
    }
    if (fields.size() < 18)
        return false;
    row->parent = static_cast<DWORD>(std::strtoul(fields[1].c_str(), nullptr, 10));
    row->threads = static_cast<DWORD>(std::strtoul(fields[17].c_str(), nullptr, 10));
    return true;
}

std::vector<ProcessRow> ListProcesses()
{
    std::vector<ProcessRow> rows;
    DIR* proc = opendir("/proc");
    if (!proc)
        return rows;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        unsigned long pid = std::strtoul(entry->d_name, &end, 10);
        // The whole name must be a number: "self" stops the parse at once and is skipped.
        if (!end || *end != '\0' || pid == 0)
            continue;
        std::string dir = std::string("/proc/") + entry->d_name;
        ProcessRow row{static_cast<DWORD>(pid), 0, 0, {}};
        if (!ReadStat(dir, &row))
            continue; // ended meanwhile
        row.exe = ExecutableName(dir);
        rows.push_back(std::move(row));
    }
    closedir(proc);
    std::sort(rows.begin(), rows.end(), [](const ProcessRow& a, const ProcessRow& b) { return a.pid < b.pid; });
    return rows;
}

std::shared_ptr<Snapshot> SnapshotFrom(HANDLE handle, const PROCESSENTRY32W* entry)
{
    auto snapshot = LookupHandleAs<Snapshot>(handle);
    if (!snapshot) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The caller must set dwSize before each call; a null record gets the same error as a short
    // one.
    if (!entry || entry->dwSize < sizeof(PROCESSENTRY32W)) {
        SetLastError(ERROR_BAD_LENGTH);
        return nullptr;
    }
    return snapshot;
}

// A name that is only ".exe" is kept whole, so the result is empty only for an empty name.
std::wstring_view WithoutExe(std::wstring_view name)
{
    if (name.size() > 4 && EqualsNoCase(name.substr(name.size() - 4), L".exe"))
        name.remove_suffix(4);
    return name;
}

} // namespace
} // namespace win::detail

// The second argument is ignored. If /proc cannot be opened the snapshot is still created, but
// empty, and the first read reports no more files.
HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD)
{
    if (!(flags & TH32CS_SNAPPROCESS)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
    }
    return win::InsertHandle(std::make_shared<win::detail::Snapshot>(win::detail::ListProcesses()));
}

BOOL Process32FirstW(HANDLE handle, LPPROCESSENTRY32W entry)
{
    auto snapshot = win::detail::SnapshotFrom(handle, entry);
    if (!snapshot)
        return FALSE;
    if (!snapshot->Fill(0, entry)) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    return TRUE;
}

BOOL Process32NextW(HANDLE handle, LPPROCESSENTRY32W entry)
{
    auto snapshot = win::detail::SnapshotFrom(handle, entry);
    if (!snapshot)
        return FALSE;
    if (!snapshot->Fill(snapshot->Next(), entry)) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    return TRUE;
}

namespace win {

bool IsSameProgramName(LPCWSTR exeFile, LPCWSTR wanted)
{
    if (!exeFile || !wanted)
        return false;
    return EqualsNoCase(detail::WithoutExe(exeFile), detail::WithoutExe(wanted));
}

} // namespace win
