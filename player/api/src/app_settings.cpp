/*
 * Loads and stores the player's settings in an INI profile under the user's configuration folder,
 * and holds the one application object through which they are reached. The first GetApp call
 * builds that object, and its constructor fills the settings from the profile. The other accessors
 * return references into it, so a change made through one is seen through the others. UpdateData
 * pairs keys with field addresses in tables, so loading and saving walk the same lists. Integers
 * and flags are stored as decimal numbers, doubles as letters that encode their bytes.
 */
#include "api/app_settings.h"
#include "api/system_checks.h"

#include "com/ole_init.h"
#include "win/ini_profile.h"
#include "win/system_info.h"

#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <mutex>

namespace {

const wchar_t* kSection = L"Settings";

// A null pointer gives an empty text, which covers an unset environment variable. The cast through
// unsigned char keeps bytes above 0x7F from being sign-extended into other characters.
std::wstring Widen(const char* text)
{
    std::wstring out;
    for (; text && *text; ++text)
        out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*text)));
    return out;
}

int GetInt(const wchar_t* key, int defaultValue)
{
    return static_cast<int>(GetPrivateProfileIntW(kSection, key, defaultValue, ProfilePath().c_str()));
}

// The profile's folder is made by the first write.
void EnsureProfileFolder()
{
    // The error_code overload keeps a folder that cannot be made from throwing; the failure is not
    // reported here.
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(ProfilePath()).parent_path(), ec);
}

// Does not make the folder itself: UpdateData calls EnsureProfileFolder once before its run of
// writes.
void WriteInt(const wchar_t* key, int value)
{
    WritePrivateProfileStringW(kSection, key, std::to_wstring(value).c_str(), ProfilePath().c_str());
}

// Leaves the value alone when the key is missing, malformed or not exactly the size of a double,
// so whatever the field held before serves as the default.
void ReadDouble(const wchar_t* key, double& value)
{
    std::string bytes;
    if (GetProfileBinary(kSection, key, bytes) && bytes.size() == sizeof(double))
        std::memcpy(&value, bytes.data(), sizeof(double));
}

} // namespace

int GetProfileInt(const std::wstring& section, const std::wstring& key, int defaultValue)
{
    return static_cast<int>(GetPrivateProfileIntW(section.c_str(), key.c_str(), defaultValue, ProfilePath().c_str()));
}

bool WriteProfileInt(const std::wstring& section, const std::wstring& key, int value)
{
    EnsureProfileFolder();
    return WritePrivateProfileStringW(section.c_str(), key.c_str(), std::to_wstring(value).c_str(),
                                      ProfilePath().c_str()) != FALSE;
}

std::wstring ProfilePath()
{
    // A set and non-empty XDG_CONFIG_HOME wins; otherwise HOME=/home/u gives
    // /home/u/.config/orvkv/orvmp.ini. The path is worked out anew on each call.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::wstring base;
    if (config && *config)
        base = Widen(config);
    else
        base = Widen(std::getenv("HOME")) + L"/.config";
    return base + L"/orvkv/orvmp.ini";
}

bool GetProfileBinary(const std::wstring& section, const std::wstring& key, std::string& bytes)
{
    bytes.clear();
    wchar_t buffer[4096] = {};
    // An absent key reads as an empty string, so it fails the length check below just as an empty
    // value does.
    DWORD n = GetPrivateProfileStringW(section.c_str(), key.c_str(), L"", buffer, 4096, ProfilePath().c_str());
    if (n == 0 || n % 2 != 0)
        return false;
    // Two letters from A to P make one byte, low half first: "PD" is 15 and 3, hence 0x3F. A
    // letter outside that range ends the read with false, and the bytes decoded before it stay in
    // the output.
    for (DWORD i = 0; i < n; i += 2) {
        int lo = buffer[i] - L'A', hi = buffer[i + 1] - L'A';
        if (lo < 0 || lo > 15 || hi < 0 || hi > 15)
            return false;
        bytes.push_back(static_cast<char>(hi << 4 | lo));
    }
    return true;
}

bool WriteProfileBinary(const std::wstring& section, const std::wstring& key, const void* data, size_t size)
{
    EnsureProfileFolder();
    std::wstring text;
    const auto* p = static_cast<const unsigned char*>(data);
    // The order of the halves must match GetProfileBinary: 0x3F is written as "PD".
    for (size_t i = 0; i < size; ++i) {
        text.push_back(static_cast<wchar_t>(L'A' + (p[i] & 0x0F)));
        text.push_back(static_cast<wchar_t>(L'A' + (p[i] >> 4)));
    }
    return WritePrivateProfileStringW(section.c_str(), key.c_str(), text.c_str(), ProfilePath().c_str()) != FALSE;
}

CAppSettings::CAppSettings()
{
    // Set before any profile is read, so it becomes the default that UpdateData falls back on when
    // the key is absent.
    Renderer.APSurfaceUsage = IsWindowsVistaOrLater() ? 2 : 1;
}

// With save true the fields go to the profile, otherwise the profile goes to the fields. The
// tables hold pointers into this object, so they are only good for the length of the call.
void CAppSettings::UpdateData(bool save)
{
    RendererSettings& r = Renderer;
    PresenterSettingsEVR& p = r.Presenter;
    struct IntKey {
        const wchar_t* key;
        int32_t* value;
    };
    struct BoolKey {
        const wchar_t* key;
        bool* value;
    };
    // A new integer setting needs just a line here to be both loaded and saved. The key text is
    // the stored format: changing it makes the existing value unreachable.
    const IntKey ints[] = {
        {L"APSurfaceUsage", &r.APSurfaceUsage},
        {L"DX9Resizer", &r.DX9Resizer},
        {L"VMRVSyncOffset", &p.VMRVSyncOffset},
        {L"VMRColorManagementInput", &p.VMRColorManagementInput},
        {L"VMRColorManagementAmbientLight", &p.VMRColorManagementAmbientLight},
        {L"VMRColorManagementIntent", &p.VMRColorManagementIntent},
        {L"EVROutputRange", &p.EVROutputRange},
        {L"VMRFlushGPUBeforeVSync", &p.VMRFlushGPUBeforeVSync},
        {L"VMRFlushGPUAfterPresent", &p.VMRFlushGPUAfterPresent},
        {L"VMRFlushGPUWait", &p.VMRFlushGPUWait},
        {L"SynchronizeClock", &p.SynchronizeClock},
        {L"SynchronizeDisplay", &p.SynchronizeDisplay},
        {L"SynchronizeNearest", &p.SynchronizeNearest},
        {L"LineDelta", &p.LineDelta},
        {L"ColumnDelta", &p.ColumnDelta},
        {L"SPCSize", &r.SPCSize},
        {L"SPCMaxRes", &r.SPCMaxRes},
        {L"EVRBuffers", &r.EVRBuffers},
    };
    const BoolKey bools[] = {
        {L"VMR9MixerMode", &r.VMR9MixerMode},
        {L"VMRMixerYUV", &r.VMRMixerYUV},
        {L"VMRAlternateVSync", &p.VMRAlternateVSync},
        {L"VMRVSyncAccurate2", &p.VMRVSyncAccurate2},
        {L"VMRFullscreenGUISupport", &p.VMRFullscreenGUISupport},
        {L"EVRHighColorRes", &p.EVRHighColorRes},
        {L"EVRForceInputHighColorRes", &p.EVRForceInputHighColorRes},
        {L"EVREnableFrameTimeCorrection", &p.EVREnableFrameTimeCorrection},
        {L"VMRVSync", &p.VMRVSync},
        {L"VMRDisableDesktopComposition", &p.VMRDisableDesktopComposition},
        {L"VMRFullFloatingPointProcessing", &p.VMRFullFloatingPointProcessing},
        {L"VMRHalfFloatingPointProcessing", &p.VMRHalfFloatingPointProcessing},
        {L"VMRColorManagementEnable", &p.VMRColorManagementEnable},
        {L"ResetDevice", &r.ResetDevice},
        {L"SPCPow2Tex", &r.SPCPow2Tex},
        {L"SPCAllowAnimationWhenBuffering", &r.SPCAllowAnimationWhenBuffering},
    };
    struct DoubleKey {
        const wchar_t* key;
        double* value;
    };
    const DoubleKey doubles[] = {
        {L"CycleDelta", &p.CycleDelta}, {L"TargetSyncOffset", &p.TargetSyncOffset}, {L"ControlLimit", &p.ControlLimit}};
    const std::wstring path = ProfilePath();
    if (save) {
        EnsureProfileFolder();
        for (const IntKey& k : ints)
            WriteInt(k.key, *k.value);
        for (const BoolKey& k : bools)
            WriteInt(k.key, *k.value ? 1 : 0);
        for (const DoubleKey& k : doubles)
            WriteProfileBinary(kSection, k.key, k.value, sizeof(double));
        WritePrivateProfileStringW(kSection, L"D3D9RenderDevice", r.D3D9RenderDevice.c_str(), path.c_str());
        return;
    }
    // The field's present value is passed as the default, so a key missing from the profile
    // changes nothing.
    for (const IntKey& k : ints)
        *k.value = GetInt(k.key, *k.value);
    // Any non-zero number counts as true, though saving writes only 0 or 1.
    for (const BoolKey& k : bools)
        *k.value = GetInt(k.key, *k.value ? 1 : 0) != 0;
    for (const DoubleKey& k : doubles)
        ReadDouble(k.key, *k.value);
    // Flags are stored as 0 or 1.
    for (int32_t* flag : {&p.EVROutputRange, &p.VMRFlushGPUBeforeVSync, &p.VMRFlushGPUAfterPresent, &p.VMRFlushGPUWait,
                          &p.SynchronizeClock, &p.SynchronizeDisplay, &p.SynchronizeNearest})
        *flag = *flag != 0 ? 1 : 0;
    // Room for 1023 characters and the terminator; the present device name is the default here
    // too.
    wchar_t device[1024] = {};
    GetPrivateProfileStringW(kSection, L"D3D9RenderDevice", r.D3D9RenderDevice.c_str(), device, 1024, path.c_str());
    r.D3D9RenderDevice = device;
}

// An override set on the application object takes precedence over the stored renderer name, which
// itself stays unchanged.
std::wstring CAppSettings::SelectedAudioRenderer() const
{
    const std::wstring& override = GetApp().AudioRendererOverride;
    return override.empty() ? AudioRendererDisplayName : override;
}

CORVMPApp::CORVMPApp()
{
    // The Settings member is already constructed at this point, so its version-dependent default
    // is in place before the profile is read.
    Settings.UpdateData(false);
}

bool CORVMPApp::EnsureComForThisThread()
{
    // One state per thread, because COM is initialised per thread. A failure is remembered and not
    // tried again; S_FALSE, meaning the thread was already initialised, counts as success.
    thread_local int state = 0; // 0 not tried, 1 initialised, -1 failed
    if (state == 0)
        state = SUCCEEDED(OleInitialize(nullptr)) ? 1 : -1;
    return state == 1;
}

CORVMPApp& GetApp()
{
    // Built on first use, and the language makes simultaneous first calls wait for one
    // construction. Code run by the constructor must not call GetApp, as that would re-enter the
    // unfinished initialisation.
    static CORVMPApp app;
    return app;
}

CAppSettings& GetAppSettings()
{
    return GetApp().Settings;
}

CRendererData& GetRendererData()
{
    return GetApp().RendererData;
}

RendererSettings& GetRendererSettings()
{
    return GetApp().Settings.Renderer;
}

bool LoadResourceText(int, const wchar_t*, std::string& text)
{
    text.clear();
    return false;
}
