/*
 * Provides a DirectShow source filter that generates its own pictures and sound, so tests can play
 * media without a real file. ScopedTestSource registers the class factory and a file extension;
 * the factory then builds a TestSource, whose constructor creates pins according to the current
 * options. A pin copies those options when it is built, so SetSourceOptions has to come before the
 * filter is created and does not affect existing pins. While streaming, FillBuffer turns the pin's
 * position into one 40 ms unit at a time until the duration is reached, and a seek moves that
 * position.
 */
#include "support/media_source.h"

#include "com/class_objects.h"
#include "dshow/formats.h"
#include "testing/seekable_source_pin.h"
#include "win/registry.h"

#include <cstring>
#include <mutex>

namespace player_test {
namespace {

std::mutex g_optionsLock;
SourceOptions g_options;

// Returns a copy made under the lock, so the caller gets a consistent set and does not hold the
// mutex while using it.
SourceOptions CurrentOptions()
{
    std::lock_guard guard(g_optionsLock);
    return g_options;
}

inline constexpr REFERENCE_TIME kFrame = 400000; // 40 ms

class TestSource;

// A pin that delivers 40 ms units from its position; seeking restarts it there.
class TestPin : public test_dshow::SeekableSourcePin {
public:
    TestPin(TestSource* source, HRESULT* hr, LPCWSTR name, bool video, bool fake = false);


    HRESULT GetMediaType(CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override
    {
        // Each buffer holds exactly one unit, the amount that FillBuffer writes per call.
        request->cBuffers = 2;
        request->cbBuffer = static_cast<long>(UnitBytes());
        ALLOCATOR_PROPERTIES actual;
        return allocator->SetProperties(request, &actual);
    }
    // Announces the segment at the seek position, because sample times count from there: after a
    // seek to 2 s the segment starts at 20000000 and its first sample at 0.
    HRESULT OnThreadStartPlay() override { return DeliverNewSegment(m_start, m_options.duration, 1.0); }
    HRESULT FillBuffer(IMediaSample* sample) override;

private:
    LONGLONG Duration() const override { return m_options.duration; }
    // Both values move together: m_next selects the unit to deliver, and m_start is subtracted
    // from it to form the time stamp.
    void MoveTo(REFERENCE_TIME position) override
    {
        m_start = position;
        m_next = position;
    }
    size_t UnitBytes() const
    {
        // Video takes 4 bytes per pixel. Audio takes 48000 / 25 = 1920 frames of 4 bytes, so 7680
        // bytes last the same 40 ms as a picture.
        return m_video ? static_cast<size_t>(m_options.width) * m_options.height * 4 : 48000 / 25 * 4;
    }

    bool m_video;
    bool m_fake;
    SourceOptions m_options;
    std::atomic<REFERENCE_TIME> m_next{0};
    REFERENCE_TIME m_start = 0;
};

class TestSource final : public CSource, public IFileSourceFilter {
public:
    TestSource(IUnknown* outer, HRESULT* hr) : CSource(L"Test source", outer, kTestSourceClass, hr)
    {
        // One copy decides which pins exist. The pointers are not kept here; each pin receives
        // this source and the shared hr, so a failure written there reaches CreateInstance.
        SourceOptions options = CurrentOptions();
        if (options.video)
            new TestPin(this, hr, L"Video", true);
        if (options.audio)
            new TestPin(this, hr, L"Audio", false);
        for (int i = 1; i <= options.fakePins; ++i)
            new TestPin(this, hr, (L"Fake " + std::to_wstring(i)).c_str(), true, true);
    }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        // Adds only the file interface and leaves the rest to the base class. A graph needs this
        // interface to hand over the file name.
        if (riid == IID_IFileSourceFilter)
            return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
        return CSource::NonDelegatingQueryInterface(riid, ppv);
    }
    HRESULT Load(LPCWSTR fileName, const AM_MEDIA_TYPE*) override
    {
        // The name is only remembered for GetCurFile; nothing is opened, and a null name is stored
        // as an empty one.
        m_file = fileName ? fileName : L"";
        return S_OK;
    }
    HRESULT GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) override
    {
        if (!fileName)
            return E_POINTER;
        // Counts the terminating zero as well. The block comes from CoTaskMemAlloc, so the caller
        // has to free it with CoTaskMemFree.
        size_t bytes = (m_file.size() + 1) * sizeof(wchar_t);
        *fileName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
        std::memcpy(*fileName, m_file.c_str(), bytes);
        if (type)
            std::memset(type, 0, sizeof *type);
        return S_OK;
    }

private:
    std::wstring m_file;
};

TestPin::TestPin(TestSource* source, HRESULT* hr, LPCWSTR name, bool video, bool fake)
    : SeekableSourcePin(L"Test pin", hr, source, name), m_video(video), m_fake(fake), m_options(CurrentOptions())
{
}

HRESULT TestPin::GetMediaType(CMediaType* type)
{
    type->InitMediaType();
    // Tested before m_video, because the fake pins are built with both flags set and would
    // otherwise offer RGB32.
    if (m_fake) {
        type->SetType(&MEDIATYPE_Video);
        type->SetSubtype(&kFakeSubtype);
        type->SetFormatType(&FORMAT_None);
    } else if (m_video) {
        type->SetType(&MEDIATYPE_Video);
        type->SetSubtype(&MEDIASUBTYPE_RGB32);
        type->SetFormatType(&FORMAT_VideoInfo);
        auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(type->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
        vih->AvgTimePerFrame = kFrame;
        vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        vih->bmiHeader.biWidth = m_options.width;
        // Positive, so the rows are bottom-up, and FillBuffer writes them in that order.
        vih->bmiHeader.biHeight = m_options.height;
        vih->bmiHeader.biPlanes = 1;
        vih->bmiHeader.biBitCount = 32;
        vih->bmiHeader.biSizeImage = static_cast<DWORD>(UnitBytes());
    } else {
        type->SetType(&MEDIATYPE_Audio);
        type->SetSubtype(&MEDIASUBTYPE_PCM);
        type->SetFormatType(&FORMAT_WaveFormatEx);
        auto* wfx = reinterpret_cast<WAVEFORMATEX*>(type->AllocFormatBuffer(sizeof(WAVEFORMATEX)));
        wfx->wFormatTag = WAVE_FORMAT_PCM;
        wfx->nChannels = 2;
        wfx->nSamplesPerSec = 48000;
        wfx->wBitsPerSample = 16;
        // Two channels of 16 bits make 4 bytes per frame, the same factor that UnitBytes uses.
        wfx->nBlockAlign = 4;
        wfx->nAvgBytesPerSec = 48000 * 4;
    }
    type->SetSampleSize(static_cast<ULONG>(UnitBytes()));
    return S_OK;
}

HRESULT TestPin::FillBuffer(IMediaSample* sample)
{
    REFERENCE_TIME at = m_next;
    // S_FALSE ends the stream. With a duration of 1000000, units start at 0, 400000 and 800000;
    // the last is delivered whole, although it runs past the end.
    if (at >= m_options.duration)
        return S_FALSE;
    m_next = at + kFrame;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    size_t bytes = UnitBytes();
    if (m_video) {
        // Bottom-up rows, as an RGB32 DIB has them.
        auto* pixels = reinterpret_cast<uint32_t*>(data);
        for (int y = 0; y < m_options.height; ++y)
            for (int x = 0; x < m_options.width; ++x)
                pixels[static_cast<size_t>(m_options.height - 1 - y) * m_options.width + x] = TestPixel(x, y);
    } else {
        auto* samples = reinterpret_cast<int16_t*>(data);
        // The count covers both channels, so left and right hold the same constant value.
        for (size_t i = 0; i < bytes / 2; ++i)
            samples[i] = m_options.amplitude;
    }
    sample->SetActualDataLength(static_cast<long>(bytes));
    // Times are relative to the segment start: after a seek to 2000000 the first unit is stamped 0
    // to 400000.
    REFERENCE_TIME start = at - m_start, stop = start + kFrame;
    sample->SetTime(&start, &stop);
    // Each unit is complete in itself, so playback can begin at any of them.
    sample->SetSyncPoint(TRUE);
    return S_OK;
}

// The one instance is a global that is not deleted through its count, so AddRef and Release return
// fixed numbers and QueryInterface does not count the reference it hands out.
class Factory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = this;
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        HRESULT hr = S_OK;
        auto* source = new TestSource(outer, &hr);
        // Holds a temporary reference across the query. The release below then leaves the caller's
        // reference in place, or destroys the source if no interface was handed out.
        source->NonDelegatingAddRef();
        if (SUCCEEDED(hr))
            hr = source->NonDelegatingQueryInterface(riid, ppv);
        source->NonDelegatingRelease();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

void SetString(HKEY key, LPCWSTR name, const std::wstring& value)
{
    std::vector<BYTE> bytes = win::RegStringBytes(value);
    RegSetValueExW(key, name, 0, REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size()));
}

} // namespace

void SetSourceOptions(const SourceOptions& options)
{
    std::lock_guard guard(g_optionsLock);
    g_options = options;
}

// The divisors suit a 640x480 picture: x = 639 and y = 479 give 255, and within that size each
// colour stays inside its byte. Red wraps round, so x + y = 40 gives 280 and then 24. Blue is the
// lowest byte, as RGB32 has it.
uint32_t TestPixel(int x, int y)
{
    auto b = static_cast<uint32_t>((x * 255) / 639);
    auto g = static_cast<uint32_t>((y * 255) / 479);
    auto r = static_cast<uint32_t>(((x + y) * 7) & 0xFF);
    return b | g << 8 | r << 16;
}

ScopedTestSource::ScopedTestSource()
{
    // The cookie identifies this registration and is needed to revoke it in the destructor.
    CoRegisterClassObject(kTestSourceClass, &g_factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_cookie);
    // HKEY_CLASSES_ROOT is the machine's Software\Classes, which a fresh profile lacks.
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) == ERROR_SUCCESS)
        RegCloseKey(key);
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, L"Media Type\\Extensions\\.orvt", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) == ERROR_SUCCESS) {
        // Files ending in .orvt are matched to a source filter through this value, so it has to
        // name the class registered above.
        SetString(key, L"Source Filter", L"{3E5D7A10-44C1-4B7A-9E21-6A0C57D21893}");
        RegCloseKey(key);
    }
}

ScopedTestSource::~ScopedTestSource()
{
    CoRevokeClassObject(m_cookie);
    // Removes only the extension's own entry; the Software\Classes key stays, as it may have
    // existed before.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L"Media Type\\Extensions\\.orvt");
}

} // namespace player_test
