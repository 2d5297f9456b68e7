// Field-carrying atoms: what each reads, writes back and shows to an inspection sink.
#include "mp4/mp4_leaf_atoms.h"

#include "read_helpers.h"

#include <cstdio>

namespace
{
// `track`: the track header's id and reserved bytes stand where the others have the time scale.
MP4_Result ReadTimes(MP4_ByteStream& s, uint8_t version, bool track, MP4_HeaderTimes& t)
{
    // Version 1 stores times in 64 bits; other versions store 32 bits, which are widened here so
    // that callers handle a single type.
    auto time = [&](uint64_t& v) {
        if (version == 1)
            return s.ReadUInt64(v);
        uint32_t narrow = 0;
        MP4_Result r = s.ReadUInt32(narrow);
        v = narrow;
        return r;
    };
    // The order of the reads is the layout itself. In version 0 the fields take 16 bytes, or 20
    // for a track header; in version 1 they take 28 or 32.
    time(t.creation_time);
    time(t.modification_time);
    if (track)
    {
        uint32_t reserved = 0;
        s.ReadUInt32(t.track_id);
        s.ReadUInt32(reserved);
    }
    else
    {
        // The time scale is 32 bits wide in both versions; only the dates and the duration change
        // width.
        s.ReadUInt32(t.time_scale);
    }
    return time(t.duration);
}

MP4_Result WriteTimes(MP4_ByteStream& s, uint8_t version, bool track, const MP4_HeaderTimes& t)
{
    // The first failure stays in `r` and turns the remaining field calls into no-ops, so the
    // sequence below needs no checks of its own.
    MP4_Result r = MP4_RESULT_OK;
    auto field = [&](uint64_t v, bool wide) {
        if (!MP4_FAILED(r))
            r = wide ? s.WriteUInt64(v) : s.WriteUInt32(uint32_t(v));
    };
    field(t.creation_time, version == 1);
    field(t.modification_time, version == 1);
    field(track ? t.track_id : t.time_scale, false);
    // The track header's reserved word is written as zero, whatever was read in its place.
    if (track)
        field(0, false);
    field(t.duration, version == 1);
    return r;
}

MP4_Result WriteBytes(MP4_ByteStream& s, const uint8_t* b, uint64_t n)
{
    return s.WriteFully(b, n);
}
} // namespace

// ---- mvhd

MP4_MvhdAtom::MP4_MvhdAtom(uint64_t size, MP4_ByteStream& s) : MP4_Atom(MP4_Type("mvhd"), size, true, s)
{
    // The base constructor has already taken version and flags. The layout of a version above 1 is
    // not known here, so the fields keep their initial values.
    if (m_version > 1)
        return;
    ReadTimes(s, m_version, false, m_times);
    s.ReadUInt32(m_rate);
    s.ReadUInt16(m_volume);
    // The reserved and predefined bytes are kept rather than skipped, so that WritePayload can put
    // them back unchanged.
    s.ReadFully(m_reserved, sizeof m_reserved);
    for (uint32_t& m : m_matrix)
        s.ReadUInt32(m);
    s.ReadFully(m_predefined, sizeof m_predefined);
    s.ReadUInt32(m_next_track_id);
}

MP4_Result MP4_MvhdAtom::WritePayload(MP4_ByteStream& s)
{
    // The writes must follow the constructor's reads field by field, since nothing in the payload
    // labels a field.
    MP4_Result r = WriteTimes(s, m_version, false, m_times);
    if (MP4_FAILED(r) || MP4_FAILED(r = s.WriteUInt32(m_rate)) || MP4_FAILED(r = s.WriteUInt16(m_volume)) ||
        MP4_FAILED(r = WriteBytes(s, m_reserved, sizeof m_reserved)))
        return r;
    for (uint32_t m : m_matrix)
        if (MP4_FAILED(r = s.WriteUInt32(m)))
            return r;
    if (MP4_FAILED(r = WriteBytes(s, m_predefined, sizeof m_predefined)))
        return r;
    return s.WriteUInt32(m_next_track_id);
}

MP4_Result MP4_MvhdAtom::DescribeFields(MP4_InspectionSink& sink)
{
    sink.AddNumberField("timescale", m_times.time_scale);
    sink.AddNumberField("duration", m_times.duration);
    // A duration of 90000 at a time scale of 30000 is shown as 3000.
    sink.AddNumberField("duration(ms)", MP4_RescaleTime(m_times.duration, m_times.time_scale, 1000));
    return MP4_RESULT_OK;
}

// ---- tkhd

MP4_TkhdAtom::MP4_TkhdAtom(uint64_t size, MP4_ByteStream& s) : MP4_Atom(MP4_Type("tkhd"), size, true, s)
{
    if (m_version > 1)
        return;
    // With `track` set, the helper fills track_id and leaves time_scale alone; a track header has
    // no time scale of its own.
    ReadTimes(s, m_version, true, m_times);
    s.ReadFully(m_reserved2, sizeof m_reserved2);
    s.ReadUInt16(m_layer);
    s.ReadUInt16(m_alternate_group);
    s.ReadUInt16(m_volume);
    s.ReadUInt16(m_reserved3);
    for (uint32_t& m : m_matrix)
        s.ReadUInt32(m);
    // Width and height stay in their stored 16.16 fixed-point form, in which 640 pixels is
    // 0x02800000.
    s.ReadUInt32(m_width);
    s.ReadUInt32(m_height);
}

MP4_Result MP4_TkhdAtom::WritePayload(MP4_ByteStream& s)
{
    MP4_Result r = WriteTimes(s, m_version, true, m_times);
    if (MP4_FAILED(r) || MP4_FAILED(r = WriteBytes(s, m_reserved2, sizeof m_reserved2)) ||
        MP4_FAILED(r = s.WriteUInt16(m_layer)) || MP4_FAILED(r = s.WriteUInt16(m_alternate_group)) ||
        MP4_FAILED(r = s.WriteUInt16(m_volume)) || MP4_FAILED(r = s.WriteUInt16(m_reserved3)))
        return r;
    for (uint32_t m : m_matrix)
        if (MP4_FAILED(r = s.WriteUInt32(m)))
            return r;
    if (MP4_FAILED(r = s.WriteUInt32(m_width)))
        return r;
    return s.WriteUInt32(m_height);
}

MP4_Result MP4_TkhdAtom::DescribeFields(MP4_InspectionSink& sink)
{
    // Bit 0 of the flags marks the track as enabled.
    sink.AddNumberField("enabled", m_flags & 1, 2);
    sink.AddNumberField("id", m_times.track_id);
    sink.AddNumberField("duration", m_times.duration);
    return MP4_RESULT_OK;
}

// ---- mdhd

MP4_MdhdAtom::MP4_MdhdAtom(uint64_t size, MP4_ByteStream& s) : MP4_Atom(MP4_Type("mdhd"), size, true, s)
{
    if (m_version > 1)
        return;
    ReadTimes(s, m_version, false, m_times);
    uint16_t packed = 0;
    s.ReadUInt16(packed);
    for (int i = 0; i < 3; ++i)
    {
        // Three letters are packed five bits each, the first one highest, as offsets from 0x60.
        // For 0x15C7 the codes are 5, 14 and 7, which give "eng". A code of 0 means no letter and
        // is stored as 0.
        uint8_t code = (packed >> (10 - 5 * i)) & 0x1F;
        m_language[i] = code ? char(code + 0x60) : 0;
    }
}

std::string MP4_MdhdAtom::GetLanguage() const
{
    std::string text;
    // Empty places are skipped, so the text can have fewer than three letters or none.
    for (char c : m_language)
        if (c)
            text += c;
    return text;
}

MP4_Result MP4_MdhdAtom::WritePayload(MP4_ByteStream& s)
{
    MP4_Result r = WriteTimes(s, m_version, false, m_times);
    if (MP4_FAILED(r))
        return r;
    uint16_t packed = 0;
    // Reverses the constructor's unpacking: 'e' is 0x65, which gives 5, shifted left by 10. An
    // empty place leaves its five bits at zero.
    for (int i = 0; i < 3; ++i)
        if (m_language[i])
            packed |= uint16_t((uint8_t(m_language[i]) - 0x60) & 0x1F) << (10 - 5 * i);
    if (MP4_FAILED(r = s.WriteUInt16(packed)))
        return r;
    // The 16-bit word after the language is not kept by the constructor, but it belongs to the
    // layout and must be written to keep the payload at its full length.
    return s.WriteUInt16(0);
}

MP4_Result MP4_MdhdAtom::DescribeFields(MP4_InspectionSink& sink)
{
    sink.AddNumberField("timescale", m_times.time_scale);
    sink.AddNumberField("duration", m_times.duration);
    sink.AddNumberField("duration(ms)", MP4_UnitsToMilliseconds(m_times.duration, m_times.time_scale));
    char text[4];
    // A dash stands for each missing letter, so the text shown always has three characters, unlike
    // the result of GetLanguage.
    for (int i = 0; i < 3; ++i)
        text[i] = m_language[i] ? m_language[i] : '-';
    text[3] = 0;
    sink.AddTextField("language", text);
    return MP4_RESULT_OK;
}

// ---- elst

MP4_ElstAtom::MP4_ElstAtom(uint64_t size, MP4_ByteStream& s) : MP4_Atom(MP4_Type("elst"), size, true, s)
{
    if (m_version > 1)
        return;
    uint32_t count = 0;
    if (MP4_FAILED(s.ReadUInt32(count)))
        return;
    // An entry is two times and two 16-bit rate halves: 8+8+2+2 bytes in version 1, 4+4+2+2 in
    // version 0.
    const uint64_t entrySize = m_version == 1 ? 20 : 12;
    // The declared count is not enough to go by, so the loop is also limited to the entries the
    // payload can hold. A version 0 payload of 28 bytes has room for (28 - 4) / 12 = 2, even if
    // the count says 1000.
    const uint64_t room = GetPayloadSize() >= 4 ? (GetPayloadSize() - 4) / entrySize : 0;
    for (uint64_t i = 0; i < count && i < room; ++i)
    {
        MP4_Edit edit;
        uint16_t rate = 0, fraction = 0;
        MP4_Result r;
        if (m_version == 1)
        {
            uint64_t media = 0;
            r = s.ReadUInt64(edit.segment_duration);
            if (!MP4_FAILED(r))
                r = s.ReadUInt64(media);
            edit.media_time = int64_t(media);
        }
        else
        {
            uint32_t duration = 0, media = 0;
            r = s.ReadUInt32(duration);
            if (!MP4_FAILED(r))
                r = s.ReadUInt32(media);
            edit.segment_duration = duration;
            // The cast to a signed 32-bit value has to come before the widening: 0xFFFFFFFF, the
            // mark of an empty edit, then becomes -1 and not 4294967295.
            edit.media_time = int32_t(media);
        }
        // Leaving before the append means an entry that was cut off is dropped whole and never
        // stored half filled.
        if (MP4_FAILED(r) || MP4_FAILED(s.ReadUInt16(rate)) || MP4_FAILED(s.ReadUInt16(fraction)))
            break;
        edit.media_rate_integer = int16_t(rate);
        edit.media_rate_fraction = int16_t(fraction);
        m_edits.Append(edit);
    }
}

MP4_Result MP4_ElstAtom::WritePayload(MP4_ByteStream& s)
{
    // The count comes from the list, so it matches the entries that follow even when the file
    // declared more than could be read.
    MP4_Result r = s.WriteUInt32(m_edits.ItemCount());
    for (uint32_t i = 0; i < m_edits.ItemCount() && !MP4_FAILED(r); ++i)
    {
        const MP4_Edit& e = m_edits[i];
        if (m_version == 1)
        {
            if (!MP4_FAILED(r = s.WriteUInt64(e.segment_duration)))
                r = s.WriteUInt64(uint64_t(e.media_time));
        }
        else if (!MP4_FAILED(r = s.WriteUInt32(uint32_t(e.segment_duration))))
        {
            // Taking the low 32 bits restores the stored form, so -1 becomes 0xFFFFFFFF again.
            r = s.WriteUInt32(uint32_t(e.media_time));
        }
        if (!MP4_FAILED(r) && !MP4_FAILED(r = s.WriteUInt16(uint16_t(e.media_rate_integer))))
            r = s.WriteUInt16(uint16_t(e.media_rate_fraction));
    }
    return r;
}

MP4_Result MP4_ElstAtom::DescribeFields(MP4_InspectionSink& sink)
{
    sink.AddNumberField("entry_count", m_edits.ItemCount());
    for (uint32_t i = 0; i < m_edits.ItemCount(); ++i)
    {
        char name[32];
        std::snprintf(name, sizeof name, "entry %u", i);
        char text[96];
        // The longest possible text, with two 20-character times and two 6-character rates, is 80
        // characters and fits the buffer. The fraction is printed as its raw 16-bit number, not as
        // decimal places.
        std::snprintf(text, sizeof text, "duration=%llu media_time=%lld rate=%d.%d",
                      static_cast<unsigned long long>(m_edits[i].segment_duration),
                      static_cast<long long>(m_edits[i].media_time), m_edits[i].media_rate_integer,
                      m_edits[i].media_rate_fraction);
        sink.AddTextField(name, text);
    }
    return MP4_RESULT_OK;
}

// ---- hdlr

MP4_HdlrAtom::MP4_HdlrAtom(uint64_t size, MP4_ByteStream& s) : MP4_Atom(MP4_Type("hdlr"), size, true, s)
{
    uint32_t skip = 0;
    // This leading word and the 12 reserved bytes are read only to move past them; WritePayload
    // writes zeros in their place.
    s.ReadUInt32(skip);
    s.ReadUInt32(m_handler_type);
    uint8_t reserved[12];
    s.ReadFully(reserved, sizeof reserved);
    // 33 is the 12-byte header, the 20 fixed bytes and at least one byte of name. An atom of 32
    // bytes ends before the name, which then stays empty.
    if (size >= 33)
        m_handler_name = MP4_ReadTextToEnd(s, size - GetHeaderSize() - 20, true);
}

MP4_Result MP4_HdlrAtom::WritePayload(MP4_ByteStream& s)
{
    static const uint8_t zeros[12] = {};
    MP4_Result r;
    if (MP4_FAILED(r = s.WriteUInt32(0)) || MP4_FAILED(r = s.WriteUInt32(m_handler_type)) ||
        MP4_FAILED(r = WriteBytes(s, zeros, 12)))
        return r;
    // The 20 bytes are the two words and the reserved block written above. The name gets whatever
    // the atom's recorded size leaves, or 0 if nothing is left, since the unsigned subtraction
    // would otherwise wrap.
    uint64_t used = GetHeaderSize() + 20;
    return MP4_WritePadded(s, m_handler_name, true, GetSize() > used ? GetSize() - used : 0);
}

MP4_Result MP4_HdlrAtom::DescribeFields(MP4_InspectionSink& sink)
{
    sink.AddTextField("handler_type", MP4_FourCCText(m_handler_type).c_str());
    sink.AddTextField("handler_name", m_handler_name.c_str());
    return MP4_RESULT_OK;
}

// ---- vmhd, smhd, hmhd, nmhd

MP4_VmhdAtom::MP4_VmhdAtom(uint64_t size, MP4_ByteStream& s) : MP4_Atom(MP4_Type("vmhd"), size, true, s)
{
    s.ReadUInt16(m_graphics_mode);
    for (uint16_t& c : m_op_color)
        s.ReadUInt16(c);
}

MP4_Result MP4_VmhdAtom::WritePayload(MP4_ByteStream& s)
{
    MP4_Result r = s.WriteUInt16(m_graphics_mode);
    // The loop runs on after an error but writes nothing more, so the first failure is the one
    // returned.
    for (uint16_t c : m_op_color)
        if (!MP4_FAILED(r))
            r = s.WriteUInt16(c);
    return r;
}

MP4_Result MP4_VmhdAtom::DescribeFields(MP4_InspectionSink& sink)
{
    char text[32];
    // Three groups of four hex digits and two commas make 14 characters.
    std::snprintf(text, sizeof text, "%04x,%04x,%04x", m_op_color[0], m_op_color[1], m_op_color[2]);
    sink.AddNumberField("graphics_mode", m_graphics_mode);
    sink.AddTextField("op_color", text);
    return MP4_RESULT_OK;
}

MP4_SmhdAtom::MP4_SmhdAtom(uint64_t size, MP4_ByteStream& s) : MP4_Atom(MP4_Type("smhd"), size, true, s)
{
    // The balance is kept as the raw 16 bits of an 8.8 fixed-point number, and DescribeFields
    // shows it that way: full left, -1.0, is stored as 0xFF00 and appears as 65280.
    s.ReadUInt16(m_balance);
    s.ReadUInt16(m_reserved);
}

MP4_Result MP4_SmhdAtom::WritePayload(MP4_ByteStream& s)
{
    MP4_Result r = s.WriteUInt16(m_balance);
    return MP4_FAILED(r) ? r : s.WriteUInt16(m_reserved);
}

MP4_Result MP4_SmhdAtom::DescribeFields(MP4_InspectionSink& sink)
{
    return sink.AddNumberField("balance", m_balance);
}

MP4_HmhdAtom::MP4_HmhdAtom(uint64_t size, MP4_ByteStream& s) : MP4_Atom(MP4_Type("hmhd"), size, true, s)
{
    s.ReadUInt16(m_max_pdu_size);
    s.ReadUInt16(m_avg_pdu_size);
    s.ReadUInt32(m_max_bitrate);
    s.ReadUInt32(m_avg_bitrate);
    s.ReadUInt32(m_reserved);
}

MP4_Result MP4_HmhdAtom::WritePayload(MP4_ByteStream& s)
{
    MP4_Result r;
    // Each write runs only if the one before it succeeded, and `r` is left holding the error that
    // stopped the chain.
    if (MP4_FAILED(r = s.WriteUInt16(m_max_pdu_size)) || MP4_FAILED(r = s.WriteUInt16(m_avg_pdu_size)) ||
        MP4_FAILED(r = s.WriteUInt32(m_max_bitrate)) || MP4_FAILED(r = s.WriteUInt32(m_avg_bitrate)))
        return r;
    return s.WriteUInt32(m_reserved);
}

MP4_Result MP4_HmhdAtom::DescribeFields(MP4_InspectionSink& sink)
{
    sink.AddNumberField("max_pdu_size", m_max_pdu_size);
    sink.AddNumberField("avg_pdu_size", m_avg_pdu_size);
    sink.AddNumberField("max_bitrate", m_max_bitrate);
    sink.AddNumberField("avg_bitrate", m_avg_bitrate);
    return MP4_RESULT_OK;
}

// Version and flags are all this atom carries, so the base constructor does the whole job.
MP4_NmhdAtom::MP4_NmhdAtom(uint64_t size, MP4_ByteStream& s) : MP4_Atom(MP4_Type("nmhd"), size, true, s) {}

// ---- dref, url

MP4_DrefAtom::MP4_DrefAtom(uint64_t size, MP4_ByteStream& s, MP4_AtomFactory& factory)
    : MP4_ContainerAtom(MP4_Type("dref"), size, true, s)
{
    // The factory is not given to the base constructor because the entry count stands before the
    // children and has to be read first.
    uint32_t count = 0;
    s.ReadUInt32(count);
    uint64_t payload = GetPayloadSize();
    // The count only decides whether to parse at all. How many children are made depends on the
    // bytes left after the count.
    if (count != 0 && payload > 4)
        ParseChildAtoms(factory, s, payload - 4);
}

MP4_Result MP4_DrefAtom::WritePayload(MP4_ByteStream& s)
{
    // Counts the children present now, so entries added or removed since reading are reflected,
    // then leaves the children themselves to the container class.
    MP4_Result r = s.WriteUInt32(m_children.ItemCount());
    if (MP4_FAILED(r))
        return r;
    return MP4_ContainerAtom::WritePayload(s);
}

void MP4_DrefAtom::ChildSizeChanged(MP4_Atom*)
{
    // The size is summed afresh, so it does not matter which child changed. The extra 4 is the
    // entry count, which a plain container lacks. The parent is told last, when this atom's new
    // size is already in place.
    SetSize(GetHeaderSize() + 4 + SumChildSizes());
    if (m_parent)
        m_parent->ChildSizeChanged(this);
}

MP4_UrlAtom::MP4_UrlAtom(uint64_t size, MP4_ByteStream& s) : MP4_Atom(MP4_Type("url "), size, true, s)
{
    // Flag bit 0 says the media is in this same file, in which case no location is stored. A size
    // above 12 means at least one byte follows the header.
    if (!(m_flags & 1) && size > 12)
        m_location = MP4_ReadTextToEnd(s, size - GetHeaderSize(), false);
}

MP4_Result MP4_UrlAtom::WritePayload(MP4_ByteStream& s)
{
    // An atom that refers to its own file has no payload, matching the test in the constructor.
    if (m_flags & 1)
        return MP4_RESULT_OK;
    return MP4_WritePadded(s, m_location, true, GetPayloadSize());
}

MP4_Result MP4_UrlAtom::DescribeFields(MP4_InspectionSink& sink)
{
    return sink.AddTextField("location", (m_flags & 1) ? "[local to file]" : m_location.c_str());
}

// ---- ftyp

MP4_FtypAtom::MP4_FtypAtom(uint64_t size, MP4_ByteStream& s) : MP4_Atom(MP4_Type("ftyp"), size, false, s)
{
    s.ReadUInt32(m_major_brand);
    s.ReadUInt32(m_minor_version);
    // Below 16 bytes the header and two fixed words are not complete, and the subtraction that
    // follows would wrap.
    if (size < 16)
        return;
    // The number of brands is not stored but follows from the size: 28 bytes give (28 - 8 - 8) / 4
    // = 3. One to three spare bytes at the end are ignored.
    uint64_t count = (size - GetHeaderSize() - 8) / 4;
    for (uint64_t i = 0; i < count; ++i)
    {
        uint32_t brand = 0;
        if (MP4_FAILED(s.ReadUInt32(brand)))
            break;
        m_compatible_brands.Append(brand);
    }
}

MP4_Result MP4_FtypAtom::WritePayload(MP4_ByteStream& s)
{
    MP4_Result r;
    if (MP4_FAILED(r = s.WriteUInt32(m_major_brand)) || MP4_FAILED(r = s.WriteUInt32(m_minor_version)))
        return r;
    for (uint32_t i = 0; i < m_compatible_brands.ItemCount(); ++i)
        if (MP4_FAILED(r = s.WriteUInt32(m_compatible_brands[i])))
            return r;
    return MP4_RESULT_OK;
}

MP4_Result MP4_FtypAtom::DescribeFields(MP4_InspectionSink& sink)
{
    sink.AddTextField("major_brand", MP4_FourCCText(m_major_brand).c_str());
    sink.AddNumberField("minor_version", m_minor_version);
    for (uint32_t i = 0; i < m_compatible_brands.ItemCount(); ++i)
        sink.AddTextField("compatible_brand", MP4_FourCCText(m_compatible_brands[i]).c_str());
    return MP4_RESULT_OK;
}

// ---- header-size-only atoms

MP4_HeaderSizeOnlyAtom::MP4_HeaderSizeOnlyAtom(uint32_t type, uint64_t size, bool full, MP4_ByteStream& s)
    : MP4_Atom(type, size, full, s)
{
    // The payload size has to be saved before SetSize cuts the atom down to its header. A 24-byte
    // atom keeps 16 here and then reports a size of 8, so derived classes must use
    // m_declared_payload to learn how much they may read.
    m_declared_payload = GetPayloadSize();
    SetSize(GetHeaderSize());
}

MP4_PaspAtom::MP4_PaspAtom(uint64_t size, MP4_ByteStream& s) : MP4_HeaderSizeOnlyAtom(MP4_Type("pasp"), size, false, s)
{
    uint32_t h = 0, v = 0;
    s.ReadUInt32(h);
    s.ReadUInt32(v);
    // The stream delivers unsigned values; the cast restores the sign of the stored bits.
    m_h_spacing = int32_t(h);
    m_v_spacing = int32_t(v);
}

MP4_FtabAtom::MP4_FtabAtom(uint64_t size, MP4_ByteStream& s) : MP4_HeaderSizeOnlyAtom(MP4_Type("ftab"), size, false, s)
{
    uint16_t count = 0;
    s.ReadUInt16(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        MP4_Tx3gFontRecord record;
        uint8_t length = 0;
        // A record without a complete id and length ends the table, and the fonts read so far are
        // kept.
        if (MP4_FAILED(s.ReadUInt16(record.id)) || MP4_FAILED(s.ReadUInt8(length)))
            break;
        // The length is one byte, so the length + 1 passed below is at most 256 and stays within
        // this buffer. The extra one leaves room for the terminator that the assignment to
        // record.name relies on.
        char name[257];
        MP4_Result r = s.ReadString(name, uint64_t(length) + 1);
        record.name = name;
        m_fonts.Append(record);
        if (MP4_FAILED(r))
            break;
    }
}

bool MP4_FtabAtom::FontNameById(uint16_t id, std::string& name) const
{
    for (uint32_t i = 0; i < m_fonts.ItemCount(); ++i)
    {
        // If an id occurs twice the first record wins. When none matches, `name` is left
        // untouched.
        if (m_fonts[i].id == id)
        {
            name = m_fonts[i].name;
            return true;
        }
    }
    return false;
}

MP4_DataAtom::MP4_DataAtom(uint64_t size, MP4_ByteStream& s) : MP4_HeaderSizeOnlyAtom(MP4_Type("data"), size, false, s)
{
    s.ReadUInt32(m_value_type);
    s.ReadUInt32(m_locale);
    // The value is what follows the two words above. Both tests make sure that those 8 bytes are
    // there before they are subtracted.
    if (size >= 16 && m_declared_payload >= 8)
        MP4_ReadBlock(s, m_declared_payload - 8, m_value);
}

std::string MP4_DataAtom::GetValueText() const
{
    // A block that was never filled has no data pointer, and a string must not be built from null.
    if (!m_value.GetData())
        return std::string();
    // The length is given explicitly, so the bytes need no terminator and zeros inside the value
    // are preserved. No character set conversion takes place.
    return std::string(reinterpret_cast<const char*>(m_value.GetData()), size_t(m_value.GetDataSize()));
}

MP4_DcomAtom::MP4_DcomAtom(uint64_t size, MP4_ByteStream& s) : MP4_HeaderSizeOnlyAtom(MP4_Type("dcom"), size, false, s)
{
    s.ReadUInt32(m_compression);
}

MP4_AvcCAtom::MP4_AvcCAtom(uint64_t size, MP4_ByteStream& s) : MP4_HeaderSizeOnlyAtom(MP4_Type("avcC"), size, false, s)
{
    // The configuration record is kept whole and undecoded. The length comes from the saved
    // payload size, because GetPayloadSize no longer reflects the bytes in the file.
    MP4_ReadBlock(s, m_declared_payload, m_data);
}

MP4_EndaAtom::MP4_EndaAtom(uint64_t size, MP4_ByteStream& s) : MP4_HeaderSizeOnlyAtom(MP4_Type("enda"), size, false, s)
{
    uint16_t v = 0;
    s.ReadUInt16(v);
    m_little_endian = int16_t(v);
}

// ---- cmvd

MP4_CmvdAtom::MP4_CmvdAtom(uint64_t size, MP4_ByteStream& s) : MP4_ContainerAtom(MP4_Type("cmvd"), size, false)
{
    // The payload is one size word and then a block, which is stored as it stands and not unpacked
    // here. The base class gets no stream, so nothing in it is parsed as child atoms.
    s.ReadUInt32(m_uncompressed_size);
    if (GetPayloadSize() >= 4)
        MP4_ReadBlock(s, GetPayloadSize() - 4, m_data);
}

// ---- tims, sdp, rtp, hint

MP4_TimsAtom::MP4_TimsAtom(uint64_t size, MP4_ByteStream& s) : MP4_Atom(MP4_Type("tims"), size, false, s)
{
    s.ReadUInt32(m_time_scale);
}

MP4_Result MP4_TimsAtom::WritePayload(MP4_ByteStream& s)
{
    return s.WriteUInt32(m_time_scale);
}

MP4_Result MP4_TimsAtom::DescribeFields(MP4_InspectionSink& sink)
{
    return sink.AddNumberField("timescale", m_time_scale);
}

MP4_SdpAtom::MP4_SdpAtom(uint64_t size, MP4_ByteStream& s) : MP4_Atom(MP4_Type("sdp "), size, false, s)
{
    // An atom that is only a header has no text to read, and m_text stays empty.
    if (size > 8)
        m_text = MP4_ReadTextToEnd(s, GetPayloadSize(), true);
}

MP4_Result MP4_SdpAtom::WritePayload(MP4_ByteStream& s)
{
    // The room passed is the payload size on record, so the text is fitted to the atom and not the
    // atom to the text.
    return MP4_WritePadded(s, m_text, false, GetPayloadSize());
}

MP4_Result MP4_SdpAtom::DescribeFields(MP4_InspectionSink& sink)
{
    return sink.AddTextField("sdp_text", m_text.c_str());
}

MP4_RtpAtom::MP4_RtpAtom(uint64_t size, MP4_ByteStream& s) : MP4_Atom(MP4_Type("rtp "), size, false, s)
{
    s.ReadUInt32(m_format);
    // The format word ends at byte 12, so only a larger atom has text. With 40 bytes in all, 40 -
    // 8 - 4 = 28 are left for it.
    if (size > 12)
        m_text = MP4_ReadTextToEnd(s, GetPayloadSize() - 4, true);
}

MP4_Result MP4_RtpAtom::WritePayload(MP4_ByteStream& s)
{
    MP4_Result r = s.WriteUInt32(m_format);
    if (MP4_FAILED(r))
        return r;
    // Sets aside the 4 bytes of the format word, and passes 0 when the payload holds no more than
    // that.
    return MP4_WritePadded(s, m_text, false, GetPayloadSize() > 4 ? GetPayloadSize() - 4 : 0);
}

MP4_Result MP4_RtpAtom::DescribeFields(MP4_InspectionSink& sink)
{
    sink.AddTextField("description_format", MP4_FourCCText(m_format).c_str());
    sink.AddTextField("sdp_text", m_text.c_str());
    return MP4_RESULT_OK;
}

MP4_TrefTypeAtom::MP4_TrefTypeAtom(uint32_t type, uint64_t size, MP4_ByteStream& s) : MP4_Atom(type, size, false, s)
{
    // The payload is a bare list of ids with no count in front, so the number follows from the
    // size: 12 bytes are 3 tracks.
    uint64_t count = GetPayloadSize() / 4;
    for (uint64_t i = 0; i < count; ++i)
    {
        uint32_t id = 0;
        if (MP4_FAILED(s.ReadUInt32(id)))
            break;
        m_track_ids.Append(id);
    }
}

MP4_Result MP4_TrefTypeAtom::WritePayload(MP4_ByteStream& s)
{
    for (uint32_t i = 0; i < m_track_ids.ItemCount(); ++i)
    {
        MP4_Result r = s.WriteUInt32(m_track_ids[i]);
        if (MP4_FAILED(r))
            return r;
    }
    return MP4_RESULT_OK;
}

MP4_Result MP4_TrefTypeAtom::DescribeFields(MP4_InspectionSink& sink)
{
    sink.AddNumberField("track_id_count", m_track_ids.ItemCount());
    for (uint32_t i = 0; i < m_track_ids.ItemCount(); ++i)
        sink.AddNumberField("track id ", m_track_ids[i]);
    return MP4_RESULT_OK;
}

// ---- chpl

MP4_ChplAtom::MP4_ChplAtom(uint64_t size, MP4_ByteStream& s) : MP4_Atom(MP4_Type("chpl"), size, true, s)
{
    uint8_t count = 0;
    s.ReadUInt32(m_reserved);
    s.ReadUInt8(count);
    // 17 is the 12-byte header, the reserved word and the count byte. The value is signed because
    // a title length that exceeds the remaining bytes takes it below zero, which ends the loop.
    int64_t left = size >= 17 ? int64_t(size - GetHeaderSize() - 5) : 0;
    for (uint32_t i = 0; i < count && left > 0; ++i)
    {
        MP4_Chapter chapter;
        uint8_t length = 0;
        if (MP4_FAILED(s.ReadUInt64(chapter.start_time)) || MP4_FAILED(s.ReadUInt8(length)))
            break;
        // A length byte cannot exceed 255, so the title fits and at least one zero stays behind
        // it.
        char title[256] = {};
        uint64_t got = 0;
        MP4_Result r = s.ReadFully(title, length, &got);
        size_t n = 0;
        // The title ends at its first zero byte or where the data ran out, whichever comes first.
        while (n < got && title[n])
            ++n;
        chapter.title.assign(title, n);
        m_chapters.Append(chapter);
        // Nine bytes are the 8-byte start time and the length byte. A 40-byte atom starts with 23
        // left; a chapter with a 5-character title uses 14 and leaves 9.
        left -= int64_t(length) + 9;
        // A chapter whose title was cut short has already been stored with the part that arrived;
        // only the ones after it are given up.
        if (MP4_FAILED(r))
            break;
    }
}

// ---- frma, schm, iKMS, iSFM

MP4_FrmaAtom::MP4_FrmaAtom(uint64_t size, MP4_ByteStream& s) : MP4_Atom(MP4_Type("frma"), size, false, s)
{
    s.ReadUInt32(m_original_format);
}

MP4_Result MP4_FrmaAtom::WritePayload(MP4_ByteStream& s)
{
    return s.WriteUInt32(m_original_format);
}

MP4_Result MP4_FrmaAtom::DescribeFields(MP4_InspectionSink& sink)
{
    return sink.AddTextField("original_format", MP4_FourCCText(m_original_format).c_str());
}

MP4_SchmAtom::MP4_SchmAtom(uint64_t size, MP4_ByteStream& s) : MP4_Atom(MP4_Type("schm"), size, true, s)
{
    s.ReadUInt32(m_scheme_type);
    s.ReadUInt32(m_scheme_version);
    // Flag bit 0 announces the URI. 21 is the 12-byte header, the two words and at least one
    // character.
    if ((m_flags & 1) && size >= 21)
        m_scheme_uri = MP4_ReadTextToEnd(s, GetPayloadSize() - 8, false);
}

MP4_Result MP4_SchmAtom::WritePayload(MP4_ByteStream& s)
{
    MP4_Result r;
    if (MP4_FAILED(r = s.WriteUInt32(m_scheme_type)) || MP4_FAILED(r = s.WriteUInt32(m_scheme_version)))
        return r;
    // The flag decides here as it does in the constructor, so an atom without a URI ends after the
    // version word.
    if (!(m_flags & 1))
        return MP4_RESULT_OK;
    return MP4_WritePadded(s, m_scheme_uri, true, GetPayloadSize() > 8 ? GetPayloadSize() - 8 : 0);
}

MP4_Result MP4_SchmAtom::DescribeFields(MP4_InspectionSink& sink)
{
    sink.AddTextField("scheme_type", MP4_FourCCText(m_scheme_type).c_str());
    sink.AddNumberField("scheme_version", m_scheme_version);
    if (m_flags & 1)
        sink.AddTextField("scheme_uri", m_scheme_uri.c_str());
    return MP4_RESULT_OK;
}

MP4_IkmsAtom::MP4_IkmsAtom(uint64_t size, MP4_ByteStream& s) : MP4_Atom(MP4_Type("iKMS"), size, true, s)
{
    if (size > 12)
        m_uri = MP4_ReadTextToEnd(s, GetPayloadSize(), false);
}

MP4_IkmsAtom::MP4_IkmsAtom(const std::string& uri) : MP4_Atom(MP4_Type("iKMS"), true), m_uri(uri)
{
    // The size is the 12-byte header, the text and its terminator, so a URI of 20 characters makes
    // an atom of 33 bytes. WritePayload takes its room from this figure.
    SetSize(12 + uri.size() + 1);
}

MP4_Result MP4_IkmsAtom::WritePayload(MP4_ByteStream& s)
{
    return MP4_WritePadded(s, m_uri, true, GetPayloadSize());
}

MP4_Result MP4_IkmsAtom::DescribeFields(MP4_InspectionSink& sink)
{
    return sink.AddTextField("kms_uri", m_uri.c_str());
}

MP4_Atom* MP4_IkmsAtom::Clone() const
{
    // The copy goes through the constructor for new atoms, so its size is worked out from the URI
    // and any padding in the file is not carried over.
    return new MP4_IkmsAtom(m_uri);
}

MP4_IsfmAtom::MP4_IsfmAtom(uint64_t size, MP4_ByteStream& s) : MP4_Atom(MP4_Type("iSFM"), size, true, s)
{
    uint8_t flag = 0;
    s.ReadUInt8(flag);
    m_selective = flag & 1;
    s.ReadUInt8(m_key_indicator_length);
    s.ReadUInt8(m_iv_length);
}

MP4_IsfmAtom::MP4_IsfmAtom(bool selective, uint8_t key_indicator_length, uint8_t iv_length)
    : MP4_Atom(MP4_Type("iSFM"), true), m_selective(selective), m_key_indicator_length(key_indicator_length),
      m_iv_length(iv_length)
{
    // The 12-byte header and three fields of one byte each.
    SetSize(15);
}

MP4_Result MP4_IsfmAtom::WritePayload(MP4_ByteStream& s)
{
    MP4_Result r;
    if (MP4_FAILED(r = s.WriteUInt8(m_selective ? 1 : 0)) || MP4_FAILED(r = s.WriteUInt8(m_key_indicator_length)))
        return r;
    return s.WriteUInt8(m_iv_length);
}

MP4_Result MP4_IsfmAtom::DescribeFields(MP4_InspectionSink& sink)
{
    sink.AddNumberField("selective_encryption", m_selective);
    sink.AddNumberField("key_indicator_length", m_key_indicator_length);
    sink.AddNumberField("IV_length", m_iv_length);
    return MP4_RESULT_OK;
}

MP4_Atom* MP4_IsfmAtom::Clone() const
{
    return new MP4_IsfmAtom(m_selective, m_key_indicator_length, m_iv_length);
}

// ---- esds

MP4_EsdsAtom::MP4_EsdsAtom(uint64_t size, MP4_ByteStream& s) : MP4_Atom(MP4_Type("esds"), size, true, s)
{
    MP4_Descriptor* descriptor = nullptr;
    if (MP4_FAILED(MP4_ReadDescriptor(s, descriptor)) || !descriptor)
        return;
    // Only an ES descriptor is of use here. Any other kind is deleted at once, because no member
    // would hold on to it.
    m_descriptor = dynamic_cast<MP4_EsDescriptor*>(descriptor);
    if (!m_descriptor)
        delete descriptor;
}

MP4_EsdsAtom::MP4_EsdsAtom(MP4_EsDescriptor* descriptor) : MP4_Atom(MP4_Type("esds"), true), m_descriptor(descriptor)
{
    // The atom takes ownership of the descriptor, which the destructor deletes, so the caller must
    // not delete it. The size is fixed at this moment; changes made to the descriptor later are
    // not followed.
    if (descriptor)
        SetSize(12 + descriptor->GetHeaderSize() + descriptor->GetPayloadSize());
}

MP4_EsdsAtom::~MP4_EsdsAtom()
{
    delete m_descriptor;
}

MP4_Result MP4_EsdsAtom::WritePayload(MP4_ByteStream& s)
{
    // Without a descriptor nothing is written and the call still succeeds, so a missing one does
    // not stop the rest of the tree from being saved.
    return m_descriptor ? m_descriptor->Write(s) : MP4_RESULT_OK;
}

MP4_Result MP4_EsdsAtom::DescribeFields(MP4_InspectionSink& sink)
{
    return m_descriptor ? m_descriptor->Inspect(sink) : MP4_RESULT_OK;
}
