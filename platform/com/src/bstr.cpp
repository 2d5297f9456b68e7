/*
 * Builds and frees length-prefixed strings in task memory. The allocation functions go through
 * AllocateBytes, and the pointer handed out addresses the characters, so freeing steps back over
 * the prefix and the length is read from just before them.
 */
#include "com/oleauto.h"
#include "com/task_mem.h"

#include <cstring>
#include <cwchar>

namespace {

// [byte length: 4][padding to the character size][characters][terminator]
constexpr size_t kPrefix = sizeof(DWORD) < sizeof(OLECHAR) ? sizeof(OLECHAR) : sizeof(DWORD);

BSTR AllocateBytes(const void* bytes, size_t byteLength)
{
    // Keeps the length within a DWORD and the size sums below from overflowing.
    if (byteLength > 0x7FFFFFF0u)
        return nullptr;
    // Rounds odd byte counts up: with a 4-byte OLECHAR, 5 bytes take 2 characters, and the
    // terminator makes 3.
    size_t chars = (byteLength + sizeof(OLECHAR) - 1) / sizeof(OLECHAR);
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(kPrefix + (chars + 1) * sizeof(OLECHAR)));
    if (!block)
        return nullptr;
    // Zeroing supplies the terminator and the unused tail bytes.
    std::memset(block, 0, kPrefix + (chars + 1) * sizeof(OLECHAR));
    DWORD length = static_cast<DWORD>(byteLength);
    // The length sits directly before the characters, whatever the padding.
    std::memcpy(block + kPrefix - sizeof(DWORD), &length, sizeof(DWORD));
    if (bytes)
        std::memcpy(block + kPrefix, bytes, byteLength);
    return reinterpret_cast<BSTR>(block + kPrefix);
}

} // namespace

BSTR SysAllocString(const OLECHAR* text)
{
    if (!text)
        return nullptr;
    return AllocateBytes(text, std::wcslen(text) * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length)
{
    return AllocateBytes(text, static_cast<size_t>(length) * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(LPCSTR bytes, UINT length)
{
    return AllocateBytes(bytes, length);
}

INT SysReAllocString(BSTR* target, const OLECHAR* text)
{
    if (!target)
        return FALSE;
    // Copied before the old string is freed, so text may point into *target and a failure leaves
    // *target intact.
    BSTR copy = SysAllocString(text);
    if (text && !copy)
        return FALSE;
    SysFreeString(*target);
    *target = copy;
    return TRUE;
}

void SysFreeString(BSTR text)
{
    if (text)
        CoTaskMemFree(reinterpret_cast<BYTE*>(text) - kPrefix);
}

UINT SysStringByteLen(BSTR text)
{
    if (!text)
        return 0;
    DWORD length = 0;
    std::memcpy(&length, reinterpret_cast<BYTE*>(text) - sizeof(DWORD), sizeof(DWORD));
    return length;
}

UINT SysStringLen(BSTR text)
{
    return SysStringByteLen(text) / sizeof(OLECHAR);
}
