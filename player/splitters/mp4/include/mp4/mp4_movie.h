// The movie and its tracks: type, time scales, name, language and sample access.
#pragma once

#include "mp4/mp4_sample_entries.h"
#include "mp4/mp4_sample_tables.h"

#include <string>

// Presents a movie as a list of tracks, each answering questions about its samples from its own
// atoms. MP4_Movie is made from a 'moov' atom and a stream and holds the tracks;
// MP4_TrackFinderById is the test for picking one out of the list by id. A track keeps pointers to
// its 'trak' atom and its sample table. It also carries two time scales, the movie's, which is
// passed in, and the media's, so a time means nothing until it is clear which scale it is in.
enum MP4_TrackType : uint32_t
{
    MP4_TRACK_TYPE_UNKNOWN = 0,
    MP4_TRACK_TYPE_AUDIO = 1,
    MP4_TRACK_TYPE_VIDEO = 2,
    MP4_TRACK_TYPE_TEXT = 3,
    MP4_TRACK_TYPE_SUBPICTURE = 4,
    MP4_TRACK_TYPE_HINT = 5,
};

class MP4_Track
{
public:
    MP4_Track(MP4_TrakAtom& trak, MP4_ByteStream& stream, uint32_t movie_time_scale);
    // Not copyable, because a copy would share the raw pointers and the ownership flags below.
    MP4_Track(const MP4_Track&) = delete;
    MP4_Track& operator=(const MP4_Track&) = delete;
    virtual ~MP4_Track();

    MP4_TrackType GetType() const { return m_type; }
    uint32_t GetId() const;
    uint32_t GetDurationMs() const;
    uint32_t GetMediaTimeScale() const { return m_media_time_scale; }
    uint32_t GetMovieTimeScale() const { return m_movie_time_scale; }
    uint32_t GetSampleCount() const;
    MP4_Result GetSample(uint32_t index, MP4_SampleInfo& sample);
    MP4_SampleDescription* GetSampleDescription(uint32_t index);
    MP4_Result ReadSample(uint32_t index, MP4_SampleInfo& sample, MP4_DataBuffer& data);
    MP4_Result GetSampleIndexForRefTime(int64_t time, uint32_t& index);
    std::string GetTrackName() const;
    std::string GetTrackLanguage() const;
    // The track's edit list ('edts/elst'), or null.
    const MP4_ElstAtom* GetEditList() const;
    // The media's duration in media units ('mdhd').
    uint64_t GetMediaDuration() const;

    MP4_TrakAtom* GetTrakAtom() const { return m_trak; }
    MP4_AtomSampleTable* GetSampleTable() const { return m_sample_table; }

private:
    MP4_TrakAtom* m_trak;
    // A 'trak' that is still a child of its 'moov' is deleted by that parent, so this has to be
    // false for it or the atom would be freed twice.
    bool m_trak_owned = false;
    MP4_TrackType m_type = MP4_TRACK_TYPE_UNKNOWN;
    MP4_AtomSampleTable* m_sample_table = nullptr;
    bool m_sample_table_owned = true;
    uint32_t m_movie_time_scale;
    // Units per second of the media's times. It starts at 0, so test it before dividing.
    uint32_t m_media_time_scale = 0;
};

class MP4_TrackFinderById : public MP4_List<MP4_Track>::Item::Finder
{
public:
    explicit MP4_TrackFinderById(uint32_t id) : m_id(id) {}
    MP4_Result Matches(MP4_Track* track) const override
    {
        return track->GetId() == m_id ? MP4_RESULT_OK : MP4_RESULT_FAILED;
    }

private:
    uint32_t m_id;
};

class MP4_Movie
{
public:
    MP4_Movie(MP4_MoovAtom* moov, MP4_ByteStream& stream);
    MP4_Movie(const MP4_Movie&) = delete;
    MP4_Movie& operator=(const MP4_Movie&) = delete;
    virtual ~MP4_Movie();

    MP4_Track* GetTrack(uint32_t id) const;
    const MP4_List<MP4_Track>& GetTracks() const { return m_tracks; }
    MP4_MoovAtom* GetMoovAtom() const { return m_moov; }
    MP4_MvhdAtom* GetMvhdAtom() const { return m_mvhd; }
    uint32_t GetTimeScale() const;
    MP4_Result Inspect(MP4_InspectionSink& sink);

private:
    MP4_MoovAtom* m_moov;
    MP4_MvhdAtom* m_mvhd = nullptr;
    MP4_List<MP4_Track> m_tracks;
};
