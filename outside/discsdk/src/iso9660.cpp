// ISO 9660 trees and volumes: Level 1 (8.3 names), Level 2 (31 characters) and Joliet (a
// primary tree of unique 8.3 names beside a supplementary tree of UTF-16 names up to 64
// units). Both trees of a Joliet volume point at the same file extents.
#include "iso9660.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>

namespace discsdk {

namespace {

// Builds ISO 9660 entry trees and lays them out as a volume. Entries get their recorded names on
// creation, checked against their siblings; CreateIsoVolume then turns the finished tree into one
// Hierarchy per directory tree, gives path tables, directories and file data their sectors, and
// writes the metadata into a zero-filled buffer. The order matters: BuildHierarchy yields the path
// table sizes LayoutIso needs, and WriteIsoMeta needs the extents of directories and files alike.
// PackRecords serves both sizing and writing, so the two agree on record offsets. WriteBridgeIso
// runs the same steps on file sectors chosen by its caller.
bool IsDChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

// Files "readme" and "README." both come out as "README.", so the duplicate check in
// CreateIsoEntry sees one name. `written` is set on success alone.
bool IsoLevelName(const std::string& name, bool folder, int32_t level, std::string& written) {
    if (name.empty()) {
        return false;
    }
    std::string upper;
    size_t dots = 0;
    for (char c : name) {
        c = Upper(c);
        if (c == '.') {
            ++dots;
        } else if (!IsDChar(c)) {
            return false;
        }
        upper.push_back(c);
    }
    if (folder) {
        size_t limit = level == STARBURN_ISO_LEVEL1 ? 8 : 31;
        if (dots != 0 || upper.size() > limit) {
            return false;
        }
        written = upper;
        return true;
    }
    if (dots > 1) {
        return false;
    }
    size_t dot = upper.find('.');
    std::string base = dot == std::string::npos ? upper : upper.substr(0, dot);
    std::string ext = dot == std::string::npos ? std::string() : upper.substr(dot + 1);
    if (base.empty() && ext.empty()) {
        return false;
    }
    // Level 2 allows 31 characters with the dot, hence 30 for the two parts: a 27-character base
    // with a 3-character extension just fits.
    if (level == STARBURN_ISO_LEVEL1 ? (base.size() > 8 || ext.size() > 3)
                                     : base.size() + ext.size() > 30) {
        return false;
    }
    written = base + "." + ext;
    return true;
}

bool JolietName(const std::u16string& name) {
    if (name.empty() || name.size() > 64) {
        return false;
    }
    for (char16_t c : name) {
        if (c < 0x20 || c == u'*' || c == u'/' || c == u':' || c == u';' || c == u'?' || c == u'\\') {
            return false;
        }
        // Joliet names are UCS-2: a character outside the Basic Multilingual Plane (a
        // surrogate pair) reads back as two unknown ones.
        if (c >= 0xD800 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

namespace {

// The primary tree's name of a Joliet entry: d-characters, 8.3, unique in its folder.
std::string ShortName(const Entry& parent, const std::u16string& name, bool folder) {
    auto clean = [](const std::u16string& part, size_t limit) {
        std::string out;
        for (char16_t c : part) {
            if (out.size() == limit) {
                break;
            }
            char a = c < 0x80 ? Upper(static_cast<char>(c)) : '_';
            out.push_back(IsDChar(a) ? a : '_');
        }
        return out;
    };
    size_t dot = folder ? std::u16string::npos : name.rfind(u'.');
    std::string base = clean(dot == std::u16string::npos ? name : name.substr(0, dot), 8);
    std::string ext = dot == std::u16string::npos ? std::string() : clean(name.substr(dot + 1), 3);
    if (base.empty()) {
        base = "_";
    }
    auto compose = [&](const std::string& b) { return folder ? b : b + "." + ext; };
    auto taken = [&](const std::string& candidate) {
        return std::any_of(parent.children.begin(), parent.children.end(),
                           [&](const auto& c) { return c->isoName == candidate; });
    };
    std::string candidate = compose(base);
    for (int n = 1; taken(candidate); ++n) {
        std::string suffix = "~" + std::to_string(n);
        // The suffix takes its room from the base so the total stays within 8: "~1" leaves 6
        // characters, "~10" leaves 5. The min keeps the unsigned subtraction from wrapping.
        candidate = compose(base.substr(0, 8 - std::min<size_t>(8, suffix.size())) + suffix);
    }
    return candidate;
}

}  // namespace

// Attaches the entry after the checks have passed; on an error the unique_ptr frees it and neither
// the tree nor *created changes.
int32_t CreateIsoEntry(void** created, void* parentHandle, bool folder, const std::string* ansiName,
                       const std::u16string* unicodeName, const wchar_t* path, int32_t number) {
    auto* parent = static_cast<Entry*>(parentHandle);
    if (created == nullptr || parent == nullptr || parent->kind != Kind::IsoEntry ||
        !parent->folder || (!folder && path == nullptr)) {
        return STARBURN_ERROR_INVALID_PARAMETER;
    }
    auto entry = std::make_unique<Entry>(Kind::IsoEntry);
    entry->folder = folder;
    entry->number = number;
    int32_t level = parent->root->level;
    if (level == STARBURN_ISO_JOLIET) {
        std::u16string name = unicodeName != nullptr ? *unicodeName : Utf8ToUtf16(*ansiName);
        if (!JolietName(name)) {
            return STARBURN_ERROR_INVALID_NAME;
        }
        // Joliet names compare exactly: "Readme" and "README" can share a folder, and ShortName
        // keeps their primary names apart as "README." and "README~1.".
        for (const auto& c : parent->children) {
            if (c->unicodeName == name) {
                return STARBURN_ERROR_NAME_EXISTS;
            }
        }
        entry->unicodeName = name;
        entry->isoName = ShortName(*parent, name, folder);
    } else {
        std::string name = ansiName != nullptr ? *ansiName : ToUtf8(*unicodeName);
        if (!IsoLevelName(name, folder, level, entry->isoName)) {
            return STARBURN_ERROR_INVALID_NAME;
        }
        for (const auto& c : parent->children) {
            if (c->isoName == entry->isoName) {
                return STARBURN_ERROR_NAME_EXISTS;
            }
        }
    }
    if (!folder) {
        if (!StatSource(ToUtf8(path), entry->source)) {
            return STARBURN_ERROR_SOURCE;
        }
        // The directory record holds the size in 32 bits, so 4294967295 bytes is the largest file
        // accepted.
        if (entry->source.size >= (uint64_t{1} << 32)) {
            return STARBURN_ERROR_TOO_LARGE;
        }
    }
    *created = AddChild(parent, std::move(entry));
    return STARBURN_OK;
}

namespace {

// A folder's place in one Hierarchy. BuildHierarchy fills the sorted children and the numbers;
// LayoutIso fills extent (a sector) and size (bytes, in whole sectors).
struct Dir {
    const Entry* entry;
    std::vector<const Entry*> sorted;  // children in the order their records are written
    uint32_t extent = 0;
    uint32_t size = 0;
    // Path table position counted from 1; the root is 1 and is its own parent.
    uint16_t number = 0;
    uint16_t parentNumber = 0;
};

// One directory hierarchy of the volume (the primary one or the Joliet one).
struct Hierarchy {
    bool joliet = false;
    std::vector<Dir> dirs;  // path table order
    std::map<const Entry*, size_t> index;
    uint32_t pathTableSize = 0;
    uint32_t pathL = 0;
    uint32_t pathM = 0;

    // The bytes that are recorded and sorted by. Joliet units go high byte first, so comparing
    // bytes gives code unit order: "A" is 00 41.
    std::string Identifier(const Entry& e) const {
        if (!joliet) {
            return e.folder ? e.isoName : e.isoName + ";1";
        }
        std::string out;
        for (char16_t c : e.unicodeName) {
            out.push_back(static_cast<char>(c >> 8));
            out.push_back(static_cast<char>(c & 0xFF));
        }
        return out;
    }
};

// 33 fixed bytes, the identifier, and a pad byte when that sum is odd: "README.TXT;1" has 12
// characters and takes 33 + 12 + 1 = 46.
uint32_t RecordLength(size_t idLength) {
    return static_cast<uint32_t>(33 + idLength + (idLength % 2 == 0 ? 1 : 0));
}

// Walks records of a directory as they are packed: none crosses a sector boundary.
template <typename Visit>
uint32_t PackRecords(const Hierarchy& h, const Dir& dir, Visit&& visit) {
    uint32_t at = 0;
    // A record that would cross goes to the next sector's start: at offset 2020 a 46-byte record
    // would end at 2066, so it lands at 2048. One ending exactly at 2048 stays.
    auto place = [&](uint32_t length) {
        if (at % kSector + length > kSector) {
            at = (at / kSector + 1) * kSector;
        }
        uint32_t here = at;
        at += length;
        return here;
    };
    // The folder itself and its parent come first, with one-byte identifiers (33 + 1 = 34). The
    // last argument tells the visitor which record it has: 0 self, 1 parent, 2 child.
    visit(place(34), nullptr, 0);
    visit(place(34), nullptr, 1);
    for (const Entry* child : dir.sorted) {
        visit(place(RecordLength(h.Identifier(*child).size())), child, 2);
    }
    return (at + kSector - 1) / kSector * kSector;
}

// Walks breadth-first with sorted siblings, which is the order a path table requires, parents
// before their subfolders. h.joliet must be set beforehand, since Identifier decides the sort.
void BuildHierarchy(Hierarchy& h, const Entry& root) {
    std::deque<const Entry*> queue{&root};
    while (!queue.empty()) {
        const Entry* e = queue.front();
        queue.pop_front();
        Dir dir;
        dir.entry = e;
        for (const auto& c : e->children) {
            dir.sorted.push_back(c.get());
        }
        std::sort(dir.sorted.begin(), dir.sorted.end(), [&](const Entry* a, const Entry* b) {
            return h.Identifier(*a) < h.Identifier(*b);
        });
        dir.number = static_cast<uint16_t>(h.dirs.size() + 1);
        dir.parentNumber = e->parent == nullptr ? 1 : h.dirs[h.index.at(e->parent)].number;
        for (const Entry* c : dir.sorted) {
            if (c->folder) {
                queue.push_back(c);
            }
        }
        h.index[e] = h.dirs.size();
        h.dirs.push_back(std::move(dir));
    }
    for (const Dir& d : h.dirs) {
        // The root's identifier is one zero byte, so its entry takes 8 + 1 + 1 = 10; a folder
        // "DOCS" takes 8 + 4 = 12.
        size_t id = d.entry->parent == nullptr ? 1 : h.Identifier(*d.entry).size();
        h.pathTableSize += static_cast<uint32_t>(8 + id + id % 2);
    }
}

uint32_t Sectors(uint64_t bytes) {
    return static_cast<uint32_t>((bytes + kSector - 1) / kSector);
}

void PutRecordTime(uint8_t* at, const StarBurnVolumeTime& t) {
    at[0] = static_cast<uint8_t>(t.year - 1900);
    at[1] = t.month;
    at[2] = t.day;
    at[3] = t.hour;
    at[4] = t.minute;
    at[5] = t.second;
    // The zone is recorded in quarter hours: 330 minutes east gives 22, 300 minutes west gives
    // -20.
    at[6] = static_cast<uint8_t>(static_cast<int8_t>(ZoneMinutes(t) / 15));
}

void PutVolumeTime(uint8_t* at, const StarBurnVolumeTime* t) {
    if (t == nullptr) {
        std::memset(at, '0', 16);
        at[16] = 0;
        return;
    }
    // Four year digits and six pairs make 16, and snprintf's terminator needs the 17th; the moduli
    // keep a value within its digits.
    char text[17];
    std::snprintf(text, sizeof text, "%04u%02u%02u%02u%02u%02u%02u", t->year % 10000u, t->month % 100u,
                  t->day % 100u, t->hour % 100u, t->minute % 100u, t->second % 100u,
                  t->hundredths % 100u);
    std::memcpy(at, text, 16);
    at[16] = static_cast<uint8_t>(static_cast<int8_t>(ZoneMinutes(*t) / 15));
}

// Writes the fixed fields and the identifier but leaves the pad byte and the unused fields alone,
// so the target has to be zeroed beforehand.
void PutRecord(uint8_t* at, const std::string& id, uint32_t extent, uint32_t size, bool folder,
               const StarBurnVolumeTime& time) {
    uint32_t length = RecordLength(id.size());
    at[0] = static_cast<uint8_t>(length);
    Put32Both(at + 2, extent);
    Put32Both(at + 10, size);
    PutRecordTime(at + 18, time);
    at[25] = folder ? 2 : 0;
    Put16Both(at + 28, 1);
    at[32] = static_cast<uint8_t>(id.size());
    std::memcpy(at + 33, id.data(), id.size());
}

// A text field: ANSI padded with spaces, or UTF-16 big-endian padded with U+0020.
void PutText(uint8_t* at, size_t size, const std::u16string& text, bool joliet) {
    if (!joliet) {
        std::memset(at, ' ', size);
        for (size_t i = 0; i < text.size() && i < size; ++i) {
            at[i] = static_cast<uint8_t>(text[i] < 0x80 ? text[i] : '_');
        }
        return;
    }
    // An odd size leaves the last byte untouched: 37 bytes hold 18 units.
    for (size_t i = 0; i + 1 < size; i += 2) {
        Put16Be(at + i, i / 2 < text.size() ? text[i / 2] : u' ');
    }
}

}  // namespace

namespace {

// Places each tree's path tables and then its directories from sector `next` on.
void LayoutIso(Hierarchy* trees, size_t count, uint64_t& next) {
    for (size_t t = 0; t < count; ++t) {
        trees[t].pathL = static_cast<uint32_t>(next);
        next += Sectors(trees[t].pathTableSize);
        trees[t].pathM = static_cast<uint32_t>(next);
        next += Sectors(trees[t].pathTableSize);
    }
    for (size_t t = 0; t < count; ++t) {
        for (Dir& d : trees[t].dirs) {
            d.size = PackRecords(trees[t], d, [](uint32_t, const Entry*, int) {});
            d.extent = static_cast<uint32_t>(next);
            next += d.size / kSector;
        }
    }
}

// The volume descriptors (from sector 16, then the terminator), path tables and directories
// of laid-out trees, into the volume's first sectors `m`.
void WriteIsoMeta(uint8_t* m, const Hierarchy* trees, size_t treeCount,
                  const std::map<const Entry*, uint32_t>& fileExtent, uint64_t volumeSectors,
                  const StarBurnVolumeTime* time, const std::u16string (&ids)[8]) {
    for (size_t t = 0; t < treeCount; ++t) {
        const Hierarchy& h = trees[t];
        uint8_t* pvd = m + (16 + t) * kSector;
        pvd[0] = t == 0 ? 1 : 2;
        std::memcpy(pvd + 1, "CD001", 5);
        pvd[6] = 1;
        PutText(pvd + 8, 32, ids[0], h.joliet);
        PutText(pvd + 40, 32, ids[1], h.joliet);
        Put32Both(pvd + 80, static_cast<uint32_t>(volumeSectors));
        if (h.joliet) {
            // The escape sequence that declares UCS-2 level 3, by which readers recognize a Joliet
            // descriptor.
            std::memcpy(pvd + 88, "%/E", 3);
        }
        Put16Both(pvd + 120, 1);
        Put16Both(pvd + 124, 1);
        Put16Both(pvd + 128, kSector);
        Put32Both(pvd + 132, h.pathTableSize);
        Put32(pvd + 140, h.pathL);
        Put32Be(pvd + 148, h.pathM);
        const Dir& rootDir = h.dirs.front();
        PutRecord(pvd + 156, std::string(1, '\0'), rootDir.extent, rootDir.size, true, *time);
        PutText(pvd + 190, 128, u"", h.joliet);
        PutText(pvd + 318, 128, ids[2], h.joliet);
        PutText(pvd + 446, 128, ids[3], h.joliet);
        PutText(pvd + 574, 128, ids[4], h.joliet);
        PutText(pvd + 702, 37, ids[5], h.joliet);
        PutText(pvd + 739, 37, ids[6], h.joliet);
        PutText(pvd + 776, 37, ids[7], h.joliet);
        PutVolumeTime(pvd + 813, time);
        PutVolumeTime(pvd + 830, time);
        PutVolumeTime(pvd + 847, nullptr);
        PutVolumeTime(pvd + 864, nullptr);
        pvd[881] = 1;

        uint8_t* l = m + static_cast<size_t>(h.pathL) * kSector;
        uint8_t* be = m + static_cast<size_t>(h.pathM) * kSector;
        for (const Dir& d : h.dirs) {
            std::string id = d.entry->parent == nullptr ? std::string(1, '\0') : h.Identifier(*d.entry);
            for (int endian = 0; endian < 2; ++endian) {
                uint8_t*& at = endian == 0 ? l : be;
                at[0] = static_cast<uint8_t>(id.size());
                if (endian == 0) {
                    Put32(at + 2, d.extent);
                    Put16(at + 6, d.parentNumber);
                } else {
                    Put32Be(at + 2, d.extent);
                    Put16Be(at + 6, d.parentNumber);
                }
                std::memcpy(at + 8, id.data(), id.size());
                at += 8 + id.size() + id.size() % 2;
            }
        }
        for (const Dir& d : h.dirs) {
            // The root has no parent, so its second record points back at itself.
            const Dir& up = d.entry->parent == nullptr ? d : h.dirs[h.index.at(d.entry->parent)];
            uint8_t* base = m + static_cast<size_t>(d.extent) * kSector;
            PackRecords(h, d, [&](uint32_t at, const Entry* child, int which) {
                if (which == 0) {
                    PutRecord(base + at, std::string(1, '\0'), d.extent, d.size, true, *time);
                } else if (which == 1) {
                    PutRecord(base + at, std::string(1, '\1'), up.extent, up.size, true, *time);
                } else if (child->folder) {
                    const Dir& sub = h.dirs[h.index.at(child)];
                    PutRecord(base + at, h.Identifier(*child), sub.extent, sub.size, true, *time);
                } else {
                    PutRecord(base + at, h.Identifier(*child), fileExtent.at(child),
                              static_cast<uint32_t>(child->source.size), false, *time);
                }
            });
        }
    }
    // The terminator follows the last descriptor: sector 17 with one tree, 18 with two.
    uint8_t* end = m + (16 + treeCount) * kSector;
    end[0] = 255;
    std::memcpy(end + 1, "CD001", 5);
    end[6] = 1;
}

}  // namespace

// Nothing is kept until the size check has passed, so NewVolume runs after the last error return.
int32_t CreateIsoVolume(void** created, void* rootHandle, const StarBurnVolumeTime* time,
                        const std::u16string (&ids)[8]) {
    auto* root = static_cast<Entry*>(rootHandle);
    if (created == nullptr || root == nullptr || root->kind != Kind::IsoEntry || root->parent != nullptr ||
        time == nullptr) {
        return STARBURN_ERROR_INVALID_PARAMETER;
    }
    bool joliet = root->level == STARBURN_ISO_JOLIET;
    Hierarchy trees[2];
    trees[1].joliet = true;
    size_t treeCount = joliet ? 2 : 1;
    for (size_t t = 0; t < treeCount; ++t) {
        BuildHierarchy(trees[t], *root);
    }
    // Sectors 0 to 15 stay zero for the system area; then come the descriptors and the terminator,
    // so 18 or 19 is the first free sector.
    uint64_t next = 16 + treeCount + 1;
    LayoutIso(trees, treeCount, next);
    uint64_t metaSectors = next;
    std::map<const Entry*, uint32_t> fileExtent;
    std::vector<Piece> files;
    std::vector<const Entry*> stack{root};
    while (!stack.empty()) {
        const Entry* e = stack.back();
        stack.pop_back();
        // Pushed in reverse so that the stack yields siblings in creation order, and file data
        // follows the tree depth first.
        for (auto it = e->children.rbegin(); it != e->children.rend(); ++it) {
            stack.push_back(it->get());
        }
        if (e->folder) {
            continue;
        }
        fileExtent[e] = static_cast<uint32_t>(next);
        // An empty file gets an extent entry for WriteIsoMeta to find, but no piece and no sector;
        // a file placed after it gets the same number.
        if (e->source.size > 0) {
            Piece p;
            p.offset = next * kSector;
            p.length = e->source.size;
            p.source = e->source;
            files.push_back(std::move(p));
        }
        next += Sectors(e->source.size);
    }
    // Sector numbers are recorded in 32 bits. The casts above may have cut a larger one, but this
    // return comes before any is written.
    if (next >= (uint64_t{1} << 32)) {
        return STARBURN_ERROR_TOO_LARGE;
    }

    auto meta = std::make_shared<std::vector<uint8_t>>(metaSectors * kSector);
    WriteIsoMeta(meta->data(), trees, treeCount, fileExtent, next, time, ids);

    Volume* volume = NewVolume();
    volume->sectors = next;
    Piece head;
    head.length = meta->size();
    head.memory = std::move(meta);
    volume->pieces.push_back(std::move(head));
    for (Piece& p : files) {
        volume->pieces.push_back(std::move(p));
    }
    *created = volume;
    return STARBURN_OK;
}

int32_t WriteBridgeIso(uint8_t* head, uint32_t firstFree, uint32_t limit, const Entry& root,
                       const std::map<const Entry*, uint32_t>& fileSector, uint64_t volumeSectors,
                       const StarBurnVolumeTime& time, const std::u16string (&ids)[8]) {
    Hierarchy tree;
    BuildHierarchy(tree, root);
    uint64_t next = firstFree;
    LayoutIso(&tree, 1, next);
    // Checked before the first write, since `head` has room up to limit; next equal to limit still
    // fits.
    if (next > limit) {
        return STARBURN_ERROR_TOO_LARGE;
    }
    WriteIsoMeta(head, &tree, 1, fileSector, volumeSectors, &time, ids);
    return STARBURN_OK;
}

}  // namespace discsdk
