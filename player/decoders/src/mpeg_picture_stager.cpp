/*
 * Collects MPEG video bytes until a whole picture is staged, and keeps the times that came with
 * them. Append adds data, FindPictureEnd searches it for start codes, PictureTimes reads the times
 * of the picture found, and ConsumePicture cuts that picture off and moves the rest to the front.
 * FinishPicture takes the end of the data as the picture's end when no further start code will
 * follow. Offsets count from the front of m_buffer.
 */
#include "decoders/mpeg_picture_stager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

void MpegPictureStager::Reset()
{
    m_fill = 0;
    m_pictureEnd = INT_MIN;
    m_pictureStartSeen = false;
    for (StagedTime& t : m_times)
        t = {};
}

void MpegPictureStager::Append(const uint8_t* data, int size, REFERENCE_TIME start, REFERENCE_TIME stop)
{
    if (!data || size <= 0)
        return;
    if (start != INT64_MIN) {
        int free = 0;
        while (free < kTimeEntries && m_times[free].position != INT_MIN)
            ++free;
        if (free == kTimeEntries) {
            // All busy: the oldest gives way, so the newest picture keeps its time.
            std::rotate(m_times, m_times + 1, m_times + kTimeEntries);
            free = kTimeEntries - 1;
            ++m_lostTimes;
            std::fprintf(stderr, "video decoder: staged times full, the oldest dropped\n");
        }
        // The offset is taken before the bytes are added, so it marks where this chunk begins.
        m_times[free] = {start, stop, m_fill};
    }
    // Sixteen zero bytes follow the data: with 100 bytes staged and 50 new ones, the buffer needs
    // 166.
    if (m_buffer.size() < static_cast<size_t>(m_fill) + size + 16)
        m_buffer.resize(static_cast<size_t>(m_fill) + size + 16);
    std::memcpy(m_buffer.data() + m_fill, data, static_cast<size_t>(size));
    m_fill += size;
    std::memset(m_buffer.data() + m_fill, 0, 16);
}

bool MpegPictureStager::FindPictureEnd(int from, uint8_t code)
{
    const uint8_t* p = m_buffer.data();
    // A start code matches only once its four bytes are staged, so a caller that resumes a search
    // must step back at least three bytes.
    for (int i = std::max(from, 0); i + 3 < m_fill; ++i) {
        if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1)
            continue;
        const uint8_t value = p[i + 3];
        if (!m_pictureStartSeen) {
            if (value == code) {
                m_pictureStartSeen = true;
                // While a picture is open this holds its start; the next start code replaces it
                // with the end, for example 0 and then 500.
                m_pictureEnd = i;
            }
            continue;
        }
        if (i > m_pictureEnd && (value == code || value == 0xB3)) {
            m_pictureEnd = i;
            return true;
        }
    }
    return false;
}

void MpegPictureStager::PictureTimes(REFERENCE_TIME& start, REFERENCE_TIME& stop) const
{
    if (m_times[0].position != INT_MIN && m_times[0].position < m_pictureEnd) {
        start = m_times[0].start;
        stop = m_times[0].stop;
    } else {
        start = stop = INT64_MIN;
    }
}

bool MpegPictureStager::FinishPicture()
{
    if (!m_pictureStartSeen || m_fill <= std::max(m_pictureEnd, 0))
        return false;
    m_pictureEnd = m_fill;
    return true;
}

void MpegPictureStager::ConsumePicture()
{
    // Without a picture m_pictureEnd is INT_MIN, which the clamp turns into 0, so nothing is cut
    // off.
    const int end = std::clamp(m_pictureEnd, 0, m_fill);
    StagedTime kept[kTimeEntries];
    int count = 0;
    for (const StagedTime& t : m_times)
        if (t.position != INT_MIN && t.position >= end)
            kept[count++] = {t.start, t.stop, t.position - end};
    for (int i = 0; i < kTimeEntries; ++i)
        m_times[i] = i < count ? kept[i] : StagedTime{};
    std::memmove(m_buffer.data(), m_buffer.data() + end, static_cast<size_t>(m_fill - end));
    m_fill -= end;
    // The moved data begins with the next picture's start code: that picture is open.
    m_pictureStartSeen = m_fill >= 4 && m_buffer[0] == 0 && m_buffer[1] == 0 && m_buffer[2] == 1 && m_buffer[3] == 0;
    m_pictureEnd = m_pictureStartSeen ? 0 : INT_MIN;
}
