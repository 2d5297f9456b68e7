// DVD-Video trees. Players find a title set by the sector offsets in VIDEO_TS.IFO and read a
// set's VOBs by the offsets in its own IFO, so the files are laid out back to back in DVD
// order and every such offset is checked against the layout before anything is written.
#include "dvdvideo.h"

#include "iso9660.h"
#include "udf.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

namespace discsdk {

// The volume is released in the destructor body, so it goes while the entries under root still
// exist; the root member is destroyed only after the body ends. A tree whose volume was never made
// has a null pointer here and just frees its entries.
DvdTree::~DvdTree() {
    if (volume != nullptr) {
        ReleaseVolume(volume);
    }
}

namespace {

namespace fs = std::filesystem;

// Changes ASCII letters only. The bytes of multi-byte UTF-8 characters pass through unaltered, so
// the result is still valid UTF-8 if the input was.
std::string Upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

// Rounds up to whole sectors: with 2048-byte sectors, 2048 bytes take 1, 2049 take 2 and an empty
// file takes 0. The result fits 32 bits because CreateDvdTree refuses files of 1 GiB or more.
uint32_t Sectors(uint64_t bytes) {
    return static_cast<uint32_t>((bytes + kSector - 1) / kSector);
}

// Big-endian read. An offset past the end gives all ones instead of reading outside the buffer, so
// a short file ends up as a mismatch in the checks below.
uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
    if (at + 4 > b.size()) {
        return 0xFFFFFFFF;
    }
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// As Be32, with 0xFFFF for an offset past the end; CheckTitles relies on that value to notice a
// table that lies outside the file.
uint16_t Be16(const std::vector<uint8_t>& b, size_t at) {
    if (at + 2 > b.size()) {
        return 0xFFFF;
    }
    return static_cast<uint16_t>((b[at] << 8) | b[at + 1]);
}

// A file that cannot be opened comes back as an empty vector, which Check turns down by its size
// test.
std::vector<uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct File {
    std::string name;  // upper case, as both file systems show it
    fs::path path;
    uint64_t size = 0;
    uint32_t start = 0;  // sectors from VIDEO_TS.IFO
};

// A set (the VMG or one title set): its IFO, menu VOB, title VOBs and BUP, in that order.
struct Set {
    std::string prefix;  // "VIDEO_TS" or "VTS_nn"
    // Borrowed pointers into the map of files in CreateDvdTree, so a Set must not outlive that
    // map.
    std::vector<File*> files;
    File* ifo = nullptr;
    File* menu = nullptr;
    File* firstTitle = nullptr;
    // Sum of the files' sizes, each rounded up to whole sectors by itself, since every file starts
    // on a sector boundary.
    uint32_t sectors = 0;
};

// Returns an empty string when the set agrees with its IFO, otherwise the reason. It needs the
// sizes fillSet has summed up, so it can run only after the set is filled.
std::string Check(const Set& set, bool vmg) {
    char text[160];
    if (set.ifo == nullptr) {
        std::snprintf(text, sizeof text, "%s has no IFO file", set.prefix.c_str());
        return text;
    }
    std::vector<uint8_t> ifo = ReadAll(set.ifo->path);
    const char* magic = vmg ? "DVDVIDEO-VMG" : "DVDVIDEO-VTS";
    if (ifo.size() < kSector || std::memcmp(ifo.data(), magic, 12) != 0) {
        std::snprintf(text, sizeof text, "%s is not a %s file", set.ifo->name.c_str(), magic);
        return text;
    }
    // Example: an IFO of 6 sectors, a menu VOB of 10 and a BUP of 6 make a set of 22, so 0x0C must
    // hold 21, 0x1C must hold 5 and 0xC0 must hold 6. In a title set 0xC4 would be 6 + 10 = 16, or
    // 6 without a menu. The 0xC4 rule leaves out the VMG, where CheckTitles reads that field as
    // the title search table's sector.
    struct Rule {
        size_t at;
        uint32_t expected;
        const char* what;
        bool applies;
    } rules[] = {
        {0x0C, set.sectors - 1, "its set's last sector", true},
        {0x1C, Sectors(set.ifo->size) - 1, "its own last sector", true},
        {0xC0, Sectors(set.ifo->size), "the menu VOB's start", set.menu != nullptr},
        {0xC4, Sectors(set.ifo->size) + (set.menu ? Sectors(set.menu->size) : 0), "the title VOBs' start",
         !vmg && set.firstTitle != nullptr},
    };
    for (const Rule& r : rules) {
        if (r.applies && Be32(ifo, r.at) != r.expected) {
            std::snprintf(text, sizeof text, "%s gives %s as %u, the files put it at %u", set.ifo->name.c_str(),
                          r.what, Be32(ifo, r.at), r.expected);
            return text;
        }
    }
    return {};
}

// The title search table: every title's set must start where the layout puts it.
std::string CheckTitles(const Set& vmg, const std::map<int, Set>& titleSets) {
    std::vector<uint8_t> ifo = ReadAll(vmg.ifo->path);
    char text[160];
    // A title set counts as soon as the folder holds one of its files, because titleSets has no
    // entry for numbers without files.
    if (Be16(ifo, 0x3E) != titleSets.size()) {
        std::snprintf(text, sizeof text, "VIDEO_TS.IFO names %u title sets, the folder holds %zu", Be16(ifo, 0x3E),
                      titleSets.size());
        return text;
    }
    // The pointer is in sectors from the start of the IFO, hence the multiplication. Zero would
    // point back at the IFO's own header, so it is taken as no table.
    const size_t table = static_cast<size_t>(Be32(ifo, 0xC4)) * kSector;
    const uint16_t titles = Be16(ifo, table);
    if (table == 0 || titles == 0xFFFF) {
        return "VIDEO_TS.IFO has no title search table";
    }
    for (uint16_t t = 0; t < titles; ++t) {
        // Entries are 12 bytes each behind an 8-byte header: title 3 (t = 2) begins 8 + 24 = 32
        // bytes into the table. Byte 6 of an entry is the title set's number and bytes 8 to 11 its
        // start sector.
        const size_t entry = table + 8 + 12u * t;
        if (entry + 12 > ifo.size()) {
            return "VIDEO_TS.IFO's title search table is cut short";
        }
        const int set = ifo[entry + 6];
        const uint32_t start = Be32(ifo, entry + 8);
        auto it = titleSets.find(set);
        if (it == titleSets.end() || it->second.ifo == nullptr) {
            std::snprintf(text, sizeof text, "title %u is in title set %d, which the folder does not hold", t + 1u,
                          set);
            return text;
        }
        // Both numbers count from VIDEO_TS.IFO, which has start 0, so they compare directly
        // without knowing where the volume places that file.
        if (start != it->second.ifo->start) {
            std::snprintf(text, sizeof text, "title %u: VIDEO_TS.IFO puts title set %d at sector %u, the files at %u",
                          t + 1u, set, start, it->second.ifo->start);
            return text;
        }
    }
    return {};
}

// Makes the label for the ISO 9660 side: at most 32 characters of A-Z, 0-9 and underscore. "My
// Disc-1" becomes "MY_DISC_1"; a multi-byte UTF-8 character gives one underscore per byte.
std::string VolumeLabel(const std::string& label) {
    std::string out;
    for (char c : Upper(label)) {
        if (out.size() == 32) {
            break;
        }
        out.push_back((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ? c : '_');
    }
    return out;
}

// Hands the new entry to its parent through AddChild. An ISO file name needs its dot even without
// an extension, so "README" would be stored as "README.". The caller recognises a source that
// could not be read by an empty source.path.
Entry* AddEntry(Entry* parent, const std::string& name, bool folder, const fs::path* source) {
    auto e = std::make_unique<Entry>(Kind::UdfEntry);
    e->folder = folder;
    e->isoName = folder ? name : (name.find('.') == std::string::npos ? name + "." : name);
    e->unicodeName = Utf8ToUtf16(name);
    if (source != nullptr) {
        StatSource(source->string(), e->source);
    }
    return AddChild(parent, std::move(e));
}

}  // namespace

// Works in stages: collect the files, lay them out in DVD order, check that layout against the IFO
// files, then build the entries and the volume. *created is written only on success; an earlier
// return frees whatever was built.
int32_t CreateDvdTree(DvdTree** created, const std::string& folderText, const std::string& label,
                      const std::string& publisher, const std::string& application,
                      const StarBurnVolumeTime& time, std::string& why) {
    fs::path folder(folderText);
    std::error_code ec;
    if (Upper(folder.filename().string()) != "VIDEO_TS" && fs::is_directory(folder / "VIDEO_TS", ec)) {
        folder /= "VIDEO_TS";
    }
    if (!fs::is_directory(folder, ec)) {
        why = "no VIDEO_TS folder at " + folderText;
        return STARBURN_ERROR_DVD_LAYOUT;
    }
    // The folder's files by their upper-case names.
    std::map<std::string, File> files;
    for (const auto& item : fs::directory_iterator(folder, ec)) {
        const std::string name = Upper(item.path().filename().string());
        if (!item.is_regular_file(ec)) {
            why = "VIDEO_TS holds " + item.path().filename().string() + ", which is not a file";
            return STARBURN_ERROR_DVD_LAYOUT;
        }
        // Possible on a case-sensitive file system, where "video_ts.ifo" and "VIDEO_TS.IFO" can
        // both exist; on the disc they would be the same name.
        if (files.count(name) != 0) {
            why = "VIDEO_TS holds two files named " + name;
            return STARBURN_ERROR_DVD_LAYOUT;
        }
        File f;
        f.name = name;
        f.path = item.path();
        f.size = item.file_size(ec);
        // A failed file_size returns the largest integer, so it is refused here too.
        if (f.size >= (uint64_t{1} << 30)) {
            why = name + " is 1 GiB or more";
            return STARBURN_ERROR_DVD_LAYOUT;
        }
        files[name] = f;
    }
    // Pointers to map elements stay valid while the map lives, and nothing is added or removed
    // after the scan, so sets and order can share them.
    auto take = [&](const std::string& name) -> File* {
        auto it = files.find(name);
        return it == files.end() ? nullptr : &it->second;
    };
    // DVD order, with the sets it forms.
    std::vector<File*> order;
    // Each start follows from the last file placed, so sets must be filled in disc order: VIDEO_TS
    // first, then title sets by rising number. With a VMG of 6 + 10 + 6 sectors the starts are 0,
    // 6 and 16, and VTS_01_0.IFO lands at 22.
    auto fillSet = [&](Set& set) {
        set.ifo = take(set.prefix + (set.prefix == "VIDEO_TS" ? ".IFO" : "_0.IFO"));
        set.menu = take(set.prefix + (set.prefix == "VIDEO_TS" ? ".VOB" : "_0.VOB"));
        for (File* f : {set.ifo, set.menu}) {
            if (f != nullptr) {
                set.files.push_back(f);
            }
        }
        // Missing part numbers are skipped, and firstTitle keeps the lowest part found.
        for (int part = 1; set.prefix != "VIDEO_TS" && part <= 9; ++part) {
            if (File* f = take(set.prefix + "_" + std::to_string(part) + ".VOB")) {
                set.firstTitle = set.firstTitle ? set.firstTitle : f;
                set.files.push_back(f);
            }
        }
        if (File* bup = take(set.prefix + (set.prefix == "VIDEO_TS" ? ".BUP" : "_0.BUP"))) {
            set.files.push_back(bup);
        }
        for (File* f : set.files) {
            f->start = order.empty() ? 0 : order.back()->start + Sectors(order.back()->size);
            set.sectors += Sectors(f->size);
            order.push_back(f);
        }
    };
    Set vmg;
    vmg.prefix = "VIDEO_TS";
    fillSet(vmg);
    std::map<int, Set> titleSets;
    for (int n = 1; n <= 99; ++n) {
        char prefix[8];
        std::snprintf(prefix, sizeof prefix, "VTS_%02d", n);
        Set set;
        set.prefix = prefix;
        fillSet(set);
        if (!set.files.empty()) {
            titleSets.emplace(n, std::move(set));
        }
    }
    // The VMG goes first because CheckTitles opens its IFO, which this check has shown to exist.
    std::string problem = Check(vmg, true);
    for (auto it = titleSets.begin(); problem.empty() && it != titleSets.end(); ++it) {
        problem = Check(it->second, false);
    }
    if (problem.empty()) {
        problem = CheckTitles(vmg, titleSets);
    }
    // A file is placed at most once, so differing counts mean that some file fits no set; the loop
    // finds the first one to name it.
    if (problem.empty() && order.size() != files.size()) {
        for (const auto& [name, f] : files) {
            if (std::find(order.begin(), order.end(), &f) == order.end()) {
                problem = "VIDEO_TS holds " + name + ", which is no DVD-Video file";
                break;
            }
        }
    }
    if (!problem.empty()) {
        why = problem;
        return STARBURN_ERROR_DVD_LAYOUT;
    }

    auto tree = std::make_unique<DvdTree>();
    tree->root = std::make_unique<Entry>(Kind::UdfEntry);
    Entry* root = tree->root.get();
    root->root = root;
    Entry* video = AddEntry(root, "VIDEO_TS", true, nullptr);
    AddEntry(root, "AUDIO_TS", true, nullptr);
    for (File* f : order) {
        Entry* e = AddEntry(video, f->name, false, &f->path);
        if (e->source.path.empty()) {
            why = f->name + " vanished";
            return STARBURN_ERROR_SOURCE;
        }
    }
    // Only the label, publisher and application are filled in. The label is reduced for ISO 9660
    // here, while CreateUdfVolume below gets it as the caller wrote it.
    const std::u16string ids[8] = {u"", Utf8ToUtf16(VolumeLabel(label)), Utf8ToUtf16(publisher), u"",
                                   Utf8ToUtf16(application), u"", u"", u""};
    UdfBridge bridge;
    // Captures locals by reference, so it may be called only while this function is running.
    bridge.writeIso = [&](uint8_t* head, const std::map<const Entry*, uint32_t>& sectors, uint64_t total) {
        return WriteBridgeIso(head, 21, 32, *root, sectors, total, time, ids);
    };
    void* volume = nullptr;
    int32_t made = CreateUdfVolume(&volume, root, Utf8ToUtf16(label), &time, &bridge);
    if (made != STARBURN_OK) {
        why = "the volume cannot be laid out (error " + std::to_string(made) + ")";
        return made;
    }
    // The tree owns the volume from here on, and its destructor releases it.
    tree->volume = static_cast<Volume*>(volume);
    *created = tree.release();
    return STARBURN_OK;
}

}  // namespace discsdk
