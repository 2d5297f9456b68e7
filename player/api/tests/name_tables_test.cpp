// The language table against Debian's iso-codes list read here, and the DXVA mode table.
#include "api/name_tables.h"

#include "api/dshow_util.h"
#include "dxva/dxva2api.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

namespace {

// Decodes UTF-8 into one wchar_t per code point. The input must be well formed, since continuation
// bytes are read without a check.
std::wstring Wide(const std::string& utf8)
{
    std::wstring out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        const int n = c < 0x80 ? 1 : (c < 0xE0 ? 2 : (c < 0xF0 ? 3 : 4));
        // The mask strips the length bits from the lead byte. For C3 A9, n is 2 and the mask 0x1F,
        // so C3 leaves 3, and 3 * 64 + 0x29 = 0xE9.
        uint32_t cp = n == 1 ? c : (c & (0x7F >> n));
        for (int k = 1; k < n; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out.push_back(static_cast<wchar_t>(cp));
        i += n;
    }
    return out;
}

} // namespace

TEST(PlayerUtilLanguages, EveryIsoCodeHasItsRowInNameOrder)
{
    const std::filesystem::path iso = "/usr/share/iso-codes/json/iso_639-2.json";
    ASSERT_TRUE(std::filesystem::exists(iso)) << "scripts/install-deps.sh installs iso-codes";
    std::ifstream in(iso);
    const auto list = nlohmann::json::parse(in)["639-2"];

    size_t count = 0;
    const LanguageRow* rows = LanguageTable(count);
    // Guarantees at least one language row before the two special rows at the end, and keeps count
    // - 2 below from wrapping.
    ASSERT_GE(count, 3u);
    std::map<std::string, const LanguageRow*> byCode;
    // The bound leaves out the last two rows, which are not languages. Writing it as i + 2 avoids
    // an unsigned subtraction.
    for (size_t i = 0; i + 2 < count; ++i)
        byCode[rows[i].iso6392] = &rows[i];

    size_t expected = 0;
    for (const auto& entry : list) {
        const std::string code = entry["alpha_3"];
        if (code.size() != 3)
            continue; // the reserved range
        std::vector<std::string> codes {code};
        // A language with two codes needs a row for each, such as "ger" and "deu" for German, both
        // with the same name.
        if (entry.contains("bibliographic"))
            codes.push_back(entry["bibliographic"]);
        for (const auto& c : codes) {
            ++expected;
            auto found = byCode.find(c);
            ASSERT_NE(found, byCode.end()) << c;
            EXPECT_EQ(std::wstring(found->second->name), Wide(entry["name"])) << c;
            // Many languages have no two-letter code; the table must then hold an empty string.
            EXPECT_EQ(std::string(found->second->iso6391), entry.value("alpha_2", std::string())) << c;
        }
    }
    EXPECT_EQ(count, expected + 2);
    // The map would merge repeated codes, so together with the row count above an equal size
    // proves that each code appears once.
    EXPECT_EQ(byCode.size(), expected); // no code twice

    // First and last rows; names in alphabetical order.
    EXPECT_STREQ(rows[0].name, L"Abkhazian");
    EXPECT_STREQ(rows[0].iso6392, "abk");
    EXPECT_STREQ(rows[0].iso6391, "ab");
    EXPECT_EQ(rows[0].lcid, 0u);
    EXPECT_STREQ(rows[count - 2].name, L"");
    EXPECT_STREQ(rows[count - 2].iso6392, "");
    EXPECT_STREQ(rows[count - 1].name, L"No subtitles");
    EXPECT_STREQ(rows[count - 1].iso6392, "---");
    EXPECT_EQ(rows[count - 1].lcid, static_cast<LCID>(-1));
    // Neighbours are compared in lower case, so capitals do not affect the order. Equal names are
    // allowed because languages with two codes fill two rows.
    for (size_t i = 1; i + 2 < count; ++i) {
        std::wstring a = rows[i - 1].name, b = rows[i].name;
        std::transform(a.begin(), a.end(), a.begin(), ::towlower);
        std::transform(b.begin(), b.end(), b.begin(), ::towlower);
        EXPECT_LE(a, b) << i;
    }
}

TEST(PlayerUtilLanguages, NamesAndIdentifiers)
{
    struct Case {
        const wchar_t* code;
        const wchar_t* name;
        LCID lcid;
    };
    // An LCID here is the sublanguage times 1024 plus the primary language: Spanish is 1 * 1024 +
    // 10 = 1034, Serbian 3 * 1024 + 26 = 3098. Zero is returned both for a known language without
    // an LCID, such as "abk", and for an unknown code, so it does not tell the two apart.
    const Case cases[] = {
        {L"SPA", L"Spanish", 1034}, // lower-cased, cut at ';'
        {L"afr", L"Afrikaans", 1078},
        {L"ara", L"Arabic", 1025},
        {L"eng", L"English", 1033},
        {L"ger", L"German", 1031}, // bibliographic and terminological rows alike
        {L"deu", L"German", 1031},
        {L"fre", L"French", 1036},
        {L"jpn", L"Japanese", 1041},
        {L"chi", L"Chinese", 1028},
        {L"srp", L"Serbian", 3098},
        {L"nno", L"Norwegian Nynorsk", 2068},
        {L"dut", L"Dutch", 1043},
        {L"abk", L"Abkhazian", 0},
        {L"xyz", L"xyz", 0}, // unknown: the code itself
        {L"", L"", 0},
        {L"---", L"No subtitles", static_cast<LCID>(-1)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetLanguageName(c.code), c.name) << c.code;
        EXPECT_EQ(GetLanguageLcid(c.code), c.lcid) << c.code;
    }
}

TEST(PlayerUtilDxva, ModeTableAndNames)
{
    size_t count = 0;
    const DxvaModeRow* modes = DxvaModeTable(count);
    // The checks below address rows by position, so the exact size comes first: 2 special rows, 36
    // distinct modes, 16 repeats and 3 final rows.
    ASSERT_EQ(count, 57u);
    EXPECT_STREQ(modes[0].name, L"Unknown");
    EXPECT_STREQ(modes[1].name, L"Not using DXVA");
    EXPECT_EQ(modes[0].guid, GUID_NULL);
    EXPECT_EQ(modes[1].guid, GUID_NULL);
    // Entries 2..37 are distinct published modes; 38..53 repeat 19..34 under their DXVA2 names.
    std::set<std::wstring> seen;
    for (size_t i = 2; i < 38; ++i) {
        // The text form of a GUID is 38 characters with its braces, plus the terminator, so 40 is
        // enough.
        wchar_t text[40];
        StringFromGUID2(modes[i].guid, text, 40);
        // GUID has no ordering for a std::set, so its text serves as the key. insert reports false
        // in second when the mode was already there.
        EXPECT_TRUE(seen.insert(text).second) << i;
    }
    for (size_t i = 38; i < 54; ++i) {
        // The distance is constant: row 38 repeats row 19, and row 53 repeats row 34.
        EXPECT_EQ(modes[i].guid, modes[i - 19].guid) << i;
        EXPECT_STREQ(modes[i].name, modes[i - 19].name) << i;
    }
    EXPECT_STREQ(modes[53].name, L"No encryption");
    EXPECT_STREQ(modes[56].name, L"Software processing");

    struct Case {
        GUID guid;
        const wchar_t* name;
    };
    const Case cases[] = {
        {GUID_NULL, L"Not using DXVA"}, // entry 0 is never matched
        {DXVA2_ModeMPEG2_VLD, L"MPEG-2 variable-length decoder"},
        {DXVA2_ModeH264_E, L"H.264 E, bitstream decoder, no FGT"},
        {DXVA2_ModeH264_F, L"H.264 F, bitstream decoder, FGT"},
        {DXVA2_ModeVC1_D, L"VC-1 D, bitstream decoder"},
        {DXVA_NoEncrypt, L"No encryption"},
        {GuidFromString(L"{1B81BE0A-A0C7-11D3-B984-00C04F2E73C5}"), L"MPEG-2 A, motion compensation"},
        {GuidFromString(L"{12345678-0000-0000-0000-000000000000}"), L"Unknown"},
    };
    // A GUID that matches no row gets "Unknown", the same name as row 0, as the last case shows.
    for (const auto& c : cases)
        EXPECT_STREQ(GetDxvaModeName(c.guid), c.name);
}
