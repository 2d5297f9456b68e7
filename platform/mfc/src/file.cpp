// CFile over the kernel stand-in's file handles.
#include "mfc/file.h"

#include "win/error.h"
#include "win/file.h"
#include "win/file_ops.h"
#include "win/folder.h"

#include <vector>

// Wraps a system file handle, turning open flags into CreateFileW arguments and failed calls into
// CFileException objects. Open reports failure by its result and an optional exception object,
// while the reading, writing and positioning methods throw. hFileNull marks a closed object, and
// m_bCloseOnDelete records whether the handle is owned and must be closed. Close can throw; Abort
// releases the same state without reporting errors. The stored full name serves error reports and
// the name helpers, and is emptied on closing.
const HANDLE CFile::hFileNull = INVALID_HANDLE_VALUE;

namespace {

CString FullPath(LPCWSTR name)
{
    // The first call returns the size with the terminator, the second the length without it. For
    // an 8-character path, needed is 9 and got is 8.
    DWORD needed = GetFullPathNameW(name, 0, nullptr, nullptr);
    if (needed == 0)
        return CString(name);
    CString full;
    DWORD got = GetFullPathNameW(name, needed, full.GetBuffer(int(needed)), nullptr);
    // If the second call reports that the buffer was too small, its result is not a length, so
    // ReleaseBuffer searches for the terminator instead.
    full.ReleaseBuffer(got < needed ? int(got) : -1);
    return got == 0 ? CString(name) : full;
}

DWORD AccessFor(UINT flags)
{
    // The access mode occupies the low two bits; a value without its own case asks for both
    // reading and writing.
    switch (flags & 3) {
    case CFile::modeRead: return GENERIC_READ;
    case CFile::modeWrite: return GENERIC_WRITE;
    default: return GENERIC_READ | GENERIC_WRITE;
    }
}

DWORD ShareFor(UINT flags)
{
    switch (flags & 0x70) {
    case CFile::shareExclusive: return 0;
    case CFile::shareDenyWrite: return FILE_SHARE_READ;
    case CFile::shareDenyRead: return FILE_SHARE_WRITE;
    default: return FILE_SHARE_READ | FILE_SHARE_WRITE;
    }
}

DWORD DispositionFor(UINT flags)
{
    // modeNoTruncate matters only together with modeCreate: an existing file is then opened with
    // its contents instead of being emptied. Without modeCreate the file must already exist.
    if (flags & CFile::modeCreate)
        return (flags & CFile::modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;
    return OPEN_EXISTING;
}

DWORD AttributesFor(UINT flags)
{
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    if (flags & CFile::osWriteThrough)
        attributes |= FILE_FLAG_WRITE_THROUGH;
    if (flags & CFile::osNoBuffer)
        attributes |= FILE_FLAG_NO_BUFFERING;
    if (flags & CFile::osRandomAccess)
        attributes |= FILE_FLAG_RANDOM_ACCESS;
    if (flags & CFile::osSequentialScan)
        attributes |= FILE_FLAG_SEQUENTIAL_SCAN;
    return attributes;
}

} // namespace

CFile::CFile() : m_hFile(hFileNull), m_bCloseOnDelete(FALSE) {}

// A handle passed in is not owned: neither the destructor nor Close closes it in the system.
CFile::CFile(HANDLE hFile) : m_hFile(hFile), m_bCloseOnDelete(FALSE) {}

// The local exception object only collects the details; they are copied into a new one on the
// heap, because a thrown pointer must outlive this constructor.
CFile::CFile(LPCWSTR lpszFileName, UINT nOpenFlags) : CFile()
{
    CFileException error;
    if (!Open(lpszFileName, nOpenFlags, &error))
        AfxThrowFileException(error.m_cause, error.m_lOsError, error.m_strFileName);
}

// Uses Abort because Close can throw, which a destructor must not do.
CFile::~CFile()
{
    if (m_hFile != hFileNull && m_bCloseOnDelete)
        Abort();
}

// A file still open is dropped first through Abort, so an error in closing it goes unreported.
// pError may be null when the caller needs only the result.
BOOL CFile::Open(LPCWSTR lpszFileName, UINT nOpenFlags, CFileException* pError)
{
    if (m_hFile != hFileNull)
        Abort();
    if (lpszFileName == nullptr || *lpszFileName == L'\0') {
        if (pError != nullptr) {
            pError->m_cause = CFileException::badPath;
            pError->m_lOsError = ERROR_INVALID_NAME;
            pError->m_strFileName = lpszFileName;
        }
        return FALSE;
    }
    // The full name is worked out before CreateFileW, so its system calls cannot replace the error
    // code read after a failed open.
    m_strFileName = FullPath(lpszFileName);
    HANDLE file = CreateFileW(lpszFileName, AccessFor(nOpenFlags), ShareFor(nOpenFlags), nullptr,
                              DispositionFor(nOpenFlags), AttributesFor(nOpenFlags), nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        LONG error = LONG(GetLastError());
        if (pError != nullptr) {
            pError->m_cause = CFileException::OsErrorToException(error);
            pError->m_lOsError = error;
            pError->m_strFileName = lpszFileName;
        }
        m_strFileName.Empty();
        return FALSE;
    }
    m_hFile = file;
    m_bCloseOnDelete = TRUE;
    return TRUE;
}

void CFile::CheckOpen() const
{
    if (m_hFile == hFileNull)
        AfxThrowFileException(CFileException::invalidFile, ERROR_INVALID_HANDLE, m_strFileName);
}

void CFile::ThrowLastError() const
{
    LONG error = LONG(GetLastError());
    AfxThrowFileException(CFileException::OsErrorToException(error), error, m_strFileName);
}

// Repeats until nCount bytes have arrived or a read returns none. For a request of 100, reads of
// 60 and 40 return 100, while 60 followed by 0 returns 60. A result below nCount therefore means
// the end was reached.
UINT CFile::Read(void* lpBuf, UINT nCount)
{
    CheckOpen();
    if (nCount == 0)
        return 0;
    if (lpBuf == nullptr)
        AfxThrowInvalidArgException();
    // The system may return less than asked for before the end (pipes); keep reading.
    UINT total = 0;
    while (total < nCount) {
        DWORD got = 0;
        if (!ReadFile(m_hFile, static_cast<BYTE*>(lpBuf) + total, nCount - total, &got, nullptr))
            ThrowLastError();
        if (got == 0)
            break;
        total += got;
    }
    return total;
}

void CFile::Write(const void* lpBuf, UINT nCount)
{
    CheckOpen();
    if (nCount == 0)
        return;
    if (lpBuf == nullptr)
        AfxThrowInvalidArgException();
    DWORD written = 0;
    if (!WriteFile(m_hFile, lpBuf, nCount, &written, nullptr))
        ThrowLastError();
    // A write that succeeds but takes fewer bytes than asked is reported as a full disk.
    if (written != nCount)
        AfxThrowFileException(CFileException::diskFull, ERROR_DISK_FULL, m_strFileName);
}

ULONGLONG CFile::Seek(LONGLONG lOff, UINT nFrom)
{
    CheckOpen();
    // nFrom goes to SetFilePointerEx unchanged, so begin, current and end must keep the values of
    // the system's move methods.
    if (nFrom != begin && nFrom != current && nFrom != end)
        AfxThrowInvalidArgException();
    LARGE_INTEGER distance;
    distance.QuadPart = lOff;
    LARGE_INTEGER position;
    position.QuadPart = 0;
    if (!SetFilePointerEx(m_hFile, distance, &position, nFrom))
        ThrowLastError();
    return ULONGLONG(position.QuadPart);
}

ULONGLONG CFile::GetPosition() const
{
    CheckOpen();
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    LARGE_INTEGER position;
    position.QuadPart = 0;
    // Moving by zero from the current place changes nothing but returns the position.
    if (!SetFilePointerEx(m_hFile, zero, &position, FILE_CURRENT))
        ThrowLastError();
    return ULONGLONG(position.QuadPart);
}

ULONGLONG CFile::GetLength() const
{
    CheckOpen();
    LARGE_INTEGER size;
    size.QuadPart = 0;
    if (!GetFileSizeEx(m_hFile, &size))
        ThrowLastError();
    return ULONGLONG(size.QuadPart);
}

void CFile::SetLength(ULONGLONG dwNewLen)
{
    // As in the framework, the position is left at the new end.
    Seek(LONGLONG(dwNewLen), begin);
    // The system sets the end at the current position, which is why the Seek comes first. Seek
    // also makes the check for an open file.
    if (!SetEndOfFile(m_hFile))
        ThrowLastError();
}

void CFile::Flush()
{
    if (m_hFile == hFileNull)
        return;
    if (!FlushFileBuffers(m_hFile))
        ThrowLastError();
}

void CFile::Close()
{
    if (m_hFile == hFileNull)
        return;
    // The object is marked closed before CloseHandle runs, so it is in the closed state even if
    // the exception below is thrown. A second Close then does nothing.
    HANDLE file = m_hFile;
    BOOL own = m_bCloseOnDelete;
    m_hFile = hFileNull;
    m_bCloseOnDelete = FALSE;
    if (own && !CloseHandle(file)) {
        LONG error = LONG(GetLastError());
        CString name = m_strFileName;
        m_strFileName.Empty();
        AfxThrowFileException(CFileException::OsErrorToException(error), error, name);
    }
    m_strFileName.Empty();
}

void CFile::Abort()
{
    if (m_hFile != hFileNull && m_bCloseOnDelete)
        CloseHandle(m_hFile);
    m_hFile = hFileNull;
    m_bCloseOnDelete = FALSE;
    m_strFileName.Empty();
}

CString CFile::GetFileName() const
{
    int slash = m_strFileName.ReverseFind(L'/');
    int backslash = m_strFileName.ReverseFind(L'\\');
    // The later separator of either kind wins. In "C:\dir/a.txt" they are at 2 and 6, so the name
    // starts at 7; with neither, -1 + 1 keeps the whole string.
    return m_strFileName.Mid((slash > backslash ? slash : backslash) + 1);
}

CString CFile::GetFileTitle() const
{
    CString name = GetFileName();
    int dot = name.ReverseFind(L'.');
    // Only the last extension goes: "a.tar.gz" becomes "a.tar". A name whose only dot comes first,
    // such as ".profile", is kept whole.
    return dot <= 0 ? name : name.Left(dot);
}

void CFile::Rename(LPCWSTR lpszOldName, LPCWSTR lpszNewName)
{
    if (!MoveFileW(lpszOldName, lpszNewName))
        CFileException::ThrowOsError(LONG(GetLastError()), lpszOldName);
}

void CFile::Remove(LPCWSTR lpszFileName)
{
    if (!DeleteFileW(lpszFileName))
        CFileException::ThrowOsError(LONG(GetLastError()), lpszFileName);
}
