/*
 * Fills a filter graph manager with its built-in candidates and adjusts filters as they join the
 * graph. The CFGManagerCustom constructor puts sources into m_source, and splitters and decoders
 * into m_transform, each with the media types and merit it competes with. CFGManagerPlayer builds
 * on that table: it measures the merits of installed renderers, then adds the audio switcher, the
 * video renderer and the selected audio renderer above them. Later, AddFilter passes current
 * settings to filters that expose the right interface, and ConnectDirect turns down certain
 * demultiplexer pins before the base class tries them.
 */
#include "graph/fg_manager.h"

#include "api/app_settings.h"
#include "com/oleauto.h"
#include "decoders/audio_renderer.h"
#include "decoders/audio_switcher.h"
#include "decoders/null_audio_renderers.h"
#include "dshow/filter_mapper.h"
#include "renderers/presenter.h"
#include "splitters/splitter_filters.h"

#include <initializer_list>

using com::ComPtr;

namespace {

inline constexpr CLSID CLSID_DMOWrapperFilter = {0x94297043, 0xBD82, 0x4DFD, {0xB0, 0xDE, 0x81, 0x77, 0x73, 0x9C, 0x6D, 0x20}};
inline constexpr CLSID CLSID_MPEG2Demultiplexer = {0xAFB6C280, 0x2C41, 0x11D3, {0x8A, 0x60, 0x00, 0x00, 0xF8, 0x1E, 0x0E, 0x4A}};
inline constexpr GUID MEDIASUBTYPE_DTS_ = {0xE06D8033, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};

// The array reference takes only a literal of four characters plus the terminator, so shorter tags
// must be padded, as in "raw " and "ALS ". A three-letter literal fails to compile.
GUID FourCC(const char (&code)[5])
{
    return FourCCGuid(MAKEFOURCC(code[0], code[1], code[2], code[3]));
}

GUID Tag(DWORD tag)
{
    return FourCCGuid(tag);
}

GUID Text(const wchar_t* text)
{
    return GuidFromString(text);
}

// Covers only the three packetised major types. A caller that also wants the subtype under
// MEDIATYPE_Audio or MEDIATYPE_Video has to add that pair itself.
void AddPackPes(CFGFilter* f, const GUID& subtype)
{
    f->AddMediaType(MEDIATYPE_DVD_ENCRYPTED_PACK, subtype);
    f->AddMediaType(MEDIATYPE_MPEG2_PACK, subtype);
    f->AddMediaType(MEDIATYPE_MPEG2_PES, subtype);
}

// Each subtype becomes its own pair with the major type, so four subtypes add four pairs to the
// filter.
void AddAll(CFGFilter* f, const GUID& major, std::initializer_list<GUID> subtypes)
{
    for (const GUID& s : subtypes)
        f->AddMediaType(major, s);
}

struct VideoGroup {
    std::initializer_list<const char*> codes;
    bool mpeg2;
};

} // namespace

CFGManagerCustom::CFGManagerCustom(LPCWSTR name) : CFGManager(name)
{
    const GUID& A = MEDIATYPE_Audio;
    const GUID& V = MEDIATYPE_Video;
    const GUID& S = MEDIATYPE_Stream;
    const wchar_t* audio = L"Nuvo Audio Decoder";
    const wchar_t* video = L"Nuvo Video Decoder";

    // 1, 2: sources.
    auto* mp4Source = new CFGFilterInternal<CMP4SourceFilter>();
    // Each string is one alternative signature: groups of decimal offset, decimal length, hex mask
    // and hex value, as read by CFGManager::CheckBytesMatch. The length counts bytes, so 4 goes
    // with the eight digits of 66747970. An empty mask compares all bits.
    mp4Source->m_checkBytes = {L"4,4,,66747970", L"4,4,,6d6f6f76", L"4,4,,6d646174", L"4,4,,736b6970",
                               L"4,12,ffffffff00000000ffffffff,77696465027fe3706d646174", L"3,3,,000001"};
    mp4Source->m_extensions = {L".mov"};
    m_source.push_back(mp4Source);
    auto* mpegSource = new CFGFilterInternal<CMpegSourceFilter>();
    // Within one string all groups must match. The third string has three groups and wants the
    // byte 0x47 at offsets 0, 188 and 376, so a file shorter than 377 bytes cannot match it.
    mpegSource->m_checkBytes = {L"0,16,FFFFFFFFF100010001800001FFFFFFFF,000001BA2100010001800001000001BB",
                                L"0,5,FFFFFFFFC0,000001BA40",
                                L"0,1,,47,188,1,,47,376,1,,47",
                                L"4,1,,47,196,1,,47,388,1,,47",
                                L"0,4,,54467263,1660,1,,47",
                                L"0,8,fffffc00ffe00000,4156000055000000",
                                L"0,8,,4D504C5330323030",
                                L"0,8,,4D504C5330313030"};
    mpegSource->m_extensions = {L".ts"};
    m_source.push_back(mpegSource);

    // 3, 4: splitters.
    CFGFilter* f = new CFGFilterInternal<CMpegSplitterFilter>(L"Nuvo MPEG Splitter", MeritAboveSystem);
    // The closing GUID_NULL also registers the splitter for streams whose subtype is not stated.
    AddAll(f, S, {MEDIASUBTYPE_MPEG1System, MEDIASUBTYPE_MPEG2_PROGRAM, MEDIASUBTYPE_MPEG2_TRANSPORT,
                  Text(L"{0E3A2342-F6E2-4C91-BDAE-87C71EAD0D63}"), GUID_NULL});
    m_transform.push_back(f);
    f = new CFGFilterInternal<CMP4SplitterFilter>(L"Nuvo MP4/MOV Splitter", MeritAboveSystem);
    AddAll(f, S, {Text(L"{08E22ADA-B715-45ED-9D20-7B87750301D4}"), GUID_NULL});
    m_transform.push_back(f);

    // The row enters m_transform before its types are added, which works because the list holds
    // the pointer. The order of the audioRow calls is therefore the order of registration.
    auto audioRow = [&](uint64_t merit) {
        CFGFilter* row = new CFGFilterInternal<CMpaDecFilter>(audio, merit);
        m_transform.push_back(row);
        return row;
    };
    // 5 to 12.
    AddAll(audioRow(MeritAboveSystem), A,
           {Tag(0x0055), Tag(0x0050), MEDIASUBTYPE_MPEG1AudioPayload, MEDIASUBTYPE_MPEG1Packet});
    f = audioRow(MeritAboveSystem);
    AddPackPes(f, MEDIASUBTYPE_MPEG2_AUDIO);
    f->AddMediaType(A, MEDIASUBTYPE_MPEG2_AUDIO);
    AddAll(audioRow(MeritAboveSystem), A, {FourCC("samr"), Tag(0x00FE), FourCC("sawb")});
    f = audioRow(MeritAboveSystem);
    AddPackPes(f, MEDIASUBTYPE_DVD_LPCM_AUDIO);
    AddAll(f, A, {MEDIASUBTYPE_DVD_LPCM_AUDIO, Text(L"{949F97FD-56F6-4527-B4AE-DDEB375AB80F}")});
    f = audioRow(MeritAboveSystem);
    AddPackPes(f, MEDIASUBTYPE_DOLBY_AC3);
    AddAll(f, A, {MEDIASUBTYPE_DOLBY_AC3, Tag(0x2000), Text(L"{EB27CEC4-163E-4CA3-8B74-8E25F91B517E}"),
                  Text(L"{A7FB87AF-2D02-42FB-A4D4-05CD93843BDD}")});
    f = audioRow(MeritAboveSystem);
    AddPackPes(f, MEDIASUBTYPE_DTS_);
    AddAll(f, A, {MEDIASUBTYPE_DTS_, Tag(0x2001)});
    // One step above the other audio rows, so this row outranks them where merit decides.
    f = audioRow(MeritAboveSystem + 1);
    for (const GUID& g : {Tag(0x00FF), FourCC("MP4A"), FourCC("mp4a")}) {
        AddPackPes(f, g);
        f->AddMediaType(A, g);
    }
    AddAll(f, A, {Tag(0x01FF), FourCC("ADTS")});
    f = audioRow(MeritAboveSystem);
    // Written out instead of calling AddPackPes, because these two tags are not registered under
    // MEDIATYPE_DVD_ENCRYPTED_PACK.
    for (const GUID& g : {Tag(0xF521), Tag(0xF522)}) {
        f->AddMediaType(MEDIATYPE_MPEG2_PACK, g);
        f->AddMediaType(MEDIATYPE_MPEG2_PES, g);
        f->AddMediaType(A, g);
    }
    // 13.
    f = new CFGFilterInternal<CNuvoVideoDecFilter>(video, MeritAboveSystem);
    AddAll(f, V, {FourCC("RV10"), FourCC("RV20"), FourCC("RV30"), FourCC("RV40")});
    m_transform.push_back(f);
    // 14 to 20.
    AddAll(audioRow(MeritAboveSystem), A,
           {FourCC("14_4"), FourCC("28_8"), FourCC("ATRC"), FourCC("COOK"), FourCC("DNET"), FourCC("SIPR"),
            FourCC("RAAC"), FourCC("RACP")});
    audioRow(MeritAboveSystem)->AddMediaType(A, Text(L"{8D2FD10B-5841-4A6B-8905-588FEC1ADED9}"));
    audioRow(MeritAboveSystem)->AddMediaType(A, Text(L"{1541C5C0-CDDF-477D-BC0A-86F8AE7F8354}"));
    audioRow(MeritAboveSystem)->AddMediaType(A, FourCC("NELL"));
    audioRow(MeritAboveSystem)->AddMediaType(A, FourCC("alac"));
    audioRow(MeritAboveSystem)->AddMediaType(A, FourCC("ALS "));
    AddAll(audioRow(MeritAboveSystem), A,
           {FourCC("NONE"), FourCC("raw "), FourCC("twos"), FourCC("sowt"), FourCC("in24"), FourCC("in32"),
            FourCC("fl32"), FourCC("fl64"), Tag(0x0003), FourCC("ima4"), Tag(0x5346), FourCC("AMVA")});

    // 21 and 22: the video list by group, with the condition that keeps a group in row 22.
    const CAppSettings& s = GetAppSettings();
    const bool* F = s.VideoFormatFlags;
    const bool* H = s.AcceleratedFormatFlags;
    // A block of codes that is registered as a unit. lowMerit decides only whether the block is
    // repeated in the second row; h264Guid and mpeg2 make addGroup add further types that are
    // given as GUIDs.
    struct Group {
        std::initializer_list<const char*> codes;
        bool lowMerit;
        bool h264Guid = false;
        bool mpeg2 = false;
    };
    // The conditions are evaluated once, here. With F[2] false the FLV1 block goes into both rows;
    // with F[2] true it is only in the first. The H264 block tests two flags, and either one alone
    // keeps it out of the second row.
    const Group groups[] = {
        {{"tscc"}, true},
        {{"FLV1", "flv1", "FLV4", "flv4"}, !F[2]},
        {{"VP30", "VP31", "VP50", "vp50", "VP60", "vp60", "VP61", "vp61", "VP62", "vp62", "VP6F", "vp6f", "VP6A",
          "vp6a"},
         !F[3]},
        {{"H264", "h264", "X264", "x264", "VSSH", "vssh", "DAVC", "davc", "PAVC", "pavc", "AVC1", "avc1", "CCV1"},
         !F[0] && !H[0],
         true},
        {{"mpg2"}, !H[2], false, true},
        {{"WVC1", "wvc1"}, !F[1] && !H[1]},
        {{"XVID", "xvid", "XVIX", "xvix", "MP4V", "mp4v", "m4s2", "MP4S", "mp4s", "3IV1", "3iv1", "3IV2", "3iv2",
          "3IVX", "3ivx", "BLZ0", "blz0", "DM4V", "dm4v", "DXGM", "dxgm", "FMP4", "fmp4", "HDX4", "hdx4", "LMP4",
          "lmp4", "NDIG", "ndig", "RMP4", "rmp4", "SMP4", "smp4", "SEDG", "sedg", "UMP4", "ump4", "WV1F", "wv1f"},
         !F[5]},
        {{"DIVX", "divx", "DX50", "dx50"}, !F[6]},
        {{"WMV1", "wmv1", "WMV2", "wmv2"}, !F[8]},
        {{"WMV3", "wmv3"}, F[8] || H[3]},
        {{"DIV3", "div3", "DVX3", "dvx3", "MP43", "mp43", "COL1", "col1", "DIV4", "div4", "DIV5", "div5", "DIV6",
          "div6", "AP41", "ap41", "MPG3", "mpg3", "DIV2", "div2", "MP42", "mp42", "MPG4", "mpg4", "DIV1", "div1",
          "MP41", "mp41"},
         !F[7]},
        {{"SVQ3", "SVQ1"}, !F[9]},
        {{"H263", "h263"}, !F[10]},
        {{"THEO", "theo"}, !F[11]},
        {{"AMVV"}, !F[12]},
        {{"VP80"}, !F[4]},
        {{"MJPG", "jpeg", "mjpa", "mjpb", "IV31", "IV32", "IV41", "IV50"}, true},
    };
    // The codes are plain pointers here, so FourCC and its compile-time length check cannot be
    // used. A code in the table must have four characters, otherwise the terminator or what
    // follows it ends up in the tag.
    auto addGroup = [&](CFGFilter* row, const Group& g) {
        for (const char* code : g.codes)
            row->AddMediaType(V, FourCCGuid(MAKEFOURCC(code[0], code[1], code[2], code[3])));
        if (g.h264Guid)
            row->AddMediaType(V, Text(L"{8D2D71CB-243F-45E3-B2D8-5FD7967EC09B}"));
        if (g.mpeg2) {
            AddPackPes(row, MEDIASUBTYPE_MPEG2_VIDEO);
            row->AddMediaType(V, MEDIASUBTYPE_MPEG2_VIDEO);
        }
    };
    CFGFilter* all = new CFGFilterInternal<CNuvoVideoDecFilter>(video, MeritAboveSystem);
    for (const Group& g : groups)
        addGroup(all, g);
    // Added outside the table, so this code is only in the first row and no flag affects it.
    all->AddMediaType(V, FourCC("s263"));
    m_transform.push_back(all);
    // The same decoder class again at MeritUsable under a name of its own, so a lowMerit block is
    // offered at both merits.
    CFGFilter* low = new CFGFilterInternal<CNuvoVideoDecFilter>(std::wstring(video) + L" (low merit)", MeritUsable);
    for (const Group& g : groups)
        if (g.lowMerit)
            addGroup(low, g);
    m_transform.push_back(low);
}

// The base class adds the filter first, and if that fails nothing is configured. Doing the setup
// here means a filter gets it regardless of how it was created, as long as it joins through this
// method.
HRESULT CFGManagerCustom::AddFilter(IBaseFilter* filter, LPCWSTR name)
{
    std::lock_guard guard(Native());
    HRESULT hr = CFGManager::AddFilter(filter, name);
    if (FAILED(hr))
        return hr;
    // DMOs are hosted by one common wrapper filter, so the class id shows only that some DMO is
    // inside. The result of Write is ignored, and a DMO that refuses the property still stays in
    // the graph.
    if (GetFilterClsid(filter) == CLSID_DMOWrapperFilter) {
        if (auto bag = com::QueryAs<IPropertyBag>(filter)) {
            VARIANT v{};
            v.vt = VT_BOOL;
            // VT_BOOL uses VARIANT_TRUE, which is -1, not the Win32 TRUE, which is 1.
            v.boolVal = VARIANT_TRUE;
            bag->Write(L"_HIRESOUTPUT", &v);
        }
    }
    // The switcher gets the settings as they are at this moment; nothing in this method follows
    // later changes.
    if (auto switcher = com::QueryAs<IAudioSwitcherFilter>(filter)) {
        const CAppSettings& s = GetAppSettings();
        switcher->SetDownsampleTo44100(s.DownsampleTo44100);
        switcher->SetSpeakerConfig(s.CustomChannelMapping, s.SpeakerToChannelMap);
        // Converts milliseconds to units of 100 nanoseconds. The cast precedes the multiplication
        // so that it runs in 64 bits: 300000 ms becomes 3000000000, too large for a 32-bit int.
        switcher->SetTimeShift(s.AudioTimeShiftEnabled ? static_cast<REFERENCE_TIME>(s.AudioTimeShiftMs) * 10000 : 0);
        switcher->SetLevelSettings(s.AudioNormalize, s.AudioNormalizeRecover, s.AudioBoostDb);
    }
    return hr;
}

// The merits must be settled before the filters at the end are created, since they are passed to
// the constructors. Without a mapper the scan is skipped, the merits keep their initial values,
// and the filters are added all the same.
CFGManagerPlayer::CFGManagerPlayer(HWND window) : m_window(window)
{
    if (m_mapper) {
        // Raises merit to the highest value found and never lowers it. A null enumerator leaves it
        // as it was.
        auto raise = [](uint64_t& merit, IEnumMoniker* found) {
            IMoniker* moniker = nullptr;
            while (found && found->Next(1, &moniker, nullptr) == S_OK) {
                // Next hands over a reference. Attach adopts it, so the moniker is released at the
                // end of each pass.
                ComPtr<IMoniker> held = ComPtr<IMoniker>::Attach(moniker);
                CFGFilterRegistry description(moniker);
                if (description.GetMerit() > merit)
                    merit = description.GetMerit();
            }
        };
        // Two GUIDs form one major/subtype pair, hence the type count of 1 in the call. The later
        // TRUE and FALSE ask for filters that render their input and need no output pin.
        GUID video[] = {MEDIATYPE_Video, GUID_NULL};
        ComPtr<IEnumMoniker> found;
        if (SUCCEEDED(m_mapper->EnumMatchingFilters(&found, 0, FALSE, 0x200001, TRUE, 1, video, nullptr, nullptr,
                                                    TRUE, FALSE, 0, nullptr, nullptr, nullptr)))
            raise(m_videoMerit, found);
        // Places the merit above the best one found: 0x600000 would become 0x600100.
        m_videoMerit += 0x100;

        GUID audioPair[] = {MEDIATYPE_Audio, GUID_NULL};
        found.Reset();
        if (SUCCEEDED(m_mapper->EnumMatchingFilters(&found, 0, FALSE, 0x200001, TRUE, 1, audioPair, nullptr, nullptr,
                                                    TRUE, FALSE, 0, nullptr, nullptr, nullptr)))
            raise(m_audioMerit, found);
        // Audio renderers are also listed as devices in a category of their own, so the same
        // maximum is carried on through that list.
        ComPtr<ICreateDevEnum> devices;
        if (SUCCEEDED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_ALL, IID_ICreateDevEnum,
                                       devices.AsVoid())) &&
            devices) {
            found.Reset();
            // An empty category returns S_FALSE with a null enumerator, so only S_OK means there
            // is something to walk.
            if (devices->CreateClassEnumerator(CLSID_AudioRendererCategory, &found, 0) == S_OK)
                raise(m_audioMerit, found);
        }
        m_audioMerit += 0x100;
    }

    // The switcher has to outrank the audio renderer added below. If the highest merit found is
    // 0x800000, the renderer gets 0x800100 and the switcher 0x800200.
    CFGFilter* f = new CFGFilterInternal<CAudioSwitcherFilter>(L"Audio Switcher", m_audioMerit + 0x100);
    f->AddMediaType(MEDIATYPE_Audio, GUID_NULL);
    m_transform.push_back(f);

    m_transform.push_back(new CFGFilterRegistry(GuidFromString(L"{D3CD7858-971A-4838-ACEC-40CA5D529DC8}"),
                                                MeritDoNotUse));

    m_transform.push_back(new CFGFilterVideoRenderer(m_window, CLSID_EVRAllocatorPresenter,
                                                     L"Enhanced Video Renderer (custom presenter)", m_videoMerit));

    // Three names select built-in renderers, and another non-empty name is handed to
    // CFGFilterRegistry. An empty name adds no audio renderer here.
    std::wstring name = GetAppSettings().SelectedAudioRenderer();
    CFGFilter* renderer = nullptr;
    if (name == L"Null Audio Renderer (Any)")
        renderer = new CFGFilterInternal<CNullAudioRenderer>(name, m_audioMerit);
    else if (name == L"Null Audio Renderer (Uncompressed)")
        renderer = new CFGFilterInternal<CNullUAudioRenderer>(name, m_audioMerit);
    else if (name == L"Nuvo Audio Renderer")
        renderer = new CFGFilterInternal<CNuvoAudioRenderer>(name, m_audioMerit);
    else if (!name.empty())
        renderer = new CFGFilterRegistry(name, m_audioMerit);
    if (renderer) {
        renderer->AddMediaType(MEDIATYPE_Audio, GUID_NULL);
        m_transform.push_back(renderer);
    }
}

// An output pin of the MPEG-2 demultiplexer must report a positive duration. A pin without
// IMediaSeeking, a failed GetDuration and a duration of 0 are all refused with E_FAIL. Only the
// upstream pin is examined; pins of other filters go straight to the base class.
HRESULT CFGManagerPlayer::ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type)
{
    std::lock_guard guard(Native());
    if (GetPinFilterClsid(out) == CLSID_MPEG2Demultiplexer) {
        auto seeking = com::QueryAs<IMediaSeeking>(out);
        LONGLONG duration = 0;
        if (!seeking || FAILED(seeking->GetDuration(&duration)) || duration <= 0)
            return E_FAIL;
    }
    return CFGManagerCustom::ConnectDirect(out, in, type);
}
