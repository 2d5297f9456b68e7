// CWinApp's profile values over the private-profile calls.
#include "mfc/winapp.h"

#include "win/ini_profile.h"

#include <string>
#include <vector>

namespace {

// Stores application settings in the private-profile file named by m_pszProfileName. Without a
// name, reads give the default or FALSE and writes give FALSE. Strings and binary data are read
// through ReadValue, which copes with any length, while integers go straight to the profile call.
// Binary data is stored as text, two letters per byte, so the writer and the reader must agree on
// the letter order.
bool HasProfile(const CWinApp& app)
{
    return app.m_pszProfileName && *app.m_pszProfileName;
}

// The whole value, however long: grows the buffer until it is not cut.
std::wstring ReadValue(LPCWSTR section, LPCWSTR entry, LPCWSTR defaultValue, LPCWSTR file)
{
    std::vector<wchar_t> buffer(1024);
    while (true) {
        const DWORD n = GetPrivateProfileStringW(section, entry, defaultValue, buffer.data(),
                                                 static_cast<DWORD>(buffer.size()), file);
        // A cut value fills the buffer and returns its size less one. A value of exactly 1023
        // characters looks the same, so it is read again with 4096.
        if (n + 1 < buffer.size())
            return std::wstring(buffer.data(), n);
        buffer.resize(buffer.size() * 4);
    }
}

} // namespace

UINT CWinApp::GetProfileInt(LPCWSTR section, LPCWSTR entry, int defaultValue)
{
    if (!HasProfile(*this))
        return static_cast<UINT>(defaultValue);
    return GetPrivateProfileIntW(section, entry, defaultValue, m_pszProfileName);
}

CString CWinApp::GetProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR defaultValue)
{
    const LPCWSTR fallback = defaultValue ? defaultValue : L"";
    if (!HasProfile(*this))
        return CString(fallback);
    return CString(ReadValue(section, entry, fallback, m_pszProfileName).c_str());
}

// On success the caller owns the array and frees it with delete[]. On failure, given valid output
// pointers, they are left null and zero.
BOOL CWinApp::GetProfileBinary(LPCWSTR section, LPCWSTR entry, BYTE** data, UINT* bytes)
{
    if (!data || !bytes)
        return FALSE;
    *data = nullptr;
    *bytes = 0;
    if (!HasProfile(*this))
        return FALSE;
    const std::wstring text = ReadValue(section, entry, L"", m_pszProfileName);
    // Two letters make a byte, so an odd last letter is dropped. A value with no whole byte counts
    // as a failure, which means that zero bytes written cannot be read back as a success.
    const size_t count = text.size() / 2;
    if (count == 0)
        return FALSE;
    *data = new BYTE[count];
    // The low four bits come first. "MD" gives M = 12 and D = 3, so the byte is 3 * 16 + 12 =
    // 0x3C.
    for (size_t i = 0; i < count; ++i)
        (*data)[i] = static_cast<BYTE>((((text[2 * i + 1] - L'A') & 0x0F) << 4) | ((text[2 * i] - L'A') & 0x0F));
    *bytes = static_cast<UINT>(count);
    return TRUE;
}

BOOL CWinApp::WriteProfileInt(LPCWSTR section, LPCWSTR entry, int value)
{
    if (!HasProfile(*this))
        return FALSE;
    return WritePrivateProfileStringW(section, entry, std::to_wstring(value).c_str(), m_pszProfileName);
}

BOOL CWinApp::WriteProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR value)
{
    if (!HasProfile(*this))
        return FALSE;
    // WritePrivateProfileStringW removes the entry when the value is null.
    return WritePrivateProfileStringW(section, entry, value, m_pszProfileName);
}

BOOL CWinApp::WriteProfileBinary(LPCWSTR section, LPCWSTR entry, const BYTE* data, UINT bytes)
{
    // Null data is accepted when there are zero bytes to write.
    if (!HasProfile(*this) || (!data && bytes))
        return FALSE;
    std::wstring text(static_cast<size_t>(bytes) * 2, L'A');
    for (UINT i = 0; i < bytes; ++i) {
        // The letters A to P stand for 0 to 15, low half first, to match GetProfileBinary: 0x3C is
        // written as "MD".
        text[2 * i] = static_cast<wchar_t>(L'A' + (data[i] & 0x0F));
        text[2 * i + 1] = static_cast<wchar_t>(L'A' + ((data[i] >> 4) & 0x0F));
    }
    return WritePrivateProfileStringW(section, entry, text.c_str(), m_pszProfileName);
}
