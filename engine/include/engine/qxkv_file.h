// CQXKVFile: the small file and folder utility of both programs. Paths may use '/' or '\'
// as separators (the platform accepts both); produced folder paths end with the
// separator the path used ('/' when it had none). No operation throws.
#pragma once

#include "mfc/array.h"
#include "mfc/cstring.h"
#include "win/windows.h"
#include "win/file.h"
#include "win/file_ops.h"
#include "win/find.h"
#include "win/folder.h"
#include "win/shell_path.h"

#include <cstdint>

class CQXKVFile {
public:
    // Open modes.
    enum OpenMode : int {
        kReadExisting = 0,  // GENERIC_READ, share read, OPEN_EXISTING; WriteText refuses
        kCreateNew = 1,     // GENERIC_WRITE, CREATE_NEW; WriteText refuses
        kCreateAlways = 2,  // GENERIC_WRITE, CREATE_ALWAYS (truncates)
        kAppend = 3,        // GENERIC_WRITE, share read, OPEN_ALWAYS, positioned at the end
        kReadWrite = 4,     // read and write, share read, OPEN_ALWAYS, sequential scan
    };

    CQXKVFile() = default;
    virtual ~CQXKVFile();
    CQXKVFile(const CQXKVFile&) = delete;
    CQXKVFile& operator=(const CQXKVFile&) = delete;

    // Closes a file already open, then opens `path` by `mode`: 1 when a file is open, else 0.
    int Open(const CString& path, int mode, BOOL randomAccess, BOOL writeThrough);
    // Writes the text as UTF-8 (the narrow encoding here), no line end added: the bytes
    // written, 0 when no file is open, the mode is 0 or 1, the text is empty or the write
    // failed. A long text is written whole.
    uint32_t WriteText(const CString& text);
    // Closes the open file and clears path and the write fields: 1.
    int Close();

    int DeleteFile(const CString& path);
    // 1 when FindFirstFileW finds an entry for the path or wildcard pattern.
    int FileExists(const CString& pattern);
    // 1 when FindFirstFileW finds an entry, or the text equals a taken name exactly.
    int IsNameTaken(const CString& pattern);
    // A free output path: the wanted one, or "<base>(n)<extension>" for the first free n.
    // A name counts as used when it exists, matches a taken name, or has split parts on
    // disk ("<base>--<n><extension>"). A file name without '.' has an empty extension.
    CString MakeUniqueFileName(const CString& wanted);
    // Creates every level of the folder path: 1 when the deepest level was newly created.
    int CreateFolderPath(const CString& folder);
    // Creates the folder and its missing parents.
    void EnsureFolder(const CString& folder);
    // Deletes the folder's contents and the folder, except entries whose names begin with
    // '.' (and so the folders holding them); each failed deletion is retried once after
    // 1000 ms. 1 when the folder could be listed, else 0.
    int DeleteFolderTree(const CString& folder);
    // Splits at the last separator after trimming white space. A path ending with a
    // separator leaves both outputs unchanged.
    static void SplitFolderAndName(const CString& path, CString& folder, CString& name);

    // Names already handed out to other tasks; IsNameTaken counts them as taken.
    CStringArray m_takenNames;

private:
    HANDLE m_file = nullptr;
    CString m_path;
    int m_mode = 0;
    int m_lastWriteResult = 0;
    uint32_t m_bytesWritten = 0;
};
