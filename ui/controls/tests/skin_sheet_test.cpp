// The shipped control pictures: every position of both layouts lies inside its picture with
// opaque pixels, the strips the controls read overlap neither each other nor the fixed places,
// and the generator reproduces the checked-in pictures.
#include "controls_fixture.h"

#include "testing/temp_folder.h"

#include <libxml/parser.h>

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <set>

// Parsed layout positions become Placed records, Implied widens each to the area its control
// reads, and the SheetTest cases check those areas against the decoded pixels of one density per
// run. The generator test runs the script as a child process and compares its output with the
// shipped pictures pixel by pixel. The remaining tests hold the loader's device context against a
// plain decode of the same file. Prefetched pictures are state shared between calls, so the order
// of prefetch, load and discard is what those tests exercise.
extern char** environ;

using namespace controlstest;

namespace {

struct Placed {
    std::string control, name;
    int x, y, w, h;
};

// Walks three levels of the XML, picture, control and position, and flattens them into one list. A
// file that cannot be read or parsed gives an empty list, not an error, so a caller must check the
// count.
std::vector<Placed> ReadLayout(const char* density)
{
    std::vector<Placed> out;
    std::string path = std::string(ORV_SHIPPED_RESOURCES) + "/Skin/CtrlCfg/" + density + "/Controls.xml";
    xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET);
    if (!doc)
        return out;
    for (xmlNodePtr picture = xmlDocGetRootElement(doc)->children; picture; picture = picture->next)
        for (xmlNodePtr control = picture->children; control; control = control->next)
            for (xmlNodePtr pos = control->children; pos; pos = pos->next) {
                // Whitespace between elements arrives as text nodes. The outer two levels need no
                // such test, because a text node has no children and its inner loop simply does
                // not run.
                if (pos->type != XML_ELEMENT_NODE)
                    continue;
                auto attr = [&](xmlNodePtr n, const char* name) {
                    // xmlGetProp returns an allocated copy, or null when the attribute is absent,
                    // so the text is copied before it is freed. An absent attribute becomes an
                    // empty string, on which std::stoi throws, so the four numbers must be
                    // present.
                    xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
                    std::string s = v ? reinterpret_cast<char*>(v) : "";
                    xmlFree(v);
                    return s;
                };
                out.push_back({attr(control, "Name"), attr(pos, "Name"), std::stoi(attr(pos, "X")),
                               std::stoi(attr(pos, "Y")), std::stoi(attr(pos, "Width")), std::stoi(attr(pos, "Height"))});
            }
    xmlFreeDoc(doc);
    return out;
}

// The area a control reads from a position: switches and option buttons hold several frames.
RECT Implied(const Placed& p)
{
    // Frames side by side may have gaps: four frames have three gaps of 5, so a width of 20 reads
    // 4 * 20 + 15 = 95 pixels, and two frames have one gap, giving 45.
    int w = p.w;
    if (p.control == "CPUPerformance" && (p.name == "navidiaSelectbutton" || p.name == "navidiabutton"))
        w = 4 * p.w + 15;
    else if (p.control == "CPUPerformance" && (p.name == "optionsbutton" || p.name == "closebutton"))
        w = 2 * p.w + 5;
    else if (p.control == "CardListCtrl" && p.name == "ProcessCtrlBg")
        w = 13 * p.w; // the ring's frames side by side
    else if (p.control == "CardListCtrl" && p.name == "ControlBtn")
        return RECT{0, p.y, 9 * p.w, p.y + p.h}; // the card button's frames from the sheet's left edge
    else if (p.control == "PopMenuIcon")
        return RECT{p.x - 32, p.y, p.x + p.w, p.y + p.h}; // the disabled copy on the left
    return RECT{p.x, p.y, p.x + w, p.y + p.h};
}

// Right and bottom edges are exclusive, so areas that merely touch do not overlap: one ending at
// 400 and one starting at 400 fail the strict comparison.
bool Overlap(const RECT& a, const RECT& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Areas checked in addition to the layout, with the same coordinates at both densities. The
// overlap test names them by index, so their order matters.
const RECT kFixed[] = {{332, 255, 400, 333}, {585, 412, 660, 500}};

// The parameter is the density's folder name, passed on to both the layout and the picture lookup.
class SheetTest : public ::testing::TestWithParam<const char*> {};

} // namespace

TEST_P(SheetTest, EveryPositionLiesInsideThePictureWithOpaquePixels)
{
    std::vector<Placed> layout = ReadLayout(GetParam());
    // Without this floor an unreadable layout would leave the loop empty and the test would pass
    // without checking a position.
    ASSERT_GT(layout.size(), 50u);
    Pixels sheet = ReadPicture(ShippedSheet(GetParam()));
    ASSERT_GT(sheet.width, 0);
    for (const Placed& p : layout) {
        if (p.control == "Ctrl_Bg")
            continue; // places in the window background, not in this picture
        SCOPED_TRACE(p.control + "/" + p.name);
        RECT r = Implied(p);
        // The edges are exclusive, so equality with the picture's size is still inside. These are
        // assertions because the pixel loops below must not run past the picture.
        ASSERT_LE(r.right, sheet.width);
        ASSERT_LE(r.bottom, sheet.height);
        int opaque = 0;
        // Only the position's own frame is counted, not the wider implied area, and a pixel counts
        // only when its alpha byte is 255.
        for (int y = p.y; y < p.y + p.h; ++y)
            for (int x = p.x; x < p.x + p.w; ++x)
                opaque += (sheet.At(x, y) >> 24) == 255;
        EXPECT_GT(opaque, 0);
    }
    for (const RECT& f : kFixed) {
        int opaque = 0;
        for (int y = f.top; y < f.bottom; ++y)
            for (int x = f.left; x < f.right; ++x)
                opaque += (sheet.At(x, y) >> 24) == 255;
        // More than half must be opaque here: the first area is 68 by 78, so over 2652 of its 5304
        // pixels.
        EXPECT_GT(opaque, (f.right - f.left) * (f.bottom - f.top) / 2);
    }
}

TEST_P(SheetTest, StripsOverlapNeitherEachOtherNorTheFixedPlaces)
{
    std::vector<Placed> layout = ReadLayout(GetParam());
    std::vector<std::pair<std::string, RECT>> areas;
    // Ctrl_Bg coordinates belong to another picture and would report false overlaps here.
    for (const Placed& p : layout)
        if (p.control != "Ctrl_Bg")
            areas.push_back({p.control + "/" + p.name, Implied(p)});
    areas.push_back({"fixed vertical scroll strips", kFixed[0]});
    areas.push_back({"fixed OK strip", kFixed[1]});
    for (size_t i = 0; i < areas.size(); ++i)
        for (size_t j = i + 1; j < areas.size(); ++j)
            EXPECT_FALSE(Overlap(areas[i].second, areas[j].second)) << areas[i].first << " and " << areas[j].first;
}

TEST_P(SheetTest, StripsHaveTheShapesTheControlsRead)
{
    std::vector<Placed> layout = ReadLayout(GetParam());
    bool high = std::string(GetParam()) == "125";
    for (const Placed& p : layout) {
        SCOPED_TRACE(p.control + "/" + p.name);
        // At either density the strip is four times as wide as it is high.
        if (p.name == "Check_Button" || p.name == "Radio_Button") {
            EXPECT_EQ(p.w, high ? 80 : 64);
            EXPECT_EQ(p.h, high ? 20 : 16);
        } else if (p.control == "Scrollbar" && p.name != "SkinScroll") {
            EXPECT_EQ(p.w, 78);
            EXPECT_EQ(p.h, 17);
        } else if (p.name == "SkinScroll") {
            EXPECT_EQ(p.w, 153);
            EXPECT_EQ(p.h, 50);
        } else if (p.control == "Volume_Progress" && p.name != "Btn") {
            EXPECT_GT(p.h, p.w) << "vertical";
        } else if (p.control == "Button" && p.name.rfind("BTN_", 0) == 0) {
            // The main window's toolbar reads its strips with 7 pixels between the rows.
            static const std::set<std::string> gapped{"BTN_ADD", "BTN_ADDMenu", "BTN_REMOVE",
                                                      "BTN_UpLoadYTB", "BTN_UP", "BTN_DOWN"};
            // Four rows have three gaps between them. A gapped strip 109 high leaves 109 - 21 =
            // 88, which is four rows of 22.
            const int gaps = gapped.count(p.name) ? 3 * 7 : 0;
            EXPECT_EQ((p.h - gaps) % 4, 0) << "four rows";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Densities, SheetTest, ::testing::Values("100", "125"));

TEST(SkinScript, ReproducesTheCheckedInPictures)
{
    testing_env::TempFolder folder;
    std::string out = (folder.Path() / "skin").string();
    std::string script = ORV_SKIN_SCRIPT;
    // The argument array must end with a null pointer, and the strings behind it must outlive the
    // spawn call.
    const char* argv[] = {script.c_str(), "--out", out.c_str(), nullptr};
    pid_t pid = 0;
    // posix_spawn returns an error number directly, with 0 for success. The child inherits this
    // process's environment.
    ASSERT_EQ(posix_spawn(&pid, script.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    int status = 0;
    waitpid(pid, &status, 0);
    // The exit code is meaningful only after a normal exit, so WIFEXITED is tested first; a script
    // killed by a signal also fails here.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the generator failed";
    for (const char* density : {"100", "125"}) {
        SCOPED_TRACE(density);
        Pixels fresh = ReadPicture(out + "/" + density + "/images/Controls.png");
        Pixels shipped = ReadPicture(ShippedSheet(density));
        ASSERT_EQ(fresh.width, shipped.width);
        ASSERT_EQ(fresh.height, shipped.height);
        // Comparing to a bool keeps a mismatch from printing both pixel arrays.
        EXPECT_TRUE(fresh.argb == shipped.argb);
    }
}

TEST(SkinPicture, LoadsPremultipliedAndRefusesMissingFiles)
{
    guitest::UseHeadless();
    EXPECT_EQ(LoadSkinPicture(L"/nonexistent/Controls.png"), nullptr);
    std::unique_ptr<SkinPicture> picture = LoadSkinPicture(CString(ShippedSheet().c_str()));
    ASSERT_NE(picture, nullptr);
    Pixels straight = ReadPicture(ShippedSheet());
    EXPECT_EQ(picture->Width(), straight.width);
    // A half-transparent pixel comes out premultiplied in the DC.
    BITMAP info{};
    ::GetObjectW(::GetCurrentObject(picture->Dc()->GetSafeHdc(), OBJ_BITMAP), sizeof info, &info);
    // The bitmap exposes its pixels in memory only when it is a DIB section.
    ASSERT_NE(info.bmBits, nullptr);
    const auto* bits = static_cast<const uint32_t*>(info.bmBits);
    int checked = 0;
    // At most 50 partly transparent pixels are compared. Alpha 0 and 255 are skipped because they
    // do not show whether the colour was scaled properly.
    for (int i = 0; i < straight.width * straight.height && checked < 50; ++i) {
        uint32_t s = straight.argb[static_cast<size_t>(i)];
        unsigned a = s >> 24;
        if (a == 0 || a == 255)
            continue;
        uint32_t p = bits[i];
        EXPECT_EQ(p >> 24, a);
        // Red 200 at alpha 128 gives (25600 + 127) / 255 = 100; the tolerance of 1 allows for a
        // different rounding in the loader.
        EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), static_cast<int>((((s >> 16) & 0xFF) * a + 127) / 255), 1);
        ++checked;
    }
    // Fails if the picture had no partly transparent pixel, since the loop would then have proved
    // nothing.
    EXPECT_GT(checked, 0);
}

namespace {

// Copies the pixels out of the picture's bitmap, row after row, so two pictures can be compared
// whole. Returns an empty vector when the bitmap has no pixels in memory.
std::vector<uint32_t> DcPixels(SkinPicture& picture)
{
    BITMAP info{};
    ::GetObjectW(::GetCurrentObject(picture.Dc()->GetSafeHdc(), OBJ_BITMAP), sizeof info, &info);
    if (!info.bmBits)
        return {};
    const auto* bits = static_cast<const uint32_t*>(info.bmBits);
    return std::vector<uint32_t>(bits, bits + static_cast<size_t>(info.bmWidth) * info.bmHeight);
}

} // namespace

// A picture read ahead on another thread is the same picture, served once per prefetch; other
// paths, a second load of the same path and unreadable files behave as without a prefetch.
TEST(SkinPicture, PrefetchedLoadsMatchDirectLoads)
{
    guitest::UseHeadless();
    const CString sheet(ShippedSheet().c_str());
    const CString other(ShippedSheet("125").c_str());
    PrefetchSkinPictures({sheet, L"/nonexistent/Background.png"});

    // Loaded while the prefetch of another path is outstanding; the width shows that this path's
    // own picture came back.
    std::unique_ptr<SkinPicture> unrelated = LoadSkinPicture(other);
    ASSERT_NE(unrelated, nullptr);
    EXPECT_EQ(unrelated->Width(), ReadPicture(ShippedSheet("125")).width);

    std::unique_ptr<SkinPicture> prefetched = LoadSkinPicture(sheet);
    std::unique_ptr<SkinPicture> direct = LoadSkinPicture(sheet); // the prefetch is used up: read again
    ASSERT_NE(prefetched, nullptr);
    ASSERT_NE(direct, nullptr);
    // Distinct device contexts show that the two loads do not share one picture.
    EXPECT_NE(prefetched->Dc()->GetSafeHdc(), direct->Dc()->GetSafeHdc());
    EXPECT_EQ(prefetched->Width(), direct->Width());
    EXPECT_EQ(prefetched->Height(), direct->Height());
    const std::vector<uint32_t> a = DcPixels(*prefetched);
    // Two empty vectors would compare equal, so the first must hold pixels before the comparison
    // means anything.
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a == DcPixels(*direct));

    EXPECT_EQ(LoadSkinPicture(L"/nonexistent/Background.png"), nullptr);
}

// Prefetches no load took are waited for and dropped; the path then reads the file again.
TEST(SkinPicture, DiscardedPrefetchesLeaveLoadsReadingTheFile)
{
    guitest::UseHeadless();
    const CString sheet(ShippedSheet().c_str());
    // The same path is queued twice, so the discard also has to cope with a duplicate.
    PrefetchSkinPictures({sheet, sheet});
    DiscardPrefetchedSkinPictures();
    DiscardPrefetchedSkinPictures(); // nothing left: returns at once
    std::unique_ptr<SkinPicture> picture = LoadSkinPicture(sheet);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->Width(), ReadPicture(ShippedSheet()).width);
}
