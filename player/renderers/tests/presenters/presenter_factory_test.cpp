// The presenter creators' shared sequence and the Direct3D texts.
#include "d3d_texts.h"
#include "presenter_factory.h"
#include "subpic_test_support.h"

#include "api/library_state.h"

using namespace presentertest;

namespace {

// Answers what the row's test asks of it.
struct Script {
    // The result and lines are what MakeScripted reports to the sequence under test; each row sets
    // them anew.
    HRESULT result = S_OK;
    std::wstring lines;
    int made = 0;
};
// Global because a presenter row holds a plain function, which has no parameter for test data.
Script g_script;

// The method bodies only satisfy the interface. The test looks at whether an object is handed out
// and at its reference count.
class ScriptedPresenter final : public CUnknown, public ISubPicAllocatorPresenter {
public:
    ScriptedPresenter() : CUnknown(L"ScriptedPresenter", nullptr) {}
    DECLARE_IUNKNOWN
    HRESULT CreateRendererFilter(IUnknown**) override { return E_NOTIMPL; }
    SIZE QueryVideoSize(bool) override { return {}; }
    void SetVideoPosition(RECT, RECT) override {}
    bool PaintFrame(bool) override { return false; }
    void SetCurrentTime(REFERENCE_TIME) override {}
    void SetSubtitleDelayMs(int) override {}
    int GetSubtitleDelayMs() override { return 0; }
    double GetFrameRate() override { return 0; }
    void SetSubtitleProvider(ISubtitleProvider*) override {}
    void InvalidateSubtitles(REFERENCE_TIME) override {}
    HRESULT GetCurrentImage(BYTE*, DWORD*) override { return E_NOTIMPL; }
    HRESULT SetVideoRotation(Vector3, bool) override { return E_NOTIMPL; }
    HRESULT SetCustomPixelShader(const char*, const char*) override { return E_NOTIMPL; }
    bool ResetDevice() override { return false; }
    bool RequestDeviceReset() override { return false; }
};

// Returns an object even when the scripted result is a failure, so the sequence has to judge by
// the result and keep the object from the caller. The text is appended to what the sequence passes
// in.
ISubPicAllocatorPresenter* MakeScripted(HWND, bool, HRESULT& result, std::wstring& error)
{
    ++g_script.made;
    result = g_script.result;
    error += g_script.lines;
    return new ScriptedPresenter;
}

// The two identifiers differ only in their first field, so a lookup has to tell them apart by that
// field alone.
constexpr CLSID kFirst = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
constexpr CLSID kSecondId = {2, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
// The second row has an identifier but no creator, which must end in E_FAIL rather than a call
// through null.
const renderers::PresenterRow kRows[] = {{&kFirst, MakeScripted}, {&kSecondId, nullptr}};

TEST(PresenterFactory, TheSequenceOfTheCreators)
{
    // The rules for the text: success without lines leaves the old text, success with lines
    // replaces it, and failure stores the lines, a newline and the error's text. With no lines,
    // E_FAIL therefore gives a newline followed by "0x80004005 ". Without withText, or when no
    // creator is found, the old text stays.
    struct Case {
        const CLSID* clsid;
        bool withText;
        HRESULT result;
        const wchar_t* lines;
        HRESULT want;
        const wchar_t* text; // g_RendererCreateError afterwards
    } cases[] = {
        {&kFirst, true, S_OK, L"", S_OK, L"before"},
        {&kFirst, true, S_OK, L"Notice\n", S_OK, L"Notice\n"},
        {&kFirst, true, E_UNEXPECTED, L"Failed to create D3D9\n", E_UNEXPECTED, L"Failed to create D3D9\n\nE_UNEXPECTED"},
        {&kFirst, true, E_FAIL, L"", E_FAIL, L"\n0x80004005 "},
        {&kFirst, false, E_FAIL, L"Lines\n", E_FAIL, L"before"},
        {&kSecondId, true, S_OK, L"", E_FAIL, L"before"}, // no class for the row
        {&CLSID_VMR9AllocatorPresenter, true, S_OK, L"", E_FAIL, L"before"},
    };
    for (const Case& c : cases) {
        // A non-empty start value tells text left alone from text that was cleared.
        g_RendererCreateError = L"before";
        g_script = Script{c.result, c.lines, 0};
        ISubPicAllocatorPresenter* p = reinterpret_cast<ISubPicAllocatorPresenter*>(1);
        EXPECT_EQ(renderers::RunPresenterFactory(kRows, 2, *c.clsid, nullptr, false, c.withText, &p), c.want);
        EXPECT_EQ(g_RendererCreateError, c.text);
        EXPECT_EQ(p != nullptr, SUCCEEDED(c.want));
        if (p) {
            // A count of zero shows that the caller received exactly one reference.
            EXPECT_EQ(p->Release(), 0u);
        }
    }
    EXPECT_EQ(renderers::RunPresenterFactory(kRows, 2, kFirst, nullptr, false, true, nullptr), E_POINTER);
}

TEST(PresenterFactory, CreatorsRefuseIdentifiersTheyDoNotServe)
{
    HWND window = HeadlessWindow();
    // Each creator below gets an identifier that belongs to another one. It must refuse with
    // E_FAIL and leave this text as it is.
    g_RendererCreateError = L"untouched";
    ISubPicAllocatorPresenter* p = nullptr;
    EXPECT_EQ(CreateEVRAllocatorPresenter(CLSID_VMR9AllocatorPresenter, window, false, &p), E_FAIL);
    EXPECT_EQ(CreateDX9AllocatorPresenter(CLSID_EVRAllocatorPresenter, window, false, &p), E_FAIL);
    EXPECT_EQ(CreateDX7AllocatorPresenter(CLSID_EVRAllocatorPresenter, window, &p), E_FAIL);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(g_RendererCreateError, L"untouched");
    DestroyWindow(window);
}

TEST(PresenterFactory, ErrorTexts)
{
    // Direct3D codes and E_UNEXPECTED give their bare name, success statuses included. Other codes
    // give eight hex digits, a space and the system's message with its line end; E_FAIL shows the
    // form without a message, where the space remains.
    struct Case {
        HRESULT hr;
        const wchar_t* text;
    } cases[] = {
        {E_FAIL, L"0x80004005 "},
        {static_cast<HRESULT>(0x8000FFFFu), L"E_UNEXPECTED"},
        {D3DERR_DEVICELOST, L"D3DERR_DEVICELOST"},
        {D3DERR_INVALIDCALL, L"D3DERR_INVALIDCALL"},
        {MAKE_D3DHRESULT(2164), L"D3DERR_DEVICEHUNG"},
        {MAKE_D3DSTATUS(2168), L"S_PRESENT_OCCLUDED"},
        {MAKE_D3DSTATUS(2159), L"D3DOK_NOAUTOGEN"},
        {E_INVALIDARG, L"0x80070057 The parameter is incorrect.\r\n"},
        {S_OK, L"0x00000000 The operation completed successfully.\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(renderers::GetD3DErrorText(c.hr, nullptr), c.text);
}

TEST(PresenterFactory, FormatNames)
{
    using renderers::GetD3DFormatName;
    using renderers::GetD3DFormatShortName;
    // The two functions know different sets: 199 has only a short name, NV12 only a full one, and
    // 37 neither. Full names are filled with spaces to 20 characters, the unknown one too, while
    // NV12 and NV24 stay at 11.
    struct Case {
        DWORD format;
        const wchar_t* shortName;
        const wchar_t* name;
    } cases[] = {
        {21, L"A8R8G8B8", L"D3DFMT_A8R8G8B8     "},
        {0, L"Unknown", L"D3DFMT_UNKNOWN      "},
        {D3DFMT_NV12, L"Unknown", L"D3DFMT_NV12"},
        {D3DFourCC('N', 'V', '2', '4'), L"Unknown", L"D3DFMT_NV24"},
        {D3DFourCC('R', 'G', 'B', 'G'), L"R8G8_B8G8", L"D3DFMT_R8G8_B8G8    "},
        {D3DFMT_YUY2, L"YUY2", L"D3DFMT_YUY2         "},
        {199, L"BINARYBUFFER", L"D3DFMT_UNKNOWN      "},
        {116, L"A32B32G32R32F", L"D3DFMT_UNKNOWN      "},
        {D3DFourCC('M', 'E', 'T', '1'), L"MULTI2_ARGB8", L"D3DFMT_UNKNOWN      "},
        {37, L"Unknown", L"D3DFMT_UNKNOWN      "},
        {110, L"Q16W16V16U16", L"D3DFMT_Q16W16V16U16 "},
        {81, L"L16", L"D3DFMT_L16          "},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(GetD3DFormatShortName(static_cast<D3DFORMAT>(c.format)), c.shortName) << c.format;
        EXPECT_STREQ(GetD3DFormatName(static_cast<D3DFORMAT>(c.format)), c.name) << c.format;
    }
    // ASSERT stops the test here, because the loop and the checks below index rows by this count.
    ASSERT_EQ(renderers::D3DFormatNameCount(), 52);
    // Every row but the last two is padded to 20 characters; the rows are in their order.
    for (int i = 0; i < 52; ++i) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // check.
        const std::wstring name = GetD3DFormatName(renderers::D3DFormatNameRow(i));
        EXPECT_EQ(name.rfind(L"D3DFMT_", 0), 0u);
        if (i < 50) {
            EXPECT_EQ(name.size(), 20u) << i;
        }
    }
    // Two fixed positions catch rows that were swapped or moved while the count stayed the same.
    EXPECT_EQ(renderers::D3DFormatNameRow(23), static_cast<D3DFORMAT>(62)); // X8L8V8U8 after A4L4
    EXPECT_EQ(renderers::D3DFormatNameRow(45), static_cast<D3DFORMAT>(81)); // L16 after D24FS8
}

} // namespace
