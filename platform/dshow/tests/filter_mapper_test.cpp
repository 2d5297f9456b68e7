/*
 * Tests registration and lookup of filters through IFilterMapper2, the binary form of a
 * registration, and the device monikers that lead from a display name to a filter. The fixture
 * registers four filters with distinct merits in SetUp, and the matching test asks for them by
 * type, merit and pin direction, comparing names in the returned order. The other tests convert a
 * registration to bytes and back, damage those bytes on purpose, and check that a registered entry
 * takes precedence over a built-in one with the same class ID.
 */
#include "dshow/dshow.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>

using com::ComPtr;

namespace {

// The four IDs differ just in the last byte. They serve as registration keys: the tests read their
// properties but do not create the filters, so no class needs to stand behind them.
constexpr CLSID kSplitter = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x01}};
constexpr CLSID kDecoder = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x02}};
constexpr CLSID kRenderer = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x03}};
constexpr CLSID kWildcard = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x04}};

class PlatformDShowFilterMapper : public testing_env::TempFolderTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                   m_mapper.AsVoid()),
                  S_OK);
        // A splitter (stream in, video out), a decoder (MPEG-2 video in, YUY2 out), a renderer
        // (video in, renderer pin), and a filter registered with a wildcard input type.
        Register(kSplitter, L"Test Splitter", 0x600000, {{0, &MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_TRANSPORT},
                                                         {REG_PINFLAG_B_OUTPUT, &MEDIATYPE_Video, &GUID_NULL}});
        Register(kDecoder, L"Test Decoder", 0x600001, {{0, &MEDIATYPE_Video, &MEDIASUBTYPE_MPEG2_VIDEO},
                                                       {REG_PINFLAG_B_OUTPUT, &MEDIATYPE_Video, &MEDIASUBTYPE_YUY2}});
        // With the highest merit of the four, 0x800000, this comes first wherever it matches,
        // ahead of the decoder at 0x600001, the splitter at 0x600000 and the wildcard at 0x200001.
        Register(kRenderer, L"Test Renderer", 0x800000, {{REG_PINFLAG_B_RENDERER, &MEDIATYPE_Video, &MEDIASUBTYPE_YUY2}});
        Register(kWildcard, L"Test Wildcard", 0x200001, {{0, &MEDIATYPE_Video, &GUID_NULL}});
    }
    struct Pin {
        DWORD flags;
        const GUID* major;
        const GUID* minor;
    };
    // Builds a version 2 registration with one media type and one instance per pin and files it in
    // the legacy filter category. The GUIDs are passed by pointer, so those behind Pin must
    // outlive the call.
    void Register(REFCLSID clsid, const wchar_t* name, DWORD merit, std::vector<Pin> pins)
    {
        // Both vectors get their full size up front, since regPins keeps addresses of elements in
        // types and a reallocation would leave them dangling.
        std::vector<REGPINTYPES> types(pins.size());
        std::vector<REGFILTERPINS2> regPins(pins.size());
        for (size_t i = 0; i < pins.size(); ++i) {
            types[i] = {pins[i].major, pins[i].minor};
            regPins[i] = {pins[i].flags, 1, 1, &types[i], 0, nullptr, nullptr};
        }
        REGFILTER2 registration{2, merit, {{static_cast<ULONG>(pins.size()), nullptr}}};
        // The braces above initialize the first member of the union, the version 1 pin array; the
        // version 2 array has to be assigned by name.
        registration.rgPins2 = regPins.data();
        ASSERT_EQ(m_mapper->RegisterFilter(clsid, name, nullptr, &CLSID_LegacyAmFilterCategory, nullptr, &registration),
                  S_OK);
    }
    std::vector<std::wstring> Names(IEnumMoniker* found)
    {
        std::vector<std::wstring> names;
        IMoniker* moniker = nullptr;
        ULONG fetched = 0;
        // A null enumerator yields an empty list. Next hands over one reference per moniker, which
        // Attach takes on so that it is released at the end of the pass.
        while (found && found->Next(1, &moniker, &fetched) == S_OK) {
            ComPtr<IMoniker> held = ComPtr<IMoniker>::Attach(moniker);
            ComPtr<IPropertyBag> bag;
            EXPECT_EQ(held->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.AsVoid()), S_OK);
            VARIANT value;
            VariantInit(&value);
            value.vt = VT_BSTR;
            EXPECT_EQ(bag->Read(L"FriendlyName", &value, nullptr), S_OK);
            names.emplace_back(value.bstrVal);
            VariantClear(&value);
        }
        return names;
    }
    // Runs a query and returns the matching names in enumerator order, which the tests rely on.
    // The in and out lists are flat major and minor pairs, so two GUIDs count as one type and an
    // empty list as none. The final filter keeps names that begin with the test prefix.
    std::vector<std::wstring> Match(BOOL exact, DWORD merit, BOOL inputNeeded, std::vector<GUID> in, BOOL render,
                                    BOOL outputNeeded, std::vector<GUID> out)
    {
        ComPtr<IEnumMoniker> found;
        EXPECT_EQ(m_mapper->EnumMatchingFilters(&found, 0, exact, merit, inputNeeded,
                                                static_cast<DWORD>(in.size() / 2), in.data(), nullptr, nullptr, render,
                                                outputNeeded, static_cast<DWORD>(out.size() / 2), out.data(), nullptr,
                                                nullptr),
                  S_OK);
        std::vector<std::wstring> names = Names(found);
        // Only the test's own registrations (the built-in layer lies beneath them).
        std::erase_if(names, [](const std::wstring& n) { return n.rfind(L"Test ", 0) != 0; });
        return names;
    }
    ComPtr<IFilterMapper2> m_mapper;
};

} // namespace

TEST_F(PlatformDShowFilterMapper, EnumMatchingFiltersTable)
{
    using V = std::vector<std::wstring>;
    const GUID mpeg2[] = {MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO};
    // Merit floor: the wildcard filter (0x200001) is left out above it; highest merit first.
    EXPECT_EQ(Match(FALSE, 0x200002, TRUE, {mpeg2[0], mpeg2[1]}, FALSE, FALSE, {}), (V{L"Test Decoder"}));
    // Without exact match a registered GUID_NULL subtype is a wildcard.
    EXPECT_EQ(Match(FALSE, 0x200001, TRUE, {mpeg2[0], mpeg2[1]}, FALSE, FALSE, {}), (V{L"Test Decoder", L"Test Wildcard"}));
    // Under exact matching the wildcard's registered GUID_NULL no longer stands for MPEG-2, so
    // just the decoder remains.
    EXPECT_EQ(Match(TRUE, 0x200001, TRUE, {mpeg2[0], mpeg2[1]}, FALSE, FALSE, {}), (V{L"Test Decoder"}));
    // An asked GUID_NULL matches anything registered.
    EXPECT_EQ(Match(TRUE, 0x200001, TRUE, {MEDIATYPE_Video, GUID_NULL}, FALSE, FALSE, {}),
              (V{L"Test Renderer", L"Test Decoder", L"Test Wildcard"}));
    // bRender: only renderer pins.
    EXPECT_EQ(Match(FALSE, 0x200001, TRUE, {MEDIATYPE_Video, MEDIASUBTYPE_YUY2}, TRUE, FALSE, {}), (V{L"Test Renderer"}));
    // Output types: YUY2 out only from the decoder; any output at all from two.
    EXPECT_EQ(Match(FALSE, 0x200001, FALSE, {}, FALSE, TRUE, {MEDIATYPE_Video, MEDIASUBTYPE_YUY2}),
              (V{L"Test Decoder", L"Test Splitter"}));
    // The splitter registers its output subtype as GUID_NULL, so exact matching drops it here.
    EXPECT_EQ(Match(TRUE, 0x200001, FALSE, {}, FALSE, TRUE, {MEDIATYPE_Video, MEDIASUBTYPE_YUY2}), (V{L"Test Decoder"}));
    EXPECT_EQ(Match(FALSE, 0x200001, TRUE, {MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT}, FALSE, TRUE, {}),
              (V{L"Test Splitter"}));
}

TEST_F(PlatformDShowFilterMapper, FilterDataRoundTripsAndMalformedRecordsAreSkipped)
{
    ComPtr<IAMFilterData> data = m_mapper.As<IAMFilterData>();
    ASSERT_TRUE(data);
    const REGPINTYPES types[2] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}, {&MEDIATYPE_Audio, &MEDIASUBTYPE_IEEE_FLOAT}};
    const REGPINMEDIUM medium = {MEDIATYPE_Stream, 7, 0};
    const REGFILTERPINS2 pins[2] = {{REG_PINFLAG_B_RENDERER, 1, 2, types, 1, &medium, &MEDIATYPE_Audio},
                                    {REG_PINFLAG_B_OUTPUT | REG_PINFLAG_B_ZERO, 2, 0, nullptr, 0, nullptr, nullptr}};
    REGFILTER2 registration{2, 0x600000, {{2, nullptr}}};
    registration.rgPins2 = pins;
    BYTE* blob = nullptr;
    ULONG size = 0;
    ASSERT_EQ(data->CreateFilterData(&registration, &blob, &size), S_OK);
    // The copy lets the COM block be freed at once and gives the damage tests below bytes they can
    // edit.
    std::vector<BYTE> bytes(blob, blob + size);
    CoTaskMemFree(blob);
    // The layout: header, "0pi3" pin record, "0ty3" type records.
    DWORD version = 0, merit = 0;
    std::memcpy(&version, bytes.data(), 4);
    std::memcpy(&merit, bytes.data() + 4, 4);
    EXPECT_EQ(version, 2u);
    EXPECT_EQ(merit, 0x600000u);
    // The header takes 16 bytes and a pin record 24, which puts the first type record at 16 + 24 =
    // 40 and the second, 16 bytes later, at 56.
    EXPECT_EQ(std::memcmp(bytes.data() + 16, "0pi3", 4), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + 40, "0ty3", 4), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + 56, "1ty3", 4), 0);

    BYTE* parsed = nullptr;
    ASSERT_EQ(data->ParseFilterData(bytes.data(), size, &parsed), S_OK);
    // The parser returns a block holding a pointer to the REGFILTER2, which is a second
    // allocation, so two frees are needed after a successful parse.
    REGFILTER2* back = *reinterpret_cast<REGFILTER2**>(parsed);
    EXPECT_EQ(back->dwMerit, 0x600000u);
    ASSERT_EQ(back->cPins2, 2u);
    EXPECT_EQ(back->rgPins2[0].dwFlags, static_cast<DWORD>(REG_PINFLAG_B_RENDERER));
    ASSERT_EQ(back->rgPins2[0].nMediaTypes, 2u);
    EXPECT_EQ(*back->rgPins2[0].lpMediaType[1].clsMinorType, MEDIASUBTYPE_IEEE_FLOAT);
    ASSERT_EQ(back->rgPins2[0].nMediums, 1u);
    EXPECT_EQ(back->rgPins2[0].lpMedium[0].dw1, 7u);
    EXPECT_EQ(*back->rgPins2[0].clsPinCategory, MEDIATYPE_Audio);
    EXPECT_EQ(back->rgPins2[1].cInstances, 2u);
    CoTaskMemFree(back);
    CoTaskMemFree(parsed);

    // The first type record's major-type offset points outside: that record is skipped,
    // the second still counts.
    std::vector<BYTE> broken = bytes;
    DWORD outside = static_cast<DWORD>(broken.size()) + 100;
    // Offset 48 is 8 bytes into the type record that starts at 40.
    std::memcpy(broken.data() + 48, &outside, 4);
    ASSERT_EQ(data->ParseFilterData(broken.data(), static_cast<ULONG>(broken.size()), &parsed), S_OK);
    back = *reinterpret_cast<REGFILTER2**>(parsed);
    ASSERT_EQ(back->rgPins2[0].nMediaTypes, 1u);
    EXPECT_EQ(*back->rgPins2[0].lpMediaType[0].clsMinorType, MEDIASUBTYPE_IEEE_FLOAT);
    CoTaskMemFree(back);
    CoTaskMemFree(parsed);

    // Cut inside the second pin: the first pin is kept.
    ASSERT_EQ(data->ParseFilterData(bytes.data(), 16 + 24 + 2 * 16 + 4 + 10, &parsed), S_OK);
    back = *reinterpret_cast<REGFILTER2**>(parsed);
    // The length given is 16 + 24 + 32 + 4 + 10 = 86. The first 76 bytes reach the end of the
    // first pin's data, so the second record is cut after 10 bytes.
    EXPECT_EQ(back->cPins2, 1u);
    CoTaskMemFree(back);
    CoTaskMemFree(parsed);
    // Not version 2, or shorter than the header: refused.
    EXPECT_EQ(data->ParseFilterData(bytes.data(), 8, &parsed), VFW_E_INVALID_FILE_FORMAT);
    // The version is stored with its low byte first, so this turns 2 into 1.
    bytes[0] = 1;
    EXPECT_EQ(data->ParseFilterData(bytes.data(), size, &parsed), VFW_E_INVALID_FILE_FORMAT);
}

TEST_F(PlatformDShowFilterMapper, DeviceMonikersParseBindAndRegistryWinsOverBuiltIns)
{
    ComPtr<IBindCtx> context;
    CreateBindCtx(0, &context);
    ComPtr<IMoniker> moniker;
    ULONG eaten = 0;
    std::wstring name = L"@device:sw:" + com::GuidToString(CLSID_LegacyAmFilterCategory) + L"\\" +
                        com::GuidToString(CLSID_NullRenderer);
    ASSERT_EQ(MkParseDisplayName(context, name.c_str(), &eaten, &moniker), S_OK);
    EXPECT_EQ(eaten, name.size());
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(moniker->BindToObject(context, nullptr, IID_IBaseFilter, filter.AsVoid()), S_OK);
    CLSID clsid{};
    filter->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_NullRenderer);
    ComPtr<IPropertyBag> bag;
    ASSERT_EQ(moniker->BindToStorage(context, nullptr, IID_IPropertyBag, bag.AsVoid()), S_OK);
    VARIANT value;
    VariantInit(&value);
    ASSERT_EQ(bag->Read(L"FriendlyName", &value, nullptr), S_OK);
    EXPECT_STREQ(value.bstrVal, L"Null Renderer");
    VariantClear(&value);
    ASSERT_EQ(bag->Read(L"FilterData", &value, nullptr), S_OK);
    EXPECT_EQ(value.vt, VT_ARRAY | VT_UI1);
    VariantClear(&value);

    // A registry instance of the same name hides the built-in one.
    const REGPINTYPES any = {&GUID_NULL, &GUID_NULL};
    const REGFILTERPINS2 pin = {REG_PINFLAG_B_RENDERER, 1, 1, &any, 0, nullptr, nullptr};
    REGFILTER2 registration{2, 0x600000, {{1, nullptr}}};
    registration.rgPins2 = &pin;
    ASSERT_EQ(m_mapper->RegisterFilter(CLSID_NullRenderer, L"Registered Null", nullptr, nullptr, nullptr, &registration),
              S_OK);
    // The moniker was made before the registration, yet a new property bag from it shows the new
    // name, so the lookup is not fixed when the name is parsed.
    ASSERT_EQ(moniker->BindToStorage(context, nullptr, IID_IPropertyBag, bag.AsVoid()), S_OK);
    ASSERT_EQ(bag->Read(L"FriendlyName", &value, nullptr), S_OK);
    EXPECT_STREQ(value.bstrVal, L"Registered Null");
    VariantClear(&value);
    EXPECT_EQ(MkParseDisplayName(context, L"@device:sw:{bad}\\x", &eaten, &moniker), MK_E_SYNTAX);

    ComPtr<ICreateDevEnum> devices;
    ASSERT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                               devices.AsVoid()),
              S_OK);
    ComPtr<IEnumMoniker> none;
    // An empty category gives S_FALSE and a null enumerator. That is a success code, so callers
    // must compare with S_OK or test the pointer before using it.
    EXPECT_EQ(devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &none, 0), S_FALSE);
    EXPECT_FALSE(none);
}
