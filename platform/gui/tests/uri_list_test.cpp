// text/uri-list parsing for dropped files: a table of what sources send, friendly and hostile.
#include "uri_list.h"

#include <gtest/gtest.h>

namespace {

// One row of the table: the list text as a source would send it and the paths expected back, in
// list order. An empty paths vector means that no line of the text may yield a path.
struct UriCase {
    const char* name;
    std::string text;
    std::vector<std::string> paths;
};

const std::vector<UriCase>& Cases()
{
    static const std::vector<UriCase> cases = {
        {"plain", "file:///tmp/a.mkv\r\n", {"/tmp/a.mkv"}},
        {"several with a comment", "# from a file manager\r\nfile:///a\r\nfile:///b/c\r\n", {"/a", "/b/c"}},
        {"last line without CRLF", "file:///a\r\nfile:///b", {"/a", "/b"}},
        {"bare LF", "file:///a\nfile:///b\n", {"/a", "/b"}},
        {"space escaped", "file:///home/u/My%20Film.vob\r\n", {"/home/u/My Film.vob"}},
        {"escapes in either case", "file:///x%2fy%2Fz%25\r\n", {"/x/y/z%"}},
        {"UTF-8 name", "file:///tmp/%C3%A9t%C3%A9%20%E2%82%AC.avi\r\n", {"/tmp/\xC3\xA9t\xC3\xA9 \xE2\x82\xAC.avi"}},
        {"raw UTF-8 name", "file:///tmp/\xC3\xA9.avi\r\n", {"/tmp/\xC3\xA9.avi"}},
        {"localhost", "file://localhost/etc/x\r\n", {"/etc/x"}},
        {"own host name", "file://Workstation/srv/x\r\n", {"/srv/x"}},
        {"single slash form", "file:/tmp/a\r\n", {"/tmp/a"}},
        {"scheme case", "FILE:///tmp/a\r\n", {"/tmp/a"}},
        {"escaped hash stays in the name", "file:///tmp/a%23b#frag\r\n", {"/tmp/a#b"}},
        {"other host", "file://evil/../x\r\n", {}},
        {"other host with path", "file://server.example/share/a\r\n", {}},
        {"not a file URI", "http://example.com/a.mkv\r\nsmb://host/share/a\r\n", {}},
        {"missing scheme", "/tmp/a.mkv\r\ntmp/a\r\n", {}},
        {"relative after scheme", "file:tmp/a\r\n", {}},
        {"no path after host", "file://localhost\r\n", {}},
        {"escaped NUL", "file:///tmp/a%00.sh\r\n", {}},
        {"truncated escape", "file:///tmp/a%2\r\nfile:///tmp/b%\r\n", {}},
        {"bad escape", "file:///tmp/%zz\r\n", {}},
        {"invalid UTF-8", "file:///tmp/%C3%28\r\nfile:///tmp/%ED%A0%80\r\nfile:///tmp/%C0%AF\r\n", {}},
        {"good survives bad neighbours", "ftp://a/b\r\nfile:///ok\r\nfile://evil/x\r\n", {"/ok"}},
        {"empty", "", {}},
        {"only comments and blanks", "#\r\n\r\n# x\r\n", {}},
    };
    return cases;
}

} // namespace

TEST(GuiUriList, FileUrisBecomeLocalPathsAndEverythingElseIsSkipped)
{
    // The host name is passed in lower case while one row says "Workstation", so the match has to
    // ignore case.
    for (const UriCase& c : Cases())
        EXPECT_EQ(gui::LocalPathsFromUriList(c.text, "workstation"), c.paths) << c.name;
}

TEST(GuiUriList, EmbeddedNulInTheListDoesNotCutOrSmuggleAPath)
{
    using namespace std::string_literals;
    // The s suffix keeps the full length of the literal; a string built from a plain char pointer
    // would end at the NUL and never test the second line. The first line must be dropped whole,
    // not shortened to /tmp/a.
    std::string text = "file:///tmp/a\0b\r\nfile:///tmp/c\r\n"s;
    EXPECT_EQ(gui::LocalPathsFromUriList(text, ""), std::vector<std::string>{"/tmp/c"});
}
