/*
 * Builds input data for MPEG tests in two ways. Write encodes a short real file through the media
 * writer and reads it back with ReadWithAv, while the other builders put headers together field by
 * field in memory. Seeds draws on both and returns plain byte vectors. The Blu-ray builders append
 * to a BeBytes buffer and use At to fill in section offsets that were first written as zeros, so a
 * change to the fields before a section moves the offset that must be stored.
 */
#include "mpeg_test_media.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace splitter_test {

std::vector<BYTE> ReadFile(const std::string& path)
{
    // Binary mode matters on Windows, where text mode would turn CR LF into LF and change the
    // bytes. A file that cannot be opened yields an empty vector.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Converts 90 kHz ticks to 100 ns units. Multiplying before dividing keeps the precision: 90000
// gives 10000000 (one second), and 89000 gives 9888888 with the fraction cut off.
REFERENCE_TIME From90k(int64_t v)
{
    return v * 10000 / 90;
}

// Writes a 33-bit time stamp with its prefix and marker bits.
void TimeStamp(BitWriter& w, int prefix, int64_t v)
{
    // The fields add up to 40 bits, so a stamp takes exactly five bytes. For 90000 the three parts
    // are 0, 2 and 24464, since 2 * 32768 + 24464 = 90000.
    w.Bits(static_cast<uint64_t>(prefix), 4);
    w.Bits(static_cast<uint64_t>(v >> 30) & 7, 3);
    w.Bits(1, 1);
    w.Bits(static_cast<uint64_t>(v >> 15) & 0x7FFF, 15);
    w.Bits(1, 1);
    w.Bits(static_cast<uint64_t>(v) & 0x7FFF, 15);
    w.Bits(1, 1);
}

// An MPEG-2 PES header after the start code: length, flags, optional PTS/DTS, extension.
std::vector<BYTE> Mpeg2Pes(int length, bool pts, bool dts, int ptsPrefix, std::vector<BYTE> extension)
{
    BitWriter w;
    // The length is written as the caller gives it and is not derived from the bytes that follow.
    w.Bits(static_cast<uint64_t>(length), 16);
    w.Bits(2, 2);
    w.Bits(0, 6);
    w.Bits(pts, 1);
    w.Bits(dts, 1);
    w.Bits(0, 5);
    w.Bits(!extension.empty(), 1);
    // Counts the optional bytes after this field: five for each stamp plus the extension. Both
    // stamps and a three-byte extension give 13.
    w.Bits((pts ? 5 : 0) + (dts ? 5 : 0) + extension.size(), 8);
    if (pts)
        TimeStamp(w, ptsPrefix, 90000);
    if (dts)
        TimeStamp(w, 1, 89000);
    for (BYTE b : extension)
        w.Bits(b, 8);
    for (int i = 0; i < 8; ++i)
        w.Bits(0xAA, 8); // payload
    return w.bytes;
}

// The length field is the caller's value, while the body is always 16 bytes, preceded by four
// stamp bytes if pts is set. A length of 20 with pts covers both: 4 + 16.
std::vector<BYTE> Pva(int streamId, int length, bool pts)
{
    BitWriter w;
    w.Bits('A', 8);
    w.Bits('V', 8);
    w.Bits(static_cast<uint64_t>(streamId), 8);
    w.Bits(0, 8);
    w.Bits(0x55, 8);
    w.Bits(0, 3);
    w.Bits(pts, 1);
    w.Bits(0, 4);
    w.Bits(static_cast<uint64_t>(length), 16);
    if (pts)
        w.Bits(90000, 32);
    for (int i = 0; i < 16; ++i)
        w.Bits(0x33, 8);
    return w.bytes;
}

Written Write(test_media::TempFolder& folder, const std::string& name, const std::string& container,
              const std::string& videoEncoder, const std::string& audioEncoder,
              test_media::NamedValues options)
{
    test_media::MediaRecipe recipe;
    recipe.container = container;
    recipe.duration = 1.0;
    recipe.video.encoder = videoEncoder;
    recipe.audio.encoder = audioEncoder;
    recipe.audio.sample_rate = 48000;
    recipe.audio.language = "eng";
    // Copied only after the encoder and sample rate are set, so the second track differs from the
    // first just in language and tone.
    test_media::AudioRecipe second = recipe.audio;
    second.language = "ger";
    second.tone_hz = 660;
    recipe.extra_audio.push_back(second);
    recipe.muxer_options = std::move(options);
    Written w;
    w.path = folder.File(name);
    auto result = test_media::WriteMedia(w.path, recipe);
    // EXPECT is used because the fatal ASSERT macros need a function that returns void.
    EXPECT_TRUE(result) << result.error;
    w.av = ReadWithAv(w.path);
    EXPECT_TRUE(w.av.error.empty()) << w.av.error;
    return w;
}

std::vector<std::vector<BYTE>> Seeds(test_media::TempFolder& folder)
{
    std::vector<std::vector<BYTE>> seeds;
    seeds.push_back(ReadFile(Write(folder, "s.ts", "mpegts", "libx264", "aac").path));
    seeds.push_back(ReadFile(Write(folder, "s.m2ts", "mpegts", "mpeg2video", "ac3", {{"mpegts_m2ts_mode", "1"}}).path));
    seeds.push_back(ReadFile(Write(folder, "s.mpg", "mpeg", "mpeg2video", "mp2").path));
    std::vector<BYTE> pes = Mpeg2Pes(40, true, true, 3, {0x01, 0x81, 0x71});
    // Mpeg2Pes begins after the start code, so the code and stream id are put in front here.
    pes.insert(pes.begin(), {0x00, 0x00, 0x01, 0xE0});
    seeds.push_back(pes);
    // Two packets back to back, the first with a time stamp and the second without.
    std::vector<BYTE> pva = Pva(1, 20, true);
    std::vector<BYTE> audio = Pva(2, 30, false);
    pva.insert(pva.end(), audio.begin(), audio.end());
    seeds.push_back(pva);
    for (auto& s : seeds) // the first 16 KiB holds every kind of header of each seed
        s.resize(std::min<size_t>(s.size(), 16384));
    return seeds;
}

} // namespace splitter_test

namespace splitter_test {

// The cast keeps just the low byte, which u16 and u32 rely on: u16(0x100) passes 1 and then 0x100,
// and stores 01 00.
BeBytes& BeBytes::u8(uint32_t v)
{
    b.push_back(static_cast<BYTE>(v));
    return *this;
}

BeBytes& BeBytes::text(const std::string& s)
{
    b.insert(b.end(), s.begin(), s.end());
    return *this;
}

// Overwrites four bytes in place, high byte first. They must already be in the buffer, so write a
// placeholder before calling this.
void BeBytes::At(size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<BYTE>(v >> (24 - 8 * i));
}

std::vector<BYTE> ClipInfoFile(const std::vector<ClipStream>& streams)
{
    BeBytes f;
    f.text("HDMV").text("0200").u32(0).u32(0);
    f.u32(0).u8(0).u8(1);                                                   // program info: one sequence
    f.u32(0).u16(0x100).u8(static_cast<uint32_t>(streams.size())).u8(0); // packet number, PMT PID, streams
    for (const ClipStream& s : streams) {
        // The leading length byte counts what follows it in the entry: type plus language is 4
        // here, and one more attribute byte makes 5 for audio. Both hold only for three-letter
        // languages. This type is tested first because it also carries a language and would
        // otherwise take the audio branch.
        if (s.type == 0x90)
            f.u16(s.pid).u8(4).u8(s.type).text(s.language);
        else if (!s.language.empty())
            f.u16(s.pid).u8(5).u8(s.type).u8(0x31).text(s.language); // audio: 3/2, 48 kHz
        else
            f.u16(s.pid).u8(5).u8(s.type).u8(0x61).u8(0x30).u16(0); // video: 1080i, 16:9
    }
    // The program info starts right behind the header: 4 + 4 characters and two 32-bit fields make
    // 16 bytes.
    f.At(12, 16);
    return f.b;
}

std::vector<BYTE> PlaylistFile(const std::vector<std::tuple<std::string, uint32_t, uint32_t>>& items,
                               const std::vector<std::pair<int, uint32_t>>& marks)
{
    BeBytes f;
    f.text("MPLS").text("0200").u32(0).u32(0);
    f.At(8, static_cast<uint32_t>(f.b.size()));
    f.u32(0).u16(0).u16(static_cast<uint32_t>(items.size())).u16(0);
    for (const auto& [name, in, out] : items)
        f.u16(22).text(name).text("M2TS").u8(0).u8(1).u8(0).u32(in).u32(out).u16(0);
    // The start of the marks depends on the number of items, so it can only be stored now. One
    // item puts it at 16 + 10 + 24 = 50.
    f.At(12, static_cast<uint32_t>(f.b.size()));
    f.u32(0).u16(static_cast<uint32_t>(marks.size()));
    for (const auto& [item, time] : marks) // entry mark: type 1
        f.u8(0).u8(1).u16(static_cast<uint32_t>(item)).u32(time).u16(0x100).u32(0);
    return f.b;
}

void WriteBytes(const std::string& path, const std::vector<BYTE>& bytes)
{
    // Opening a stream does not create missing folders, so they are made first.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream closes at the end of this statement, so the file can be read as soon as
    // the function returns.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

} // namespace splitter_test
