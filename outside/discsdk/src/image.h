// What the ISO 9660 and UDF writers share: the entry tree the calls build, the laid-out
// volume that serves sectors from memory (descriptors, directories) and from the sources
// (file data), and little-endian/big-endian field writers.
#pragma once

#include "discsdk/starburn.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace discsdk {

constexpr uint32_t kSector = 2048;

enum class Kind : uint32_t {
    IsoEntry = 0x49534f45,
    UdfEntry = 0x55444645,
    Volume = 0x564f4c55,
    DvdTree = 0x44564454,
    Grabber = 0x47524142,
};

// A file's source as seen when it was added; a read fails when it no longer matches.
struct Source {
    std::string path;  // UTF-8
    uint64_t size = 0;
    struct timespec modified = {};
};

// Opens and stats path; false when it is not a regular file.
bool StatSource(const std::string& path, Source& source);

struct Entry {
    explicit Entry(Kind k) : kind(k) {}
    Kind kind;
    bool folder = true;
    Entry* parent = nullptr;
    Entry* root = nullptr;  // the root of the tree (itself for the root)
    std::vector<std::unique_ptr<Entry>> children;  // in creation order
    std::u16string unicodeName;  // Joliet and UDF
    std::string isoName;         // the primary tree's identifier, without ";1"
    Source source;
    int32_t number = 0;
    int32_t level = 0;  // roots of ISO trees only
};

// Bytes at a fixed place of the volume: held in memory or read from a source.
struct Piece {
    uint64_t offset = 0;
    uint64_t length = 0;
    std::shared_ptr<std::vector<uint8_t>> memory;  // null for a source
    Source source;
};

struct Volume {
    Kind kind = Kind::Volume;
    uint64_t sectors = 0;
    std::vector<Piece> pieces;  // ascending, not overlapping
    int32_t Read(uint8_t* buffer, uint32_t count, uint32_t first) const;
};

Volume* NewVolume();  // kept for the process's life, as the SDK's callers expect
void ReleaseVolume(Volume* volume);
// A tree's root (and with it every entry below), kept until released.
Entry* NewRoot(Kind kind, int32_t level);
bool ReleaseRoot(Entry* root);  // false for anything that is no root made by NewRoot

// Text conversions (wchar_t holds code points here), over the platform's.
std::u16string ToUtf16(const wchar_t* text);
std::string ToUtf8(const wchar_t* text);
std::string ToUtf8(const std::u16string& text);
std::u16string Utf8ToUtf16(const std::string& text);

// Field writers into a byte buffer.
void Put16(uint8_t* at, uint16_t value);
void Put32(uint8_t* at, uint32_t value);
void Put64(uint8_t* at, uint64_t value);
void Put16Be(uint8_t* at, uint16_t value);
void Put32Be(uint8_t* at, uint32_t value);
void Put16Both(uint8_t* at, uint16_t value);
void Put32Both(uint8_t* at, uint32_t value);

// The zone word's signed minutes east of UTC.
int ZoneMinutes(const StarBurnVolumeTime& time);

// Adds a child to a folder after the caller checked the name; owns it.
Entry* AddChild(Entry* parent, std::unique_ptr<Entry> child);

}  // namespace discsdk
