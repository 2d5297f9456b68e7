// The video decoder's construction, settings, interfaces and property pages.
#include "video_decoder_bridge.h"

#include "api/app_settings.h"
#include "api/property_pages.h"
#include "api/system_checks.h"
#include "d3d9/d3d9.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <cstdio>
#include <string>

namespace {

// Messages are dropped by doing nothing. The callback is global to the loaded libavutil, so it
// silences other users of that same library in the process too.
void IgnoreLibavLog(void*, int, const char*, va_list) {}

int ReadSetting(const wchar_t* key, int fallback)
{
    return GetProfileInt(kVideoDecoderSection, key, fallback);
}

void WriteSetting(const wchar_t* key, int value)
{
    WriteProfileInt(kVideoDecoderSection, key, value);
}

} // namespace

// The order matters: settings are loaded before any codec is set up, and the bridge exists before
// the output pin, whose DXVA-2 allocator is given the bridge as its owner. If the base class has
// already failed, nothing is built.
CNuvoVideoDecFilter::CNuvoVideoDecFilter(IUnknown* outer, HRESULT* hr)
    : CBaseVideoFilter(L"CNuvoVideoDecFilter", outer, hr, CLSID_NuvoVideoDecFilter, 1)
{
    if (hr && FAILED(*hr))
        return;
    DetectCpuFeatures(m_cpu);
    LoadSettings();
    m_h264Gate.Reset();
    m_bridge = std::make_unique<HardwareBridge>(this);
    HRESULT pin = S_OK;
    ReplaceOutputPin(new CVideoDecOutputPin(L"CVideoDecOutputPin", this, &pin, L"Output"));
    if (FAILED(pin) && hr)
        *hr = pin;
    // libavcodec 5 registers its codecs itself; only its log is silenced here.
    av_log_set_callback(IgnoreLibavLog);
    IdentifyAdapter(FindHostPlayerWindow());
}

CNuvoVideoDecFilter::~CNuvoVideoDecFilter()
{
    // The pin detaches its DXVA-2 allocator from the bridge before the bridge goes.
    ReplaceOutputPin(nullptr);
    // The hardware decoder was created with a pointer to the bridge. Releasing it in the body
    // guarantees it goes first, because members are destroyed only after the body ends.
    ReleaseCodec();
}

// Each member's current value serves as the fallback, so a missing key keeps the default.
// ActiveCodecs is neither read here nor written by SaveSettings, so it lasts only as long as the
// filter.
void CNuvoVideoDecFilter::LoadSettings()
{
    m_threadNumber = ReadSetting(L"ThreadNumber", m_threadNumber);
    m_discardMode = ReadSetting(L"DiscardMode", m_discardMode);
    m_errorRecognition = ReadSetting(L"ErrorRecognition", m_errorRecognition);
    m_idctAlgo = ReadSetting(L"IDCTAlgo", m_idctAlgo);
    m_arMode = ReadSetting(L"ARMode", m_arMode);
    m_dxvaCheckCompatibility = ReadSetting(L"DXVACheckCompatibility", m_dxvaCheckCompatibility);
    m_disableDxvaSd = ReadSetting(L"DisableDXVA_SD", m_disableDxvaSd);
    // Only these three values are accepted; anything else stored falls back to 0x10000 before it
    // can reach libavcodec.
    if (m_errorRecognition != 0x10000 && m_errorRecognition != 0x20000 && m_errorRecognition != 0x40000)
        m_errorRecognition = 0x10000;
    // DecideHardwareDecoding tells levels 0 to 3 apart, so a stored 4 becomes 1.
    if (m_dxvaCheckCompatibility > 3)
        m_dxvaCheckCompatibility = 1;
}

// The adapter that shows the host player's window; the first one when there is no such
// window (the programs that load the library make none).
void CNuvoVideoDecFilter::IdentifyAdapter(HWND window)
{
    // Cleared first so that a failure below reads as vendor 0, which DecideHardwareDecoding takes
    // as a reason to stay in software. The description is not cleared and keeps its earlier text.
    m_pciVendor = m_pciDevice = 0;
    m_driverVersion = 0;
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d)
        return;
    D3DADAPTER_IDENTIFIER9 identifier{};
    if (SUCCEEDED(d3d->GetAdapterIdentifier(GetAdapterForWindow(d3d, window), 0, &identifier))) {
        m_pciVendor = identifier.VendorId;
        m_pciDevice = identifier.DeviceId;
        // The driver version is kept as one 64-bit number; the H.264 check later receives its low
        // and high halves separately.
        m_driverVersion = static_cast<uint64_t>(identifier.DriverVersion.QuadPart);
        wchar_t suffix[32];
        // Four-digit padding turns 0x1234 and 0xAB into " (1234:00AB)". Even two eight-digit
        // values need just 20 characters, well within the 32 available.
        std::swprintf(suffix, 32, L" (%04X:%04X)", static_cast<unsigned>(identifier.VendorId),
                      static_cast<unsigned>(identifier.DeviceId));
        std::wstring description;
        // Each byte is widened through unsigned char, so 0xAE becomes 0x00AE and is not
        // sign-extended to 0xFFAE.
        for (const char* c = identifier.Description; *c && c < identifier.Description + sizeof(identifier.Description); ++c)
            description += static_cast<wchar_t>(static_cast<unsigned char>(*c));
        m_adapterDescription = description + suffix;
    }
    d3d->Release();
}

HRESULT CNuvoVideoDecFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_INuvoVideoDecFilter)
        return GetInterface(static_cast<INuvoVideoDecFilter*>(this), ppv);
    if (riid == IID_INuvoVideoDecFilter2)
        return GetInterface(static_cast<INuvoVideoDecFilter2*>(this), ppv);
    // The second interface extends the first, so one pointer answers both requests.
    if (riid == IID_ISpecifyPropertyPages || riid == IID_ISpecifyPropertyPages2)
        return GetInterface(static_cast<ISpecifyPropertyPages2*>(this), ppv);
    return CBaseVideoFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CNuvoVideoDecFilter::GetPages(CAUUID* pages)
{
    return ListFilterPages(pages, {CLSID_NuvoVideoDecSettingsPage});
}

// More pages can be created than GetPages lists: the codec page is available to a caller that asks
// for it by its CLSID.
HRESULT CNuvoVideoDecFilter::CreatePage(const GUID& page, IPropertyPage** out)
{
    return CreateFilterPage(page, out, {CLSID_NuvoVideoDecSettingsPage, CLSID_NuvoVideoDecCodecPage});
}

// The lock is held across all the writes, so a setter on another thread cannot leave a mixed set
// in storage. Values are written as they stand; LoadSettings does the range checks when reading.
HRESULT CNuvoVideoDecFilter::SaveSettings()
{
    CAutoLock lock(&m_settingsLock);
    WriteSetting(L"ThreadNumber", m_threadNumber);
    WriteSetting(L"DiscardMode", m_discardMode);
    WriteSetting(L"ErrorRecognition", m_errorRecognition);
    WriteSetting(L"IDCTAlgo", m_idctAlgo);
    WriteSetting(L"ARMode", m_arMode);
    WriteSetting(L"DXVACheckCompatibility", m_dxvaCheckCompatibility);
    WriteSetting(L"DisableDXVA_SD", m_disableDxvaSd);
    return S_OK;
}

// Generates a locked setter and getter for one field. The setter stores any value unchecked,
// returns S_OK and does not touch an open codec; SetUpCodec copies the decoder options into the
// context when it next runs.
#define ORV_VIDEO_DEC_SETTING(Name, Type, field)      \
    HRESULT CNuvoVideoDecFilter::Set##Name(Type value) \
    {                                                 \
        CAutoLock lock(&m_settingsLock);              \
        field = value;                                \
        return S_OK;                                  \
    }                                                 \
    Type CNuvoVideoDecFilter::Get##Name()             \
    {                                                 \
        CAutoLock lock(&m_settingsLock);              \
        return field;                                 \
    }

ORV_VIDEO_DEC_SETTING(ThreadNumber, int, m_threadNumber)
ORV_VIDEO_DEC_SETTING(DiscardMode, int, m_discardMode)
ORV_VIDEO_DEC_SETTING(ErrorRecognition, int, m_errorRecognition)
ORV_VIDEO_DEC_SETTING(IDCTAlgo, int, m_idctAlgo)
ORV_VIDEO_DEC_SETTING(ActiveCodecs, DWORD, m_activeCodecs)
ORV_VIDEO_DEC_SETTING(ARMode, int, m_arMode)
ORV_VIDEO_DEC_SETTING(DXVACheckCompatibility, int, m_dxvaCheckCompatibility)
ORV_VIDEO_DEC_SETTING(DisableDXVA_SD, int, m_disableDxvaSd)

#undef ORV_VIDEO_DEC_SETTING

const GUID* CNuvoVideoDecFilter::GetDxvaDecoderGuid()
{
    // The pointer leads to the live member, so what it shows changes with negotiation and becomes
    // GUID_NULL after ReleaseHardware. Outside a filter graph the result is null.
    return GetFilterGraph() ? &m_decoderGuid : nullptr;
}

// The text belongs to the filter, and the pointer holds only until IdentifyAdapter stores a new
// description. A caller that needs it longer must copy it.
LPCWSTR CNuvoVideoDecFilter::GetAdapterDescription()
{
    CAutoLock lock(&m_settingsLock);
    return m_adapterDescription.c_str();
}

int CNuvoVideoDecFilter::GetFrameStructure()
{
    CAutoLock lock(&m_settingsLock);
    return m_frameStructure;
}
