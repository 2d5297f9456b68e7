// Parses a buffer as an MP4 file and touches everything a player would: every track,
// sample, description, entry and timed-text line, inspection and writing. Shared by the
// bounded mutation test and the libFuzzer target.
#pragma once

#include "mp4/mp4.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mp4_walk
{

// Accepts a whole inspection and stores nothing but a character count. Each string it is given is
// read up to its terminator, so names and texts are really touched.
class NullSink : public MP4_InspectionSink
{
public:
    // Count returns 0, so adding two results still gives 0, the success code, and the inspection
    // goes on.
    MP4_Result BeginItem(const char* name, const char* info) override { return Count(name) + Count(info); }
    MP4_Result EndItem() override { return 0; }
    MP4_Result AddTextField(const char* name, const char* text, int) override { return Count(name) + Count(text); }
    MP4_Result AddNumberField(const char* name, uint64_t, int) override { return Count(name); }
    uint64_t characters = 0;

private:
    MP4_Result Count(const char* text)
    {
        // A null string counts as empty. The test for null comes before the read, and the pointer
        // moves on after each character.
        while (text && *text++)
            ++characters;
        return 0;
    }
};

// Reads the fields of a description according to its class and adds them up. The casts are
// separate ifs, not a chain, because an audio or video description can match the MPEG case as
// well.
inline uint64_t WalkDescription(MP4_SampleDescription* d)
{
    uint64_t sum = 0;
    if (!d)
        return 0;
    sum += d->GetKind();
    if (auto* mpeg = dynamic_cast<MP4_MpegSampleDescription*>(d))
    {
        sum += mpeg->GetObjectTypeId() + mpeg->GetAvgBitrate();
        // Reading the last byte shows that the reported size is backed by data. The size check
        // must come first, since size - 1 would wrap for an empty buffer.
        if (mpeg->GetDecoderInfo() && mpeg->GetDecoderInfo()->GetDataSize())
            sum += mpeg->GetDecoderInfo()->GetData()[mpeg->GetDecoderInfo()->GetDataSize() - 1];
        sum += MP4_MpegSampleDescription::GetObjectTypeString(mpeg->GetObjectTypeId())[0];
    }
    if (auto* audio = dynamic_cast<MP4_MpegAudioSampleDescription*>(d))
        sum += audio->GetSampleRate() + audio->GetChannelCount();
    if (auto* video = dynamic_cast<MP4_MpegVideoSampleDescription*>(d))
        sum += video->GetWidth() + video->GetCompressorName().size();
    if (auto* crypt = dynamic_cast<MP4_IsmaCrypSampleDescription*>(d))
        sum += WalkDescription(crypt->GetOriginalSampleDescription()) + crypt->GetSchemeUri().size();
    // The caller owns the new entry, so it is deleted here once its size has been read.
    if (MP4_SampleEntry* entry = d->MakeEntryAtom())
    {
        sum += entry->GetSize();
        delete entry;
    }
    return sum;
}

// Splits a timed-text sample into a 2-byte length, the text and the style data after it, then
// converts it. Samples under 2 bytes have no length field and give 0.
inline uint64_t WalkText(const MP4_Tx3gSampleEntry& entry, const MP4_DataBuffer& data, uint64_t duration_ms)
{
    if (data.GetDataSize() < 2)
        return 0;
    const uint8_t* bytes = data.GetData();
    uint64_t length = MP4_LoadUInt16BE(bytes);
    // The length is cut to the bytes present. A 10-byte sample claiming 50 is taken as 8 bytes of
    // text with 0 bytes of style data, so the later subtraction cannot go below zero.
    if (length > data.GetDataSize() - 2)
        length = data.GetDataSize() - 2;
    std::wstring text;
    for (uint64_t i = 0; i < length; ++i)
        text += wchar_t(bytes[2 + i]);
    MP4_TextBox box;
    std::wstring line = ConvertTx3gToSsa(text, L"Arial", bytes + 2 + length, int32_t(data.GetDataSize() - 2 - length),
                                         640, 480, 3, 4, int32_t(duration_ms), box, entry.GetDescription());
    return line.size() + uint64_t(box.right);
}

inline uint64_t WalkTrack(MP4_Track& track)
{
    uint64_t sum = track.GetType() + track.GetId() + track.GetDurationMs() + track.GetMediaTimeScale();
    sum += track.GetTrackName().size() + track.GetTrackLanguage().size();
    MP4_AtomSampleTable* table = track.GetSampleTable();
    MP4_StsdAtom* stsd = table ? table->GetStsdAtom() : nullptr;
    if (stsd)
    {
        sum += stsd->GetEntryData().GetDataSize();
        // The limit of 16 keeps a damaged entry count from dominating the run.
        for (uint32_t d = 0; d < stsd->GetSampleDescriptionCount() && d < 16; ++d)
        {
            sum += WalkDescription(track.GetSampleDescription(d));
            if (auto* audio = dynamic_cast<MP4_AudioSampleEntry*>(stsd->GetSampleEntry(d)))
                sum += audio->GetSampleRate() + audio->GetSampleSize() + audio->GetChannelCount();
            if (auto* visual = dynamic_cast<MP4_MpegSampleEntry*>(stsd->GetSampleEntry(d)))
                sum += visual->GetDecoderConfigDescriptor() != nullptr;
        }
    }
    if (MP4_StssAtom* stss = table ? table->GetStssAtom() : nullptr)
        sum += stss->GetEntries().ItemCount() + stss->IsSyncSample(1);
    // Damaged counts may claim billions of samples: the first ones and the last stand
    // for the rest.
    const uint32_t count = track.GetSampleCount();
    std::vector<uint32_t> indexes;
    for (uint32_t i = 0; i < count && i < 400; ++i)
        indexes.push_back(i);
    // For 1000 samples this adds 500, 998 and 999 to the first 400. Just above the limit some
    // repeat: 401 adds 200, 399 and 400, so two samples are walked twice.
    if (count > 400)
        indexes.insert(indexes.end(), {count / 2, count - 2, count - 1});
    MP4_DataBuffer data;
    for (uint32_t i : indexes)
    {
        MP4_SampleInfo sample;
        if (MP4_FAILED(track.GetSample(i, sample)))
            continue;
        sum += sample.GetOffset() + sample.GetSize() + sample.GetDts() + sample.GetCts() + sample.GetDuration();
        // Sizes up to 1 MiB are read. Larger ones, which a damaged table can claim freely, still
        // count in the sum above but cause no read.
        if (sample.GetSize() <= (1u << 20) && !MP4_FAILED(sample.ReadData(data)))
        {
            sum += data.GetDataSize();
            if (stsd && sample.GetDescriptionIndex() != 0xFFFFFFFFu)
                if (auto* text = dynamic_cast<MP4_Tx3gSampleEntry*>(stsd->GetSampleEntry(sample.GetDescriptionIndex())))
                    sum += WalkText(*text, data,
                                    MP4_UnitsToMilliseconds(sample.GetDuration(), track.GetMediaTimeScale()));
        }
        // The comparison binds tighter than +=, so this adds 1 or 0 and not the description's own
        // sum.
        sum += WalkDescription(track.GetSampleDescription(sample.GetDescriptionIndex())) != 0;
    }
    // In units of 100 ns these are the start, one second, a time before the start, and one so
    // large that scaling it could overflow 64 bits.
    for (int64_t time : {int64_t(0), int64_t(10000000), int64_t(-1), int64_t(1) << 62})
    {
        uint32_t index = 0;
        if (!MP4_FAILED(track.GetSampleIndexForRefTime(time, index)))
            sum += index;
    }
    return sum;
}

// Parses the buffer, inspects it, walks its tracks and writes the moov back out. The returned sum
// mixes unrelated values and serves no purpose as a measure.
inline uint64_t Walk(const uint8_t* bytes, size_t size)
{
    uint64_t sum = 0;
    // The stream is reference counted and created with one reference for this function. The inner
    // block ends the file's life before that reference is released, so the file does not outlive
    // its stream.
    MP4_MemoryByteStream* stream = new MP4_MemoryByteStream(bytes, size);
    {
        MP4_File file(*stream);
        if (file.GetFileType())
            sum += file.GetFileType()->GetCompatibleBrands().ItemCount();
        NullSink sink;
        file.Inspect(sink);
        sum += sink.characters;
        if (MP4_Movie* movie = file.GetMovie())
        {
            for (auto* item = movie->GetTracks().FirstItem(); item; item = item->GetNext())
                sum += WalkTrack(*item->GetData());
            sum += movie->GetTrack(1) != nullptr;
            if (auto* chapters = dynamic_cast<MP4_ChplAtom*>(movie->GetMoovAtom()->FindChild("udta/chpl")))
                sum += chapters->GetChapters().ItemCount();
            // The buffer is declared before the stream that writes into it and is still alive when
            // that stream is released. The result of Write is ignored, as a moov may need more
            // than these 64 KiB.
            std::vector<uint8_t> out(64 * 1024);
            MP4_MemoryByteStream* target = new MP4_MemoryByteStream(out.data(), out.size());
            movie->GetMoovAtom()->Write(*target);
            target->Release();
        }
    }
    stream->Release();
    return sum;
}

} // namespace mp4_walk
