// AC-3 and LPCM header scanners: what an audio stream's packets say about its attributes.
#include "dvd_ifo/attributes.h"
#include "dvd_ifo/stream_parsers.h"

#include <cstdio>

namespace dvd
{

namespace
{

// Reads audio attributes out of AC-3 and LPCM headers and hands them as words to SetAudioOption
// for the stream's slot. The AC-3 scan needs a bit reader because the fields behind the coding
// mode shift with that mode; the LPCM scan masks a single byte. BitReader delivers the most
// significant bit first and does no bounds check, so the caller must have checked the length.
class BitReader
{
public:
    explicit BitReader(const uint8_t* data) : m_data(data) {}
    int Take(int bits)
    {
        int value = 0;
        for (int i = 0; i < bits; ++i, ++m_position)
            value = value << 1 | ((m_data[m_position / 8] >> (7 - m_position % 8)) & 1);
        return value;
    }

private:
    const uint8_t* m_data;
    int m_position = 0;
};

constexpr int kAc3Channels[8] = {2, 1, 2, 3, 3, 4, 4, 5};

} // namespace

bool ScanAc3Header(Run& run, AudioChannelStats& slot, const uint8_t* data, int firstAccessUnit,
                   int length)
{
    // Eight bytes from the access unit on cover each h[] index and the at most eight bits read
    // from bytes 6 and 7.
    if (firstAccessUnit < 0 || firstAccessUnit + 8 > length)
        return false;
    const uint8_t* h = data + firstAccessUnit;
    if (h[0] != 0x0B || h[1] != 0x77)
        return false;
    const int rate = h[4] >> 6;
    if (rate != 0)
        run.Print("WARN: Unknown AC3 sample rate: %d\n", rate);
    SetAudioOption(run, slot.observed, slot.warning, kAudioSampling, "48khz");
    const int bsid = h[5] >> 3;
    // For other values the bits behind are not interpreted; the result is still true because the
    // sync word was found.
    if (bsid != 8 && bsid != 6)
        return true;
    // Bytes 6 and 7 hold the coding mode, the mix levels it carries and the LFE flag.
    BitReader bits(h + 6);
    const int mode = bits.Take(3);
    // Optional fields must be consumed to reach the LFE flag. Mode 7 skips 2 + 2 bits, and with
    // the flag set gives 5 + 1, "6ch".
    if ((mode & 1) && mode != 1)
        bits.Take(2);
    if (mode & 4)
        bits.Take(2);
    if (mode == 2 && bits.Take(2) == 2)
        SetAudioOption(run, slot.observed, slot.warning, kAudioSurround, "surround");
    const int lfe = bits.Take(1);
    char channels[8];
    std::snprintf(channels, sizeof channels, "%dch", kAc3Channels[mode] + lfe);
    SetAudioOption(run, slot.observed, slot.warning, kAudioChannels, channels);
    return true;
}

void ScanLpcmHeader(Run& run, AudioChannelStats& slot, const uint8_t* header)
{
    const int b = header[1];
    static const char* const kQuant[] = {"16bps", "20bps", "24bps"};
    // Value 3 has no word and leaves the quantisation unreported. As an example, 0x51 gives
    // "20bps", "96khz" and "2ch".
    if ((b >> 6) < 3)
        SetAudioOption(run, slot.observed, slot.warning, kAudioQuantisation, kQuant[b >> 6]);
    char text[16];
    std::snprintf(text, sizeof text, "%dkhz", (b & 0x10) ? 96 : 48);
    SetAudioOption(run, slot.observed, slot.warning, kAudioSampling, text);
    std::snprintf(text, sizeof text, "%dch", (b & 7) + 1);
    SetAudioOption(run, slot.observed, slot.warning, kAudioChannels, text);
}

} // namespace dvd
