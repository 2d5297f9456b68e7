// The XML reader's description, seen through an output that writes nothing but a summary of
// each title set and of the table of contents; and the reader's sound forms through the
// dvd_author helper in a process of its own (working folder and inherited descriptors).
#include "author_helper.h"
#include "authoring_output.h"
#include "dvd_ifo/authoring_xml.h"
#include "dvd_ifo/dvd_ifo.h"
#include "testing/media_temp_folder.h"
#include "testing/scoped_env.h"

#include <gtest/gtest.h>


namespace
{

// Reads authoring documents and compares, as short text, what the reader hands to its output, so
// most cases need no media. RecordingOutput receives each title set and the table of contents and
// appends a summary made by the Describe overloads. ReadDocument writes a document to disk, runs
// the reader and returns its result, that summary and the captured log together. Where inherited
// descriptors matter, the dvd_author program is run in its own process instead.
std::string Seconds(int64_t ticks)
{
    // Negative ticks mark a cell that runs to the end of its source, so a plain source reads
    // "0-end".
    if (ticks < 0)
        return "end";
    char text[32];
    // The %g format drops trailing zeros: 10845000 ticks print as 120.5 and 27000000 as 300, the
    // forms the expected texts use.
    std::snprintf(text, sizeof text, "%g", static_cast<double>(ticks) / 90000.0);
    return text;
}

// The expected texts quote this layout literally, so a changed blank, bracket or order here breaks
// the cases. Parts that are absent leave no trace, which keeps a simple PGC down to its entries
// and pause.
std::string Describe(const dvd::Pgc& pgc)
{
    std::string text = "pgc[";
    char number[64];
    // Entries are printed as a hexadecimal mask: root alone gives 8, title alone gives 4, and root
    // with ptt and audio gives A8.
    std::snprintf(number, sizeof number, "entries=%X pause=%d", pgc.entries, pgc.pauseLength);
    text += number;
    if (pgc.prei)
        text += " pre";
    if (pgc.posti)
        text += " post";
    if (pgc.colours != nullptr) {
        // The first and last of the sixteen colours are enough to show that the file was read in
        // order and to its end.
        std::snprintf(number, sizeof number, " colours=%06X,%06X", (*pgc.colours)[0], (*pgc.colours)[15]);
        text += number;
    }
    if (!pgc.buttons.empty()) {
        text += " buttons=";
        // Comparing addresses with the last element puts commas only between names. A question
        // mark would follow a button without a command. An unnamed button takes its position as
        // its name, so the second one reads "2".
        for (const dvd::MenuButton& b : pgc.buttons)
            text += b.name + (b.command ? "" : "?") + (&b == &pgc.buttons.back() ? "" : ",");
    }
    for (const auto& source : pgc.sources) {
        text += " vob=" + source->fileName + ":";
        // Each cell reads start-end/chapter kind/pause, with "+c" when it has a command. For
        // example, "120.5-end/2/255+c" is a program cell from 2:00.5 to the end with an endless
        // pause and a command.
        for (const dvd::SourceCell& c : source->cells)
            text += (&c == &source->cells.front() ? "" : ",") + Seconds(c.start) + "-" + Seconds(c.end) + "/" +
                    std::to_string(c.chapterKind) + "/" + std::to_string(c.pause) + (c.command ? "+c" : "");
    }
    return text + "]";
}

// Languages appear in the order of the document, each closed by a semicolon. Of the stream
// attributes only the first audio and subpicture stream are shown, which is enough to tell menu
// settings from title settings.
std::string Describe(const dvd::MenuDomain& menus)
{
    std::string text = "menus{";
    for (const dvd::MenuLanguage& language : menus.languages) {
        text += std::string(language.code.data()) + ":";
        for (const auto& pgc : language.group->pgcs)
            text += Describe(*pgc);
        text += ";";
    }
    char streams[64];
    std::snprintf(streams, sizeof streams, "} menu audio=%d subpicture=%d", menus.vobSet->audio[0].format,
                  menus.vobSet->subpicture[0].language);
    return text + streams;
}

// Stands in for the output that writes a DVD. Both methods read the jumppad flag from the run at
// the time of the call, so the text shows the value that was in force for that very title set or
// table of contents.
class RecordingOutput : public dvd::AuthoringOutput
{
public:
    void Titleset(dvd::Run& run, dvd::MenuDomain& menus, dvd::PgcGroup& titles, const std::string& folder) override
    {
        text += "titleset " + folder + " jumppad=" + std::to_string(run.jumppad()) + " " + Describe(menus) +
                " titles{";
        for (const auto& pgc : titles.pgcs)
            text += Describe(*pgc);
        // Nothing is built here, so no defaults are filled in, and a document that names no
        // standard reads "video=0".
        text += "} video=" + std::to_string(titles.vobSet->video.standard) + "\n";
    }
    void Toc(dvd::Run& run, const dvd::Pgc* firstPlay, dvd::MenuDomain& menus, const std::string& folder) override
    {
        // The first-play PGC may be null, so the pointer is tested before its commands are looked
        // at. A document without an fpc element reads "fpc=no".
        text += "toc " + folder + " jumppad=" + std::to_string(run.jumppad()) +
                " fpc=" + (firstPlay != nullptr && firstPlay->prei ? "yes" : "no") + " " + Describe(menus) + "\n";
    }
    std::string text;
};

struct Reading
{
    // The reader is expected to return 0 or 1, so -1 cannot pass for either if no result was
    // stored.
    int result = -1;
    std::string description;
    std::string log;
};

// Every document goes to the same path and replaces the last one, so a relative order of calls
// within one folder does not matter.
Reading ReadDocument(const test_media::TempFolder& folder, const std::string& body)
{
    const std::string path = folder.File("doc.xml");
    author_helper::WriteText(path, body);
    Reading reading;
    RecordingOutput output;
    // The sink refers to the local reading, so the previous sink has to be back in place before
    // this function returns. Keeping the old one, rather than setting an empty sink, leaves a
    // caller's own capture working.
    dvd::DiagnosticSink previous = dvd::DvdSetDiagnosticSink([&](std::string_view text) { reading.log += text; });
    reading.result = dvd::ReadAuthoringXml(path.c_str(), output);
    dvd::DvdSetDiagnosticSink(std::move(previous));
    reading.description = output.text;
    return reading;
}

// One title set with one title whose <vob> element is `vob`.
std::string TitleDocument(const std::string& vob, const std::string& root = "dest=\"/out\"")
{
    // The text is inserted without escaping. Callers use this to close the PGC themselves and open
    // another one, as the case with a cell directly under titles does.
    return "<orvdvd " + root + "><titleset><titles><pgc>" + vob + "</pgc></titles></titleset></orvdvd>";
}

struct Case
{
    const char* name;
    std::string document;
    int result;
    std::string expected; // in the description when the result is 0, else in the log
};

TEST(DvdIfoXml, EdgeCasesOfTheDescription)
{
    test_media::TempFolder folder("dvd-xml");
    const std::string rgb = folder.File("menu.rgb");
    // The colours of an .rgb file are converted to luma, Cr and Cb. White becomes EB8080, and the
    // pure blue in last place becomes 296EF0, that is 41, 110 and 240.
    author_helper::WriteText(rgb, "ffffff 000000 ff0000 00ff00 0000ff 808080 101010 202020\n"
                   "303030 404040 505050 606060 707070 909090 a0a0a0 0000ff\n");
    const std::string yuv = folder.File("menu.yuv");
    // These sixteen numbers are taken as they stand, without conversion. They are hexadecimal and
    // may be shorter than six digits.
    author_helper::WriteText(yuv, "108080 eb8080 1 2 3 4 5 6 7 8 9 10 11 12 13 123456\n");
    const std::string shortPalette = folder.File("short.yuv");
    // Fifteen numbers are one short of a full table, and the error has to give the count found.
    author_helper::WriteText(shortPalette, "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n");
    std::string buttons37;
    // A PGC may hold 36 buttons, so 37 is the smallest number that must fail.
    for (int i = 0; i < 37; ++i)
        buttons37 += "<button/>";

    // Chapter times cut a source into cells: "0,5:00,10:00" gives cells from 0, 300 and 600
    // seconds, all chapters, while "5:00" alone puts an unmarked cell 0-300 in front. Times that
    // do not move forward add no cell, so 0:30 after 1:00:00 has no effect, and a pause goes on
    // the last cell. An explicit cell without a start continues at the end of the one before,
    // which is why one after an open-ended cell is an error.
    const Case cases[] = {
        {"cell in titles", TitleDocument("</pgc><cell/><pgc>"), 1,
         "ERR:  Cannot match start tag 'cell'.  Valid tags are:\nERR:      video\nERR:      audio\n"
         "ERR:      subpicture\nERR:      pgc\n"},
        {"chapters from 0", TitleDocument("<vob file=\"a.mpg\" chapters=\"0,5:00,10:00\"/>"), 0,
         "vob=a.mpg:0-300/1/0,300-600/1/0,600-end/1/0]"},
        {"chapters from 5:00", TitleDocument("<vob file=\"a.mpg\" chapters=\"5:00\"/>"), 0,
         "vob=a.mpg:0-300/0/0,300-end/1/0]"},
        {"chapter list with blanks, hours and an empty item",
         TitleDocument("<vob file=\"a.mpg\" chapters=\"1:00:00 0:30,,0:30.5\" pause=\"inf\"/>"), 0,
         "vob=a.mpg:0-3600/0/0,3600-end/1/255]"},
        {"plain sources", TitleDocument("<vob file=\"a.mpg\"/><vob file=\"b.mpg\" pause=\"3\"/>"), 0,
         "vob=a.mpg:0-end/1/0 vob=b.mpg:0-end/1/3]"},
        {"explicit cells",
         TitleDocument("<vob file=\"a.mpg\"><cell start=\"0\" end=\"1:30\" chapter=\"yes\"/>"
                       "<cell end=\"2:00.5\" program=\"on\"/><cell chapter=\"0\" program=\"1\" pause=\"inf\">"
                       "jump cell 1;</cell></vob><vob file=\"b.mpg\"/>"),
         0, "vob=a.mpg:0-90/1/0,90-120.5/2/0,120.5-end/2/255+c vob=b.mpg:0-end/0/0]"},
        {"bad timestamp", TitleDocument("<vob file=\"a.mpg\"><cell end=\"1:2:3:4\"/></vob>"), 1,
         "ERR:  Cannot parse chapter timestamp '1:2:3:4'\n"},
        {"bad chapter word", TitleDocument("<vob file=\"a.mpg\"><cell chapter=\"sure\"/></vob>"), 1,
         "ERR:  Unknown chapter cmd 'sure'\n"},
        {"bad program word", TitleDocument("<vob file=\"a.mpg\"><cell program=\"2\"/></vob>"), 1,
         "ERR:  Unknown program cmd '2'\n"},
        {"cell after an open-ended cell", TitleDocument("<vob file=\"a.mpg\"><cell/><cell end=\"5\"/></vob>"), 1,
         "ERR:  A <cell> after one that runs to the end of its <vob> needs a 'start'\n"},
        {"cell in a source with chapters", TitleDocument("<vob file=\"a.mpg\" chapters=\"0\"><cell/></vob>"), 1,
         "ERR:  A <vob> with 'chapters' or 'pause' cannot also have <cell>s\n"},
        {"jumppad on", "<orvdvd dest=\"/out\" jumppad=\"on\"><titleset/></orvdvd>", 0, "jumppad=1"},
        {"jumppad ON", "<orvdvd dest=\"/out\" jumppad=\"ON\"><titleset/></orvdvd>", 0, "jumppad=1"},
        {"jumppad no", "<orvdvd dest=\"/out\" jumppad=\"no\"><titleset/></orvdvd>", 0, "jumppad=0"},
        {"jumppad maybe", "<orvdvd jumppad=\"maybe\"/>", 1, "ERR:  Unknown jumppad cmd 'maybe'\n"},
        {"menus without lang", "<orvdvd dest=\"/out\"><titleset><menus><pgc entry=\"root\"/></menus></titleset></orvdvd>",
         0, "menus{en:pgc[entries=8 pause=0];}"},
        {"menus in two languages",
         "<orvdvd dest=\"/out\"><titleset><menus lang=\"DE\"><pgc entry=\"ROOT,ptt audio\" pause=\"inf\"/></menus>"
         "<menus lang=\"fr\"><pgc/></menus></titleset></orvdvd>",
         0, "menus{de:pgc[entries=A8 pause=255];fr:pgc[entries=0 pause=0];}"},
        {"three-letter language", "<orvdvd dest=\"/out\"><titleset><menus lang=\"deu\"/></titleset></orvdvd>", 1,
         "ERR:  Menu language 'deu' is not two letters.\n"},
        {"wrong root", "<dvd/>", 1, "ERR:  Cannot match start tag 'dvd'.  Valid tags are:\nERR:      orvdvd\n"},
        {"unknown attribute", TitleDocument("<vob file=\"a.mpg\"><cell length=\"3\"/></vob>"), 1,
         "ERR:  Cannot match attribute 'length' in tag 'cell'.  Valid attributes are:\nERR:      start\n"
         "ERR:      end\nERR:      chapter\nERR:      program\nERR:      pause\n"},
        {"second vmgm", "<orvdvd dest=\"/out\"><vmgm/><vmgm/></orvdvd>", 1, "ERR:  Can only define one VMGM\n"},
        {"fpc in a title set", "<orvdvd dest=\"/out\"><titleset><fpc>jump title 1;</fpc></titleset></orvdvd>", 1,
         "ERR:  Can only specify <fpc> under <vmgm>\n"},
        {"second fpc", "<orvdvd dest=\"/out\"><vmgm><fpc/><fpc/></vmgm></orvdvd>", 1, "ERR:  Already defined <fpc>\n"},
        {"titles in the vmgm", "<orvdvd dest=\"/out\"><vmgm><titles/></vmgm></orvdvd>", 1,
         "ERR:  Cannot have titles in a VMGM\n"},
        {"titles twice", "<orvdvd dest=\"/out\"><titleset><titles/><titles/></titleset></orvdvd>", 1,
         "ERR:  Titles already defined\n"},
        {"table of contents", "<orvdvd dest=\"/out\"><vmgm><fpc>jump title 1;</fpc><menus><pgc entry=\"title\"/></menus>"
         "</vmgm></orvdvd>", 0, "toc /out jumppad=0 fpc=yes menus{en:pgc[entries=4 pause=0];}"},
        {"no table of contents without vmgm", "<orvdvd dest=\"/out\"></orvdvd>", 0, ""},
        {"text in a pgc", TitleDocument("words"), 1, "ERR:  text not allowed here\n"},
        {"CR-LF in a command is a line end",
         TitleDocument("<pre>g1 = 1;\r\ng2 = 2;</pre><post>\r\n  jump title 1;\r\n</post><vob file=\"a.mpg\"/>"), 0,
         "pgc[entries=0 pause=0 pre post vob"},
        {"a written carriage return ends the parse", TitleDocument("<pre>g1 = 1;&#13;g2 = 2;</pre>"), 1,
         "ERR:  Parser failed on code 'g1 = 1;\rg2 = 2;'.\n"},
        {"second pre", TitleDocument("<pre>g1 = 1;</pre><pre>g1 = 2;</pre>"), 1, "ERR:  A PGC can have only one <pre>\n"},
        {"second post", TitleDocument("<post>g1 = 1;</post><post>g1 = 2;</post>"), 1,
         "ERR:  A PGC can have only one <post>\n"},
        {"CDATA is no text node", TitleDocument("<pre><![CDATA[g1 = 1;]]></pre>"), 1, "ERR:  Unknown XML node type 4\n"},
        {"unknown entry", "<orvdvd><titleset><menus><pgc entry=\"root,,ptt\"/></menus></titleset></orvdvd>", 1,
         "ERR:  Unknown entry ''\n"},
        {"entry twice", "<orvdvd><titleset><menus><pgc entry=\"root Root\"/></menus></titleset></orvdvd>", 1,
         "ERR:  Defined entry 'Root' multiple times for the same PGC\n"},
        {"buttons", "<orvdvd dest=\"/out\"><titleset><menus><pgc><button name=\"play\">jump title 1;</button>"
         "<button/></pgc></menus></titleset></orvdvd>", 0, "buttons=play,2]"},
        {"37 buttons", "<orvdvd><titleset><menus><pgc>" + buttons37 + "</pgc></menus></titleset></orvdvd>", 1,
         "ERR:  Limit of up to 36 buttons\n"},
        {"rgb palette in use", "<orvdvd dest=\"/out\"><titleset><titles><pgc palette=\"" + rgb +
         "\"/></titles></titleset></orvdvd>", 0, "colours=EB8080,296EF0]"},
        {"YCrCb palette", "<orvdvd dest=\"/out\"><titleset><menus><pgc palette=\"" + yuv +
         "\"/></menus></titleset></orvdvd>", 0, "colours=108080,123456]"},
        {"palette of 15 numbers", "<orvdvd><titleset><menus><pgc palette=\"" + shortPalette +
         "\"/></menus></titleset></orvdvd>", 1, "ERR:  Palette file '" + shortPalette + "' holds 15 colours, 16 are needed\n"},
        {"missing palette", "<orvdvd><titleset><menus><pgc palette=\"" + folder.File("none.rgb") +
         "\"/></menus></titleset></orvdvd>", 1, "ERR:  Cannot open palette file '" + folder.File("none.rgb") + "'\n"},
        {"stream attributes",
         "<orvdvd dest=\"/out\"><titleset><menus><audio format=\"mp2\"/><subpicture lang=\"en\"/></menus>"
         "<titles><video format=\"pal\" aspect=\"4:3\"/><audio format=\"ac3\" channels=\"2\" lang=\"de\"/></titles>"
         "</titleset></orvdvd>", 0, "menu audio=2 subpicture=2 titles{} video=2"},
        {"video twice", "<orvdvd><titleset><titles><video/><video/></titles></titleset></orvdvd>", 1,
         "ERR:  Already defined video characteristics for this PGC group\n"},
        {"nine audio streams", "<orvdvd><titleset><titles><audio/><audio/><audio/><audio/><audio/><audio/><audio/>"
         "<audio/><audio/></titles></titleset></orvdvd>", 1,
         "ERR:  Attempting to define too many audio streams for this PGC group\n"},
        {"unterminated document", "<orvdvd dest=\"/out\"><titleset>", 1, "ERR:  Error in parsing XML\n"},
        {"two title sets", "<orvdvd dest=\"/out\"><titleset><titles><pgc/></titles></titleset><titleset/></orvdvd>", 0,
         "titles{pgc[entries=0 pause=0]} video=0\ntitleset /out jumppad=0 menus{} menu audio=0 subpicture=0 titles{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reading r = ReadDocument(folder, c.document);
        EXPECT_EQ(r.result, c.result) << r.log;
        // A successful reading is judged by its summary and a failed one by its log. Only a piece
        // has to match, so a case states just the part it is about, and both texts are printed on
        // failure.
        const std::string& where = c.result == 0 ? r.description : r.log;
        EXPECT_NE(where.find(c.expected), std::string::npos) << "description:\n" << r.description << "\nlog:\n" << r.log;
    }
}

TEST(DvdIfoXml, TheFlagAndTheFolderBelongToOneDocument)
{
    test_media::TempFolder folder("dvd-xml");
    // HOME points at a folder without a settings file, so the personal settings of whoever runs
    // the test play no part. The first reading also needs /orvdvd.conf to set no WORKDIR.
    testing_env::ScopedEnv home("HOME", folder.Path());
    // This document turns the flag on and then fails for want of a folder, so what follows shows
    // that even a failed reading leaves no flag behind.
    Reading r = ReadDocument(folder, "<orvdvd jumppad=\"yes\"><titleset/></orvdvd>");
    EXPECT_EQ(r.result, 1);
    EXPECT_NE(r.log.find("ERR:  Must specify working directory\n"), std::string::npos) << r.log;
    {
        // The inner block ends the life of the lock before the next document is read.
        dvd::EngineLock lock;
        EXPECT_FALSE(lock.state().jumppad);
    }
    author_helper::WriteText(folder.File(".orvdvdrc"), "OTHER=1\nWORKDIR=" + folder.File("work") + "\n");
    r = ReadDocument(folder, "<orvdvd><titleset/></orvdvd>");
    // The document names no folder, so success depends on the WORKDIR line just written. The line
    // with another key before it must be passed over.
    EXPECT_EQ(r.result, 0) << r.log;
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the summary. Its "jumppad=0" shows that the first document's "yes" did not carry over.
    EXPECT_EQ(r.description.rfind("titleset " + folder.File("work") + " jumppad=0", 0), 0u) << r.description;

    // An empty file can be opened but not parsed, so it must give the parse error and not the one
    // for a missing file further down.
    r = ReadDocument(folder, "");
    EXPECT_EQ(r.result, 1);
    EXPECT_NE(r.log.find("ERR:  Error in parsing XML\n"), std::string::npos) << r.log;
    RecordingOutput output;
    std::string log;
    // ReadDocument would create the file, so the missing path is handed to the reader directly
    // with a sink set up in the same way.
    dvd::DiagnosticSink previous = dvd::DvdSetDiagnosticSink([&](std::string_view text) { log += text; });
    const std::string missing = folder.File("missing.xml");
    EXPECT_EQ(dvd::ReadAuthoringXml(missing.c_str(), output), 1);
    dvd::DvdSetDiagnosticSink(std::move(previous));
    EXPECT_NE(log.find("ERR:  Unable to open XML file " + missing + "\n"), std::string::npos) << log;
}

TEST(DvdIfoXml, OnlyTheCallersDocumentPathMayNameADescriptor)
{
    test_media::TempFolder folder("dvd-xml-fd");
    const std::string palette = folder.File("palette.yuv");
    // Sixteen valid colours make this a usable palette. If the reader took "&3" inside a document
    // for the descriptor, the palette would load and the expected error would not appear.
    author_helper::WriteText(palette, "0 1 2 3 4 5 6 7 8 9 a b c d e f\n");
    const std::string empty = folder.File("empty.xml");
    // With no title set and no vmgm there is nothing to build, so a status of 0 means only that
    // the document was read. The relative folder is resolved in the helper's working folder.
    author_helper::WriteText(empty, "<orvdvd dest=\"out\"></orvdvd>");
    const std::string vobDocument = folder.File("vob.xml");
    // The ampersand has to be escaped in XML. The reader sees the file name "&3".
    author_helper::WriteText(vobDocument, TitleDocument("<vob file=\"&amp;3\"/>", "dest=\"out\""));
    const std::string paletteDocument = folder.File("palette.xml");
    // The palette belongs to the pgc tag, which TitleDocument writes without attributes, so the
    // fragment closes that PGC and opens a second one. The source none.mpg does not exist, which
    // gives the run a known place to stop once the palette has been accepted.
    author_helper::WriteText(paletteDocument,
              TitleDocument("<vob file=\"none.mpg\"/></pgc><pgc palette=\"&amp;3\"><vob file=\"none.mpg\"/>", "dest=\"out\""));

    // The caller's "&3" is the open descriptor.
    author_helper::HelperRun run = author_helper::RunHelper(folder.Path(), {"-x", "&3"}, empty);
    EXPECT_EQ(run.status, 0) << run.errors;
    // Without a third argument RunHelper leaves descriptor 3 closed, so the same path that worked
    // above must now fail to open.
    run = author_helper::RunHelper(folder.Path(), {"-x", "&3"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("ERR:  Unable to open XML file &3\n"), std::string::npos) << run.errors;

    // Inside a document "&3" is a file of that name, even with descriptor 3 open.
    run = author_helper::RunHelper(folder.Path(), {"-x", paletteDocument}, palette);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("ERR:  Cannot open palette file '&3'\n"), std::string::npos) << run.errors;
    // The helper runs in this folder, so the relative name "&3" now finds a real file with a full
    // palette.
    author_helper::WriteText(folder.File("&3"), "0 1 2 3 4 5 6 7 8 9 a b c d e f\n");
    run = author_helper::RunHelper(folder.Path(), {"-x", paletteDocument}, palette);
    EXPECT_EQ(run.status, 1);
    // The run still fails, but no longer over the palette. The error about none.mpg below shows
    // that it got past that point.
    EXPECT_EQ(run.errors.find("palette file"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("ERR:  Error opening none.mpg: No such file or directory\n"), std::string::npos)
        << run.errors;
    // The file must go before the next run, or the source "&3" would be found there and the
    // expected open error would not come.
    std::remove(folder.File("&3").c_str());

    // Descriptor 3 is open again, so the "No such file" error shows that a source name is also
    // looked up as a plain file.
    run = author_helper::RunHelper(folder.Path(), {"-x", vobDocument}, palette);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("ERR:  Error opening &3: No such file or directory\n"), std::string::npos)
        << run.errors;
}

} // namespace
