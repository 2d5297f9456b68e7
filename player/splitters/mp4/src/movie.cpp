// The movie and its tracks.
#include "mp4/mp4_movie.h"

// Each of the three lookups below may find nothing without failing the constructor; the type, time
// scale or sample table then keeps its initial value, which is why later methods test
// m_sample_table before using it.
MP4_Track::MP4_Track(MP4_TrakAtom& trak, MP4_ByteStream& stream, uint32_t movie_time_scale)
    : m_trak(&trak), m_movie_time_scale(movie_time_scale)
{
    if (MP4_HdlrAtom* hdlr = dynamic_cast<MP4_HdlrAtom*>(trak.FindChild("mdia/hdlr")))
    {
        switch (hdlr->GetHandlerType())
        {
        case MP4_Type("vide"): m_type = MP4_TRACK_TYPE_VIDEO; break;
        case MP4_Type("soun"): m_type = MP4_TRACK_TYPE_AUDIO; break;
        case MP4_Type("text"):
        case MP4_Type("sbtl"):
        case MP4_Type("tx3g"): m_type = MP4_TRACK_TYPE_TEXT; break;
        case MP4_Type("subp"): m_type = MP4_TRACK_TYPE_SUBPICTURE; break;
        case MP4_Type("hint"): m_type = MP4_TRACK_TYPE_HINT; break;
        // A handler type not listed here leaves m_type at its initial value.
        default: break;
        }
    }
    if (MP4_MdhdAtom* mdhd = dynamic_cast<MP4_MdhdAtom*>(trak.FindChild("mdia/mdhd")))
        m_media_time_scale = mdhd->GetTimeScale();
    if (MP4_ContainerAtom* stbl = dynamic_cast<MP4_ContainerAtom*>(trak.FindChild("mdia/minf/stbl")))
        m_sample_table = new MP4_AtomSampleTable(*stbl, stream);
}

MP4_Track::~MP4_Track()
{
    // The two flags are separate because the track may own its trak atom, its sample table, both
    // or neither.
    if (m_trak_owned)
        delete m_trak;
    if (m_sample_table_owned)
        delete m_sample_table;
}

uint32_t MP4_Track::GetId() const
{
    MP4_TkhdAtom* tkhd = m_trak->GetTkhdAtom();
    return tkhd ? tkhd->GetTrackId() : 0;
}

uint32_t MP4_Track::GetDurationMs() const
{
    // The trak duration counts in the movie's time scale, not the media one, hence
    // m_movie_time_scale; GetMediaDuration reads the mdhd duration instead. The result is cut to
    // 32 bits.
    return uint32_t(MP4_UnitsToMilliseconds(m_trak->GetDuration(), m_movie_time_scale));
}

uint32_t MP4_Track::GetSampleCount() const
{
    return m_sample_table ? m_sample_table->GetSampleCount() : 0;
}

MP4_Result MP4_Track::GetSample(uint32_t index, MP4_SampleInfo& sample)
{
    return m_sample_table ? m_sample_table->GetSample(index, sample) : MP4_RESULT_FAILED;
}

MP4_SampleDescription* MP4_Track::GetSampleDescription(uint32_t index)
{
    return m_sample_table ? m_sample_table->GetSampleDescription(index) : nullptr;
}

MP4_Result MP4_Track::ReadSample(uint32_t index, MP4_SampleInfo& sample, MP4_DataBuffer& data)
{
    if (!m_sample_table)
        return MP4_RESULT_FAILED;
    // Filling sample first gives ReadData its source, and the caller gets the sample's details
    // along with its bytes.
    MP4_Result r = GetSample(index, sample);
    if (MP4_FAILED(r))
        return r;
    return sample.ReadData(data);
}

MP4_Result MP4_Track::GetSampleIndexForRefTime(int64_t time, uint32_t& index)
{
    // Converts units of 1/10000000 second to media units, rounding to nearest. The 128-bit product
    // keeps a long time multiplied by a large scale from overflowing. With scale 90000 and time
    // 333667, 30030030000 + 5000000 divided by 10000000 gives 3003.
    uint64_t media = uint64_t(((unsigned __int128)m_media_time_scale * uint64_t(time) + 5000000u) / 10000000u);
    index = 0;
    return m_sample_table ? m_sample_table->FindSampleAtTime(media, index) : MP4_RESULT_FAILED;
}

const MP4_ElstAtom* MP4_Track::GetEditList() const
{
    return dynamic_cast<MP4_ElstAtom*>(m_trak->FindChild("edts/elst"));
}

uint64_t MP4_Track::GetMediaDuration() const
{
    MP4_MdhdAtom* mdhd = dynamic_cast<MP4_MdhdAtom*>(m_trak->FindChild("mdia/mdhd"));
    return mdhd ? mdhd->GetDuration() : 0;
}

std::string MP4_Track::GetTrackName() const
{
    MP4_HdlrAtom* hdlr = dynamic_cast<MP4_HdlrAtom*>(m_trak->FindChild("mdia/hdlr"));
    return hdlr ? hdlr->GetHandlerName() : std::string();
}

std::string MP4_Track::GetTrackLanguage() const
{
    MP4_MdhdAtom* mdhd = dynamic_cast<MP4_MdhdAtom*>(m_trak->FindChild("mdia/mdhd"));
    return mdhd ? mdhd->GetLanguage() : std::string();
}

// ---- MP4_Movie

MP4_Movie::MP4_Movie(MP4_MoovAtom* moov, MP4_ByteStream& stream) : m_moov(moov)
{
    m_mvhd = dynamic_cast<MP4_MvhdAtom*>(moov->GetChild(MP4_Type("mvhd")));
    // Without an mvhd atom, the tracks are given a movie time scale of 0.
    const uint32_t scale = m_mvhd ? m_mvhd->GetTimeScale() : 0;
    for (MP4_List<MP4_TrakAtom>::Item* item = moov->GetTrakAtoms().FirstItem(); item; item = item->GetNext())
        m_tracks.Append(new MP4_Track(*item->GetData(), stream, scale));
}

MP4_Movie::~MP4_Movie()
{
    // Tracks go first because they point at trak atoms inside the m_moov tree. m_mvhd belongs to
    // that tree too, so it is not deleted separately.
    m_tracks.DeleteItems();
    delete m_moov;
}

uint32_t MP4_Movie::GetTimeScale() const
{
    return m_mvhd ? m_mvhd->GetTimeScale() : 0;
}

MP4_Track* MP4_Movie::GetTrack(uint32_t id) const
{
    // The result code of Find is not checked, so this null is what tells the caller that the id is
    // unknown.
    MP4_Track* track = nullptr;
    m_tracks.Find(MP4_TrackFinderById(id), track);
    return track;
}

MP4_Result MP4_Movie::Inspect(MP4_InspectionSink& sink)
{
    return m_moov->Inspect(sink);
}
