// Blu-ray clip information (".clpi") and playlist (".mpls") readers, and the TrueHD (MLP)
// and Blu-ray LPCM frame header parsers. Times become 100 ns units (45 kHz ticks x 20000 / 90).
#pragma once

#include "win/hresult.h"
#include "win/types.h"

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#pragma GCC visibility push(default)

struct BluRayClipStream {
    uint16_t pid = 0;
    uint32_t type = 0;
    char language[4] = {};
    uint32_t locale = 0;
    uint32_t videoFormat = 0;
    uint32_t frameRate = 0;
    uint32_t aspectRatio = 0;
    uint32_t audioPresentation = 0;
    uint32_t sampleRate = 0;
};

struct BluRayPlaylistItem {
    std::wstring path;
    int64_t in = 0;
    int64_t out = 0;
};

struct BluRayPlaylistMark {
    uint16_t playItem = 0;
    uint32_t markType = 0;
    int64_t time = 0;
    uint16_t entryPid = 0;
    int64_t duration = 0;
};

class CBluRayClipInfo {
public:
    HRESULT ReadClipInfo(const std::wstring& path);
    // S_FALSE when two play items name the same clip file.
    HRESULT ReadPlaylist(const std::wstring& path, int64_t& duration, std::list<BluRayPlaylistItem>& items);
    HRESULT ReadChapters(const std::wstring& path, const std::list<BluRayPlaylistItem>& items,
                         std::list<BluRayPlaylistMark>& marks);
    const BluRayClipStream* FindStream(uint16_t pid) const;
    const BluRayClipStream* StreamAt(size_t index) const;
    bool IsLoaded() const { return m_loaded; }
    size_t StreamCount() const { return m_streams.size(); }

private:
    uint32_t m_sequenceInfo = 0;
    uint32_t m_programInfo = 0;
    std::vector<BluRayClipStream> m_streams;
    bool m_loaded = false;
};

// Frame size including the 4 header bytes, or 0.
int ParseHdmvLpcmHeader(const uint8_t* header, int* sampleRate, int* channels);
// Frame size in bytes, or 0; at least 12 header bytes.
int ParseMlpHeader(const uint8_t* header, int* sampleRate, int* channels, int* samplesPerFrame);

// 65001 and 65000 as they are; any other value a Windows character set, to its ANSI code
// page (0 when unknown).
UINT CharsetToCodePage(UINT charset);
// Re-encodes a narrow text from one Windows character set (or 65001/65000) to another.
std::string ConvertCharset(const std::string& text, UINT from, UINT to);

// An existing file of this name; when the exact name is missing, a name that differs only
// in letter case, component by component; else the name as given.
std::wstring ResolvePathIgnoringCase(const std::wstring& path);

#pragma GCC visibility pop
