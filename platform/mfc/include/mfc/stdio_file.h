// The framework's buffered text file CStdioFile.
// Keeps: text mode unless typeBinary is given; in text mode every "\n" written becomes
// "\r\n" (a "\r\n" already in the text becomes "\r\r\n", as there) and every "\r\n" read
// becomes "\n" (a lone "\r" stays); ReadString(CString&) drops the line end and returns FALSE
// only at the end of the file; ReadString(buffer, n) keeps the "\n" and returns null at the
// end; WriteString adds no line end. Read/Write/Seek/GetPosition mix freely with the line
// calls (positions are byte offsets in the file). Opening as the framework's stream modes do:
// modeCreate|modeNoTruncate, or modeWrite without modeCreate, appends every write to the end.
// Text in the file is UTF-8 (the framework used the ANSI code page); invalid bytes read
// become U+FFFD.
// Leaves out: Ctrl-Z as end of file in text mode, UTF-16 (typeUnicode) files, m_pStream.
#pragma once

#include "mfc/file.h"

#include <string>

#pragma GCC visibility push(default)

class CStdioFile : public CFile {
public:
    CStdioFile() = default;
    // Opens or throws CFileException*.
    CStdioFile(LPCWSTR lpszFileName, UINT nOpenFlags);

    BOOL Open(LPCWSTR lpszFileName, UINT nOpenFlags, CFileException* pError = nullptr) override;
    UINT Read(void* lpBuf, UINT nCount) override;
    void Write(const void* lpBuf, UINT nCount) override;
    ULONGLONG Seek(LONGLONG lOff, UINT nFrom) override;
    ULONGLONG GetPosition() const override;
    ULONGLONG GetLength() const override;
    void SetLength(ULONGLONG dwNewLen) override;
    void Close() override;
    void Abort() override;

    // Writes the text (UTF-8, with line ends translated in text mode).
    virtual void WriteString(LPCWSTR lpsz);
    // The next line without its line end; FALSE at the end of the file.
    virtual BOOL ReadString(CString& rString);
    // The next line with its "\n", cut to nMax - 1 characters; null at the end of the file.
    virtual LPWSTR ReadString(LPWSTR lpsz, UINT nMax);

private:
    // Drops read-ahead, moving the file back to the logical position.
    void SyncPosition();
    // Refills the read-ahead; false at the end of the file.
    bool Fill();
    // The next raw byte, or -1 at the end.
    int NextByte();
    int PeekByte();
    // Reads one line's bytes (with "\n" when there is one) up to maxChars characters.
    bool ReadLineBytes(std::string& out, size_t maxChars);
    void WriteRaw(const std::string& bytes);

    bool m_bText = true;
    bool m_bAppend = false;
    std::string m_readAhead;
    size_t m_readPos = 0;
};

#pragma GCC visibility pop
