/*
 * Reads Blu-ray clip information and playlist files, parses two kinds of audio frame header and
 * converts text between character sets. Each disc file is loaded whole into a Reader whose
 * bounds-checked reads report failure, which the parsers turn into an invalid-format result.
 * ReadPlaylist produces the play items, and ReadChapters needs that same list to place marks on
 * the playlist's time line. ReadClipInfo fills the stream table that FindStream and StreamAt
 * search. Paths are resolved without regard to case, since the spelling on a mounted disc may
 * differ from the expected one.
 */
#include "api/bluray.h"

#include "api/name_tables.h"
#include "api/snapshot.h"
#include "gui/charset_info.h"
#include "win/code_pages.h"
#include "win/error.h"
#include "win/file.h"
#include "win/handle.h"
#include "win/text.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <set>

namespace {

constexpr HRESULT kInvalidFileFormat = static_cast<HRESULT>(0x8004022F);

// Error 2 becomes 0x80070002. Error 0 becomes 0x80070000, which is still a failure code, so a
// failed read cannot be reported as success.
HRESULT FromWin32(DWORD error)
{
    return static_cast<HRESULT>(0x80070000u | (error & 0xFFFF));
}

// Turns 45 kHz ticks into 100 ns units: 45000 ticks * 20000 / 90 = 10000000, one second. Widening
// to 64 bits comes first because the product would overflow 32 bits.
int64_t TicksToTime(uint32_t ticks)
{
    return static_cast<int64_t>(ticks) * 20000 / 90;
}

// A big-endian reader over the whole file; every read past the end fails.
class Reader {
public:
    // Reads the file in a single call and treats a short read as a failure. An empty file opens
    // successfully, and the first read from it then fails.
    HRESULT Open(const std::wstring& path)
    {
        std::wstring resolved = ResolvePathIgnoringCase(path);
        HANDLE file = CreateFileW(resolved.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return FromWin32(GetLastError());
        LARGE_INTEGER size{};
        GetFileSizeEx(file, &size);
        m_data.resize(static_cast<size_t>(size.QuadPart));
        DWORD read = 0;
        bool ok = m_data.empty() ||
                  (ReadFile(file, m_data.data(), static_cast<DWORD>(m_data.size()), &read, nullptr) &&
                   read == m_data.size());
        CloseHandle(file);
        return ok ? S_OK : FromWin32(GetLastError());
    }
    // Moving to exactly the end is allowed. The position never exceeds the size, which Bytes
    // relies on for its subtraction.
    bool Seek(uint64_t at)
    {
        if (at > m_data.size())
            return false;
        m_pos = static_cast<size_t>(at);
        return true;
    }
    size_t Position() const { return m_pos; }
    bool Bytes(void* out, size_t n)
    {
        // Compares with what is left instead of adding to the position, so a huge count cannot
        // wrap round and pass.
        if (n > m_data.size() - m_pos)
            return false;
        std::memcpy(out, m_data.data() + m_pos, n);
        m_pos += n;
        return true;
    }
    bool U8(uint32_t& v) { return Big(v, 1); }
    bool U16(uint32_t& v) { return Big(v, 2); }
    bool U32(uint32_t& v) { return Big(v, 4); }
    bool Skip(size_t n) { return Seek(m_pos + n); }
    bool Tag(const char* expected)
    {
        char text[4];
        return Bytes(text, 4) && std::memcmp(text, expected, 4) == 0;
    }

private:
    // The first byte is the most significant: 01 02 read as two bytes gives 0x0102. On failure the
    // value is left as it was.
    bool Big(uint32_t& v, int n)
    {
        uint8_t b[4];
        if (!Bytes(b, static_cast<size_t>(n)))
            return false;
        v = 0;
        for (int i = 0; i < n; ++i)
            v = v << 8 | b[i];
        return true;
    }
    std::vector<uint8_t> m_data;
    size_t m_pos = 0;
};

// Consumes the four version characters that follow the tag, so the reader then stands at the first
// address field.
bool GoodVersion(Reader& r)
{
    char version[4];
    if (!r.Bytes(version, 4))
        return false;
    return std::memcmp(version, "0200", 4) == 0 || std::memcmp(version, "0100", 4) == 0;
}

// These two tests decide which attribute bytes ReadClipInfo takes from a stream entry. A type that
// neither accepts, and that has no branch of its own there, is still listed, with its attributes
// unread.
bool IsVideo(uint32_t t)
{
    return t == 0x01 || t == 0x02 || t == 0x1B || t == 0xEA;
}

bool IsAudio(uint32_t t)
{
    return t == 0x03 || t == 0x04 || (t >= 0x80 && t <= 0x86) || t == 0xA1 || t == 0xA2;
}

// A backslash is chosen only when the path has backslashes and no forward slash; a mixed path or a
// bare name gets a forward slash.
wchar_t SeparatorOf(const std::wstring& path)
{
    return path.find(L'\\') != std::wstring::npos && path.find(L'/') == std::wstring::npos ? L'\\' : L'/';
}

// The path less its last two components.
std::wstring BaseFolder(const std::wstring& path)
{
    // /disc/BDMV/PLAYLIST/00001.mpls becomes /disc/BDMV, beside whose PLAYLIST folder the STREAM
    // folder is expected. With too few separators the result is empty.
    std::wstring base = path;
    for (int i = 0; i < 2; ++i) {
        size_t cut = base.find_last_of(L"/\\");
        base = cut == std::wstring::npos ? L"" : base.substr(0, cut);
    }
    return base;
}

} // namespace

// Returns the path itself if it exists. Otherwise it rebuilds it one component at a time, and if a
// component has no match it returns the path as given, leaving the caller's open to report the
// error.
std::wstring ResolvePathIgnoringCase(const std::wstring& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    std::string narrow = NarrowPath(path);
    if (fs::exists(narrow, ec))
        return path;
    fs::path given(narrow);
    fs::path resolved = given.root_path();
    for (const fs::path& part : given.relative_path()) {
        // An exact name is preferred; the folder is searched only when there is none. STREAM can
        // thus resolve to "stream" and the walk continues below it.
        fs::path exact = resolved / part;
        if (fs::exists(exact, ec)) {
            resolved = exact;
            continue;
        }
        bool found = false;
        std::string wanted = part.string();
        // An empty prefix means a relative path, so the search starts in the current folder. A
        // folder that cannot be opened gives an empty range through ec. If several names differ
        // only in case, the first one listed is taken.
        for (const auto& entry : fs::directory_iterator(resolved.empty() ? fs::path(".") : resolved, ec)) {
            std::string name = entry.path().filename().string();
            if (name.size() == wanted.size() &&
                std::equal(name.begin(), name.end(), wanted.begin(),
                           [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                       std::tolower(static_cast<unsigned char>(b)); })) {
                resolved /= name;
                found = true;
                break;
            }
        }
        if (!found)
            return path;
    }
    std::wstring out;
    for (char c : resolved.string()) // names of discs are ASCII
        out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return out;
}

// Parses into local variables and stores them only at the end. After a failure m_loaded is false,
// while the streams of an earlier successful read are still in the table.
HRESULT CBluRayClipInfo::ReadClipInfo(const std::wstring& path)
{
    m_loaded = false;
    Reader r;
    if (HRESULT hr = r.Open(path); FAILED(hr))
        return hr;
    if (!r.Tag("HDMV") || !GoodVersion(r))
        return kInvalidFileFormat;
    uint32_t sequenceInfo, programInfo;
    if (!r.U32(sequenceInfo) || !r.U32(programInfo))
        return kInvalidFileFormat;
    std::vector<BluRayClipStream> streams;
    uint32_t sequences;
    // programInfo is a byte position from the start of the file. The five bytes ahead of the
    // sequence count are passed over.
    if (!r.Seek(programInfo) || !r.Skip(5) || !r.U8(sequences))
        return kInvalidFileFormat;
    for (uint32_t s = 0; s < sequences; ++s) {
        uint32_t count;
        if (!r.Skip(4 + 2) || !r.U8(count) || !r.Skip(1))
            return kInvalidFileFormat;
        for (uint32_t i = 0; i < count; ++i) {
            BluRayClipStream stream;
            uint32_t pid, length, type;
            if (!r.U16(pid) || !r.U8(length))
                return kInvalidFileFormat;
            // The length counts from just after its own byte, so this is where the next entry
            // starts, however many attribute bytes the branches below read.
            size_t next = r.Position() + length;
            if (!r.U8(type))
                return kInvalidFileFormat;
            stream.pid = static_cast<uint16_t>(pid);
            stream.type = type;
            uint32_t a = 0, b = 0;
            bool ok = true;
            // Attribute bytes hold two values each, high half first: 0x61 gives video format 6 and
            // frame rate code 1.
            if (IsVideo(type)) {
                ok = r.U8(a) && r.U8(b);
                stream.videoFormat = a >> 4;
                stream.frameRate = a & 0x0F;
                stream.aspectRatio = b >> 4;
            } else if (IsAudio(type)) {
                ok = r.U8(a) && r.Bytes(stream.language, 3);
                stream.audioPresentation = a >> 4;
                stream.sampleRate = a & 0x0F;
            } else if (type == 0x90 || type == 0x91) {
                ok = r.Bytes(stream.language, 3);
            } else if (type == 0x92) {
                ok = r.Skip(1) && r.Bytes(stream.language, 3);
            }
            // The file stores three letters without a terminator, and the conversion below needs
            // one.
            stream.language[3] = 0;
            if (stream.language[0])
                stream.locale = GetLanguageLcid(win::FromUtf8(stream.language));
            // Seeking to the recorded end skips attributes this code does not read and keeps the
            // loop aligned on the entries.
            if (!ok || !r.Seek(next))
                return kInvalidFileFormat;
            streams.push_back(stream);
        }
    }
    m_sequenceInfo = sequenceInfo;
    m_programInfo = programInfo;
    m_streams = std::move(streams);
    m_loaded = true;
    return S_OK;
}

// Appends to the caller's list without clearing it, so items read before a failure remain there.
// Returns S_FALSE, still a success code, when a clip occurs more than once.
HRESULT CBluRayClipInfo::ReadPlaylist(const std::wstring& path, int64_t& duration,
                                      std::list<BluRayPlaylistItem>& items)
{
    duration = 0;
    Reader r;
    if (HRESULT hr = r.Open(path); FAILED(hr))
        return hr;
    if (!r.Tag("MPLS") || !GoodVersion(r))
        return kInvalidFileFormat;
    uint32_t playlist, marks, count;
    if (!r.U32(playlist) || !r.U32(marks) || !r.Seek(playlist) || !r.Skip(4 + 2) || !r.U16(count) || !r.Skip(2))
        return kInvalidFileFormat;
    std::wstring base = BaseFolder(path);
    wchar_t sep = SeparatorOf(path);
    HRESULT result = S_OK;
    std::set<std::wstring> seen;
    for (uint32_t i = 0; i < count; ++i) {
        size_t start = r.Position();
        uint32_t length, in, out;
        char name[5], codec[4];
        if (!r.U16(length) || !r.Bytes(name, 5) || !r.Bytes(codec, 4) || !r.Skip(3) || !r.U32(in) || !r.U32(out))
            return kInvalidFileFormat;
        if (std::memcmp(codec, "M2TS", 4) != 0)
            return kInvalidFileFormat;
        // A clip name is five letters or digits: nothing else may reach the path.
        for (char c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                return kInvalidFileFormat;
        BluRayPlaylistItem item;
        item.path = base + sep + L"STREAM" + sep;
        for (char c : name)
            item.path.push_back(static_cast<wchar_t>(c));
        item.path += L".M2TS";
        // The name was built in upper case, so it is matched here against what is really on the
        // disc. The resolved form is also what the duplicate test compares.
        item.path = ResolvePathIgnoringCase(item.path);
        item.in = TicksToTime(in);
        item.out = TicksToTime(out);
        duration += item.out - item.in;
        // insert reports false for a path already seen. The repeated item is kept and its time
        // still counts towards the duration.
        if (!seen.insert(item.path).second)
            result = S_FALSE;
        items.push_back(item);
        // The item length excludes its own two bytes, hence the 2: an item starting at 100 with
        // length 80 is followed by one at 182.
        if (!r.Seek(start + length + 2))
            return kInvalidFileFormat;
    }
    return result;
}

// The items must come from ReadPlaylist for the same file, because marks refer to them by index.
// Marks are appended to the caller's list.
HRESULT CBluRayClipInfo::ReadChapters(const std::wstring& path, const std::list<BluRayPlaylistItem>& items,
                                      std::list<BluRayPlaylistMark>& marks)
{
    Reader r;
    if (HRESULT hr = r.Open(path); FAILED(hr))
        return hr;
    std::vector<int64_t> offsets;
    int64_t before = 0;
    for (const BluRayPlaylistItem& item : items) {
        // Maps clip time to playlist time. If item 0 runs from 10 s to 70 s its offset is -10 s;
        // if item 1 starts at 5 s its offset is 60 - 5 = 55 s, so a mark stamped 8 s in it lands
        // at 63 s.
        offsets.push_back(before - item.in);
        before += item.out - item.in;
    }
    if (!r.Tag("MPLS") || !GoodVersion(r))
        return kInvalidFileFormat;
    uint32_t playlist, markStart, count;
    if (!r.U32(playlist) || !r.U32(markStart) || !r.Seek(markStart) || !r.Skip(4) || !r.U16(count))
        return kInvalidFileFormat;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t type, item, stamp, pid, length;
        // The whole 14-byte mark is read before its item index is checked, so skipping a mark
        // leaves the reader at the next one.
        if (!r.Skip(1) || !r.U8(type) || !r.U16(item) || !r.U32(stamp) || !r.U16(pid) || !r.U32(length))
            return kInvalidFileFormat;
        if (item >= offsets.size())
            continue; // a mark of a play item the playlist lacks
        BluRayPlaylistMark mark;
        mark.playItem = static_cast<uint16_t>(item);
        mark.markType = type;
        mark.time = TicksToTime(stamp) + offsets[item];
        mark.entryPid = static_cast<uint16_t>(pid);
        mark.duration = TicksToTime(length);
        marks.push_back(mark);
    }
    return S_OK;
}

// The pointer refers to an element of m_streams and goes stale when a later ReadClipInfo replaces
// the table. The first match wins; null means no such stream.
const BluRayClipStream* CBluRayClipInfo::FindStream(uint16_t pid) const
{
    for (const BluRayClipStream& s : m_streams)
        if (s.pid == pid)
            return &s;
    return nullptr;
}

const BluRayClipStream* CBluRayClipInfo::StreamAt(size_t index) const
{
    return index < m_streams.size() ? &m_streams[index] : nullptr;
}

// Needs four readable bytes. Returns the frame size including that header, or 0 with both outputs
// zero when the header is refused.
int ParseHdmvLpcmHeader(const uint8_t* h, int* sampleRate, int* channels)
{
    *sampleRate = 0;
    *channels = 0;
    // The size field leaves out the header: 03 C0 is 960, giving 964.
    int frameSize = (h[0] << 8 | h[1]) + 4;
    // Indexed by the channel code in the high half of the third byte; a zero entry marks a code
    // that is refused. With 0x31 there, code 3 means 2 channels and rate code 1 means 48000 Hz.
    static const int kChannels[16] = {0, 1, 0, 2, 3, 3, 4, 4, 5, 6, 7, 8, 0, 0, 0, 0};
    int ch = kChannels[h[2] >> 4];
    if (ch == 0)
        return 0;
    static const int kBits[4] = {0, 16, 20, 24};
    int bits = kBits[h[3] >> 6];
    if (bits != 16 && bits != 24)
        return 0;
    int rate;
    switch (h[2] & 0x0F) {
    case 1: rate = 48000; break;
    case 4: rate = 96000; break;
    case 5: rate = 192000; break;
    default: return 0;
    }
    *channels = ch;
    *sampleRate = rate;
    return frameSize;
}

// Needs twelve readable bytes. Without the sync word at offset 4 it returns 0 and leaves the
// outputs untouched.
int ParseMlpHeader(const uint8_t* h, int* sampleRate, int* channels, int* samplesPerFrame)
{
    if (h[4] != 0xF8 || h[5] != 0x72 || h[6] != 0x6F || h[7] != 0xBA)
        return 0;
    // The low 12 bits count 16-bit words, so doubling them gives bytes.
    int frameSize = ((h[0] << 8 | h[1]) & 0x0FFF) * 2;
    int code = h[8] >> 4;
    // Bit 3 of the code picks the 44100 family and the low bits double the rate. The samples per
    // frame grow alike: code 2 is 192000 Hz with 40 << 2 = 160 samples. An unknown code sets the
    // rate to 0 but parsing goes on.
    switch (code) {
    case 0: *sampleRate = 48000; break;
    case 1: *sampleRate = 96000; break;
    case 2: *sampleRate = 192000; break;
    case 8: *sampleRate = 44100; break;
    case 9: *sampleRate = 88200; break;
    case 10: *sampleRate = 176400; break;
    default: *sampleRate = 0; break;
    }
    *samplesPerFrame = 40 << ((h[8] >> 4) & 7);
    // The 13-bit channel assignment is used when it is non-zero; otherwise the 5-bit one, which
    // straddles two bytes, takes its place.
    int assignment = (h[10] & 0x1F) << 8 | h[11];
    if (assignment == 0)
        assignment = (h[9] & 0x0F) << 1 | h[10] >> 7;
    // Each assignment bit stands for one speaker or a pair. Bits 0 to 3 together give 2 + 1 + 1 +
    // 2 = 6 channels.
    static const int kWeights[13] = {2, 1, 1, 2, 2, 2, 2, 1, 1, 2, 2, 1, 1};
    int count = 0;
    for (int i = 0; i < 13; ++i)
        if (assignment & (1 << i))
            count += kWeights[i];
    *channels = count;
    return frameSize;
}

// UTF-8 and UTF-7 are already code pages and pass straight through. A charset that cannot be
// translated gives 0, which the conversion functions take as the system's ANSI code page.
UINT CharsetToCodePage(UINT charset)
{
    if (charset == CP_UTF8 || charset == CP_UTF7)
        return charset;
    CHARSETINFO info{};
    // With TCI_SRCCHARSET the function expects the charset value in the pointer argument itself,
    // not an address, hence the casts.
    if (!TranslateCharsetInfo(reinterpret_cast<DWORD*>(static_cast<uintptr_t>(charset)), &info, TCI_SRCCHARSET))
        return 0;
    return info.ciACP;
}

std::string ConvertCharset(const std::string& text, UINT from, UINT to)
{
    size_t n = text.size();
    if (n == 0)
        return {};
    // A conversion with an explicit length writes no terminator; the extra zeroed element supplies
    // it for the second conversion, which reads up to the null.
    std::vector<wchar_t> wide(n + 1, 0);
    MultiByteToWideChar(CharsetToCodePage(from), 0, text.data(), static_cast<int>(n), wide.data(),
                        static_cast<int>(n));
    // Allows six output bytes per input byte, and the last element is never offered to the call,
    // so a null remains. The result ends at the first null, so text after an embedded one is
    // dropped.
    std::vector<char> narrow(6 * n + 1, 0);
    WideCharToMultiByte(CharsetToCodePage(to), 0, wide.data(), -1, narrow.data(), static_cast<int>(6 * n), nullptr,
                        nullptr);
    return std::string(narrow.data());
}
