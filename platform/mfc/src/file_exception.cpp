// CFileException: causes from Windows error codes, and its message.
#include "mfc/file.h"

#include "win/error.h"

// Carries a file error as a portable cause, the system's own code and the file name.
// OsErrorToException maps system codes to causes, the throw helpers put the result in a heap
// object, and GetErrorMessage turns the cause back into text.
CFileException::CFileException(int cause, LONG lOsError, LPCWSTR lpszFileName)
    : m_cause(cause), m_lOsError(lOsError), m_strFileName(lpszFileName)
{
}

// Several codes share one cause, so the mapping cannot be reversed; m_lOsError keeps the exact
// code for callers that need it. Codes not listed become genericException.
int CFileException::OsErrorToException(LONG lOsError)
{
    switch (lOsError) {
    case NO_ERROR: return none;
    case ERROR_FILE_NOT_FOUND: return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY: return badPath;
    case ERROR_TOO_MANY_OPEN_FILES: return tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return accessDenied;
    case ERROR_INVALID_HANDLE: return invalidFile;
    case ERROR_NEGATIVE_SEEK: return badSeek;
    case ERROR_SHARING_VIOLATION: return sharingViolation;
    case ERROR_LOCK_VIOLATION: return lockViolation;
    case ERROR_DISK_FULL: return diskFull;
    case ERROR_HANDLE_EOF: return endOfFile;
    case ERROR_NOT_READY:
    case ERROR_CANTREAD:
    case ERROR_CANTWRITE: return hardIO;
    default: return genericException;
    }
}

void CFileException::ThrowOsError(LONG lOsError, LPCWSTR lpszFileName)
{
    // Zero means no error, and the call then simply returns.
    if (lOsError != 0)
        AfxThrowFileException(OsErrorToException(lOsError), lOsError, lpszFileName);
}

BOOL CFileException::GetErrorMessage(LPWSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const
{
    if (pnHelpContext != nullptr)
        *pnHelpContext = 0;
    // Indexed by cause, so the order must follow the enumeration from none to endOfFile. A new
    // cause needs its text at the matching place.
    static const wchar_t* const kTexts[] = {
        L"No error occurred.",
        L"An unknown error occurred while accessing %s.",
        L"%s was not found.",
        L"%s contains an incorrect path.",
        L"%s could not be opened because there are too many open files.",
        L"Access to %s was denied.",
        L"An incorrect file handle was associated with %s.",
        L"%s could not be removed because it is the current directory.",
        L"%s could not be created because the directory is full.",
        L"Seek failed on %s.",
        L"A hardware I/O error was reported while accessing %s.",
        L"A sharing violation occurred while accessing %s.",
        L"A locking violation occurred while locking %s.",
        L"Disk full while accessing %s.",
        L"An attempt was made to access %s past its end.",
    };
    // m_cause can be set directly from outside, so a value beyond the table is replaced before it
    // is used as an index.
    int cause = (m_cause >= none && m_cause <= endOfFile) ? m_cause : genericException;
    CString text;
    // The first text has no %s and simply ignores the name argument.
    text.Format(kTexts[cause], m_strFileName.IsEmpty() ? L"an unnamed file" : m_strFileName.GetString());
    return CopyMessage(text, lpszError, nMaxError);
}

// The object is created with new, so the handler that ends the exception should call its Delete.
void AfxThrowFileException(int cause, LONG lOsError, LPCWSTR lpszFileName)
{
    throw new CFileException(cause, lOsError, lpszFileName);
}
