// The profile parameter record: reset and the copy that leaves the split flags alone.
#include "profiles/profile_param.h"

void PARAM_ITEM::Reset()
{
    selectedIndex = 0;
    defaultIndex = 0;
    choices.RemoveAll();
    // The single empty choice keeps index 0 pointing at a real entry.
    choices.Add(CString());
}

// Construction copies the three split flags as well, which assignment does not, so the two are not
// interchangeable.
PROFILE_PARAM::PROFILE_PARAM(const PROFILE_PARAM& other)
    : splitTime(other.splitTime), splitSize(other.splitSize), split(other.split),
      splitBySize(other.splitBySize), splitExtra(other.splitExtra), LangID(other.LangID),
      FileExt(other.FileExt), ffmpegTranscoder(other.ffmpegTranscoder), AudioCodec(other.AudioCodec),
      AudioChannels(other.AudioChannels), AudioBitrate(other.AudioBitrate),
      AudioSampleRate(other.AudioSampleRate), VideoCodec(other.VideoCodec),
      VideoBitrate(other.VideoBitrate), VideoFramRate(other.VideoFramRate), Size(other.Size)
{
}

// With a target at split 1 and split by size 0, assigning a freshly reset record brings in time 10
// and size 200 but leaves those flags at 1 and 0. A new field has to be added by hand both here
// and in the copy constructor.
PROFILE_PARAM& PROFILE_PARAM::operator=(const PROFILE_PARAM& other)
{
    if (this == &other)
        return *this;
    LangID = other.LangID;
    FileExt = other.FileExt;
    ffmpegTranscoder = other.ffmpegTranscoder;
    AudioCodec = other.AudioCodec;
    AudioChannels = other.AudioChannels;
    AudioBitrate = other.AudioBitrate;
    AudioSampleRate = other.AudioSampleRate;
    VideoCodec = other.VideoCodec;
    VideoBitrate = other.VideoBitrate;
    VideoFramRate = other.VideoFramRate;
    Size = other.Size;
    splitTime = other.splitTime;
    splitSize = other.splitSize;
    return *this;
}

void ResetProfileParam(PROFILE_PARAM& param)
{
    param.splitTime = 10;
    param.splitSize = 200;
    param.split = 0;
    param.splitBySize = 1;
    param.splitExtra = 0;
    // A new item must join this list too, or it would keep its old choices through a reset.
    for (PARAM_ITEM* item : {&param.AudioCodec, &param.AudioChannels, &param.AudioBitrate,
                             &param.AudioSampleRate, &param.VideoCodec, &param.VideoBitrate,
                             &param.VideoFramRate, &param.Size})
        item->Reset();
}
