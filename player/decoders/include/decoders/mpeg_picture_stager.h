// Whole MPEG-2 pictures out of the samples of a stream for the hardware decoder: samples are
// appended to a staging buffer with their times, and a picture is complete once the start
// code of the next picture (or sequence header) follows it. Up to 20 sample times are kept
// against their positions; when all are busy the oldest gives way (and the loss is logged).
// Streaming thread only.
#pragma once

#include "dshow/streams.h"

#include <climits>
#include <cstdint>
#include <vector>

class MpegPictureStager {
public:
    static constexpr int kTimeEntries = 20;
    struct StagedTime {
        REFERENCE_TIME start = INT64_MIN;
        REFERENCE_TIME stop = INT64_MIN;
        int position = INT_MIN; // INT_MIN when free
    };

    void Reset();
    // Appends a sample; a start of INT64_MIN keeps no time.
    void Append(const uint8_t* data, int size, REFERENCE_TIME start, REFERENCE_TIME stop);
    // Looks for a complete picture from `from` on; true once its end is known.
    bool FindPictureEnd(int from, uint8_t code = 0x00);
    // The times of the complete picture: the first entry's when it lies before the end.
    void PictureTimes(REFERENCE_TIME& start, REFERENCE_TIME& stop) const;
    // End of stream: an open picture runs to the end of the data; false when none is open.
    bool FinishPicture();
    // Drops the complete picture, keeping what follows it.
    void ConsumePicture();

    const uint8_t* Data() const { return m_buffer.data(); }
    int Fill() const { return m_fill; }
    int PictureEnd() const { return m_pictureEnd; }
    const StagedTime* Times() const { return m_times; }
    int LostTimes() const { return m_lostTimes; }

private:
    std::vector<uint8_t> m_buffer;
    int m_fill = 0;
    int m_pictureEnd = INT_MIN;
    bool m_pictureStartSeen = false;
    StagedTime m_times[kTimeEntries];
    int m_lostTimes = 0;
};
