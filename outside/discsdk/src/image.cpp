/*
 * Provides the storage behind disc images: volumes that are read by sector, entry trees, and
 * helpers for writing numbers and text in on-disc form. A volume is a list of pieces held in
 * memory or taken from source files, which are opened only when their bytes are read. StatSource
 * notes a file's size and time, and later reads compare against them. Volumes and roots are owned
 * by two lists under one lock, and callers hold plain pointers until they release them.
 */
#include "image.h"

#include "win/text.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace discsdk {

// Records the size and modification time that ReadSource later compares with. Returns false for a
// missing file or anything but a regular one, and leaves source unchanged then.
bool StatSource(const std::string& path, Source& source) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    source.path = path;
    source.size = static_cast<uint64_t>(info.st_size);
    source.modified = info.st_mtim;
    return true;
}

namespace {

// Reads a source's bytes [offset, offset + length) after checking it is still the file that
// was added.
bool ReadSource(const Source& source, uint64_t offset, uint8_t* into, uint64_t length) {
    int fd = open(source.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    // Checks the opened descriptor and not the path, so the file compared is the very one read
    // below, even if the path is replaced meanwhile.
    bool same = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                static_cast<uint64_t>(info.st_size) == source.size &&
                info.st_mtim.tv_sec == source.modified.tv_sec &&
                info.st_mtim.tv_nsec == source.modified.tv_nsec;
    while (same && length > 0) {
        ssize_t got = pread(fd, into, length, static_cast<off_t>(offset));
        // An early end of file means the source shrank after the check, so it counts as changed
        // just like a read error.
        if (got <= 0) {
            same = false;
            break;
        }
        into += got;
        offset += static_cast<uint64_t>(got);
        length -= static_cast<uint64_t>(got);
    }
    close(fd);
    return same;
}

}  // namespace

// Fills the buffer, which must hold count sectors, from the pieces that overlap the range. The
// pieces must be sorted by offset and must not overlap. After a source error the buffer may be
// partly filled.
int32_t Volume::Read(uint8_t* buffer, uint32_t count, uint32_t first) const {
    if (buffer == nullptr) {
        return STARBURN_ERROR_INVALID_PARAMETER;
    }
    // Added in 64 bits: first 4294967295 with count 2 would wrap to 1 in 32 bits and pass the
    // check.
    if (static_cast<uint64_t>(first) + count > sectors) {
        return STARBURN_ERROR_OUT_OF_RANGE;
    }
    uint64_t begin = static_cast<uint64_t>(first) * kSector;
    uint64_t end = begin + static_cast<uint64_t>(count) * kSector;
    // Bytes that no piece covers, such as the rest of a file's last sector, read as zero.
    std::memset(buffer, 0, end - begin);
    // Finds the first piece that ends after begin. With pieces at 0 to 100 and 2048 to 3048, a
    // begin of 2048 skips the first and lands on the second.
    auto it = std::upper_bound(pieces.begin(), pieces.end(), begin,
                               [](uint64_t at, const Piece& p) { return at < p.offset + p.length; });
    for (; it != pieces.end() && it->offset < end; ++it) {
        uint64_t from = std::max(begin, it->offset);
        uint64_t to = std::min(end, it->offset + it->length);
        // An empty piece inside the range has nothing to copy, and its source need not be opened.
        if (from >= to) {
            continue;
        }
        uint8_t* into = buffer + (from - begin);
        if (it->memory) {
            std::memcpy(into, it->memory->data() + (from - it->offset), to - from);
        } else if (!ReadSource(it->source, from - it->offset, into, to - from)) {
            return STARBURN_ERROR_SOURCE_CHANGED;
        }
    }
    return STARBURN_OK;
}

namespace {

// Guards both the volumes and the roots. It is not recursive, and the release functions destroy
// objects while holding it, so destructors must not call back into them.
std::mutex& VolumesLock() {
    static std::mutex lock;
    return lock;
}

std::vector<std::unique_ptr<Volume>>& Volumes() {
    static std::vector<std::unique_ptr<Volume>> volumes;
    return volumes;
}

}  // namespace

// The list owns the volume. Each one is allocated separately, so the returned pointer stays valid
// while the list grows.
Volume* NewVolume() {
    std::lock_guard<std::mutex> guard(VolumesLock());
    Volumes().push_back(std::make_unique<Volume>());
    return Volumes().back().get();
}

namespace {

std::vector<std::unique_ptr<Entry>>& Roots() {
    static std::vector<std::unique_ptr<Entry>> roots;
    return roots;
}

}  // namespace

Entry* NewRoot(Kind kind, int32_t level) {
    std::lock_guard<std::mutex> guard(VolumesLock());
    Roots().push_back(std::make_unique<Entry>(kind));
    Entry* root = Roots().back().get();
    // A root points to itself so that AddChild can copy the root from any parent.
    root->root = root;
    root->level = level;
    return root;
}

// Compares addresses without following the pointer, so an entry that is not a listed root frees
// nothing and gives false.
bool ReleaseRoot(Entry* root) {
    std::lock_guard<std::mutex> guard(VolumesLock());
    auto& all = Roots();
    const size_t before = all.size();
    all.erase(std::remove_if(all.begin(), all.end(), [&](const auto& r) { return r.get() == root; }), all.end());
    return all.size() != before;
}

void ReleaseVolume(Volume* volume) {
    std::lock_guard<std::mutex> guard(VolumesLock());
    auto& all = Volumes();
    all.erase(std::remove_if(all.begin(), all.end(), [&](const auto& v) { return v.get() == volume; }), all.end());
}

std::u16string ToUtf16(const wchar_t* text) { return text ? win::ToUtf16(text) : std::u16string(); }
std::string ToUtf8(const wchar_t* text) { return text ? win::ToUtf8(text) : std::string(); }
std::string ToUtf8(const std::u16string& text) { return win::ToUtf8(win::FromUtf16(text)); }
std::u16string Utf8ToUtf16(const std::string& text) { return win::ToUtf16(win::FromUtf8(text)); }

// Low byte first: 0x1234 is stored as 34 12. Writing byte by byte gives the same result on any
// machine and needs no alignment.
void Put16(uint8_t* at, uint16_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* at, uint32_t v) {
    Put16(at, static_cast<uint16_t>(v));
    Put16(at + 2, static_cast<uint16_t>(v >> 16));
}
void Put64(uint8_t* at, uint64_t v) {
    Put32(at, static_cast<uint32_t>(v));
    Put32(at + 4, static_cast<uint32_t>(v >> 32));
}
void Put16Be(uint8_t* at, uint16_t v) {
    at[0] = static_cast<uint8_t>(v >> 8);
    at[1] = static_cast<uint8_t>(v);
}
void Put32Be(uint8_t* at, uint32_t v) {
    Put16Be(at, static_cast<uint16_t>(v >> 16));
    Put16Be(at + 2, static_cast<uint16_t>(v));
}
// Stores the value in both byte orders, as ISO 9660 does: 0x1234 becomes 34 12 12 34. It takes
// four bytes, and the 32-bit form eight.
void Put16Both(uint8_t* at, uint16_t v) {
    Put16(at, v);
    Put16Be(at + 2, v);
}
void Put32Both(uint8_t* at, uint32_t v) {
    Put32(at, v);
    Put32Be(at + 4, v);
}

// The low 12 bits are a signed number of minutes: 0x03C gives 60, and 0xFC4 gives 4036 - 4096 =
// -60. The upper four bits are ignored.
int ZoneMinutes(const StarBurnVolumeTime& time) {
    int value = time.zone & 0xFFF;
    return value >= 0x800 ? value - 0x1000 : value;
}

// Only the child itself gets the root, not entries already below it, so trees must be built from
// the top down. No lock is taken here.
Entry* AddChild(Entry* parent, std::unique_ptr<Entry> child) {
    child->parent = parent;
    child->root = parent->root;
    parent->children.push_back(std::move(child));
    return parent->children.back().get();
}

}  // namespace discsdk
