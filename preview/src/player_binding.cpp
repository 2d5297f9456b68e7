// The player library binding: routing, loading from the program folder, bound exports.
#include "preview/player_binding.h"

#include "win/module.h"
#include "win/program_folder.h"
#include "win/path.h"

#include <atomic>
#include <cwctype>
#include <mutex>
#include <string_view>

namespace {

// Routes transport stream files to an external player DLL and forwards calls to its exports.
// LoadPlayerLibrary loads the DLL on demand, and the handle and export table are then set, and
// later cleared, together under one lock. Callers copy the table under that lock and call through
// the copy, so library code runs with the lock released. Until a load succeeds the table holds
// null pointers and the forwarding functions do nothing.
std::mutex g_lock;
HMODULE g_module = nullptr;
PlayerLibraryExports g_exports;
// Atomic because routing reads it without the lock. It is raised by a missing export or by
// MarkPlayerLibraryFailed.
std::atomic<int> g_failed{0};
std::atomic<VersionQuery> g_versionQuery{nullptr};

// Folds the case of the text alone, so the suffix must be passed in lower case.
bool EndsWithNoCase(std::wstring_view text, std::wstring_view suffix)
{
    if (text.size() < suffix.size())
        return false;
    text = text.substr(text.size() - suffix.size());
    for (size_t i = 0; i < suffix.size(); ++i)
        if (std::towlower(static_cast<wint_t>(text[i])) != static_cast<wint_t>(suffix[i]))
            return false;
    return true;
}

template <class Pointer> bool Bind(HMODULE module, const char* name, Pointer& out)
{
    // The step through a plain function pointer keeps compilers from warning about a cast between
    // unrelated function types. The output is overwritten even when the export is missing.
    out = reinterpret_cast<Pointer>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
    return out != nullptr;
}

// Looks the twelve exports up in their fixed order; false at the first one missing.
bool BindAll(HMODULE module, PlayerLibraryExports& e)
{
    return Bind(module, "ORVLoad", e.load) && Bind(module, "ORVClose", e.close) &&
           Bind(module, "ORVGetTmValue", e.getTmValue) && Bind(module, "ORVGetTmInfo", e.getTmInfo) &&
           Bind(module, "ORVPlay", e.play) && Bind(module, "ORVSeek", e.seek) && Bind(module, "ORVPause", e.pause) &&
           Bind(module, "ORVRun", e.run) && Bind(module, "ORVStop", e.stop) && Bind(module, "ORVSnap", e.snap) &&
           Bind(module, "ORVVolume", e.volume) && Bind(module, "ORVChangeSkin", e.changeSkin);
}

} // namespace

PlayerLibraryExports BoundPlayerExports()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_exports;
}

bool UsePlayerLibraryFor(const CString& path)
{
    if (g_failed.load())
        return false;
    std::wstring_view text = path.View();
    // The dot is part of each suffix, so "a.mts" does not match ".ts" and needs its own test.
    return EndsWithNoCase(text, L".ts") || EndsWithNoCase(text, L".mts") || EndsWithNoCase(text, L".m2ts");
}

// Scales 0..256 to 0..100, rounding down: 128 gives 50 and 255 gives 99.
int PlayerLibraryVolume(int volume) { return static_cast<int>(static_cast<unsigned>(volume) * 100u / 256u); }

// Gives -1 when the query fails, 1 for platform id 1, 2 for NT below major version 6, 3 for NT
// from 6 up, and 0 for the rest.
int GetWindowsPlatformKind()
{
    OSVERSIONINFOW info{};
    // The call needs the structure size filled in beforehand, or it fails.
    info.dwOSVersionInfoSize = sizeof(info);
    VersionQuery query = g_versionQuery.load();
    if (!(query ? query(&info) : GetVersionExW(&info)))
        return -1;
    if (info.dwPlatformId == 1)
        return 1;
    if (info.dwPlatformId == VER_PLATFORM_WIN32_NT)
        return info.dwMajorVersion >= 6 ? 3 : 2;
    return 0;
}

// Returns 0 when the library can't be used, otherwise whatever its own load call returned.
int LoadPlayerLibrary(HWND window, wchar_t* error, CString path, int volume)
{
    if (GetWindowsPlatformKind() != 3)
        return 0;
    const int libraryVolume = PlayerLibraryVolume(volume);
    PlayerLibraryExports e;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (!g_module) {
            // Only the program folder's copy, by full path: a library of that name elsewhere
            // on the search path is never picked up.
            const std::wstring full = win::WidePath(win::ProgramFolder() / "orvmp.dll");
            HMODULE module = LoadLibraryW(full.c_str());
            if (!module)
                return 0;
            // Bound into a local table first, so a half-filled one is never published.
            PlayerLibraryExports bound;
            if (!BindAll(module, bound)) {
                // Unusable for the rest of the process: free it and never try again.
                FreeLibrary(module);
                g_failed = 1;
                return 0;
            }
            g_exports = bound;
            g_module = module;
        }
        // Copied under the lock, because the calls below run after it is released.
        e = g_exports;
    }
    const int result = e.load(window, path, error);
    e.volume(libraryVolume);
    return result;
}

void UnloadPlayerLibrary()
{
    HMODULE module = nullptr;
    PlayerLibraryExports e;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (!g_module)
            return;
        module = g_module;
        e = g_exports;
        g_module = nullptr;
        g_exports = PlayerLibraryExports{};
    }
    // The close export lives inside the module, so it has to run before the module is freed.
    e.close();
    FreeLibrary(module);
}

void PlayWithPlayerLibrary(CString path, RECT window, RECT video)
{
    if (auto play = BoundPlayerExports().play)
        play(path, window, video);
}

void PausePlayerLibrary()
{
    if (auto pause = BoundPlayerExports().pause)
        pause();
}

void RunPlayerLibrary()
{
    if (auto run = BoundPlayerExports().run)
        run();
}

void StopPlayerLibrary()
{
    if (auto stop = BoundPlayerExports().stop)
        stop();
}

void SetPlayerLibraryVolume(int volume)
{
    // Passed on unscaled, unlike the volume given to LoadPlayerLibrary.
    if (auto set = BoundPlayerExports().volume)
        set(volume);
}

// Stops further routing but leaves a loaded library in place.
void MarkPlayerLibraryFailed() { g_failed = 1; }
bool IsPlayerLibraryFailed() { return g_failed.load() != 0; }

bool IsPlayerLibraryLoaded()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_module != nullptr;
}

void SetPlayerVersionQueryForTests(VersionQuery query) { g_versionQuery = query; }

void ResetPlayerLibraryForTests()
{
    UnloadPlayerLibrary();
    g_failed = 0;
}
