/*
 * Reads the family name from a font's "name" table and builds a copy of the font with another
 * family name. Both operations start from FindTable, which returns the position of the directory
 * record rather than of the table, because the copy has to patch the offset and length stored
 * there. String positions are relative to the storage area given in the table's header. Numbers
 * are big-endian and pass through small helpers that check no bounds, so the callers compare
 * against the font or table size first. The copy gets its new table at the end, and the old
 * table's bytes stay where they were.
 */
#include "sfnt_names.h"

#include <algorithm>
#include <cstddef>
#include <tuple>

namespace sfnt {
namespace {

// Takes the most significant byte first: bytes 01 02 give 0x0102. At most four bytes fit the
// result, and at + bytes must lie inside b.
uint32_t Read(const std::vector<uint8_t>& b, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | b[at + static_cast<size_t>(i)];
    return v;
}

// Fills from the last byte backwards, so bits above the given width are dropped: 0x12345 in two
// bytes is stored as 23 45.
void Write(std::vector<uint8_t>& b, size_t at, uint32_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i, v >>= 8)
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v);
}

void Append(std::vector<uint8_t>& b, uint32_t v, int bytes)
{
    b.resize(b.size() + static_cast<size_t>(bytes));
    Write(b, b.size() - static_cast<size_t>(bytes), v, bytes);
}

// Offset of the table's directory record, or 0.
size_t FindTable(const std::vector<uint8_t>& font, const char* tag)
{
    if (font.size() < 12)
        return 0;
    const size_t tables = Read(font, 4, 2);
    // The header takes 12 bytes and a record 16. The second condition stops at the first record
    // that would run past the end, whatever count the font claims.
    for (size_t i = 0; i < tables && 12 + 16 * (i + 1) <= font.size(); ++i) {
        const size_t record = 12 + 16 * i;
        if (std::equal(tag, tag + 4, font.begin() + static_cast<std::ptrdiff_t>(record))) {
            // The sum is made in 64 bits, since in 32 bits 0xFFFFFFF0 + 0x20 would wrap to 0x10
            // and pass. At least 6 bytes are required because the callers read the table header
            // without another check. Returning 0 for "not found" is unambiguous, as the first
            // record is at 12.
            const uint64_t offset = Read(font, record + 8, 4), length = Read(font, record + 12, 4);
            return offset + length <= font.size() && length >= 6 ? record : 0;
        }
    }
    return 0;
}

} // namespace

std::wstring FamilyName(const std::vector<uint8_t>& font)
{
    const size_t record = FindTable(font, "name");
    if (!record)
        return {};
    const size_t table = Read(font, record + 8, 4), length = Read(font, record + 12, 4);
    const size_t count = Read(font, table + 2, 2), strings = table + Read(font, table + 4, 2);
    // Holds the Macintosh name while the search goes on, since a Windows record found later still
    // wins.
    std::wstring mac;
    for (size_t i = 0; i < count && 6 + 12 * (i + 1) <= length; ++i) {
        const size_t r = table + 6 + 12 * i;
        const uint32_t platform = Read(font, r, 2), nameId = Read(font, r + 6, 2);
        const size_t size = Read(font, r + 8, 2), at = strings + Read(font, r + 10, 2);
        // A string that reaches outside the table drops that record, and the search continues with
        // the next.
        if (nameId != 1 || at + size > table + length)
            continue;
        std::wstring name;
        if (platform == 3) {
            // Two bytes make one character, and an odd last byte is ignored.
            for (size_t k = 0; k + 1 < size; k += 2)
                name.push_back(static_cast<wchar_t>(Read(font, at + k, 2)));
            return name;
        }
        if (platform == 1 && mac.empty())
            for (size_t k = 0; k < size; ++k)
                mac.push_back(static_cast<wchar_t>(font[at + k]));
    }
    return mac;
}

std::vector<uint8_t> RenameFamily(const std::vector<uint8_t>& font, const std::wstring& family)
{
    const size_t record = FindTable(font, "name");
    if (!record)
        return {};
    const size_t table = Read(font, record + 8, 4), length = Read(font, record + 12, 4);
    const size_t count = Read(font, table + 2, 2), strings = table + Read(font, table + 4, 2);
    struct Name {
        uint32_t platform, encoding, language, id;
        std::vector<uint8_t> bytes;
    };
    std::vector<Name> names;
    for (size_t i = 0; i < count && 6 + 12 * (i + 1) <= length; ++i) {
        const size_t r = table + 6 + 12 * i;
        const uint32_t id = Read(font, r + 6, 2);
        const size_t size = Read(font, r + 8, 2), at = strings + Read(font, r + 10, 2);
        // Besides the names written again below, this drops the typographic and WWS family and
        // subfamily names (16, 17, 21, 22), which would still show the old family. It applies to
        // records of any platform.
        if (id == 1 || id == 2 || id == 3 || id == 4 || id == 6 || id == 16 || id == 17 || id == 21 || id == 22 ||
            at + size > table + length)
            continue;
        names.push_back({Read(font, r, 2), Read(font, r + 2, 2), Read(font, r + 4, 2), id,
                         std::vector<uint8_t>(font.begin() + static_cast<std::ptrdiff_t>(at),
                                              font.begin() + static_cast<std::ptrdiff_t>(at + size))});
    }
    std::vector<uint8_t> utf16;
    for (wchar_t c : family)
        Append(utf16, static_cast<uint32_t>(c), 2);
    std::vector<uint8_t> regular;
    for (wchar_t c : std::wstring(L"Regular"))
        Append(regular, static_cast<uint32_t>(c), 2);
    // Platform 3, encoding 1, language 0x409 is Windows, Unicode, US English. Family, unique, full
    // and PostScript names get the same string.
    for (uint32_t id : {1u, 3u, 4u, 6u})
        names.push_back({3, 1, 0x409, id, utf16});
    names.push_back({3, 1, 0x409, 2, regular});
    // The format wants records ordered by platform, encoding, language and name ID. The kept
    // records and the new ones are mixed until here.
    std::sort(names.begin(), names.end(), [](const Name& a, const Name& b) {
        return std::tie(a.platform, a.encoding, a.language, a.id) < std::tie(b.platform, b.encoding, b.language, b.id);
    });

    std::vector<uint8_t> name;
    // Format 0, the record count, and the start of the strings: with five records that is 6 + 12 *
    // 5 = 66.
    Append(name, 0, 2);
    Append(name, static_cast<uint32_t>(names.size()), 2);
    Append(name, static_cast<uint32_t>(6 + 12 * names.size()), 2);
    uint32_t offset = 0;
    // Offsets count from the start of the strings, so the strings must be appended afterwards in
    // this same order.
    for (const Name& n : names) {
        for (uint32_t v : {n.platform, n.encoding, n.language, n.id, static_cast<uint32_t>(n.bytes.size()), offset})
            Append(name, v, 2);
        offset += static_cast<uint32_t>(n.bytes.size());
    }
    for (const Name& n : names)
        name.insert(name.end(), n.bytes.begin(), n.bytes.end());

    std::vector<uint8_t> out = font;
    // Tables start on a four-byte boundary: a font of 1001 bytes is padded to 1004, and that
    // becomes the new offset.
    out.resize((out.size() + 3) & ~size_t(3), 0);
    Write(out, record + 8, static_cast<uint32_t>(out.size()), 4);
    // The length is stored without the padding added at the end.
    Write(out, record + 12, static_cast<uint32_t>(name.size()), 4);
    out.insert(out.end(), name.begin(), name.end());
    out.resize((out.size() + 3) & ~size_t(3), 0);
    return out;
}

} // namespace sfnt
