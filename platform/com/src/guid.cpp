/*
 * Converts GUIDs to and from the 38-character braced text form. The public parsing functions share
 * GuidFromString through ParseInto and differ in the error they report, while the formatting ones
 * share GuidToString. CLSIDFromString also accepts a ProgID, which it resolves through the
 * registry before parsing the class text found there.
 */
#include "com/guid.h"
#include "com/task_mem.h"

#include "win/registry.h"

#include <cwchar>

namespace {

int HexValue(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

// Reads `digits` hex characters at text[pos].
bool ReadHex(const std::wstring& text, size_t pos, int digits, uint32_t* value)
{
    uint32_t result = 0;
    for (int i = 0; i < digits; ++i) {
        // There is no bounds check here; the caller has already verified the length of the text.
        int v = HexValue(text[pos + i]);
        if (v < 0)
            return false;
        // Each digit shifts the earlier ones up by four bits: "1F" gives 1, then 0x1F. Eight
        // digits fill the 32 bits exactly.
        result = (result << 4) | static_cast<uint32_t>(v);
    }
    *value = result;
    return true;
}

HRESULT ParseInto(LPCWSTR text, GUID* guid, HRESULT failure)
{
    // The target is cleared before parsing, so a failed conversion leaves GUID_NULL and not an old
    // value.
    if (!guid)
        return E_INVALIDARG;
    *guid = GUID_NULL;
    if (!text)
        return failure;
    return com::GuidFromString(text, guid) ? S_OK : failure;
}

HRESULT ToTaskString(REFGUID guid, LPWSTR* text)
{
    // On success the caller frees the text with CoTaskMemFree. The buffer holds 38 characters and
    // the terminator.
    if (!text)
        return E_INVALIDARG;
    *text = static_cast<LPWSTR>(CoTaskMemAlloc(39 * sizeof(wchar_t)));
    if (!*text)
        return E_OUTOFMEMORY;
    StringFromGUID2(guid, *text, 39);
    return S_OK;
}

} // namespace

bool com::GuidFromString(const std::wstring& text, GUID* guid)
{
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    if (text.size() != 38 || text[0] != L'{' || text[37] != L'}' || text[9] != L'-' || text[14] != L'-' ||
        text[19] != L'-' || text[24] != L'-')
        return false;
    // Parsed into a local, so *guid stays untouched if a later digit is bad.
    GUID result{};
    uint32_t v = 0;
    if (!ReadHex(text, 1, 8, &v))
        return false;
    result.Data1 = v;
    if (!ReadHex(text, 10, 4, &v))
        return false;
    result.Data2 = static_cast<WORD>(v);
    if (!ReadHex(text, 15, 4, &v))
        return false;
    result.Data3 = static_cast<WORD>(v);
    // Offsets of the last eight bytes; the jump from 22 to 25 skips the dash at 24.
    const size_t bytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!ReadHex(text, bytePos[i], 2, &v))
            return false;
        result.Data4[i] = static_cast<BYTE>(v);
    }
    *guid = result;
    return true;
}

std::wstring com::GuidToString(REFGUID guid)
{
    wchar_t buffer[39];
    std::swprintf(buffer, 39, L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
                  guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
                  guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return buffer;
}

HRESULT CLSIDFromString(LPCWSTR text, LPCLSID clsid)
{
    // Null, empty and braced text goes straight to the parser; other text is taken as a ProgID.
    if (!text || !clsid || text[0] == L'{' || text[0] == 0)
        return ParseInto(text, clsid, CO_E_CLASSSTRING);
    *clsid = GUID_NULL;
    // A ProgID: HKEY_CLASSES_ROOT\<ProgID>\CLSID names the class.
    BYTE value[256] = {};
    DWORD size = sizeof value;
    const std::wstring key = std::wstring(text) + L"\\CLSID";
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
        return CO_E_CLASSSTRING;
    // The registry text must be a braced GUID. It is not looked up as another ProgID, so the
    // lookup cannot loop.
    return ParseInto(win::RegStringFromBytes(value, size).c_str(), clsid, CO_E_CLASSSTRING);
}
HRESULT IIDFromString(LPCWSTR text, LPIID iid) { return ParseInto(text, iid, E_INVALIDARG); }

// Returns the characters written including the terminator, or 0 with the buffer untouched when it
// is too small.
int StringFromGUID2(REFGUID guid, LPWSTR text, int capacity)
{
    if (!text || capacity < 39)
        return 0;
    std::wstring s = com::GuidToString(guid);
    std::wmemcpy(text, s.c_str(), 39);
    return 39;
}

HRESULT StringFromCLSID(REFCLSID clsid, LPWSTR* text) { return ToTaskString(clsid, text); }
HRESULT StringFromIID(REFIID iid, LPWSTR* text) { return ToTaskString(iid, text); }
