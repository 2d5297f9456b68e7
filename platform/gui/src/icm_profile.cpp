/*
 * Hands out the display's ICC profile as a file name, for callers that expect a file on disk. The
 * first query copies the profile bytes into a temporary file, and later queries return the same
 * path. The file lasts until static objects are destroyed at exit. If there is no profile or
 * writing fails, the path stays empty for the rest of the process and the query reports file not
 * found.
 */
#include "display.h"

#include "gui/gdi.h"
#include "win/error.h"
#include "win/text.h"

#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

class ProfileFile {
public:
    ProfileFile()
    {
        const std::vector<uint8_t> bytes = gui::TheDisplay().RootIccProfile();
        if (bytes.empty())
            return;
        const char* folder = std::getenv("TMPDIR");
        std::string path = std::string(folder && *folder ? folder : "/tmp") + "/orv-icc-XXXXXX";
        // mkstemp replaces the six X characters inside the string itself, so path afterwards holds
        // the real name.
        const int fd = mkstemp(path.data()); // created 0600
        if (fd < 0)
            return;
        // A short write counts as failure, so a truncated profile is removed and not published.
        const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        close(fd);
        if (!written) {
            unlink(path.c_str());
            return;
        }
        m_path = path;
    }
    ~ProfileFile()
    {
        if (!m_path.empty())
            unlink(m_path.c_str());
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

const std::string& ProfilePath()
{
    static ProfileFile file;
    return file.Path();
}

} // namespace

BOOL GetICMProfileW(HDC, LPDWORD size, LPWSTR name)
{
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string& path = ProfilePath();
    if (path.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    const std::wstring wide = win::FromUtf8(path);
    // Counted in characters, including the terminator. It is stored on success, on a size query
    // and when the buffer is too small, so the caller can allocate and retry.
    const DWORD needed = static_cast<DWORD>(wide.size() + 1);
    if (!name) {
        *size = needed;
        return TRUE;
    }
    if (*size < needed) {
        *size = needed;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    wide.copy(name, wide.size());
    name[wide.size()] = L'\0';
    *size = needed;
    return TRUE;
}
