// The parameter record of one output profile (PROFILE_PARAM) and its eight choice lists.
// Plain values: copy freely; not shared between threads.
#pragma once

#include "mfc/cstring.h"

#include <cstdint>
#include <vector>

// The choices of one parameter, in file order. Shaped like the framework's string array
// (GetSize, GetAt, Add, RemoveAll, operator[]) so callers read it the same way.
class ProfileStringList {
public:
    int GetSize() const { return static_cast<int>(m_items.size()); }
    int GetCount() const { return GetSize(); }
    bool IsEmpty() const { return m_items.empty(); }
    // Index 0..GetSize()-1; an index outside gives an empty string.
    CString GetAt(int index) const;
    const CString& operator[](int index) const { return m_items.at(static_cast<size_t>(index)); }
    CString& operator[](int index) { return m_items.at(static_cast<size_t>(index)); }
    int Add(const CString& text);
    void RemoveAll() { m_items.clear(); }

    friend bool operator==(const ProfileStringList&, const ProfileStringList&) = default;

private:
    std::vector<CString> m_items;
};

struct PARAM_ITEM {
    int32_t selectedIndex = 0; // the choice in use
    int32_t defaultIndex = 0;  // "DefID" - 1 as read
    ProfileStringList choices;

    // Selected and default index 0, one empty choice.
    void Reset();
};

struct PROFILE_PARAM {
    int64_t splitTime = 0;   // minutes
    int64_t splitSize = 0;   // megabytes
    int32_t split = 0;       // split the output at all
    int32_t splitBySize = 0; // by size rather than by time
    int32_t splitExtra = 0;  // the third split setting
    CString LangID;      // profile name: its language key, or a user profile's own name
    CString FileExt;     // output file extension
    int32_t ffmpegTranscoder = 0; // 1 when the profile converts with the FFmpeg engine
    PARAM_ITEM AudioCodec;
    PARAM_ITEM AudioChannels;
    PARAM_ITEM AudioBitrate;
    PARAM_ITEM AudioSampleRate;
    PARAM_ITEM VideoCodec;
    PARAM_ITEM VideoBitrate;
    PARAM_ITEM VideoFramRate;
    PARAM_ITEM Size;

    // Zero numbers and empty lists; owners call ResetProfileParam before first use.
    PROFILE_PARAM() = default;
    PROFILE_PARAM(const PROFILE_PARAM& other);
    // Copies the strings, the transcoder flag, the eight items and the split time and size;
    // the target's three split flags keep their values.
    PROFILE_PARAM& operator=(const PROFILE_PARAM& other);
};

// Split time 10, split size 200, split 0, split by size 1, split extra 0, every item reset;
// the profile name, the extension and the transcoder flag keep their values.
void ResetProfileParam(PROFILE_PARAM& param);
