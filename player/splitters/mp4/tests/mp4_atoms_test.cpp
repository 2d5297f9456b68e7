// The atom tree from crafted bytes: framing, the factory's choices, paths, child lists,
// leaf atoms and descriptors.
#include "atom_builder.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace mp4_test;

namespace
{

// Feeds hand-built atoms and descriptors to the parser and checks the objects, sizes and result
// codes that come back. ParsedFile runs a whole file through the top-level loop, while ReadOne and
// ReadDescriptor take a single item and return it owned; As then lends a typed pointer, null when
// the factory built another class. RecordingSink turns inspection callbacks into lines to compare.
// Many checks rest on header sizes, 8 bytes for a plain atom, 12 for a full one and 16 for the
// 64-bit form, so changing a payload changes the expected numbers.
template <typename T>
T* As(const std::unique_ptr<MP4_Atom>& atom)
{
    return dynamic_cast<T*>(atom.get());
}

// Lists types in file order. A parsed 'moov' is not among them, as it is reached through
// GetMovie(), while 'ftyp' appears here as well as in GetFileType().
std::vector<std::string> TopLevelTypes(const MP4_File& file)
{
    std::vector<std::string> types;
    for (auto* item = file.GetOtherAtoms().FirstItem(); item; item = item->GetNext())
        types.push_back(MP4_FourCCText(item->GetData()->GetType()));
    return types;
}

// The track has an empty 'stbl', which is enough for GetMovie() and GetTrack() to find it.
Bytes SmallMoov(uint32_t track_id = 1)
{
    return Atom("moov", Cat({Mvhd(600), Track(track_id, "vide", {})}));
}

TEST(Mp4Atoms, MdatOfSizeZeroRunsToTheEnd)
{
    ParsedFile f(Cat({Atom("ftyp", Cat({Text("isom"), U32(0)})), U32(0), Text("mdat"), Zeros(100)}));
    ASSERT_NE(f.file.GetFileType(), nullptr);
    EXPECT_EQ(f.file.GetFileType()->GetMajorBrand(), MP4_Type("isom"));
    EXPECT_EQ(f.file.GetMovie(), nullptr);
    ASSERT_EQ(TopLevelTypes(f.file), (std::vector<std::string>{"ftyp", "mdat"}));
    // Size 0 means up to the end of the file, so the atom reports its 8 header bytes plus the 100
    // that follow.
    EXPECT_EQ(f.file.GetOtherAtoms().LastItem()->GetData()->GetSize(), 108u);
}

TEST(Mp4Atoms, TopLevelFramingTable)
{
    // Size 4 is smaller than a header, so the walk cannot step on and the later 'free' is missed.
    // A 'mdat' claiming 1000 bytes runs past the end: it is not listed, and a 'moov' inside its
    // claimed range is lost, while one before it is kept. In the 64-bit case 'skip' is found just
    // when the 16-byte header is counted, 16 + 4 = 20.
    struct Case
    {
        const char* name;
        Bytes bytes;
        std::vector<std::string> types;
        bool movie;
    } cases[] = {
        {"size 4 stops", Cat({Atom("free", {}), U32(4), Text("skip"), Atom("free", {})}), {"free"}, false},
        {"moov after a truncated mdat is not reached", Cat({U32(1000), Text("mdat"), Zeros(10), SmallMoov()}), {}, false},
        {"moov before a truncated mdat", Cat({SmallMoov(), U32(1000), Text("mdat"), Zeros(10)}), {}, true},
        {"fewer than 8 bytes left", Cat({Atom("free", {}), Zeros(7)}), {"free"}, false},
        {"64-bit size", Cat({LongAtom("free", Zeros(4)), Atom("skip", {})}), {"free", "skip"}, false},
    };
    for (const Case& c : cases)
    {
        ParsedFile f(c.bytes);
        EXPECT_EQ(TopLevelTypes(f.file), c.types) << c.name;
        EXPECT_EQ(f.file.GetMovie() != nullptr, c.movie) << c.name;
    }
}

TEST(Mp4Atoms, HugeMdatIsSkippedWithOneSeek)
{
    // A stream that claims 6 GB and holds the first atoms; the seek past the 'mdat' is
    // the only access beyond them.
    class SparseStream : public MP4_MemoryByteStream
    {
    public:
        SparseStream(const Bytes& b) : MP4_MemoryByteStream(b.data(), b.size()), m_size(b.size()) {}
        MP4_Result Seek(uint64_t position) override
        {
            ++seeks;
            // Positions beyond the real bytes are recorded and then clamped, so the parser sees a
            // successful seek without 5 GB of memory behind it.
            if (position >= m_size)
            {
                m_far = std::max(m_far, position);
                return MP4_MemoryByteStream::Seek(m_size);
            }
            return MP4_MemoryByteStream::Seek(position);
        }
        MP4_Result GetSize(uint64_t& size) override
        {
            // Must exceed the end of the 'mdat', or the atom would count as truncated and be
            // dropped.
            size = 6000000000ull;
            return 0;
        }
        uint64_t m_size, m_far = 0;
        int seeks = 0;
    };
    Bytes bytes = Cat({Atom("ftyp", Cat({Text("qt  "), U32(0)})), U32(1), Text("mdat"), U64(5000000000ull)});
    SparseStream* s = new SparseStream(bytes);
    {
        MP4_File file(*s);
        EXPECT_EQ(TopLevelTypes(file), (std::vector<std::string>{"ftyp", "mdat"}));
        // The 'mdat' starts after the 16-byte 'ftyp', and its 64-bit size includes its own header.
        EXPECT_EQ(s->m_far, 16u + 5000000000ull);
    }
    s->Release();
}

TEST(Mp4Atoms, UdtaChildTooLargeIsLeftOutAndParsingGoesOn)
{
    // 'BBBB' claims 100 bytes where 12 are left in the parent. The walk resumes from the size of
    // 'udta', not from the bad child, which is why 'free' is still found.
    Bytes udta = Atom("udta", Cat({Atom("AAAA", Zeros(2)), U32(100), Text("BBBB"), Zeros(4)}));
    ParsedFile f(Cat({udta, Atom("free", {})}));
    ASSERT_EQ(TopLevelTypes(f.file), (std::vector<std::string>{"udta", "free"}));
    auto* container = dynamic_cast<MP4_ContainerAtom*>(f.file.GetOtherAtoms().FirstItem()->GetData());
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->GetChildren().ItemCount(), 1u);
}

TEST(Mp4Atoms, FactoryChoosesByTypeContextAndParent)
{
    // The same bytes go under two parents, so a difference in class can come from the parent
    // alone.
    Bytes mp4a_entry = Atom("mp4a", Zeros(28));
    // Under 'stsd' a sample entry; under 'wave' an unknown atom.
    auto stsd = ReadOne(FullAtom("stsd", 0, 0, Cat({U32(1), mp4a_entry})));
    ASSERT_NE(As<MP4_StsdAtom>(stsd), nullptr);
    EXPECT_NE(dynamic_cast<MP4_Mp4aSampleEntry*>(As<MP4_StsdAtom>(stsd)->GetSampleEntry(0)), nullptr);
    auto wave = ReadOne(Atom("wave", mp4a_entry));
    auto* wave_container = As<MP4_ContainerAtom>(wave);
    ASSERT_NE(wave_container, nullptr);
    EXPECT_NE(dynamic_cast<MP4_UnknownAtom*>(wave_container->GetChild(MP4_Type("mp4a"))), nullptr);
    // 'rtp ' under 'hnti' and under 'stsd'.
    auto hnti = ReadOne(Atom("hnti", Atom("rtp ", Cat({Text("sdp "), Text("v=0")}))));
    auto* rtp = dynamic_cast<MP4_RtpAtom*>(As<MP4_ContainerAtom>(hnti)->GetChild(MP4_Type("rtp ")));
    ASSERT_NE(rtp, nullptr);
    // The four letters 'sdp ' ahead of the text are a format mark and not part of what is
    // returned.
    EXPECT_EQ(rtp->GetSdpText(), "v=0");
    auto hint_stsd = ReadOne(FullAtom("stsd", 0, 0, Cat({U32(1), Atom("rtp ", Zeros(16))})));
    EXPECT_NE(dynamic_cast<MP4_RtpHintSampleEntry*>(As<MP4_StsdAtom>(hint_stsd)->GetSampleEntry(0)), nullptr);
    // 'dmb1' becomes 'MJPG'; 'msXY' under 'stsd' is audio.
    auto mjpg = ReadOne(FullAtom("stsd", 0, 0, Cat({U32(2), Atom("dmb1", Zeros(78)), Atom("ms01", Zeros(28))})));
    auto* entries = As<MP4_StsdAtom>(mjpg);
    // The entry reports the replaced type, so code that looks for 'dmb1' after parsing will not
    // find it.
    EXPECT_EQ(entries->GetSampleEntry(0)->GetType(), MP4_Type("MJPG"));
    EXPECT_NE(dynamic_cast<MP4_AudioSampleEntry*>(entries->GetSampleEntry(1)), nullptr);
}

TEST(Mp4Atoms, FindChildPaths)
{
    // 'meta' is a full atom: its children start after 4 bytes of version and flags, and the path
    // lookups below fail if those are not skipped.
    Bytes meta = FullAtom("meta", 0, 0, Atom("ilst", Atom("\xA9" "nam", Atom("data", Cat({U32(1), U32(0), Text("T")})))));
    auto udta = ReadOne(Atom("udta", Cat({meta, Atom("free", {}), Atom("free", Zeros(1))})));
    auto* parent = As<MP4_ContainerAtom>(udta);
    ASSERT_NE(parent, nullptr);
    EXPECT_NE(parent->FindChild("meta/ilst"), nullptr);
    auto* data = dynamic_cast<MP4_DataAtom*>(parent->FindChild("meta/ilst/\xA9" "nam/data"));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetValueText(), "T");
    // Indexes count from zero among children of the same type: free[1] is the one with a single
    // payload byte, 8 + 1 = 9, and free[2] does not exist.
    EXPECT_EQ(parent->FindChild("free[1]")->GetSize(), 9u);
    EXPECT_EQ(parent->FindChild("free[2]"), nullptr);
    // Empty brackets act as index 0 and find the first 'free', of 8 bytes.
    EXPECT_EQ(parent->FindChild("free[]")->GetSize(), 8u);
    EXPECT_EQ(parent->FindChild("meta[0]/ilst"), parent->FindChild("meta/ilst"));
    // In turn: an empty path, a type shorter than four letters, an unclosed bracket, a stray
    // character after the type, and a missing middle step.
    for (const char* bad : {"", "fre", "free[1", "free?", "meta/ilsX/data"})
        EXPECT_EQ(parent->FindChild(bad), nullptr) << bad;
    // auto_create makes the missing steps.
    MP4_Atom* made = parent->FindChild("abcd/efgh", true);
    ASSERT_NE(made, nullptr);
    // Finding the same pointer again, without auto_create, shows that the new atoms were joined to
    // the tree.
    EXPECT_EQ(parent->FindChild("abcd/efgh"), made);
}

TEST(Mp4Atoms, ChildListKeepsSizes)
{
    MP4_ContainerAtom container(MP4_Type("udta"), false);
    MP4_ContainerAtom* a = new MP4_ContainerAtom(MP4_Type("aaaa"), false);
    MP4_ContainerAtom* b = new MP4_ContainerAtom(MP4_Type("bbbb"), false);
    MP4_ContainerAtom* c = new MP4_ContainerAtom(MP4_Type("cccc"), false);
    EXPECT_EQ(container.AddChild(a), 0);
    EXPECT_EQ(container.AddChild(c), 0);
    // Position 1 puts b between a and c; the order check below relies on it.
    EXPECT_EQ(container.AddChild(b, 1), 0);
    // The container's own 8 bytes plus three empty children of 8.
    EXPECT_EQ(container.GetSize(), 32u);
    EXPECT_EQ(container.AddChild(b), MP4_RESULT_BAD_ARGUMENT); // has a parent
    MP4_ContainerAtom* d = new MP4_ContainerAtom(MP4_Type("dddd"), false);
    // Position 5 is past the end of a list of three. The refused atom still belongs to the caller,
    // so d can be used again below.
    EXPECT_EQ(container.AddChild(d, 5), MP4_RESULT_OUT_OF_RANGE);
    EXPECT_EQ(container.GetChildren().ItemCount(), 3u);
    EXPECT_EQ(MP4_FourCCText(container.GetChildren().FirstItem()->GetNext()->GetData()->GetType()), "bbbb");
    // A grandchild changes the sizes up the tree.
    EXPECT_EQ(b->AddChild(d), 0);
    // d sits under b, yet the outer container grows from 32 to 40: a size change has to travel
    // through each parent.
    EXPECT_EQ(container.GetSize(), 40u);
    // d is a grandchild here, and RemoveChild accepts direct children alone.
    EXPECT_EQ(container.RemoveChild(d), MP4_RESULT_BAD_ARGUMENT);
    // Detach hands d back without destroying it, so the test has to delete it.
    EXPECT_EQ(d->Detach(), 0);
    EXPECT_EQ(container.GetSize(), 32u);
    delete d;
    EXPECT_EQ(container.DeleteChild(MP4_Type("cccc")), 0);
    // The first call removed the one 'cccc', so the second finds nothing to delete.
    EXPECT_EQ(container.DeleteChild(MP4_Type("cccc")), MP4_RESULT_FAILED);
    EXPECT_EQ(container.GetSize(), 24u);
}

TEST(Mp4Atoms, WriteGivesBackWhatWasRead)
{
    Bytes original = Cat({Atom("ftyp", Cat({Text("mp42"), U32(1), Text("isom")})),
                          Atom("moov", Cat({Mvhd(600, 1200), Track(7, "soun", {})})), Atom("abcd", Text("xyz"))});
    ParsedFile f(original);
    // The 64 spare bytes let output that is too long show up as a wrong count instead of hitting
    // the end of the buffer.
    Bytes out(original.size() + 64, 0);
    MP4_MemoryByteStream* target = new MP4_MemoryByteStream(out.data(), out.size());
    // Atoms are written in the order of the input, since the result is compared with it byte for
    // byte.
    ASSERT_EQ(f.file.GetFileType()->Write(*target), 0);
    ASSERT_EQ(f.file.GetMovie()->GetMoovAtom()->Write(*target), 0);
    ASSERT_EQ(f.file.GetOtherAtoms().LastItem()->GetData()->Write(*target), 0);
    uint64_t written = 0;
    target->Tell(written);
    target->Release();
    ASSERT_EQ(written, original.size());
    EXPECT_EQ(Bytes(out.begin(), out.begin() + written), original);
}

// Flattens the nested callbacks into one list: "name info" opens an item, "end" closes it, and
// fields read "name=value". Returning 0 reports success to the caller.
class RecordingSink : public MP4_InspectionSink
{
public:
    MP4_Result BeginItem(const char* name, const char* info) override
    {
        lines.push_back(std::string(name) + " " + info);
        return 0;
    }
    MP4_Result EndItem() override
    {
        lines.push_back("end");
        return 0;
    }
    MP4_Result AddTextField(const char* name, const char* text, int) override
    {
        lines.push_back(std::string(name) + "=" + text);
        return 0;
    }
    MP4_Result AddNumberField(const char* name, uint64_t value, int hint) override
    {
        // A non-zero hint is added after a slash, so value 1 with hint 2 reads "enabled=1/2".
        lines.push_back(std::string(name) + "=" + std::to_string(value) + (hint ? "/" + std::to_string(hint) : ""));
        return 0;
    }
    std::vector<std::string> lines;
};

TEST(Mp4Atoms, InspectionNamesFields)
{
    ParsedFile f(Cat({Atom("moov", Cat({Mvhd(600, 1200), Track(7, "soun", {}, 1000, 0, 0)}))}));
    RecordingSink sink;
    f.file.Inspect(sink);
    // Looks for a whole line anywhere in the list, so the order of fields is left untested.
    auto has = [&](const std::string& line) {
        return std::find(sink.lines.begin(), sink.lines.end(), line) != sink.lines.end();
    };
    EXPECT_TRUE(has("[moov] size=8+"+std::to_string(f.file.GetMovie()->GetMoovAtom()->GetSize() - 8)));
    // 1200 units at 600 per second are 2 seconds.
    EXPECT_TRUE(has("duration(ms)=2000"));
    EXPECT_TRUE(has("enabled=1/2"));
    EXPECT_TRUE(has("id=7"));
    // The track was built with language bits 0, which inspection prints as dashes, while
    // GetLanguage() gives an empty string for the same bits.
    EXPECT_TRUE(has("language=---"));
    EXPECT_TRUE(has("handler_type=soun"));
}

TEST(Mp4Atoms, TwoMoovsTheLaterWins)
{
    ParsedFile f(Cat({SmallMoov(1), SmallMoov(2)}));
    ASSERT_NE(f.file.GetMovie(), nullptr);
    // The second movie replaces the first and is not merged with it, so track 1 is gone.
    EXPECT_EQ(f.file.GetMovie()->GetTrack(1), nullptr);
    EXPECT_NE(f.file.GetMovie()->GetTrack(2), nullptr);
}

TEST(Mp4Atoms, LongFormContainerCountsItsLongerHeader)
{
    auto udta = ReadOne(LongAtom("udta", Cat({Atom("aaaa", {}), Atom("bbbb", {})})));
    auto* container = As<MP4_ContainerAtom>(udta);
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->GetHeaderSize(), 16u);
    EXPECT_EQ(container->GetChildren().ItemCount(), 2u);
    // 16 header bytes plus two children of 8. Counting a short header would give 24.
    EXPECT_EQ(container->GetSize(), 32u);
}

// ---- leaf atoms

TEST(Mp4LeafAtoms, MediaHeaderLanguage)
{
    // A language is three 5-bit letters, each stored as its distance from 0x60: 0x15C7 splits into
    // 5, 14 and 7, which are e, n and g. Bits of 0 give an empty string.
    struct Case
    {
        uint16_t bits;
        const char* language;
    } cases[] = {{0x55C4, "und"}, {0, ""}, {0x15C7, "eng"}};
    for (const Case& c : cases)
    {
        auto atom = ReadOne(FullAtom("mdhd", 0, 0, Cat({U32(0), U32(0), U32(90000), U32(1), U16(c.bits), U16(0)})));
        auto* mdhd = As<MP4_MdhdAtom>(atom);
        ASSERT_NE(mdhd, nullptr);
        EXPECT_EQ(mdhd->GetLanguage(), c.language);
        EXPECT_EQ(mdhd->GetTimeScale(), 90000u);
    }
    // A version beyond 1 still yields the atom, with a time scale of 0.
    auto v2 = ReadOne(FullAtom("mvhd", 2, 0, Zeros(100)));
    EXPECT_EQ(As<MP4_MvhdAtom>(v2)->GetTimeScale(), 0u);
    // Version 1 stores the times and the duration in 64 bits; 1 << 40 would not survive a 32-bit
    // read.
    auto v1 = ReadOne(FullAtom("mvhd", 1, 0, Cat({U64(1), U64(2), U32(1000), U64(1ull << 40), Zeros(80)})));
    EXPECT_EQ(As<MP4_MvhdAtom>(v1)->GetDuration(), 1ull << 40);
}

TEST(Mp4LeafAtoms, SizeConditionsTable)
{
    // hdlr: size 32 has no name; 45 holds a 12-letter name and a zero.
    auto h32 = ReadOne(FullAtom("hdlr", 0, 0, Cat({U32(0), Text("vide"), Zeros(12)})));
    EXPECT_EQ(As<MP4_HdlrAtom>(h32)->GetHandlerName(), "");
    auto h45 = ReadOne(FullAtom("hdlr", 0, 0, Cat({U32(0), Text("vide"), Zeros(12), Text("VideoHandler"), U8(0)})));
    EXPECT_EQ(As<MP4_HdlrAtom>(h45)->GetHandlerName(), "VideoHandler");
    // url with flags 1 and size 12.
    RecordingSink sink;
    auto url = ReadOne(FullAtom("url ", 0, 1, {}));
    url->Inspect(sink);
    EXPECT_EQ(sink.lines[1], "location=[local to file]");
    auto url2 = ReadOne(FullAtom("url ", 0, 0, Cat({Text("file.mov"), U8(0)})));
    EXPECT_EQ(As<MP4_UrlAtom>(url2)->GetLocation(), "file.mov");
    // ftyp of 26 has two brands; of 12 none.
    auto f26 = ReadOne(Atom("ftyp", Cat({Text("isom"), U32(0), Text("mp41"), Text("mp42"), Zeros(2)})));
    // After the header, major brand and minor version, 26 - 16 = 10 bytes remain: two brands of 4,
    // and 2 bytes too few for a third.
    EXPECT_EQ(As<MP4_FtypAtom>(f26)->GetCompatibleBrands().ItemCount(), 2u);
    auto f12 = ReadOne(Atom("ftyp", Text("isom")));
    EXPECT_EQ(As<MP4_FtypAtom>(f12)->GetCompatibleBrands().ItemCount(), 0u);
    // hint of size 17 holds two ids.
    auto hint = ReadOne(Atom("hint", Cat({U32(3), U32(4), U8(0)})));
    // The 9 payload bytes hold two 4-byte ids; the odd last byte is ignored.
    EXPECT_EQ(As<MP4_TrefTypeAtom>(hint)->GetTrackIds().ItemCount(), 2u);
    // data below 16 holds no value; header-size-only atoms report 8.
    auto data = ReadOne(Atom("data", Cat({U32(1), U32(0), Text("abc")})));
    EXPECT_EQ(As<MP4_DataAtom>(data)->GetValueText(), "abc");
    // The size leaves out the 11 payload bytes although the value was read, and writing the
    // payload fails, so this atom can be read but not written back.
    EXPECT_EQ(data->GetSize(), 8u);
    EXPECT_EQ(data->WritePayload(*Stream(Bytes(4)).stream), MP4_RESULT_FAILED);
    auto pasp = ReadOne(Atom("pasp", Cat({U32(4), U32(3)})));
    EXPECT_EQ(As<MP4_PaspAtom>(pasp)->GetHSpacing(), 4);
    EXPECT_EQ(As<MP4_PaspAtom>(pasp)->GetVSpacing(), 3);
    // A payload shorter than the fixed fields leaves them zero, even when more bytes follow
    // the atom in the file.
    ParsedFile f(Cat({Atom("pasp", U32(4)), Atom("free", Cat({U32(0x11111111), U32(0x22222222)}))}));
    auto* short_pasp = dynamic_cast<MP4_PaspAtom*>(f.file.GetOtherAtoms().FirstItem()->GetData());
    ASSERT_NE(short_pasp, nullptr);
    // The 4 bytes after the short atom are the size of 'free', 16. A read past the atom's end
    // would return that instead of 0.
    EXPECT_EQ(short_pasp->GetVSpacing(), 0);
}

TEST(Mp4LeafAtoms, ChapterListsAndFontTables)
{
    // The count promises 5 chapters but no bytes follow, so the list ends up empty.
    auto empty = ReadOne(FullAtom("chpl", 0, 0, Cat({U32(0), U8(5)})));
    EXPECT_EQ(As<MP4_ChplAtom>(empty)->GetChapters().ItemCount(), 0u);
    // Again the count is too high, 2 for one chapter present; the complete one is kept.
    auto one = ReadOne(FullAtom("chpl", 0, 0, Cat({U32(0), U8(2), U64(10000000), U8(5), Text("Intro")})));
    ASSERT_EQ(As<MP4_ChplAtom>(one)->GetChapters().ItemCount(), 1u);
    EXPECT_EQ(As<MP4_ChplAtom>(one)->GetChapters()[0].title, "Intro");
    EXPECT_EQ(As<MP4_ChplAtom>(one)->GetChapters()[0].start_time, 10000000u);
    // The second name has a stored length of 4, but a zero byte ends it after "Mo". The whole 4
    // bytes still belong to the record.
    auto ftab = ReadOne(Atom("ftab", Cat({U16(2), U16(1), U8(5), Text("Serif"), U16(4), U8(4), Text("Mo"), U8(0), Text("X")})));
    auto* fonts = As<MP4_FtabAtom>(ftab);
    ASSERT_EQ(fonts->GetFontRecords().ItemCount(), 2u);
    std::string name;
    EXPECT_TRUE(fonts->FontNameById(4, name));
    EXPECT_EQ(name, "Mo");
    // An id without a record gives false, so callers must test the result before using the name.
    EXPECT_FALSE(fonts->FontNameById(9, name));
}

TEST(Mp4LeafAtoms, DrefReadsEntriesWhateverItsCount)
{
    auto dref = ReadOne(FullAtom("dref", 0, 0, Cat({U32(1), FullAtom("url ", 0, 1, {}), FullAtom("url ", 0, 1, {})})));
    // The count field says 1, but children are read until the payload ends.
    EXPECT_EQ(As<MP4_DrefAtom>(dref)->GetChildren().ItemCount(), 2u);
}

TEST(Mp4LeafAtoms, ProtectionParametersCloneThemselves)
{
    auto ikms = ReadOne(FullAtom("iKMS", 0, 0, Cat({Text("http://k"), U8(0)})));
    std::unique_ptr<MP4_Atom> clone(ikms->Clone());
    ASSERT_NE(clone, nullptr);
    // The full header, the 8 letters of the address and its closing zero: 21 in total.
    EXPECT_EQ(clone->GetSize(), 12u + 8 + 1);
    EXPECT_EQ(dynamic_cast<MP4_IkmsAtom*>(clone.get())->GetKmsUri(), "http://k");
    auto isfm = ReadOne(FullAtom("iSFM", 0, 0, Cat({U8(0x81), U8(4), U8(8)})));
    std::unique_ptr<MP4_Atom> isfm_clone(isfm->Clone());
    EXPECT_EQ(isfm_clone->GetSize(), 15u);
    // The flag is the top bit of 0x81.
    EXPECT_TRUE(dynamic_cast<MP4_IsfmAtom*>(isfm_clone.get())->GetSelectiveEncryption());
    // Flag 1 announces that an address follows the scheme type and version.
    auto schm = ReadOne(FullAtom("schm", 0, 1, Cat({Text("iAEC"), U32(1), Text("u"), U8(0)})));
    EXPECT_EQ(As<MP4_SchmAtom>(schm)->GetSchemeUri(), "u");
}

// ---- descriptors

std::unique_ptr<MP4_Descriptor> ReadDescriptor(const Bytes& bytes, MP4_Result* result = nullptr, uint64_t* end = nullptr)
{
    Stream s(bytes);
    MP4_Descriptor* d = nullptr;
    MP4_Result r = MP4_ReadDescriptor(*s.stream, d);
    if (result)
        *result = r;
    if (end)
        s.stream->Tell(*end);
    return std::unique_ptr<MP4_Descriptor>(d);
}

// Tag 4 with a one-byte size, so the payload must stay below 128: 13 fixed bytes plus info. In
// 0x15 the upper six bits are the stream type, 0x15 >> 2 = 5.
Bytes DecoderConfig(const Bytes& info)
{
    Bytes payload = Cat({U8(0x40), U8(0x15), U24(0), U32(128000), U32(96000), info});
    return Cat({U8(4), U8(uint8_t(payload.size())), payload});
}

TEST(Mp4Descriptors, EsDescriptorFlagsTable)
{
    Bytes config = DecoderConfig(Cat({U8(5), U8(2), U8(0x12), U8(0x10)}));
    // The 3 added to the size covers the 2-byte id and the flag byte. 0x1F leaves the three top
    // flags clear and sets the 5-bit priority to 31.
    auto plain = ReadDescriptor(Cat({U8(3), U8(uint8_t(3 + config.size())), U16(9), U8(0x1F), config}));
    auto* es = dynamic_cast<MP4_EsDescriptor*>(plain.get());
    ASSERT_NE(es, nullptr);
    EXPECT_EQ(es->GetStreamPriority(), 31);
    EXPECT_FALSE(es->HasUrl());
    ASSERT_NE(es->GetDecoderConfigDescriptor(), nullptr);
    const MP4_DataBuffer& info = es->GetDecoderConfigDescriptor()->GetDecoderSpecificInfoDescriptor()->GetDecoderSpecificInfo();
    ASSERT_EQ(info.GetDataSize(), 2u);
    EXPECT_EQ(info.GetData()[0], 0x12);
    EXPECT_EQ(info.GetData()[1], 0x10);
    EXPECT_EQ(es->GetDecoderConfigDescriptor()->GetAvgBitrate(), 96000u);
    EXPECT_EQ(es->GetDecoderConfigDescriptor()->GetStreamType(), 5);

    // 0xE0 sets all three flags, and their fields follow in fixed order: the id depended on, the
    // length and text of the URL, then the clock reference id. A wrong step over one of them would
    // lose the config behind them.
    Bytes flagged = Cat({U16(9), U8(0xE0), U16(0x0102), U8(5), Text("abcde"), U16(0x0304), config});
    auto all = ReadDescriptor(Cat({U8(3), U8(uint8_t(flagged.size())), flagged}));
    es = dynamic_cast<MP4_EsDescriptor*>(all.get());
    ASSERT_NE(es, nullptr);
    EXPECT_EQ(es->GetDependsOnEsId(), 0x0102);
    EXPECT_EQ(es->GetUrl(), "abcde");
    EXPECT_EQ(es->GetOcrEsId(), 0x0304);
    EXPECT_NE(es->GetDecoderConfigDescriptor(), nullptr);
}

TEST(Mp4Descriptors, SizeFieldTable)
{
    uint64_t end = 0;
    // Size bytes carry 7 bits each, with the top bit meaning that more follow. Three padding bytes
    // of 0x80 add nothing, so the size is 13, the header 1 + 4 bytes, and the end 18.
    auto d = ReadDescriptor(Cat({U8(0x40), U8(0x80), U8(0x80), U8(0x80), U8(0x0D), Zeros(13)}), nullptr, &end);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetHeaderSize(), 5u);
    EXPECT_EQ(d->GetPayloadSize(), 13u);
    EXPECT_EQ(end, 18u);
    // The size stops after four bytes although the last still has its top bit set: 1 << 21. Just 8
    // bytes follow, yet the descriptor is returned, so the payload size says nothing about the
    // bytes present.
    auto four = ReadDescriptor(Cat({U8(0x40), U8(0x81), U8(0x80), U8(0x80), U8(0x80), Zeros(8)}));
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(four->GetHeaderSize(), 5u);
    EXPECT_EQ(four->GetPayloadSize(), 1u << 21);
    // One tag byte plus one size byte per 7 bits: 127 fits in one, 128 needs two, and 20000, above
    // 16383, needs three.
    EXPECT_EQ(MP4_DescriptorHeaderSize(127), 2u);
    EXPECT_EQ(MP4_DescriptorHeaderSize(128), 3u);
    EXPECT_EQ(MP4_DescriptorHeaderSize(20000), 4u);
}

TEST(Mp4Descriptors, ConfigWithoutSubDescriptorsAndBadSlConfig)
{
    auto bare = ReadDescriptor(DecoderConfig({}));
    auto* config = dynamic_cast<MP4_DecoderConfigDescriptor*>(bare.get());
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->GetSubDescriptors().ItemCount(), 0u);
    EXPECT_EQ(config->GetDecoderSpecificInfoDescriptor(), nullptr);
    // A good config, then an SL configuration with length 2 that the reader rejects, then another
    // config that is not reached.
    Bytes payload = Cat({U16(1), U8(0), DecoderConfig({}), U8(6), U8(2), U8(2), U8(0), DecoderConfig({})});
    auto es = ReadDescriptor(Cat({U8(3), U8(uint8_t(payload.size())), payload}));
    auto* e = dynamic_cast<MP4_EsDescriptor*>(es.get());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetSubDescriptors().ItemCount(), 1u); // the SL configuration ended the list
    MP4_Result r = 0;
    // The rejected descriptor on its own: a null pointer together with a result that says why.
    EXPECT_EQ(ReadDescriptor(Cat({U8(6), U8(2), U8(2), U8(0)}), &r), nullptr);
    EXPECT_EQ(r, MP4_RESULT_BAD_FORMAT);
}

TEST(Mp4Descriptors, EsdsWithoutEsDescriptorHoldsNone)
{
    // The config stands where an ES descriptor is expected. The atom is still built, so callers of
    // GetEsDescriptor() must be ready for null.
    auto esds = ReadOne(FullAtom("esds", 0, 0, DecoderConfig({})));
    EXPECT_EQ(As<MP4_EsdsAtom>(esds)->GetEsDescriptor(), nullptr);
}

TEST(Mp4Descriptors, WrittenTreeReadsBack)
{
    MP4_DataBuffer info(Bytes{1, 2, 3}.data(), 3);
    // Buffer size and the two bitrates are 100, 200 and 300, all different, so that a mix-up
    // between them shows in the check for 200.
    MP4_MpegAudioSampleDescription description(0x40, &info, 100, 200, 300, 44100, 16, 2);
    std::unique_ptr<MP4_EsDescriptor> es(description.CreateEsDescriptor());
    Bytes out(64, 0);
    // Stream works on its own copy, so the written bytes are in s.data and out stays zero.
    Stream s(out);
    ASSERT_EQ(es->Write(*s.stream), 0);
    uint64_t written = 0;
    s.stream->Tell(written);
    // The sizes computed before writing must match the bytes written, because they are what the
    // size fields hold.
    EXPECT_EQ(written, es->GetHeaderSize() + es->GetPayloadSize());
    auto back = ReadDescriptor(Bytes(s.data.begin(), s.data.begin() + written));
    auto* read = dynamic_cast<MP4_EsDescriptor*>(back.get());
    ASSERT_NE(read, nullptr);
    const MP4_DecoderConfigDescriptor* config = read->GetDecoderConfigDescriptor();
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->GetObjectTypeIndication(), 0x40);
    EXPECT_EQ(config->GetMaxBitrate(), 200u);
    EXPECT_EQ(config->GetDecoderSpecificInfoDescriptor()->GetDecoderSpecificInfo().GetDataSize(), 3u);
    // The names also cover values above one byte, such as 0x140; a value without a name gives
    // "UNKNOWN", not null.
    EXPECT_STREQ(MP4_MpegSampleDescription::GetObjectTypeString(0x140), "MPEG-4 Audio");
    EXPECT_STREQ(MP4_MpegSampleDescription::GetObjectTypeString(0xE0), "VobSub Subtitle");
    EXPECT_STREQ(MP4_MpegSampleDescription::GetObjectTypeString(0x21), "UNKNOWN");
}

} // namespace
