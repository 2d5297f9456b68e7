// Folders, narrow text, version text and the named event holder.
#include "orvid/utilities.h"

#include "win/error.h"
#include "win/handle.h"
#include "win/program_folder.h"
#include "win/sync.h"
#include "win/system_info.h"
#include "win/wait.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orvID {

// Cuts at the last separator of either kind: `C:\a\b.txt` gives `C:\a`, `C:\a\` also gives `C:\a`,
// and a bare file name gives an empty string.
std::wstring FolderOfPath(const std::wstring& path)
{
    size_t cut = path.find_last_of(L"/\\");
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

std::wstring GetHostProgramFolder()
{
    std::wstring folder = win::ProgramFolder().wstring();
    // The size check keeps a lone separator, so a root folder of `/` does not become empty.
    while (folder.size() > 1 && (folder.back() == L'/' || folder.back() == L'\\'))
        folder.pop_back();
    return folder;
}

// The result points into a buffer that the next call on the same thread overwrites, so copy it to
// keep it. Null, text over 1023 bytes and text invalid in the current C locale all give an empty
// string.
const wchar_t* NarrowToWide(const char* text)
{
    constexpr size_t kCapacity = 1024;
    // Per thread, so two threads never overwrite each other's result.
    thread_local wchar_t buffer[kCapacity];
    buffer[0] = 0;
    if (!text || std::strlen(text) + 1 > kCapacity)
        return buffer;
    std::mbstate_t state{};
    const char* source = text;
    size_t written = std::mbsrtowcs(buffer, &source, kCapacity, &state);
    // mbsrtowcs sets `source` to null only after converting the terminator; otherwise the buffer
    // may hold a partial result, which is dropped.
    if (written == static_cast<size_t>(-1) || source != nullptr)
        buffer[0] = 0;
    return buffer;
}

// Version 10.0 on AMD64 gives `WIN:10:0:64:0`. On failure `out` is unchanged.
bool GetOsVersionString(std::wstring& out)
{
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExW(&info) || info.dwMajorVersion == 0xFFFFFFFFu || info.dwMinorVersion == 0xFFFFFFFFu)
        return false;
    SYSTEM_INFO system{};
    // The native call reports the machine's processor even to a 32-bit process on 64-bit Windows.
    // Architectures not listed below leave `bits` at 0.
    GetNativeSystemInfo(&system);
    int bits = 0;
    if (system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_INTEL)
        bits = 32;
    else if (system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
             system.wProcessorArchitecture == 6 /* IA64 */)
        bits = 64;
    wchar_t text[64];
    std::swprintf(text, 64, L"%ls:%d:%d:%d:%d", L"WIN", static_cast<int>(info.dwMajorVersion),
                  static_cast<int>(info.dwMinorVersion), bits, 0);
    out = text;
    return true;
}

NamedEvent::~NamedEvent() { Close(); }

NamedEvent::State NamedEvent::Create(const std::wstring& name)
{
    Close();
    // Manual reset and initially signalled; when the name already exists, that event is opened and
    // keeps its current state.
    m_handle = CreateEventW(nullptr, TRUE, TRUE, name.c_str());
    if (!m_handle)
        m_state = kFailed;
    else
        m_state = GetLastError() == ERROR_ALREADY_EXISTS ? kExisted : kCreated;
    return m_state;
}

bool NamedEvent::Set() { return m_handle && SetEvent(m_handle); }

bool NamedEvent::Reset() { return m_handle && ResetEvent(m_handle); }

// 0 when signalled, 1 after ten seconds without a signal, 2 without an event or when the wait
// fails.
int NamedEvent::Wait()
{
    if (!m_handle)
        return 2;
    DWORD rc = WaitForSingleObject(m_handle, 10000);
    return rc == WAIT_OBJECT_0 ? 0 : rc == WAIT_TIMEOUT ? 1 : 2;
}

void NamedEvent::Close()
{
    if (m_handle) {
        CloseHandle(m_handle);
        m_handle = nullptr;
    }
}

} // namespace orvID
