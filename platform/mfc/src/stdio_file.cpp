// CStdioFile: a read-ahead buffer over CFile, with text-mode line-end translation.
// Writes are not buffered (each call is one system write), so the file's length and the
// bytes on disk are always current; reads fill a buffer that SyncPosition drops before any
// write or seek, moving the file back to where the caller believes it is.
#include "mfc/stdio_file.h"

#include "win/text.h"

#include <climits>

namespace {
// Reads take bytes from m_readAhead at m_readPos, and Fill fetches the next block once they are
// used up, so CFile's own position runs ahead of the caller's by the unread bytes. PeekByte and
// NextByte give text and line reads a byte of lookahead; binary reads copy from the buffer and go
// to CFile for the rest. Writes, seeks and length changes call SyncPosition first, while Open,
// Close and Abort just discard the buffer. Strings are wide in memory and UTF-8 in the file.
constexpr UINT kReadAhead = 4096;
}

CStdioFile::CStdioFile(LPCWSTR lpszFileName, UINT nOpenFlags)
{
    CFileException error;
    if (!Open(lpszFileName, nOpenFlags, &error))
        AfxThrowFileException(error.m_cause, error.m_lOsError, error.m_strFileName);
}

BOOL CStdioFile::Open(LPCWSTR lpszFileName, UINT nOpenFlags, CFileException* pError)
{
    m_readAhead.clear();
    m_readPos = 0;
    // Text is the default: typeText is not looked at, and typeBinary wins if both are given.
    m_bText = (nOpenFlags & typeBinary) == 0;
    bool create = (nOpenFlags & modeCreate) != 0;
    bool writeOnly = (nOpenFlags & 3) == modeWrite;
    // Without modeCreate, modeWrite appends and modeReadWrite does not; with it, modeNoTruncate
    // decides.
    m_bAppend = (create && (nOpenFlags & modeNoTruncate)) || (!create && writeOnly);
    return CFile::Open(lpszFileName, nOpenFlags & ~UINT(typeText | typeBinary), pError);
}

bool CStdioFile::Fill()
{
    if (m_readPos < m_readAhead.size())
        return true;
    m_readAhead.resize(kReadAhead);
    UINT got = CFile::Read(m_readAhead.data(), kReadAhead);
    m_readAhead.resize(got);
    m_readPos = 0;
    return got > 0;
}

int CStdioFile::PeekByte()
{
    if (!Fill())
        return -1;
    // Unsigned, so that a byte such as 0xFF is not mistaken for the -1 that marks the end.
    return static_cast<unsigned char>(m_readAhead[m_readPos]);
}

int CStdioFile::NextByte()
{
    int c = PeekByte();
    if (c >= 0)
        ++m_readPos;
    return c;
}

void CStdioFile::SyncPosition()
{
    size_t remaining = m_readAhead.size() - m_readPos;
    m_readAhead.clear();
    m_readPos = 0;
    // With 4096 bytes buffered and 100 consumed this moves back 3996. The cast comes before the
    // minus because size_t cannot be negative.
    if (remaining > 0)
        CFile::Seek(-LONGLONG(remaining), current);
}

UINT CStdioFile::Read(void* lpBuf, UINT nCount)
{
    CheckOpen();
    if (nCount == 0)
        return 0;
    if (lpBuf == nullptr)
        AfxThrowInvalidArgException();
    auto* out = static_cast<char*>(lpBuf);
    UINT done = 0;
    if (!m_bText) {
        size_t buffered = m_readAhead.size() - m_readPos;
        size_t take = buffered < nCount ? buffered : nCount;
        m_readAhead.copy(out, take, m_readPos);
        m_readPos += take;
        done = UINT(take);
        // The buffer is used up here, so CFile's position is the caller's and a direct read
        // carries on without a gap.
        if (done < nCount)
            done += CFile::Read(out + done, nCount - done);
        return done;
    }
    while (done < nCount) {
        int c = NextByte();
        if (c < 0)
            break;
        // Drops the '\r' of a "\r\n" pair and keeps a lone one. PeekByte may refill the buffer
        // here, so c has to be a copy.
        if (c == '\r' && PeekByte() == '\n')
            continue;
        out[done++] = char(c);
    }
    return done;
}

void CStdioFile::WriteRaw(const std::string& bytes)
{
    SyncPosition();
    // Done per write, so that an earlier Seek cannot make an appending file overwrite old data.
    if (m_bAppend)
        CFile::Seek(0, end);
    size_t done = 0;
    while (done < bytes.size()) {
        size_t chunk = bytes.size() - done;
        if (chunk > size_t(INT_MAX))
            chunk = size_t(INT_MAX);
        CFile::Write(bytes.data() + done, UINT(chunk));
        done += chunk;
    }
}

void CStdioFile::Write(const void* lpBuf, UINT nCount)
{
    CheckOpen();
    if (nCount == 0)
        return;
    if (lpBuf == nullptr)
        AfxThrowInvalidArgException();
    const char* in = static_cast<const char*>(lpBuf);
    if (!m_bText) {
        WriteRaw(std::string(in, nCount));
        return;
    }
    std::string bytes;
    bytes.reserve(nCount + nCount / 16);
    for (UINT i = 0; i < nCount; ++i) {
        if (in[i] == '\n')
            bytes += '\r';
        bytes += in[i];
    }
    WriteRaw(bytes);
}

void CStdioFile::WriteString(LPCWSTR lpsz)
{
    if (lpsz == nullptr)
        AfxThrowInvalidArgException();
    CheckOpen();
    std::string utf8 = win::ToUtf8(lpsz);
    if (!m_bText) {
        WriteRaw(utf8);
        return;
    }
    std::string bytes;
    bytes.reserve(utf8.size() + utf8.size() / 16);
    for (char c : utf8) {
        if (c == '\n')
            bytes += '\r';
        bytes += c;
    }
    WriteRaw(bytes);
}

bool CStdioFile::ReadLineBytes(std::string& out, size_t maxChars)
{
    size_t chars = 0;
    for (;;) {
        int c = PeekByte();
        if (c < 0)
            break;
        // UTF-8 continuation bytes have the form 10xxxxxx; other bytes count as a new character.
        // The limit is tested before the byte is consumed, so with maxChars 1 the bytes C3 A9 are
        // both taken and the next character stays buffered.
        bool lead = (c & 0xC0) != 0x80;
        if (lead && chars == maxChars)
            break;
        ++m_readPos;
        if (m_bText && c == '\r' && PeekByte() == '\n')
            continue;
        if (lead)
            ++chars;
        out += char(c);
        if (c == '\n')
            break;
    }
    return !out.empty();
}

BOOL CStdioFile::ReadString(CString& rString)
{
    CheckOpen();
    std::string bytes;
    // An empty line arrives as "\n" and so gives TRUE with an empty string, unlike the end of the
    // file.
    if (!ReadLineBytes(bytes, size_t(-1))) {
        rString.Empty();
        return FALSE;
    }
    if (bytes.back() == '\n')
        bytes.pop_back();
    std::wstring text = win::FromUtf8(bytes);
    rString = CString(std::wstring_view(text));
    return TRUE;
}

LPWSTR CStdioFile::ReadString(LPWSTR lpsz, UINT nMax)
{
    CheckOpen();
    if (lpsz == nullptr || nMax == 0)
        AfxThrowInvalidArgException();
    std::string bytes;
    // nMax counts the terminator. With nMax 1 nothing may be read, which does not mean the end of
    // the file, so the result is an empty string.
    if (!ReadLineBytes(bytes, nMax - 1) && nMax > 1)
        return nullptr;
    std::wstring text = win::FromUtf8(bytes);
    if (text.size() > nMax - 1)
        text.resize(nMax - 1);
    text.copy(lpsz, text.size());
    lpsz[text.size()] = L'\0';
    return lpsz;
}

ULONGLONG CStdioFile::Seek(LONGLONG lOff, UINT nFrom)
{
    CheckOpen();
    // Without this a seek from current would start at the end of the read-ahead, not at the
    // caller's position.
    SyncPosition();
    return CFile::Seek(lOff, nFrom);
}

ULONGLONG CStdioFile::GetPosition() const
{
    return CFile::GetPosition() - (m_readAhead.size() - m_readPos);
}

ULONGLONG CStdioFile::GetLength() const
{
    return CFile::GetLength();
}

void CStdioFile::SetLength(ULONGLONG dwNewLen)
{
    CheckOpen();
    SyncPosition();
    CFile::SetLength(dwNewLen);
}

void CStdioFile::Close()
{
    m_readAhead.clear();
    m_readPos = 0;
    CFile::Close();
}

void CStdioFile::Abort()
{
    m_readAhead.clear();
    m_readPos = 0;
    CFile::Abort();
}
