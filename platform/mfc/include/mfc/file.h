// The framework's binary file CFile and its exception CFileException, over CreateFileW.
// Keeps: the open flags (modeRead/modeWrite/modeReadWrite; modeCreate truncates unless
// modeNoTruncate; share flags are accepted, as the kernel stand-in does not enforce them);
// Open returns FALSE and fills the optional CFileException; the constructor that opens, Read,
// Write, Seek, SetLength, Flush and Close throw CFileException* (m_cause from the system error,
// m_lOsError the Windows error code, m_strFileName the path); Read returns fewer bytes only at
// the end of the file; GetFilePath is the full path; m_hFile is a kernel HANDLE usable with
// ReadFile/WriteFile; a CFile made from a handle does not close it.
// Threads: one thread at a time per object.
// GetStatus fills a CFileStatus (mfc/file_status.h); FALSE for a missing file.
// Leaves out: SetStatus, LockRange, Duplicate, CFile::hFileNull comparisons on
// handles that were never opened through CFile, transactions.
#pragma once

#include "mfc/cstring.h"
#include "mfc/exception.h"
#include "win/types.h"

#pragma GCC visibility push(default)

struct CFileStatus;

class CFileException : public CException {
public:
    enum {
        none,
        genericException,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile
    };

    explicit CFileException(int cause = none, LONG lOsError = -1, LPCWSTR lpszFileName = nullptr);

    // The cause that a Windows error code stands for.
    static int OsErrorToException(LONG lOsError);
    // Throws a new CFileException* for the Windows error code (nothing when it is 0).
    static void ThrowOsError(LONG lOsError, LPCWSTR lpszFileName = nullptr);

    BOOL GetErrorMessage(LPWSTR lpszError, UINT nMaxError,
                         UINT* pnHelpContext = nullptr) const override;

    int m_cause;
    LONG m_lOsError;
    CString m_strFileName;
};

[[noreturn]] void AfxThrowFileException(int cause, LONG lOsError = -1, LPCWSTR lpszFileName = nullptr);

class CFile {
public:
    enum OpenFlags {
        modeRead = 0x00000,
        modeWrite = 0x00001,
        modeReadWrite = 0x00002,
        shareCompat = 0x00000,
        shareExclusive = 0x00010,
        shareDenyWrite = 0x00020,
        shareDenyRead = 0x00030,
        shareDenyNone = 0x00040,
        modeNoInherit = 0x00080,
        modeCreate = 0x01000,
        modeNoTruncate = 0x02000,
        typeText = 0x04000,
        typeBinary = 0x08000,
        osNoBuffer = 0x10000,
        osWriteThrough = 0x20000,
        osRandomAccess = 0x40000,
        osSequentialScan = 0x80000,
    };
    enum SeekPosition { begin = 0x0, current = 0x1, end = 0x2 };

    static const HANDLE hFileNull;

    CFile();
    // Wraps an open handle; it is not closed by this object.
    explicit CFile(HANDLE hFile);
    // Opens or throws CFileException*.
    CFile(LPCWSTR lpszFileName, UINT nOpenFlags);
    virtual ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // FALSE (with pError filled when given) when the file cannot be opened.
    virtual BOOL Open(LPCWSTR lpszFileName, UINT nOpenFlags, CFileException* pError = nullptr);
    // Bytes read; fewer than nCount only at the end of the file.
    virtual UINT Read(void* lpBuf, UINT nCount);
    // Writes all nCount bytes or throws.
    virtual void Write(const void* lpBuf, UINT nCount);
    // The new position from the start.
    virtual ULONGLONG Seek(LONGLONG lOff, UINT nFrom);
    void SeekToBegin() { Seek(0, begin); }
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    virtual ULONGLONG GetPosition() const;
    virtual ULONGLONG GetLength() const;
    virtual void SetLength(ULONGLONG dwNewLen);
    virtual void Flush();
    // Closes the file; throws when the close fails. Does nothing when not open.
    virtual void Close();
    // Closes without throwing.
    virtual void Abort();

    virtual CString GetFilePath() const { return m_strFileName; }
    virtual CString GetFileName() const;
    virtual CString GetFileTitle() const;
    virtual void SetFilePath(LPCWSTR lpszNewName) { m_strFileName = lpszNewName; }

    BOOL GetStatus(CFileStatus& status) const;
    static BOOL GetStatus(LPCWSTR fileName, CFileStatus& status);

    static void Rename(LPCWSTR lpszOldName, LPCWSTR lpszNewName);
    static void Remove(LPCWSTR lpszFileName);

    operator HANDLE() const { return m_hFile; }

    HANDLE m_hFile;
    BOOL m_bCloseOnDelete;
    CString m_strFileName;

protected:
    // Throws a CFileException* for the current last error, naming this file.
    [[noreturn]] void ThrowLastError() const;
    void CheckOpen() const;
};

#pragma GCC visibility pop
