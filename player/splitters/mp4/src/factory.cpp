// The atom factory: reads an atom header, makes the atom of the right class over a window
// of exactly the atom's bytes, and puts the stream at the atom's end.
#include "mp4/mp4_movie.h"

#include "long_header.h"

// Turns the bytes of a stream into a tree of atoms. ReadTopLevelAtom sets a byte budget and calls
// ReadAtom, which checks the header, lets MakeAtom choose a class from the four-character type,
// and takes the atom's size off the budget. Container classes receive the factory itself, so they
// can come back here for their children while their own constructor is still running. Because of
// that recursion the factory carries state between calls: m_depth counts nesting, m_context holds
// the type of the enclosing generic container, and m_handlers lists the extensions asked about
// types that nothing built in recognises.
MP4_AtomFactory MP4_AtomFactory::DefaultFactory;

namespace
{
// The parameter only accepts an array of five chars, four characters and the terminator, so a code
// of the wrong length fails to compile. Being constexpr lets the result serve as a case label.
constexpr uint32_t T(const char (&code)[5])
{
    return MP4_Type(code);
}

bool IsOneOf(uint32_t type, std::initializer_list<uint32_t> types)
{
    for (uint32_t t : types)
        if (t == type)
            return true;
    return false;
}

// The 0xA9 codes are split into two literals because a hex escape takes in every hex digit that
// follows; written in one piece, the first letters of "alb", "cmt" or "day" would become part of
// the escape.
const std::initializer_list<uint32_t> kGenericContainers = {
    T("cmov"), T("dinf"), T("edts"), T("hnti"), T("ilst"), T("mdia"), T("minf"), T("schi"),
    T("sinf"), T("stbl"), T("tref"), T("trkn"), T("udta"), T("wave"), T("\xA9" "ART"),
    T("\xA9" "alb"), T("\xA9" "cmt"), T("\xA9" "day"), T("\xA9" "gen"), T("\xA9" "nam"),
    T("\xA9" "too"), T("\xA9" "wrt")};

// These become audio entries under any parent, since MakeAtom does not check for stsd before using
// this list.
const std::initializer_list<uint32_t> kAudioEntries = {
    T(".mp3"), T("MAC3"), T("MAC6"), T("NONE"), T("QDM2"), T("QDMC"), T("alac"),
    T("alaw"), T("fl32"), T("fl64"), T("ima4"), T("in24"), T("in32"), T("lpcm"),
    T("nmos"), T("raw "), T("samr"), T("sowt"), T("twos"), T("ulaw")};

const std::initializer_list<uint32_t> kVisualEntries = {
    T("3IV1"), T("3IV2"), T("8BPS"), T("DIV3"), T("IV32"), T("IV41"), T("SVQ1"), T("SVQ2"),
    T("SVQ3"), T("VP31"), T("cvid"), T("divx"), T("dv5p"), T("dvc "), T("dvcp"), T("dvpp"),
    T("h261"), T("h263"), T("jpeg"), T("mjpa"), T("mjpb"), T("png "), T("rle "), T("rpza"),
    T("s263"), T("yv12")};
} // namespace

bool MP4_AtomFactory::EnterContainer()
{
    // The count rises before the comparison, so a refused call has been counted too. The call that
    // brings m_depth to exactly MaxDepth still passes and the next one is refused.
    return ++m_depth <= MaxDepth;
}

MP4_Result MP4_AtomFactory::AddTypeHandler(TypeHandler* handler)
{
    // Handlers are asked in the order they were added and the first to deliver an atom wins. Types
    // that MakeAtom knows itself are not offered to them.
    return m_handlers.Append(handler);
}

MP4_Result MP4_AtomFactory::RemoveTypeHandler(TypeHandler* handler)
{
    return m_handlers.Remove(handler);
}

MP4_Result MP4_AtomFactory::ReadTopLevelAtom(MP4_ByteStream& stream, MP4_Atom*& atom)
{
    uint64_t available = 0;
    // A stream that cannot tell its size, or reports 0, gets the largest 32-bit value as its
    // budget, so the size check in ReadAtom does not turn every atom away.
    if (MP4_FAILED(stream.GetSize(available)) || available == 0)
        available = 0xFFFFFFFFull;
    return ReadAtom(stream, available, atom, nullptr);
}

MP4_Result MP4_AtomFactory::ReadAtom(MP4_ByteStream& stream, uint64_t& bytes_available, MP4_Atom*& atom,
                                     MP4_Atom* parent)
{
    // The out parameter is cleared first, so every error return leaves the caller with a null
    // atom. The errors found in the header also put the stream back at the atom's start and leave
    // bytes_available as it was.
    atom = nullptr;
    // Eight bytes are the smallest header, size and type. Fewer than that cannot hold another
    // atom, so the caller is told the data has ended.
    if (bytes_available < 8)
        return MP4_RESULT_END_OF_STREAM;
    uint64_t start = 0;
    stream.Tell(start);
    uint32_t size32 = 0;
    MP4_Result result = stream.ReadUInt32(size32);
    if (MP4_FAILED(result))
    {
        stream.Seek(start);
        return result;
    }
    uint64_t size = size32;
    // A size of 0 means the atom runs to the end of the stream: at position 200 of a 1000-byte
    // stream it becomes 800. If the stream size is unknown the result stays 0 and the next check
    // refuses it.
    if (size == 0)
    {
        uint64_t stream_size = 0;
        if (MP4_FAILED(stream.GetSize(stream_size)))
            stream_size = 0;
        size = stream_size >= start ? stream_size - start : 0;
    }
    // The value 1 passes because it announces a 64-bit size after the type. Any other value below
    // 8 could not cover its own header.
    if ((size != 1 && size < 8) || size > bytes_available)
    {
        stream.Seek(start);
        return MP4_RESULT_BAD_FORMAT;
    }
    uint32_t type = 0;
    result = stream.ReadUInt32(type);
    if (MP4_FAILED(result))
    {
        stream.Seek(start);
        return result;
    }
    bool long_header = false;
    if (size == 1)
    {
        result = stream.ReadUInt64(size);
        // A 64-bit size below its own 16-byte header would not move the reader on (a size
        // of 0 would read the same atom for ever).
        if (MP4_FAILED(result) || size < 16)
        {
            stream.Seek(start);
            return MP4_RESULT_BAD_FORMAT;
        }
        long_header = true;
    }

    // The atom reads through a window of its own bytes (at most what the enclosing
    // payload holds), so no field read can run into a neighbour or past the data.
    uint64_t window_size = size < bytes_available ? size : bytes_available;
    // The window begins at the header, not at the payload, so the position has to be moved past
    // the 8 or 16 header bytes already consumed.
    MP4_SubStream* window = new MP4_SubStream(stream, start, window_size);
    window->Seek(long_header ? 16 : 8);
    // The flag must be set before the constructors run. Reading a child atom overwrites and then
    // clears it, so its value holds only until the first child is parsed.
    MP4_SetPendingLongHeader(long_header);
    atom = MakeAtom(type, size, *window, parent);
    MP4_SetPendingLongHeader(false);
    // Drops this function's own reference to the window; an atom that wants to read from it later
    // has to hold one itself.
    window->Release();

    // A 32-bit size was already checked against the budget, but a 64-bit one can exceed it. The
    // budget then becomes 0 instead of wrapping round to a huge number.
    bytes_available = size < bytes_available ? bytes_available - size : 0;
    // The next atom's position comes from the declared size alone, so a constructor may stop
    // reading early without upsetting its siblings.
    result = stream.Seek(start + size);
    if (MP4_FAILED(result))
    {
        delete atom;
        atom = nullptr;
        return result;
    }
    return MP4_RESULT_OK;
}

MP4_Atom* MP4_AtomFactory::MakeAtom(uint32_t type, uint64_t size, MP4_ByteStream& stream, MP4_Atom* parent)
{
    // The order of the tests decides the class: generic containers, the switch, the two entry
    // lists, the 'ms' prefix, the handlers, and last the unknown atom, so a type always yields
    // some atom.
    MP4_AtomFactory& factory = *this;
    if (IsOneOf(type, kGenericContainers))
    {
        // The constructor parses the children before it returns, and they look at m_context. The
        // old value is put back so that siblings read afterwards see their own container again.
        uint32_t context = m_context;
        m_context = type;
        MP4_Atom* atom = new MP4_ContainerAtom(type, size, false, stream, factory);
        m_context = context;
        return atom;
    }
    // Top-level atoms have no parent, hence the null test.
    const bool under_stsd = parent && parent->GetType() == T("stsd");
    switch (type)
    {
    // The `true` marks an atom with version and flags, so its children start four bytes later than
    // in the generic containers.
    case T("meta"):
        return new MP4_ContainerAtom(type, size, true, stream, factory);
    case T("moov"):
        return new MP4_MoovAtom(size, stream, factory);
    case T("trak"):
        return new MP4_TrakAtom(size, stream, factory);
    case T("stsd"):
        return new MP4_StsdAtom(size, stream, factory);
    case T("stts"):
        return new MP4_SttsAtom(size, stream);
    case T("ctts"):
        return new MP4_CttsAtom(size, stream);
    case T("stsz"):
        return new MP4_StszAtom(size, stream);
    case T("stsc"):
        return new MP4_StscAtom(size, stream);
    case T("stco"):
        return new MP4_StcoAtom(size, stream);
    case T("co64"):
        return new MP4_Co64Atom(size, stream);
    case T("stss"):
        return new MP4_StssAtom(size, stream);
    case T("mvhd"):
        return new MP4_MvhdAtom(size, stream);
    case T("tkhd"):
        return new MP4_TkhdAtom(size, stream);
    case T("mdhd"):
        return new MP4_MdhdAtom(size, stream);
    case T("elst"):
        return new MP4_ElstAtom(size, stream);
    case T("hdlr"):
        return new MP4_HdlrAtom(size, stream);
    case T("vmhd"):
        return new MP4_VmhdAtom(size, stream);
    case T("smhd"):
        return new MP4_SmhdAtom(size, stream);
    case T("hmhd"):
        return new MP4_HmhdAtom(size, stream);
    case T("nmhd"):
        return new MP4_NmhdAtom(size, stream);
    case T("dref"):
        return new MP4_DrefAtom(size, stream, factory);
    case T("url "):
        return new MP4_UrlAtom(size, stream);
    case T("ftyp"):
        return new MP4_FtypAtom(size, stream);
    case T("pasp"):
        return new MP4_PaspAtom(size, stream);
    case T("tims"):
        return new MP4_TimsAtom(size, stream);
    case T("sdp "):
        return new MP4_SdpAtom(size, stream);
    case T("hint"):
        return new MP4_TrefTypeAtom(type, size, stream);
    case T("chpl"):
        return new MP4_ChplAtom(size, stream);
    case T("ftab"):
        return new MP4_FtabAtom(size, stream);
    case T("data"):
        return new MP4_DataAtom(size, stream);
    case T("dcom"):
        return new MP4_DcomAtom(size, stream);
    case T("cmvd"):
        return new MP4_CmvdAtom(size, stream);
    case T("avcC"):
        return new MP4_AvcCAtom(size, stream);
    case T("enda"):
        return new MP4_EndaAtom(size, stream);
    case T("frma"):
        return new MP4_FrmaAtom(size, stream);
    case T("schm"):
        return new MP4_SchmAtom(size, stream);
    case T("iKMS"):
        return new MP4_IkmsAtom(size, stream);
    case T("iSFM"):
        return new MP4_IsfmAtom(size, stream);
    case T("rtp "):
        // The same code has two meanings: inside hnti it is a description text, elsewhere a hint
        // sample entry.
        if (m_context == T("hnti"))
            return new MP4_RtpAtom(size, stream);
        return new MP4_RtpHintSampleEntry(type, size, stream, factory);
    case T("esds"):
        return new MP4_EsdsAtom(size, stream);
    case T("mp4a"):
        // A wave atom can hold an mp4a that is not a sample entry, so outside stsd the bytes are
        // kept without being interpreted.
        if (under_stsd)
            return new MP4_Mp4aSampleEntry(type, size, stream, factory);
        return new MP4_UnknownAtom(type, size, stream);
    case T("ac-3"):
    case T("sac3"):
        return new MP4_AC3SampleEntry(type, size, stream, factory);
    case T("ec-3"):
        return new MP4_EAC3SampleEntry(type, size, stream, factory);
    case T("enca"):
        return new MP4_EncaSampleEntry(type, size, stream, factory);
    case T("AVDJ"):
    case T("MJPG"):
    case T("dmb1"):
        // All three codes are passed on as MJPG, so later code needs to know only one of them.
        return new MP4_VisualSampleEntry(T("MJPG"), size, stream, factory);
    case T("avc1"):
        return new MP4_Avc1SampleEntry(type, size, stream, factory);
    case T("mp4v"):
        return new MP4_Mp4vSampleEntry(type, size, stream, factory);
    case T("encv"):
        return new MP4_EncvSampleEntry(type, size, stream, factory);
    case T("mp4s"):
        return new MP4_Mp4sSampleEntry(type, size, stream, factory);
    case T("text"):
        return new MP4_TextSampleEntry(type, size, stream, factory);
    case T("tx3g"):
        return new MP4_Tx3gSampleEntry(type, size, stream, factory);
    default:
        break;
    }
    if (IsOneOf(type, kAudioEntries))
        return new MP4_AudioSampleEntry(type, size, stream, factory);
    if (IsOneOf(type, kVisualEntries))
        return new MP4_VisualSampleEntry(type, size, stream, factory);
    // Only the upper half of the type is compared, so 0x6D730055 matches whatever its lower half
    // holds. So loose a test is limited to children of stsd.
    if (under_stsd && (type >> 16) == ((uint32_t('m') << 8) | 's'))
        return new MP4_AudioSampleEntry(type, size, stream, factory);
    for (MP4_List<TypeHandler>::Item* item = m_handlers.FirstItem(); item; item = item->GetNext())
    {
        // A handler has to report success and also supply an atom, otherwise the next one is
        // asked. The stream is not rewound in between, so a handler that declines must leave the
        // position alone.
        MP4_Atom* atom = nullptr;
        if (item->GetData()->MakeAtom(type, size, stream, atom) == MP4_RESULT_OK && atom)
            return atom;
    }
    return new MP4_UnknownAtom(type, size, stream);
}
