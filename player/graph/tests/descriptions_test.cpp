// Filter descriptions, candidate lists, source selection and the player graph's content.
#include "api/dshow_util.h"
#include "dshow/filter_mapper.h"
#include "fake_filters.h"
#include "graph/fg_manager.h"
#include "splitters/splitter_filters.h"
#include "testing/temp_folder.h"
#include "win/file.h"
#include "win/handle.h"
#include "win/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

namespace {

using com::ComPtr;
using namespace graph_test;

// Gives each test the temporary folder of its base class and a filter mapper through which it can
// register filters.
class PlayerGraphDescriptions : public testing_env::TempFolderTest {
protected:
    void SetUp() override
    {
        // HKEY_CLASSES_ROOT is the machine's Software\Classes, which a fresh profile lacks.
        HKEY key = nullptr;
        // This call opens the key if it exists and creates it if not, so SetUp works on a used
        // profile as well as a fresh one.
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        RegCloseKey(key);
        CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_ALL, IID_IFilterMapper2, m_mapper.AsVoid());
    }
    // Registers a filter with one pin and one media type: the given major type with GUID_NULL as
    // its subtype. The assertion inside can only leave this helper, so a failed registration is
    // reported but the calling test goes on.
    void Register(const CLSID& clsid, const wchar_t* name, DWORD merit, DWORD pinFlags, const GUID& major)
    {
        static const GUID kAny = GUID_NULL;
        REGPINTYPES type = {&major, &kAny};
        REGFILTERPINS2 pin = {pinFlags, 1, 1, &type, 0, nullptr, nullptr};
        // The braces fill the first member of the union, whose pin count of 1 also serves the
        // version 2 form. The pin pointer has to be set by name on the next line.
        REGFILTER2 registration{2, merit, {{1, nullptr}}};
        registration.rgPins2 = &pin;
        ASSERT_EQ(m_mapper->RegisterFilter(clsid, name, nullptr, nullptr, nullptr, &registration), S_OK);
    }
    ComPtr<IFilterMapper2> m_mapper;
};

// A given merit of MeritUsable yields to the registered one, while MeritDoNotUse and
// MeritPreferred stand as given. The expected value is the registered 32-bit merit shifted left by
// 16 bits: 0x600000 becomes 0x6000000000.
TEST_F(PlayerGraphDescriptions, RegistryMeritComesFromFilterDataUnlessGiven)
{
    Register(TestClsid(1), L"Registered", 0x600000, 0, MEDIATYPE_Video);
    struct Case {
        uint64_t given, expected;
    };
    for (const Case& c : {Case{MeritUsable, 0x6000000000ull}, Case{MeritDoNotUse, MeritDoNotUse},
                          Case{MeritPreferred, MeritPreferred}}) {
        CFGFilterRegistry d(TestClsid(1), c.given);
        EXPECT_EQ(d.GetMerit(), c.expected);
        EXPECT_EQ(d.GetName(), L"Registered");
        GuidPairs video = {MEDIATYPE_Video, Sub("TSTA")};
        // The registration holds video with a GUID_NULL subtype, so TSTA can match only because
        // the second argument is false and allows wildcards.
        EXPECT_TRUE(d.MatchesMediaTypes(video, false));
    }
    CFGFilterRegistry none(GUID_NULL, MeritUsable);
    std::list<ComPtr<IUnknown>> created;
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(none.CreateFilter(&filter, created), E_FAIL);
    // Both reasons to fail apply here, the empty class and the null output pointer, and the
    // pointer has to be reported first.
    EXPECT_EQ(none.CreateFilter(nullptr, created), E_POINTER);
}

// Writes a FilterData value by hand, because the mapper would not produce a record with bad
// offsets. The 104 bytes are a header of 16, a pin record of 24, two type records of 16 each and
// two GUIDs of 16 each.
TEST_F(PlayerGraphDescriptions, CraftedFilterDataSkipsARecordPointingOutside)
{
    // Version 2, merit 0x400000, one input pin with two type records: the first points past
    // the end, the second at two GUIDs inside.
    std::vector<BYTE> data(16 + 24 + 32 + 32, 0);
    // Copies the four bytes instead of writing through a cast pointer, so the offset needs no
    // alignment for uint32_t.
    auto put = [&](size_t at, uint32_t v) { std::memcpy(&data[at], &v, 4); };
    put(0, 2);
    put(4, 0x400000);
    put(8, 1);
    std::memcpy(&data[16], "0pi3", 4);
    // The type count of the pin must agree with the two records that follow at offsets 40 and 56.
    put(16 + 12, 2);
    std::memcpy(&data[40], "0ty3", 4);
    // Both offsets of the first record, for the major type and the subtype, lie far beyond the 104
    // bytes.
    put(40 + 8, 4096);
    put(40 + 12, 4096);
    std::memcpy(&data[56], "1ty3", 4);
    // These offsets count from the start of the data: the GUIDs begin at 16 + 24 + 32 = 72, and
    // the second follows at 72 + 16 = 88.
    put(56 + 8, 72);
    put(56 + 12, 88);
    GUID sub = Sub("CRFT");
    std::memcpy(&data[72], &MEDIATYPE_Audio, 16);
    std::memcpy(&data[88], &sub, 16);
    std::wstring key = L"CLSID\\{083863F1-70DE-11d0-BD40-00A0C911CE86}\\Instance\\" + GuidToString(TestClsid(2));
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(h, L"FilterData", 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size()));
    RegCloseKey(h);
    CFGFilterRegistry d(TestClsid(2), MeritUsable);
    EXPECT_EQ(d.GetMerit(), 0x4000000000ull);
    // Only the pair of the second record may appear: a bad record is dropped without ending the
    // parse or losing the merit.
    EXPECT_EQ(d.MediaTypes(), (std::vector<GUID>{MEDIATYPE_Audio, sub}));
}

// With exact set, GUID_NULL is compared like another value, so a stored GUID_NULL does not match
// TSTB. Without it, GUID_NULL is a wildcard on either side, in the stored pair or in the given
// one. Major types must still agree: an audio entry does not match video with the same subtype.
TEST_F(PlayerGraphDescriptions, MediaTypeMatching)
{
    struct Case {
        GUID major, sub;
        GuidPairs given;
        bool exact, expected;
    };
    const GUID A = MEDIATYPE_Audio, V = MEDIATYPE_Video;
    const Case cases[] = {
        {V, Sub("TSTA"), {V, Sub("TSTA")}, true, true},
        {V, Sub("TSTA"), {V, Sub("TSTB")}, true, false},
        {V, GUID_NULL, {V, Sub("TSTB")}, true, false},
        {V, GUID_NULL, {V, Sub("TSTB")}, false, true},
        {V, Sub("TSTA"), {GUID_NULL, GUID_NULL}, false, true},
        {A, Sub("TSTA"), {V, Sub("TSTA")}, false, false},
        {V, Sub("TSTA"), {A, Sub("TSTA"), V}, false, false}, // an odd last element is ignored
    };
    for (const Case& c : cases) {
        FakeDescription d({TestClsid(3), L"x", {}}, MeritUsable);
        d.AddMediaType(c.major, c.sub);
        // The fake adds nothing for no pins: only the pair above is there.
        EXPECT_EQ(d.MatchesMediaTypes(c.given, c.exact), c.expected);
    }
}

// Candidates sort by group first, then by falling merit. In group 1, c leads through its higher
// merit. Of a and b, which have equal merit, b comes first, and it is the one inserted with true
// as third argument.
TEST_F(PlayerGraphDescriptions, CandidateOrderAndDuplicates)
{
    CFGFilterList list;
    auto* a = new FakeDescription({TestClsid(10), L"a", {}}, MeritPreferred);
    auto* b = new FakeDescription({TestClsid(11), L"b", {}}, MeritPreferred);
    auto* c = new FakeDescription({TestClsid(12), L"c", {}}, MeritAboveSystem);
    auto* d = new FakeDescription({TestClsid(13), L"d", {}}, MeritDoNotUse);
    auto* e = new FakeDescription({TestClsid(14), L"e", {}}, MeritUsable);
    list.Insert(e, 0);
    list.Insert(a, 1);
    list.Insert(b, 1, true);
    list.Insert(c, 1);
    list.Insert(d, 0);
    list.Insert(a, 1); // the same object again: kept once
    auto* r1 = new CFGFilterRegistry(TestClsid(20), MeritPreferred);
    // The entry inserted first wins, not the better one: r2 has the higher merit but is still
    // dropped in favour of r1.
    auto* r2 = new CFGFilterRegistry(TestClsid(20), MeritAboveSystem); // same class, same group: dropped
    auto* r3 = new CFGFilterRegistry(TestClsid(20), MeritUsable);      // another group: kept
    list.Insert(r1, 2);
    list.Insert(r2, 2);
    list.Insert(r3, 3);
    // Ten insertions leave seven entries, since the second a, r2 and nothing else are refused: e,
    // a, b, c, d, r1 and r3.
    EXPECT_EQ(list.EntryCount(), 7u);
    // d counts as an entry but is missing here, because MeritDoNotUse keeps it out of the sorted
    // candidates.
    std::vector<CFGFilter*> expected = {e, c, b, a, r1, r3};
    EXPECT_EQ(list.GetSortedCandidates(), expected);
}

TEST_F(PlayerGraphDescriptions, CheckBytesAndSplitting)
{
    std::filesystem::path file = TempPath() / "bytes.bin";
    {
        std::ofstream out(file, std::ios::binary);
        const char bytes[] = "GI\x00\x01rest-of-fileWXYZ";
        // The array contains a zero byte, so its length comes from sizeof and not from a string
        // function. Taking off 1 drops the terminator and makes WXYZ the last four bytes, which
        // the pattern with offset -4 relies on.
        out.write(bytes, sizeof bytes - 1);
    }
    HANDLE h = CreateFileW(file.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    struct Case {
        const wchar_t* pattern;
        bool expected;
    };
    // A pattern is a list of groups of offset, length, mask and value, and all groups must match.
    // A negative offset counts from the end of the file, and an empty mask compares whole bytes.
    // With mask F0F0 the bytes 47 49 become 40 40 and match 4040. Half a byte, a length that
    // differs from the value, an incomplete group, a missing offset and an empty pattern all give
    // false.
    for (const Case& c : {Case{L"0,2,,4749", true}, Case{L"0,2,,474", false}, Case{L"0,3,,4749", false},
                          Case{L"0,2,,4749,1", false}, Case{L"-4,4,,5758595A", true}, Case{L"0,2,F0F0,4040", true},
                          Case{L"0,2,,4749,2,2,,0001", true}, Case{L"0,2,,4748", false}, Case{L"", false},
                          Case{L",2,,4749", false}})
        EXPECT_EQ(CFGManager::CheckBytesMatch(h, c.pattern), c.expected) << c.pattern;
    CloseHandle(h);

    struct Split {
        const wchar_t* text;
        int limit;
        std::list<std::wstring> pieces;
    };
    // A limit of 0 splits at each separator, while 2 stops after the first and leaves "b ,c"
    // whole, trimmed only at its ends. Empty text gives one empty piece, and a trailing separator
    // gives an empty last piece.
    for (const Split& s : {Split{L" a , b ,c ", 0, {L"a", L"b", L"c"}}, Split{L" a , b ,c ", 2, {L"a", L"b ,c"}},
                           Split{L"", 0, {L""}}, Split{L"a,", 0, {L"a", L""}}}) {
        std::list<std::wstring> pieces;
        // The return value is the first piece, which is why it is compared with the front of the
        // expected list.
        EXPECT_EQ(SplitAndTrim(s.text, pieces, L',', s.limit), s.pieces.front());
        EXPECT_EQ(pieces, s.pieces) << s.text;
    }
    EXPECT_EQ(JoinWithSeparator({L"x", L"y"}, L';'), L"x;y");
    EXPECT_EQ(JoinWithSeparator({}, L';'), L"");
}

// The sorted source candidates' class identifiers for a name.
std::vector<CLSID> SourceCandidates(CFGManager* manager, const std::wstring& name, HRESULT* hr)
{
    // The list ends with this function, so the caller receives copies of the class identifiers and
    // no pointers to candidates.
    CFGFilterList list;
    *hr = manager->EnumSourceCandidates(name.c_str(), list);
    std::vector<CLSID> out;
    // On failure the returned vector stays empty and hr carries the reason.
    if (SUCCEEDED(*hr))
        for (CFGFilter* f : list.GetSortedCandidates())
            out.push_back(f->GetClsid());
    return out;
}

// Follows names through the choice of a source filter: by content, by extension, for a missing
// file and for a URL. The plain file reader comes last in each successful case, after the more
// specific sources.
TEST_F(PlayerGraphDescriptions, SourceCandidateGroups)
{
    auto* manager = new CFGManagerCustom();
    manager->NonDelegatingAddRef();
    const CLSID asyncReader = {0xE436EBB5, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
    const CLSID urlReader = {0xE436EBB6, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
    HRESULT hr;

    std::filesystem::path mp4 = TempPath() / "clip.MOV";
    {
        std::ofstream out(mp4, std::ios::binary);
        // The literal is split after \x18 because the f of "ftyp" is a hexadecimal digit and would
        // otherwise be taken into the escape. The text "ftyp" lands at offset 4, where the check
        // bytes of the MP4 source look for it.
        out.write("\x00\x00\x00\x18" "ftypisom", 12);
    }
    // Check bytes put the MP4 source into group 1; its extension would again (kept once).
    std::vector<CLSID> found = SourceCandidates(manager, mp4.wstring(), &hr);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(found, (std::vector<CLSID>{CLSID_MP4SourceFilter, asyncReader}));

    std::filesystem::path ts = TempPath() / "clip.ts";
    {
        std::ofstream out(ts, std::ios::binary);
        // Two packets of 188 bytes and one more byte are the shortest file that has 0x47 at
        // offsets 0, 188 and 376, which one of the MPEG source's patterns requires.
        std::string packets(376 + 1, '\0');
        packets[0] = packets[188] = packets[376] = 0x47;
        out << packets;
    }
    found = SourceCandidates(manager, ts.wstring(), &hr);
    EXPECT_EQ(found, (std::vector<CLSID>{CLSID_MpegSourceFilter, asyncReader}));

    EXPECT_TRUE(SourceCandidates(manager, (TempPath() / "missing.mp4").wstring(), &hr).empty());
    EXPECT_EQ(hr, VFW_E_NOT_FOUND);
    // The file exists, but a name with the "file:" prefix is not reduced to its path and is
    // reported as not found.
    SourceCandidates(manager, L"file:" + mp4.wstring(), &hr);
    EXPECT_EQ(hr, VFW_E_NOT_FOUND);

    // A URL opens no file: protocol candidates (none), then the URL reader, then the file source.
    found = SourceCandidates(manager, L"http://example.invalid/clip.mov", &hr);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(found, (std::vector<CLSID>{CLSID_MP4SourceFilter, urlReader, asyncReader}));
    manager->NonDelegatingRelease();
}

TEST_F(PlayerGraphDescriptions, RendererMeritsFollowTheBestRegisteredRenderer)
{
    // Each call builds a new player, so the second call sees the renderer registered after the
    // first.
    auto merits = [] {
        auto* player = new CFGManagerPlayer(reinterpret_cast<HWND>(static_cast<uintptr_t>(0x4711)));
        player->NonDelegatingAddRef();
        // Both merits are copied out before the player is released below.
        std::pair<uint64_t, uint64_t> m{player->VideoRendererMerit(), player->AudioRendererMerit()};
        // The audio switcher ranks 0x100 above the audio renderer merit.
        for (CFGFilter* f : player->m_transform)
            if (f->GetName() == L"Audio Switcher") {
                EXPECT_EQ(f->GetMerit(), m.second + 0x100);
            }
        player->NonDelegatingRelease();
        return m;
    };
    // The result is the best registered merit shifted left by 16 bits, plus 0x100. Here that
    // equals a merit of 0x800000; the renderer registered next has 0x800001, giving 0x8000010000 +
    // 0x100.
    EXPECT_EQ(merits().first, 0x8000000100ull);
    Register(TestClsid(30), L"Better video renderer", 0x800001, REG_PINFLAG_B_RENDERER, MEDIATYPE_Video);
    EXPECT_EQ(merits().first, 0x8000010100ull);
}

// The internal table, transcribed: each row's name, class, merit and type pairs, in the
// notation "A:", "V:", "S:" (major types) and "P:" (the three pack/PES majors), followed by
// a four-character code, "tag:XXXX", a braced GUID or a constant name.
struct Row {
    const wchar_t* name;
    CLSID clsid;
    uint64_t merit;
    std::vector<std::string> types;
};

// Turns the part of a table entry after its letter and colon into a GUID. The named constants must
// be tried before the four-character code: "NULL" has four characters itself, and "MPEG2_AUDIO"
// would be cut down to "MPEG".
GUID SubtypeOf(const std::string& text)
{
    static const std::map<std::string, GUID> kNamed = {
        {"NULL", GUID_NULL},
        {"MPEG1System", MEDIASUBTYPE_MPEG1System},
        {"MPEG2_PROGRAM", MEDIASUBTYPE_MPEG2_PROGRAM},
        {"MPEG2_TRANSPORT", MEDIASUBTYPE_MPEG2_TRANSPORT},
        {"MPEG1AudioPayload", MEDIASUBTYPE_MPEG1AudioPayload},
        {"MPEG1Packet", MEDIASUBTYPE_MPEG1Packet},
        {"MPEG2_AUDIO", MEDIASUBTYPE_MPEG2_AUDIO},
        {"DVD_LPCM_AUDIO", MEDIASUBTYPE_DVD_LPCM_AUDIO},
        {"DOLBY_AC3", MEDIASUBTYPE_DOLBY_AC3},
        {"DTS", {0xE06D8033, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}}},
    };
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    // "tag:0055" is read as hexadecimal and becomes FourCCGuid(0x55).
    if (text.rfind("tag:", 0) == 0)
        return FourCCGuid(static_cast<DWORD>(std::stoul(text.substr(4), nullptr, 16)));
    if (text[0] == '{')
        return GuidFromString(std::wstring(text.begin(), text.end()));
    if (auto it = kNamed.find(text); it != kNamed.end())
        return it->second;
    // The text must have at least four characters here, and trailing spaces count, as in "raw "
    // and "ALS ".
    return FourCCGuid(MAKEFOURCC(text[0], text[1], text[2], text[3]));
}

// Expands the notation into pairs of major type and subtype. "P:DTS" gives three pairs and "A:DTS"
// a fourth. Besides the letters described at Row, K stands for the pack major type alone and E for
// the PES major type alone. Another letter adds nothing.
std::vector<std::pair<GUID, GUID>> Pairs(const std::vector<std::string>& types)
{
    std::vector<std::pair<GUID, GUID>> out;
    for (const std::string& t : types) {
        GUID sub = SubtypeOf(t.substr(2));
        switch (t[0]) {
        case 'A': out.emplace_back(MEDIATYPE_Audio, sub); break;
        case 'V': out.emplace_back(MEDIATYPE_Video, sub); break;
        case 'S': out.emplace_back(MEDIATYPE_Stream, sub); break;
        case 'P':
            out.emplace_back(MEDIATYPE_DVD_ENCRYPTED_PACK, sub);
            out.emplace_back(MEDIATYPE_MPEG2_PACK, sub);
            out.emplace_back(MEDIATYPE_MPEG2_PES, sub);
            break;
        case 'K': out.emplace_back(MEDIATYPE_MPEG2_PACK, sub); break;
        case 'E': out.emplace_back(MEDIATYPE_MPEG2_PES, sub); break;
        }
    }
    // The order by raw bytes has no meaning of its own; it only has to be the same as the one used
    // for the actual pairs. A pair is two 16-byte GUIDs without padding, so comparing its memory
    // is well defined.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return std::memcmp(&a, &b, sizeof a) < 0;
    });
    return out;
}

// Puts the major type letter before each code, so "A:" and "tag:0003" become "A:tag:0003".
std::vector<std::string> Prefixed(const char* prefix, std::initializer_list<const char*> codes)
{
    std::vector<std::string> out;
    for (const char* c : codes)
        out.push_back(std::string(prefix) + c);
    return out;
}

// Compares the built-in filters with a second, hand-written copy of the table, so a change to the
// table has to be made here too. The order of rows matters; the order of types within a row does
// not.
TEST_F(PlayerGraphDescriptions, InternalTableRowByRow)
{
    const CLSID audio = {0x3D446B6F, 0x71DE, 0x4437, {0xBE, 0x15, 0x8C, 0xE4, 0x71, 0x74, 0x34, 0x0F}};
    const CLSID video = {0x008BAC12, 0xFBAF, 0x497B, {0x96, 0x70, 0xBC, 0x6F, 0x6F, 0xBA, 0xE2, 0xC4}};
    const uint64_t top = MeritAboveSystem;
    const wchar_t* dec = L"Nuvo Audio Decoder";
    std::vector<std::string> videoAll = Prefixed(
        "V:", {"tscc", "FLV1", "flv1", "FLV4", "flv4", "VP30", "VP31", "VP50", "vp50", "VP60", "vp60", "VP61", "vp61",
               "VP62", "vp62", "VP6F", "vp6f", "VP6A", "vp6a", "H264", "h264", "X264", "x264", "VSSH", "vssh", "DAVC",
               "davc", "PAVC", "pavc", "AVC1", "avc1", "{8D2D71CB-243F-45E3-B2D8-5FD7967EC09B}", "CCV1", "mpg2",
               "WVC1", "wvc1", "XVID", "xvid", "XVIX", "xvix", "MP4V", "mp4v", "m4s2", "MP4S", "mp4s", "3IV1", "3iv1",
               "3IV2", "3iv2", "3IVX", "3ivx", "BLZ0", "blz0", "DM4V", "dm4v", "DXGM", "dxgm", "FMP4", "fmp4", "HDX4",
               "hdx4", "LMP4", "lmp4", "NDIG", "ndig", "RMP4", "rmp4", "SMP4", "smp4", "SEDG", "sedg", "UMP4", "ump4",
               "WV1F", "wv1f", "DIVX", "divx", "DX50", "dx50", "WMV1", "wmv1", "WMV2", "wmv2", "DIV3", "div3", "DVX3",
               "dvx3", "MP43", "mp43", "COL1", "col1", "DIV4", "div4", "DIV5", "div5", "DIV6", "div6", "AP41", "ap41",
               "MPG3", "mpg3", "DIV2", "div2", "MP42", "mp42", "MPG4", "mpg4", "DIV1", "div1", "MP41", "mp41", "SVQ3",
               "SVQ1", "H263", "h263", "THEO", "theo", "AMVV", "VP80", "MJPG", "jpeg", "mjpa", "mjpb", "IV31", "IV32",
               "IV41", "IV50"});
    videoAll.push_back("P:{E06D8026-DB46-11CF-B4D1-00805F6CBBEA}");
    videoAll.push_back("V:{E06D8026-DB46-11CF-B4D1-00805F6CBBEA}");
    // This copy must be taken before WMV3, wmv3 and s263 are added below, because the low merit
    // row does not have them.
    std::vector<std::string> videoLow = videoAll;
    std::vector<std::string> wmv9 = {"V:WMV3", "V:wmv3"};
    videoAll.insert(videoAll.end(), wmv9.begin(), wmv9.end());
    videoAll.push_back("V:s263");

    const std::vector<Row> transforms = {
        {L"Nuvo MPEG Splitter", CLSID_MpegSplitterFilter, top,
         {"S:MPEG1System", "S:MPEG2_PROGRAM", "S:MPEG2_TRANSPORT", "S:{0E3A2342-F6E2-4C91-BDAE-87C71EAD0D63}",
          "S:NULL"}},
        {L"Nuvo MP4/MOV Splitter", CLSID_MP4SplitterFilter, top, {"S:{08E22ADA-B715-45ED-9D20-7B87750301D4}", "S:NULL"}},
        {dec, audio, top, {"A:tag:0055", "A:tag:0050", "A:MPEG1AudioPayload", "A:MPEG1Packet"}},
        {dec, audio, top, {"P:MPEG2_AUDIO", "A:MPEG2_AUDIO"}},
        {dec, audio, top, {"A:samr", "A:tag:00FE", "A:sawb"}},
        {dec, audio, top, {"P:DVD_LPCM_AUDIO", "A:DVD_LPCM_AUDIO", "A:{949F97FD-56F6-4527-B4AE-DDEB375AB80F}"}},
        {dec, audio, top,
         {"P:DOLBY_AC3", "A:DOLBY_AC3", "A:tag:2000", "A:{EB27CEC4-163E-4CA3-8B74-8E25F91B517E}",
          "A:{A7FB87AF-2D02-42FB-A4D4-05CD93843BDD}"}},
        {dec, audio, top, {"P:DTS", "A:DTS", "A:tag:2001"}},
        {dec, audio, top + 1,
         {"P:tag:00FF", "A:tag:00FF", "P:MP4A", "A:MP4A", "P:mp4a", "A:mp4a", "A:tag:01FF", "A:ADTS"}},
        {dec, audio, top, {"K:tag:F521", "E:tag:F521", "A:tag:F521", "K:tag:F522", "E:tag:F522", "A:tag:F522"}},
        {L"Nuvo Video Decoder", video, top, {"V:RV10", "V:RV20", "V:RV30", "V:RV40"}},
        {dec, audio, top, Prefixed("A:", {"14_4", "28_8", "ATRC", "COOK", "DNET", "SIPR", "RAAC", "RACP"})},
        {dec, audio, top, {"A:{8D2FD10B-5841-4A6B-8905-588FEC1ADED9}"}},
        {dec, audio, top, {"A:{1541C5C0-CDDF-477D-BC0A-86F8AE7F8354}"}},
        {dec, audio, top, {"A:NELL"}},
        {dec, audio, top, {"A:alac"}},
        {dec, audio, top, {"A:ALS "}},
        {dec, audio, top,
         Prefixed("A:", {"NONE", "raw ", "twos", "sowt", "in24", "in32", "fl32", "fl64", "tag:0003", "ima4",
                         "tag:5346", "AMVA"})},
        {L"Nuvo Video Decoder", video, top, videoAll},
        {L"Nuvo Video Decoder (low merit)", video, MeritUsable, videoLow},
    };

    auto* manager = new CFGManagerCustom();
    manager->NonDelegatingAddRef();
    // front() and back() need a non-empty list, so a wrong size has to end the test here.
    ASSERT_EQ(manager->m_source.size(), 2u);
    const CFGFilter* mp4 = manager->m_source.front();
    const CFGFilter* mpeg = manager->m_source.back();
    EXPECT_EQ(mp4->GetClsid(), CLSID_MP4SourceFilter);
    EXPECT_EQ(mp4->GetName(), L"");
    EXPECT_EQ(mp4->GetMerit(), MeritUsable);
    // In the fifth pattern the zero bytes in the middle of the mask leave four bytes of the file
    // unchecked, offsets 8 to 11.
    EXPECT_EQ(mp4->m_checkBytes,
              (std::vector<std::wstring>{L"4,4,,66747970", L"4,4,,6d6f6f76", L"4,4,,6d646174", L"4,4,,736b6970",
                                         L"4,12,ffffffff00000000ffffffff,77696465027fe3706d646174", L"3,3,,000001"}));
    EXPECT_EQ(mp4->m_extensions, std::vector<std::wstring>{L".mov"});
    EXPECT_EQ(mpeg->GetClsid(), CLSID_MpegSourceFilter);
    // Several patterns need more than one group to match: the fourth looks for 47 at offsets 4,
    // 196 and 388, which are 192 bytes apart. In the second, mask C0 tests only the top two bits
    // of the fifth byte, so 44 matches as well as 40.
    EXPECT_EQ(mpeg->m_checkBytes,
              (std::vector<std::wstring>{L"0,16,FFFFFFFFF100010001800001FFFFFFFF,000001BA2100010001800001000001BB",
                                         L"0,5,FFFFFFFFC0,000001BA40", L"0,1,,47,188,1,,47,376,1,,47",
                                         L"4,1,,47,196,1,,47,388,1,,47", L"0,4,,54467263,1660,1,,47",
                                         L"0,8,fffffc00ffe00000,4156000055000000", L"0,8,,4D504C5330323030",
                                         L"0,8,,4D504C5330313030"}));
    EXPECT_EQ(mpeg->m_extensions, std::vector<std::wstring>{L".ts"});

    // The loop below indexes the expected rows by position, so unequal sizes must stop the test
    // before it could read past the end.
    ASSERT_EQ(manager->m_transform.size(), transforms.size());
    size_t i = 0;
    for (const CFGFilter* f : manager->m_transform) {
        // The index moves on at once, so the messages below count from 1.
        const Row& row = transforms[i++];
        EXPECT_EQ(f->GetName(), row.name) << i;
        EXPECT_EQ(f->GetClsid(), row.clsid) << i;
        EXPECT_EQ(f->GetMerit(), row.merit) << i;
        std::vector<std::string> none;
        const auto& types = f->MediaTypes();
        std::vector<std::pair<GUID, GUID>> actual;
        // The description holds a flat list with major type and subtype in turn; the bound k + 1
        // keeps the loop from reading past an unpaired last element.
        for (size_t k = 0; k + 1 < types.size(); k += 2)
            actual.emplace_back(types[k], types[k + 1]);
        // Vectors compare element by element, so this side needs the same order that Pairs gives
        // the expected one.
        std::sort(actual.begin(), actual.end(), [](const auto& a, const auto& b) {
            return std::memcmp(&a, &b, sizeof a) < 0;
        });
        // The number counts the two source filters as rows 1 and 2: for the first transform filter
        // i is already 1, which prints row 3.
        EXPECT_EQ(actual, Pairs(row.types)) << "row " << i + 2;
    }
    manager->NonDelegatingRelease();
}

} // namespace
