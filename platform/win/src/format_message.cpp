/*
 * Turns error codes into fixed English messages. FormatMessageW looks the code up in a constant
 * table, adds a line break and writes the text either to the caller's buffer or to a block it
 * allocates. Such a block comes from malloc and must be released with LocalFree, which calls free.
 */
#include "win/format_message.h"

#include "win/error.h"

#include <cstdlib>
#include <cwchar>

namespace {

struct MessageText {
    DWORD code;
    const wchar_t* text;
};

const MessageText kTexts[] = {
    {ERROR_SUCCESS, L"The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, L"Incorrect function."},
    {ERROR_FILE_NOT_FOUND, L"The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, L"The system cannot find the path specified."},
    {ERROR_TOO_MANY_OPEN_FILES, L"The system cannot open the file."},
    {ERROR_ACCESS_DENIED, L"Access is denied."},
    {ERROR_INVALID_HANDLE, L"The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, L"Not enough memory resources are available to process this command."},
    {ERROR_INVALID_DATA, L"The data is invalid."},
    {ERROR_OUTOFMEMORY, L"Not enough memory resources are available to complete this operation."},
    {ERROR_NOT_SUPPORTED, L"The request is not supported."},
    {ERROR_FILE_EXISTS, L"The file exists."},
    {ERROR_INVALID_PARAMETER, L"The parameter is incorrect."},
    {ERROR_DISK_FULL, L"There is not enough space on the disk."},
    {ERROR_INSUFFICIENT_BUFFER, L"The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, L"The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_MOD_NOT_FOUND, L"The specified module could not be found."},
    {ERROR_PROC_NOT_FOUND, L"The specified procedure could not be found."},
    {ERROR_ALREADY_EXISTS, L"Cannot create a file when that file already exists."},
    {ERROR_MORE_DATA, L"More data is available."},
    {ERROR_NO_MORE_ITEMS, L"No more data is available."},
    {ERROR_OPERATION_ABORTED, L"The I/O operation has been aborted."},
    {ERROR_TIMEOUT, L"This operation returned because the timeout period expired."},
};

// 0x80070005 is reduced to 5 and finds "Access is denied." Returns null for a code that is not in
// the table.
const wchar_t* FindText(DWORD code)
{
    // An HRESULT of the Win32 facility carries its error code in the low word.
    if ((code & 0xFFFF0000u) == 0x80070000u)
        code &= 0xFFFFu;
    for (const MessageText& m : kTexts)
        if (m.code == code)
            return m.text;
    return nullptr;
}

} // namespace

DWORD FormatMessageW(DWORD flags, const void*, DWORD messageId, DWORD, LPWSTR buffer, DWORD size, void*)
{
    // Without FORMAT_MESSAGE_FROM_SYSTEM no text is looked up, and the call fails as if the
    // message were unknown.
    const wchar_t* text = (flags & FORMAT_MESSAGE_FROM_SYSTEM) ? FindText(messageId) : nullptr;
    if (!text || !buffer) {
        SetLastError(text ? ERROR_INVALID_PARAMETER : ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    // Excludes the terminator: "Access is denied." has 17 characters, so the length is 19 and the
    // buffer needs 20.
    const size_t length = std::wcslen(text) + 2; // and "\r\n"
    wchar_t* out = buffer;
    // With this flag, buffer is really the address of a pointer that receives the new block, and
    // size is not consulted.
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        out = static_cast<wchar_t*>(std::malloc((length + 1) * sizeof(wchar_t)));
        if (!out) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        *reinterpret_cast<wchar_t**>(buffer) = out;
    } else if (size < length + 1) {
        // A short buffer gets nothing at all, never a truncated message.
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::swprintf(out, length + 1, L"%ls\r\n", text);
    return static_cast<DWORD>(length);
}

void* LocalFree(void* memory)
{
    // free accepts null, so releasing a null pointer is harmless.
    std::free(memory);
    return nullptr;
}
