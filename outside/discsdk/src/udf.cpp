// UDF 1.02 volumes: the volume recognition sequence, an anchor at sector 256 and at the last
// sector, main and reserve descriptor sequences, a closed integrity descriptor and one
// read-only partition holding the file set, a file entry per file and folder, the folders'
// identifier descriptors and the file data (extents of under 1 GiB each, so files of 4 GiB
// and more are held).
#include "udf.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>

namespace discsdk {

// Builds a UDF volume in two stages. Callers first grow a tree of entries, and each name and
// source is checked as it is added. The volume builder then assigns block numbers to the whole
// tree before it writes a single descriptor, so that descriptors can point forward to blocks not
// yet filled. Metadata goes into one zeroed memory buffer, while file contents stay on disk and
// are only referred to by pieces. The small writers fill fields at fixed offsets, and Tag has to
// come last for each descriptor because it checksums the finished bytes.
bool UdfName(const std::u16string& name) {
    // 255 bytes of the compressed identifier: 254 units of 8 bits, or 127 of 16 bits.
    if (name.empty() || name == u"." || name == u"..") {
        return false;
    }
    bool wide = std::any_of(name.begin(), name.end(), [](char16_t c) { return c > 0xFF; });
    if (name.size() > (wide ? 127u : 254u)) {
        return false;
    }
    return std::none_of(name.begin(), name.end(), [](char16_t c) { return c == 0 || c == u'/'; });
}

int32_t CreateUdfEntry(void** created, void* parentHandle, bool folder, const std::u16string& name,
                       const wchar_t* path) {
    // Nothing is attached until every check has passed, and `created` is written only on success,
    // so a refused entry leaves the tree as it was.
    auto* parent = static_cast<Entry*>(parentHandle);
    if (created == nullptr || parent == nullptr || parent->kind != Kind::UdfEntry || !parent->folder ||
        (!folder && path == nullptr)) {
        return STARBURN_ERROR_INVALID_PARAMETER;
    }
    if (!UdfName(name)) {
        return STARBURN_ERROR_INVALID_NAME;
    }
    // The comparison is exact: names that differ only in case can stand side by side.
    for (const auto& c : parent->children) {
        if (c->unicodeName == name) {
            return STARBURN_ERROR_NAME_EXISTS;
        }
    }
    auto entry = std::make_unique<Entry>(Kind::UdfEntry);
    entry->folder = folder;
    entry->unicodeName = name;
    // The volume's layout later relies on the size recorded here, without looking at the file
    // again.
    if (!folder && !StatSource(ToUtf8(path), entry->source)) {
        return STARBURN_ERROR_SOURCE;
    }
    *created = AddChild(parent, std::move(entry));
    return STARBURN_OK;
}

namespace {

constexpr uint32_t kPartitionStart = 257;
constexpr uint32_t kMaxExtent = 0x3FFFF800;  // under 2^30, whole sectors

// Works bit by bit, high bit first, from a start value of zero. The single byte 0x01 becomes
// 0x0100, is shifted up to 0x8000 and leaves 0x1021 on the eighth step.
uint16_t Crc(const uint8_t* data, size_t length) {
    uint16_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc ^= static_cast<uint16_t>(data[i] << 8);
        for (int b = 0; b < 8; ++b) {
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
        }
    }
    return crc;
}

// Fills the 16-byte tag in front of a descriptor of `length` bytes.
void Tag(uint8_t* at, uint16_t id, uint32_t location, size_t length) {
    Put16(at, id);
    Put16(at + 2, 2);
    Put16(at + 6, 1);
    // Covers the body behind the 16 tag bytes, so the body must be complete by now; a later write
    // to it would make the tag wrong.
    Put16(at + 8, Crc(at + 16, length - 16));
    Put16(at + 10, static_cast<uint16_t>(length - 16));
    Put32(at + 12, location);
    uint8_t sum = 0;
    for (int i = 0; i < 16; ++i) {
        // Byte 4 holds the sum itself and is left out. The sum also covers the CRC and location,
        // hence its place at the end.
        if (i != 4) {
            sum = static_cast<uint8_t>(sum + at[i]);
        }
    }
    at[4] = sum;
}

// OSTA compressed unicode: 8 bits a unit when every unit fits, else 16 bits big-endian.
std::string Compressed(const std::u16string& text) {
    if (text.empty()) {
        return {};
    }
    bool wide = std::any_of(text.begin(), text.end(), [](char16_t c) { return c > 0xFF; });
    // The first byte tells readers the unit width: "AB" becomes 08 41 42, while U+65E5 becomes 10
    // 65 E5.
    std::string out(1, wide ? '\x10' : '\x08');
    for (char16_t c : text) {
        if (wide) {
            out.push_back(static_cast<char>(c >> 8));
        }
        out.push_back(static_cast<char>(c & 0xFF));
    }
    return out;
}

void DString(uint8_t* at, size_t size, const std::u16string& text) {
    std::string c = Compressed(text);
    if (c.size() > size - 1) {
        // Text that is too long is cut, 16-bit text only between whole units. A 32-byte field
        // keeps 1 + 30 / 2 * 2 = 31 bytes, and its last byte holds that count.
        c.resize(c[0] == '\x10' ? 1 + (size - 2) / 2 * 2 : size - 1);
    }
    std::memcpy(at, c.data(), c.size());
    at[size - 1] = static_cast<uint8_t>(c.size());
}

void CharSpec(uint8_t* at) {
    at[0] = 0;
    std::memcpy(at + 1, "OSTA Compressed Unicode", 23);
}

// Writes neither a terminator nor byte 0, so the target must already be zeroed. An id over 23
// bytes would run into the suffix.
void RegId(uint8_t* at, const char* id, bool udfSuffix) {
    std::memcpy(at + 1, id, std::strlen(id));
    if (udfSuffix) {
        Put16(at + 24, 0x0102);
    }
}

void Implementation(uint8_t* at) {
    RegId(at, "*Disc Image Writer", false);
}

void Timestamp(uint8_t* at, const StarBurnVolumeTime& t) {
    // The zone fills the low 12 bits as two's complement: -300 minutes is 0xED4, and the stored
    // word 0x1ED4.
    Put16(at, static_cast<uint16_t>((1u << 12) | (static_cast<unsigned>(ZoneMinutes(t)) & 0xFFF)));
    Put16(at + 2, t.year);
    at[4] = t.month;
    at[5] = t.day;
    at[6] = t.hour;
    at[7] = t.minute;
    at[8] = t.second;
    at[9] = t.hundredths;
}

void LongAd(uint8_t* at, uint32_t length, uint32_t block, uint32_t uniqueId) {
    Put32(at, length);
    Put32(at + 4, block);
    Put16(at + 8, 0);
    Put32(at + 12, uniqueId);
}

// Layout data kept beside the tree, which itself stays unchanged. Block numbers are relative to
// the partition; `length` is the file's size or, for a folder, the total size of its identifier
// descriptors.
struct Node {
    const Entry* entry;
    uint32_t feBlock = 0;
    uint32_t dataBlock = 0;
    uint64_t length = 0;  // information length
    uint64_t uniqueId = 0;
    std::vector<Node*> children;
    Node* parent = nullptr;
};

// 38 fixed bytes plus the name, rounded up to a multiple of 4: the empty name gives 40, "a.txt"
// gives 38 + 6 = 44. Layout and writing both use it, so a folder fills exactly the length reserved
// for it.
uint32_t FidLength(const std::u16string& name) {
    size_t l = 38 + Compressed(name).size();
    return static_cast<uint32_t>((l + 3) / 4 * 4);
}

}  // namespace

// Lays out the tree, then writes it. For a root with one 3000-byte file "a.txt", the file entries
// take blocks 2 and 3, the 84 bytes of identifiers block 4 and the data blocks 5 and 6. That is a
// partition of 7 blocks and a volume of 257 + 7 + 1 = 265 sectors.
int32_t CreateUdfVolume(void** created, void* rootHandle, const std::u16string& label,
                        const StarBurnVolumeTime* time, const UdfBridge* bridge) {
    auto* root = static_cast<Entry*>(rootHandle);
    if (created == nullptr || root == nullptr || root->kind != Kind::UdfEntry || root->parent != nullptr ||
        time == nullptr) {
        return STARBURN_ERROR_INVALID_PARAMETER;
    }
    // Nodes in breadth-first order; the root first.
    std::deque<Node> nodes;
    nodes.push_back(Node{});
    nodes.back().entry = root;
    // The list grows while it is walked. push_back invalidates a deque's iterators, hence the
    // index, but not pointers to its elements, so the links between nodes hold.
    for (size_t i = 0; i < nodes.size(); ++i) {
        for (const auto& c : nodes[i].entry->children) {
            nodes.push_back(Node{});
            nodes.back().entry = c.get();
            nodes.back().parent = &nodes[i];
            nodes[i].children.push_back(&nodes.back());
        }
    }
    uint32_t block = 2;  // file set descriptor and its terminator first
    uint64_t nextId = 16;
    uint32_t folders = 0;
    uint32_t files = 0;
    for (Node& n : nodes) {
        n.feBlock = block++;
        // The root has id 0 and the others count from 16. `nextId` ends as the first unused id,
        // which the integrity descriptor records.
        n.uniqueId = n.parent == nullptr ? 0 : nextId++;
        (n.entry->folder ? folders : files)++;
    }
    uint64_t next = block;
    for (Node& n : nodes) {
        if (!n.entry->folder) {
            continue;
        }
        n.length = FidLength(u"");
        for (Node* c : n.children) {
            n.length += FidLength(c->entry->unicodeName);
        }
        n.dataBlock = static_cast<uint32_t>(next);
        next += (n.length + kSector - 1) / kSector;
    }
    uint64_t metaBlocks = next;
    std::vector<Piece> data;
    std::map<const Entry*, uint32_t> fileSector;
    for (Node& n : nodes) {
        if (n.entry->folder) {
            continue;
        }
        n.length = n.entry->source.size;
        n.dataBlock = static_cast<uint32_t>(next);
        fileSector[n.entry] = static_cast<uint32_t>(kPartitionStart + next);
        // An empty file takes no blocks, needs no piece and gets no allocation descriptor.
        if (n.length > 0) {
            Piece p;
            p.offset = (kPartitionStart + next) * kSector;
            p.length = n.length;
            p.source = n.entry->source;
            data.push_back(std::move(p));
        }
        next += (n.length + kSector - 1) / kSector;
    }
    uint64_t partitionLength = next;
    // The extra sector is the closing anchor. Sector numbers are stored in 32 bits, and the values
    // narrowed above are not used until this check has passed.
    uint64_t total = kPartitionStart + partitionLength + 1;
    if (total >= (uint64_t{1} << 32)) {
        return STARBURN_ERROR_TOO_LARGE;
    }

    // Sectors 0..256 and the partition's metadata blocks.
    auto head = std::make_shared<std::vector<uint8_t>>((kPartitionStart + metaBlocks) * kSector);
    uint8_t* m = head->data();
    const char* recognition[] = {"BEA01", "NSR02", "TEA01"};
    const uint32_t recognitionFirst = bridge != nullptr ? 18 : 16;
    for (uint32_t i = 0; i < 3; ++i) {
        uint8_t* at = m + (recognitionFirst + i) * kSector;
        std::memcpy(at + 1, recognition[i], 5);
        at[6] = 1;
    }
    // Both anchors name the same two sequences, at sectors 32 and 48, but each needs a tag with
    // its own location.
    auto anchor = [&](uint8_t* at, uint32_t location) {
        Put32(at + 16, 16 * kSector);
        Put32(at + 20, 32);
        Put32(at + 24, 16 * kSector);
        Put32(at + 28, 48);
        Tag(at, 2, location, 512);
    };
    anchor(m + 256 * kSector, 256);

    // The reserve sequence has the same content 16 sectors further on. Tags carry the absolute
    // sector, so a plain copy of the main sequence would not do.
    for (uint32_t sequence : {32u, 48u}) {
        uint32_t s = sequence;
        uint8_t* pvd = m + s * kSector;
        Put32(pvd + 16, 0);
        Put32(pvd + 20, 0);
        DString(pvd + 24, 32, label);
        Put16(pvd + 56, 1);
        Put16(pvd + 58, 1);
        Put16(pvd + 60, 2);
        Put16(pvd + 62, 2);
        Put32(pvd + 64, 1);
        Put32(pvd + 68, 1);
        char setId[17];
        std::snprintf(setId, sizeof setId, "%04X%02X%02X%02X%02X%02X%02X", time->year, time->month,
                      time->day, time->hour, time->minute, time->second, time->hundredths);
        DString(pvd + 72, 128, Utf8ToUtf16(setId));
        CharSpec(pvd + 200);
        CharSpec(pvd + 264);
        Implementation(pvd + 388);
        Timestamp(pvd + 376, *time);
        Tag(pvd, 1, s, 512);

        uint8_t* iuvd = m + (s + 1) * kSector;
        Put32(iuvd + 16, 1);
        RegId(iuvd + 20, "*UDF LV Info", true);
        CharSpec(iuvd + 52);
        DString(iuvd + 116, 128, label);
        Implementation(iuvd + 352);
        Tag(iuvd, 4, s + 1, 512);

        uint8_t* pd = m + (s + 2) * kSector;
        Put32(pd + 16, 2);
        Put16(pd + 20, 1);
        Put16(pd + 22, 0);
        RegId(pd + 24, "+NSR02", false);
        Put32(pd + 184, 1);
        Put32(pd + 188, kPartitionStart);
        Put32(pd + 192, static_cast<uint32_t>(partitionLength));
        Implementation(pd + 196);
        Tag(pd, 5, s + 2, 512);

        uint8_t* lvd = m + (s + 3) * kSector;
        Put32(lvd + 16, 3);
        CharSpec(lvd + 20);
        DString(lvd + 84, 128, label);
        Put32(lvd + 212, kSector);
        RegId(lvd + 216, "*OSTA UDF Compliant", true);
        LongAd(lvd + 248, kSector, 0, 0);
        Put32(lvd + 264, 6);
        Put32(lvd + 268, 1);
        Implementation(lvd + 272);
        // Names the integrity sequence written after this loop: the descriptor in sector 64 and
        // its terminator in 65.
        Put32(lvd + 432, 2 * kSector);
        Put32(lvd + 436, 64);
        lvd[440] = 1;
        lvd[441] = 6;
        Put16(lvd + 442, 1);
        Put16(lvd + 444, 0);
        Tag(lvd, 6, s + 3, 446);

        uint8_t* usd = m + (s + 4) * kSector;
        Put32(usd + 16, 4);
        Tag(usd, 7, s + 4, 24);

        Tag(m + (s + 5) * kSector, 8, s + 5, 512);
    }

    uint8_t* lvid = m + 64 * kSector;
    Timestamp(lvid + 16, *time);
    Put32(lvid + 28, 1);
    Put64(lvid + 40, nextId);
    Put32(lvid + 72, 1);
    // These 46 bytes run from offset 88 to 134, where the tagged length ends.
    Put32(lvid + 76, 46);
    Put32(lvid + 80, 0);
    Put32(lvid + 84, static_cast<uint32_t>(partitionLength));
    Implementation(lvid + 88);
    Put32(lvid + 120, files);
    Put32(lvid + 124, folders);
    Put16(lvid + 128, 0x0102);
    Put16(lvid + 130, 0x0102);
    Put16(lvid + 132, 0x0102);
    Tag(lvid, 9, 64, 134);
    Tag(m + 65 * kSector, 8, 65, 512);

    uint8_t* part = m + kPartitionStart * kSector;
    uint8_t* fsd = part;
    Timestamp(fsd + 16, *time);
    Put16(fsd + 28, 3);
    Put16(fsd + 30, 3);
    Put32(fsd + 32, 1);
    Put32(fsd + 36, 1);
    CharSpec(fsd + 48);
    DString(fsd + 112, 128, label);
    CharSpec(fsd + 240);
    DString(fsd + 304, 32, label);
    LongAd(fsd + 400, kSector, nodes.front().feBlock, 0);
    RegId(fsd + 416, "*OSTA UDF Compliant", true);
    // From here on, tags carry block numbers relative to the partition instead of absolute
    // sectors.
    Tag(fsd, 256, 0, 512);
    Tag(part + kSector, 8, 1, 512);

    for (Node& n : nodes) {
        uint8_t* fe = part + static_cast<size_t>(n.feBlock) * kSector;
        Put32(fe + 16, 0);
        Put16(fe + 20, 4);
        Put16(fe + 24, 1);
        fe[27] = n.entry->folder ? 4 : 5;
        Put16(fe + 34, 0);  // short allocation descriptors
        Put32(fe + 36, 0xFFFFFFFF);
        Put32(fe + 40, 0xFFFFFFFF);
        Put32(fe + 44, n.entry->folder ? 0x14A5 : 0x1084);
        uint16_t links = 1;
        for (Node* c : n.children) {
            links = static_cast<uint16_t>(links + (c->entry->folder ? 1 : 0));
        }
        Put16(fe + 48, links);
        Put64(fe + 56, n.length);
        Put64(fe + 64, (n.length + kSector - 1) / kSector);
        Timestamp(fe + 72, *time);
        Timestamp(fe + 84, *time);
        Timestamp(fe + 96, *time);
        Put32(fe + 108, 1);
        Implementation(fe + 128);
        Put64(fe + 160, n.uniqueId);
        uint32_t ads = 0;
        uint64_t left = n.length;
        uint32_t at = n.dataBlock;
        // Each full extent ends on a sector boundary, so the next can start at a whole block. A 4
        // GiB file takes four full extents and a fifth of 8192 bytes.
        while (left > 0) {
            // One sector has room for 234 descriptors behind the 176 fixed bytes, which limits a
            // file to just under 234 GiB.
            if (176 + ads + 8 > kSector) {
                return STARBURN_ERROR_TOO_LARGE;
            }
            uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(left, kMaxExtent));
            Put32(fe + 176 + ads, piece);
            Put32(fe + 180 + ads, at);
            at += (piece + kSector - 1) / kSector;
            left -= piece;
            ads += 8;
        }
        Put32(fe + 172, ads);
        Tag(fe, 261, n.feBlock, 176 + ads);

        if (!n.entry->folder) {
            continue;
        }
        // Descriptors are packed without regard to sector bounds: one may begin in a block and end
        // in the next, and its tag names the block where it begins.
        uint64_t offset = static_cast<uint64_t>(n.dataBlock) * kSector;
        auto fid = [&](const Node& target, const std::u16string& name, uint8_t characteristics) {
            uint8_t* d = part + offset;
            std::string id = Compressed(name);
            Put16(d + 16, 1);
            d[18] = characteristics;
            // Fits in a byte because UdfName caps names at 254 + 1 or 127 * 2 + 1 bytes.
            d[19] = static_cast<uint8_t>(id.size());
            LongAd(d + 20, kSector, target.feBlock, static_cast<uint32_t>(target.uniqueId));
            std::memcpy(d + 38, id.data(), id.size());
            uint32_t length = FidLength(name);
            Tag(d, 257, static_cast<uint32_t>(offset / kSector), length);
            offset += length;
        };
        // The first identifier links to the parent folder under an empty name; the root links to
        // itself.
        fid(n.parent != nullptr ? *n.parent : n, u"", 0x0A);
        for (Node* c : n.children) {
            fid(*c, c->entry->unicodeName, c->entry->folder ? 0x02 : 0x00);
        }
    }

    if (bridge != nullptr) {
        // Has to run before the buffer is moved into a piece, since the callback writes into the
        // same memory.
        int32_t iso = bridge->writeIso(m, fileSector, total);
        if (iso != STARBURN_OK) {
            return iso;
        }
    }

    // Made only after the last error return, so a failed call leaves no volume behind.
    Volume* volume = NewVolume();
    volume->sectors = total;
    Piece first;
    first.length = head->size();
    first.memory = std::move(head);
    volume->pieces.push_back(std::move(first));
    for (Piece& p : data) {
        volume->pieces.push_back(std::move(p));
    }
    auto last = std::make_shared<std::vector<uint8_t>>(kSector);
    anchor(last->data(), static_cast<uint32_t>(total - 1));
    Piece tail;
    tail.offset = (total - 1) * kSector;
    tail.length = kSector;
    tail.memory = std::move(last);
    volume->pieces.push_back(std::move(tail));
    *created = volume;
    return STARBURN_OK;
}

}  // namespace discsdk
