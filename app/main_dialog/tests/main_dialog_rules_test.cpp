// The dialog's rules over tasks, the profile and the settings: output names, profile fields,
// the profile caption, the Options command's steps and the Conversion Log's path.
#include "main_dialog_fixture.h"

#include "service/data_folder.h"

#include "win/file_ops.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>

namespace {

using maintest::MainDialogTest;
using maintest::SetProfile;

class MainDialogOutputName : public MainDialogTest {
protected:
    // The base set-up has to run first, since it provides the dialog that the lines after it fill
    // in. The folder is really created, because the naming rule looks at the files that exist in
    // it.
    void SetUp() override
    {
        MainDialogTest::SetUp();
        std::filesystem::create_directories(TempPath() / "out");
        m_dialog->m_outputFolder = Wide(TempPath() / "out");
        SetProfile(m_app.m_currentProfile, L"h264");
    }
    // The folder is in the system's form, so the whole name is.
    CString Out(const wchar_t* name) const { return m_dialog->m_outputFolder + L"/" + name; }
};

// The -1 form names all conversions in one pass. An input without a dot gets the fixed base name
// VIDEO_TS_, and two inputs called clip.avi from different folders would meet in the one output
// folder, so the later one gets (1).
TEST_F(MainDialogOutputName, FollowsTheRuleOfTheEdgeCases)
{
    const uint32_t noDot = AddTask(L"C:\\in\\movie");
    const uint32_t first = AddTask(L"C:\\a\\clip.avi");
    const uint32_t second = AddTask(L"C:\\b\\clip.avi");
    m_dialog->ApplyProfileToTasks(-1);
    EXPECT_EQ(Task(noDot).output, Out(L"VIDEO_TS_.mp4"));
    EXPECT_EQ(Task(first).output, Out(L"clip.mp4"));
    EXPECT_EQ(Task(second).output, Out(L"clip(1).mp4"));
    // Assigning again keeps each task's own name (a task never collides with itself).
    m_dialog->ApplyProfileToTasks(static_cast<int>(first));
    // The name is looked for again from scratch. If the task's own present name counted as taken,
    // this would come out as clip(2).mp4 or the like.
    EXPECT_EQ(Task(first).output, Out(L"clip.mp4"));
}

TEST_F(MainDialogOutputName, AnExistingSplitPartTakesTheName)
{
    // There is no clip.mp4, just a first split part of it. That is enough to take the base name,
    // or the parts of a new conversion would mix with the old ones.
    std::ofstream(TempPath() / "out" / "clip--1.mp4") << "part";
    const uint32_t id = AddTask(L"C:\\a\\clip.avi");
    m_dialog->ApplyProfileToTasks(static_cast<int>(id));
    EXPECT_EQ(Task(id).output, Out(L"clip(1).mp4"));
}

// The same two tasks are tried with both forms. The -1 form leaves both alone; by its id the rip
// is renamed, while the upload keeps its name even then.
TEST_F(MainDialogOutputName, RipTasksUseTheRipFolderAndOnlyConversionsFollowTheAllForm)
{
    m_app.m_lastRipFolder = Wide(TempPath() / "rips");
    const uint32_t rip = AddTask(L"D:\\VIDEO_TS", TASK_RIP_DVD, L"old.vob");
    const uint32_t upload = AddTask(L"C:\\u\\clip.mp4", TASK_UPLOAD, L"keep.mp4");
    m_dialog->ApplyProfileToTasks(-1);
    EXPECT_EQ(Task(rip).output, L"old.vob");
    EXPECT_EQ(Task(upload).output, L"keep.mp4");
    m_dialog->ApplyProfileToTasks(static_cast<int>(rip));
    // The rip's folder comes from m_lastRipFolder and not from the dialog's output folder, and its
    // input has no dot, so the base name is again VIDEO_TS_.
    EXPECT_EQ(Task(rip).output, m_app.m_lastRipFolder + L"/VIDEO_TS_.mp4");
    m_dialog->ApplyProfileToTasks(static_cast<int>(upload));
    EXPECT_EQ(Task(upload).output, L"keep.mp4");
}

TEST_F(MainDialogOutputName, ADamagedProfileChangesNoTask)
{
    const uint32_t id = AddTask(L"C:\\a\\clip.avi", TASK_CONVERT, L"before.avi");
    // The index is checked before a task is changed, in both forms, so neither the name nor the
    // video fields are half filled in.
    m_app.m_currentProfile.Size.selectedIndex = 5; // outside its one-entry list
    m_dialog->ApplyProfileToTasks(-1);
    m_dialog->ApplyProfileToTasks(static_cast<int>(id));
    EXPECT_EQ(Task(id).output, L"before.avi");
    // Still the value a new task starts with: the profile's width has not been written.
    EXPECT_EQ(Task(id).video.nWidth, -1);
    EXPECT_FALSE(m_dialog->CurrentProfileUsable());
}

class MainDialogProfile : public MainDialogTest {};

// The width tells which way was taken: 1280 comes from the profile and -1 keeps the source. The
// source is kept just for the h264 row with the original setting on and HD off; the other rows
// each change one of these and get 1280.
TEST_F(MainDialogProfile, KeepsTheSourceOnlyForCodecsThatAllowIt)
{
    struct Case {
        const wchar_t* codec;
        int32_t original;
        int32_t hd;
        int32_t width;      // expected
        // Follows the original setting alone, so it is 1 even where the codec or HD forces the
        // profile's size.
        int32_t fillMode;   // expected
    };
    const Case cases[] = {
        {L"h264", 1, 0, -1, 1},    // keep the source
        {L"mpeg2", 1, 0, 1280, 1}, // the profile's parameters
        {L"mpeg1", 1, 0, 1280, 1},
        {L"h264", 1, 1, 1280, 1},  // HD: the profile's
        {L"h264", 0, 0, 1280, 0},
    };
    for (const Case& c : cases) {
        SetProfile(m_app.m_currentProfile, c.codec);
        m_app.m_settings.original = c.original;
        m_app.m_settings.hdOriginalFlag = c.hd;
        // A new task for each case, so that no value from the case before can pass for a result.
        CONVERTING_TEM task;
        task.input = L"C:\\in\\clip.avi";
        m_dialog->ApplyProfileToTask(task);
        EXPECT_EQ(task.video.nWidth, c.width) << c.codec << " " << c.original << c.hd;
        EXPECT_EQ(task.fillMode, c.fillMode) << c.codec;
        // A plain copy of the HD flag, whatever the codec is.
        EXPECT_EQ(task.matchSource, c.hd);
        EXPECT_EQ(task.format, L"mp4");
        EXPECT_EQ(task.mftPath, 0);
    }
}

// When the source is kept, a codec field is emptied only if its text is exactly the lower-case
// one; a codec that was really chosen stays. Rates are set to -1, as a number for the sound and as
// text for the frame rate.
TEST_F(MainDialogProfile, KeptSourceEmptiesOnlyAutomaticCodecs)
{
    SetProfile(m_app.m_currentProfile, L"automatic selection", L"automatic selection");
    m_app.m_settings.original = 1;
    CONVERTING_TEM task;
    m_dialog->ApplyProfileToTask(task);
    EXPECT_TRUE(task.video.strCodec.IsEmpty());
    EXPECT_TRUE(task.audio.strCodec.IsEmpty());
    EXPECT_EQ(task.audio.fBitRate, -1.0f);
    EXPECT_EQ(task.video.strFrameRate, L"-1");
    // The same task is used again with its codecs already empty, so both fields must be written
    // anew and not merely left alone. The capitals in the audio text make it an ordinary codec
    // name to this comparison.
    SetProfile(m_app.m_currentProfile, L"h264", L"Automatic Selection");
    m_dialog->ApplyProfileToTask(task);
    EXPECT_EQ(task.video.strCodec, L"h264");
    EXPECT_EQ(task.audio.strCodec, L"Automatic Selection"); // only the exact lower-case text
}

// A profile of one channel at 256 gives 128 for the listed extensions and 256 for the rest. The
// comparison minds capitals: clip.MTS is halved and clip.mts is not.
TEST_F(MainDialogProfile, HalvesTheMonoRateOnlyForTheListedExtensions)
{
    // Turned off so that the profile's own values are used; with the source kept, the sound's bit
    // rate would be -1 and there would be nothing to halve.
    m_app.m_settings.original = 0;
    SetProfile(m_app.m_currentProfile, L"h264", L"aac", L"1", L"256");
    for (const auto& [input, rate] : std::vector<std::pair<const wchar_t*, float>>{
             {L"C:\\in\\clip.MTS", 128.0f}, {L"C:\\in\\clip.mts", 256.0f}, {L"C:\\in\\clip.webm", 128.0f},
             {L"C:\\in\\clip.VOB", 128.0f}, {L"C:\\in\\clip.rmvb", 128.0f}, {L"C:\\in\\clip.avi", 256.0f}}) {
        CONVERTING_TEM task;
        task.input = input;
        m_dialog->ApplyProfileToTask(task);
        EXPECT_EQ(task.audio.fBitRate, rate) << CStringA(input).GetString();
        // Halving touches the rate alone; the sound stays mono for all of these inputs.
        EXPECT_EQ(task.audio.nChannels, 1);
    }
}

TEST_F(MainDialogProfile, ReadsSizesRatesAndSplits)
{
    m_app.m_settings.original = 0;
    struct Case {
        const wchar_t* size;
        int32_t width;
        int32_t height;
    };
    // The size is read as two numbers around an x. Text without one, even the bare number 720,
    // gives -1 for both width and height, so a half-read size cannot come about.
    for (const Case& c : {Case{L"1280x720", 1280, 720}, Case{L"Input Video Frame Size", -1, -1}, Case{L"720", -1, -1}}) {
        SetProfile(m_app.m_currentProfile, L"h264", L"aac", L"2", L"Automatic Selection", c.size);
        CONVERTING_TEM task;
        m_dialog->ApplyProfileToTask(task);
        EXPECT_EQ(task.video.nWidth, c.width) << CStringA(c.size).GetString();
        EXPECT_EQ(task.video.nHeight, c.height);
        // A rate given as words has no number to read and becomes -1, as it does when the source
        // is kept.
        EXPECT_EQ(task.audio.fBitRate, -1.0f);
        EXPECT_EQ(task.audio.nSampleRate, 44100);
        EXPECT_EQ(task.video.nBitRate, 1500);
    }
    PROFILE_PARAM& profile = m_app.m_currentProfile;
    struct Split {
        int32_t on;
        int32_t bySize;
        int64_t minutes;
        int64_t megabytes;
        // In units of 100 nanoseconds: 10 minutes are 600 seconds, and times 10,000,000 that makes
        // 600000000.
        int64_t time;
        // In bytes, with a megabyte of 1024 x 1024: 200 of them make 209715200.
        int64_t size;
    };
    // Both limits are filled in for all three rows, but at most one reaches the task: splitBySize
    // picks which, and the other is 0. With splitting off both are 0, even though the third row
    // still asks for a split by size.
    for (const Split& s : {Split{1, 0, 10, 200, 600000000LL, 0}, Split{1, 1, 10, 200, 0, 209715200LL},
                           Split{0, 1, 10, 200, 0, 0}}) {
        profile.split = s.on;
        profile.splitBySize = s.bySize;
        profile.splitTime = s.minutes;
        profile.splitSize = s.megabytes;
        CONVERTING_TEM task;
        m_dialog->ApplyProfileToTask(task);
        EXPECT_EQ(task.splitTime, s.time);
        EXPECT_EQ(task.splitSize, s.size);
        EXPECT_EQ(task.split, s.on);
    }
}

TEST_F(MainDialogProfile, BaselineOnlyForTheOneDeviceWithH264)
{
    m_app.m_settings.original = 0;
    SetProfile(m_app.m_currentProfile, L"h264");
    m_app.m_settings.deviceType = L"IDS_MOTOROLA";
    CONVERTING_TEM task;
    m_dialog->ApplyProfileToTask(task);
    EXPECT_EQ(task.baseline, 1);
    EXPECT_EQ(task.deviceType, L"IDS_MOTOROLA");
    // The device stays the same and so does the task, which has the flag set from before. It has
    // to be cleared for mpeg4, not just left unset.
    SetProfile(m_app.m_currentProfile, L"mpeg4");
    m_dialog->ApplyProfileToTask(task);
    EXPECT_EQ(task.baseline, 0);
}

class MainDialogCaption : public MainDialogTest {};

TEST_F(MainDialogCaption, NamesTheDeviceAndTheSummary)
{
    // Without a device type the caption is this fixed text, and the profile is not described.
    m_app.m_settings.deviceType.Empty();
    m_dialog->BuildProfileCaption();
    EXPECT_EQ(m_dialog->m_profileCaption, L"No Device");

    SetProfile(m_app.m_currentProfile, L"h264");
    // Shows that the text goes into the caption as it stands: the unit is put behind it all the
    // same, which gives "N/A kbps".
    m_app.m_currentProfile.VideoBitrate.choices[0] = L"N/A";
    m_app.m_settings.deviceType = L"IDS_GENERAL_VIDEO";
    m_app.m_settings.model = L"Some Phone-Extra";
    m_app.m_settings.brand = L"IDS_HD_BRAND";
    m_app.m_settings.original = 0;
    m_app.m_audioOnly = 0;
    m_dialog->BuildProfileCaption();
    // The model is cut at its hyphen, so Some Phone-Extra becomes Some Phone, and the HD brand
    // puts HD- in front. In the brackets the format is in capitals, followed by video codec, bit
    // rate, size, frame rate and audio codec.
    EXPECT_EQ(m_dialog->m_profileCaption, L"HD-Some Phone[MP4,h264,N/A kbps,1280x720,25 fps,aac]");
    EXPECT_EQ(m_dialog->m_hdProfile, 1);

    m_app.m_settings.brand = L"IDS_PHONES";
    // With the source kept, the profile's numbers would not describe the result, so the brackets
    // hold one fixed text instead of the list.
    m_app.m_settings.original = 1;
    m_dialog->BuildProfileCaption();
    EXPECT_EQ(m_dialog->m_profileCaption, L"Some Phone[Based on Input Video]");
    EXPECT_EQ(m_dialog->m_profileParts[4], L"N/A"); // the language's text for "N/A"
    // Set to 1 by the caption before, so building the caption has to reset it as well when the
    // brand is not the HD one.
    EXPECT_EQ(m_dialog->m_hdProfile, 0);
}

class MainDialogOptions : public MainDialogTest {
protected:
    void SetUp() override
    {
        MainDialogTest::SetUp();
        std::filesystem::create_directories(TempPath() / "out");
        m_dialog->m_outputFolder = Wide(TempPath() / "out");
        SetProfile(m_app.m_currentProfile, L"h264");
    }
};

TEST_F(MainDialogOptions, CancelRenamesOnlyIdleConversionsKeepingTheirFormat)
{
    // A copy of the present folder, needed because closing the dialog changes the member further
    // down.
    const CString out = m_dialog->m_outputFolder;
    const uint32_t idle = AddTask(L"C:\\a\\clip.avi", TASK_CONVERT, out + L"\\old.mkv");
    const uint32_t running = AddTask(L"C:\\a\\run.avi", TASK_CONVERT, out + L"\\run.mkv");
    const uint32_t upload = AddTask(L"C:\\a\\up.mp4", TASK_UPLOAD, L"up.mp4");
    const uint32_t rip = AddTask(L"D:\\VIDEO_TS", TASK_RIP_DVD, L"rip.mp4");
    // The code alone marks the task as running for this rule; its state is left as AddTask made
    // it.
    m_tasks.LookupTask(running)->value.code = TC_RUNNING;
    m_app.m_settings.qualityMode = 2;
    const CString newFolder = Wide(TempPath() / "elsewhere");
    // The hook takes the place of the modal dialog: it changes the run as the pages would and
    // returns the button that was pressed.
    m_dialog->options = [&](OptionsDialogRun& run) {
        run.outputFolder = newFolder;
        run.qualityMode = 0; // not taken: cancelled
        return IDCANCEL;
    };
    m_dialog->OnOptions();
    // The base name comes from the input and the extension from the old output, so it stays mkv
    // although the profile makes mp4. The folder is still the earlier one: the renaming happens
    // before the new output folder is taken over.
    EXPECT_EQ(Task(idle).output, out + L"/clip.mkv");
    EXPECT_EQ(Task(running).output, out + L"\\run.mkv");
    EXPECT_EQ(Task(upload).output, L"up.mp4");
    EXPECT_EQ(Task(rip).output, L"rip.mp4");
    // The quality goes to all four tasks, also to the running one and those that are not
    // conversions. It is the value from the settings, 2, and not the 0 from the cancelled dialog.
    for (uint32_t id : {idle, running, upload, rip})
        EXPECT_EQ(Task(id).quality, 2);
    // The output folder is taken even on Cancel, unlike the values on the pages.
    EXPECT_EQ(m_dialog->m_outputFolder, newFolder);
}

// A card that has run plays, opens and logs its own output: closing Options must not point
// it at a new name that does not exist.
TEST_F(MainDialogOptions, OkAndCancelKeepTheNamesOfConversionsThatHaveRun)
{
    // A name is given up in two cases: the task has never started, or it was stopped and its
    // output is gone. For a failed task the file makes no difference, so its name stays even when
    // nothing was written.
    struct Case {
        const char* what;
        int32_t state;
        int32_t code;
        bool fileExists;
        bool renamed;
    };
    const Case cases[] = {
        {"never started", TS_READY, TC_NONE, false, true},
        {"completed", TS_COMPLETED, TC_COMPLETED, true, false},
        {"failed", TS_FAILED, TC_FAILED, true, false},
        {"failed to start", TS_FAILED, TC_FAILED, false, false},
        {"stopped with output", TS_STOPPED, TC_STOPPED, true, false},
        {"stopped, output deleted", TS_STOPPED, TC_STOPPED, false, true},
        {"running", TS_RUNNING, TC_RUNNING, true, false},
        {"paused", TS_PAUSED, TC_PAUSED, true, false},
    };
    for (int answer : {IDOK, IDCANCEL}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (answer == IDOK ? " / OK" : " / Cancel"));
            // From an earlier output folder: a new name would lie in the present one.
            std::filesystem::create_directories(TempPath() / "before");
            const std::filesystem::path file = TempPath() / "before" / "clip.mp4";
            // The same path serves all the cases, so a file left by the one before would turn a
            // case without output into one with it.
            std::filesystem::remove(file);
            if (c.fileExists)
                std::ofstream(file) << "x";
            const CString output = Wide(file);
            const uint32_t id = AddTask(L"C:\\a\\clip.avi", TASK_CONVERT, output);
            m_tasks.LookupTask(id)->value.state = c.state;
            m_tasks.LookupTask(id)->value.code = c.code;
            m_dialog->options = [&](OptionsDialogRun& run) {
                // Hands back the present folder, so that a changed name can come from the renaming
                // rule alone and not from a new choice of folder.
                run.outputFolder = m_dialog->m_outputFolder;
                return answer;
            };
            m_dialog->OnOptions();
            if (c.renamed)
                EXPECT_NE(Task(id).output, output);
            else
                EXPECT_EQ(Task(id).output, output);
            // Keeps the queue at one task, so the next case is not influenced by a name that an
            // earlier one holds.
            m_tasks.RemoveAt(0);
        }
    }
}

// Two runs of the dialog: the first changes settings and has to write the file, the second changes
// the quality alone and must not.
TEST_F(MainDialogOptions, OkTakesThePagesAndSavesOnlyOnChange)
{
    const uint32_t id = AddTask(L"C:\\a\\clip.avi", TASK_CONVERT, L"x.mp4");
    // Set inside the hook and checked after it. It starts as false, so the check also fails if the
    // hook was never run.
    bool editable = false;
    m_dialog->m_openOnPerformancePage = 1;
    m_dialog->options = [&](OptionsDialogRun& run) {
        editable = run.pagesEditable;
        // The flag set above makes the dialog open on page 3.
        EXPECT_EQ(run.firstPage, 3);
        run.values.aspectRatio = 2;
        run.values.maxProcessNumber = 4;
        run.values.showStartedGuide = 0;
        run.values.defaultDirectory = L"D:\\converted";
        run.qualityMode = 0;
        run.checkGpu = 1;
        run.outputFolder = L"D:\\converted";
        return IDOK;
    };
    m_dialog->OnOptions();
    EXPECT_TRUE(editable);
    const UserBaseSettings& s = m_app.m_settings;
    EXPECT_EQ(s.aspectRatio, 2);
    EXPECT_EQ(s.maxProcessNumber, 4);
    EXPECT_EQ(s.checkGpu, 1);
    EXPECT_EQ(s.qualityMode, 0);
    // The page asks whether to show the guide and the member says not to show it, so 0 turns into
    // 1.
    EXPECT_EQ(m_dialog->m_guideDoNotShow, 1);
    EXPECT_EQ(s.baselines.aspectRatio, 2); // saved, baselines reset
    // The new settings reach the tasks already queued; the aspect ratio from the page is called
    // aspectMode in the task.
    EXPECT_EQ(Task(id).aspectMode, 2);
    EXPECT_EQ(Task(id).quality, 0);
    EXPECT_EQ(m_dialog->m_outputFolder, L"D:\\converted");

    SettingsPaths paths;
    BuildSettingsFilePaths(paths);
    const CString saved = paths.userSettingsFile;
    ASSERT_NE(::GetFileAttributesW(saved), INVALID_FILE_ATTRIBUTES);
    // Deleting the file makes a later save visible: if the file is back after the second run, it
    // was written again.
    ASSERT_TRUE(::DeleteFileW(saved));

    // The quality mode alone does not save.
    m_dialog->options = [&](OptionsDialogRun& run) {
        run.qualityMode = 2;
        return IDOK;
    };
    m_dialog->OnOptions();
    EXPECT_EQ(m_app.m_settings.qualityMode, 2);
    EXPECT_EQ(Task(id).quality, 2);
    // The mode is in force and has reached the task, yet it does not count as a change that calls
    // for saving.
    EXPECT_EQ(::GetFileAttributesW(saved), INVALID_FILE_ATTRIBUTES);
}

// The form of the program folder decides the separators: under /opt/orvkv the backslash of the
// relative path becomes a slash, under C:\Program it stays. A path that begins with a drive or a
// slash is returned unchanged, even when the program folder is of the other form.
TEST_F(MainDialogOptions, ARelativeSoundPathLiesInTheProgramFolder)
{
    m_dialog->m_exeFolder = L"/opt/orvkv";
    EXPECT_EQ(m_dialog->SoundFilePath(L"Sounds\\orvkvCompleted.wav"), L"/opt/orvkv/Sounds/orvkvCompleted.wav");
    EXPECT_EQ(m_dialog->SoundFilePath(L"C:\\chime.wav"), L"C:\\chime.wav");
    m_dialog->m_exeFolder = L"C:\\Program";
    EXPECT_EQ(m_dialog->SoundFilePath(L"Sounds\\chime.wav"), L"C:\\Program\\Sounds\\chime.wav");
    EXPECT_EQ(m_dialog->SoundFilePath(L"/home/me/chime.wav"), L"/home/me/chime.wav");
}

class MainDialogLog : public MainDialogTest {};

// Three commands, two logs. Nothing selected shows the log folder itself, rows 0 and 1 together
// show the log of row 0, and an upload alone shows nothing.
TEST_F(MainDialogLog, OpensTheWorkersLogOfTheFirstSelectedConversion)
{
    // The commands are sent as window messages, so the window has to exist first.
    CreateWindow();
    const uint32_t convert = AddTask(L"C:\\Videos\\clip.avi", TASK_CONVERT, L"C:\\out\\clip.mp4");
    const uint32_t upload = AddTask(L"C:\\Videos\\up.mp4", TASK_UPLOAD);
    (void)convert;
    (void)upload;
    // The list here does not follow the queue by itself, so it is told to have a row for each of
    // the two tasks.
    m_dialog->list->rows = 2;
    m_dialog->SendMessage(WM_COMMAND, main_cmds::kConversionLog);
    m_dialog->list->selected = {0, 1};
    m_dialog->SendMessage(WM_COMMAND, main_cmds::kConversionLog);
    m_dialog->list->selected = {1};
    m_dialog->SendMessage(WM_COMMAND, main_cmds::kConversionLog); // an upload: nothing shown
    ASSERT_EQ(m_dialog->logsShown.size(), 2u);
    EXPECT_EQ(m_dialog->logsShown[0], std::wstring(ServiceLogFolder()));
    // The file name is worked out from the input and the output together, so the log is found only
    // while the task still has the output name it was converted under.
    EXPECT_EQ(m_dialog->logsShown[1], std::wstring(ServiceLogFolder() + L"/" +
                                                   ConversionLogFileName(L"C:\\Videos\\clip.avi", L"C:\\out\\clip.mp4")));
}

} // namespace

// The shipped English language file holds the queue's and the countdown's texts (read with
// the file's own lines, not through the lookup the dialog uses).
TEST(MainDialogLanguage, TheEnglishFileHoldsTheQueueAndCountdownTexts)
{
    const std::filesystem::path file =
        std::filesystem::path(std::getenv("ORV_PROGRAM_DIR")) / "Languages" / "1English.ini";
    std::ifstream in(file);
    ASSERT_TRUE(in) << file;
    // Keyed by section and name together, so that the same name in two sections cannot be mixed
    // up.
    std::map<std::pair<std::string, std::string>, std::string> values;
    std::string line, section;
    while (std::getline(in, line)) {
        // getline stops at the line feed and leaves the carriage return of a Windows line ending,
        // which would otherwise become part of the text and spoil the comparison.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == '[')
            section = line.substr(1, line.find(']') - 1);
        else if (const size_t eq = line.find('='); eq != std::string::npos && line[0] != ';')
            values[{section, line.substr(0, eq)}] = line.substr(eq + 1);
    }
    // The countdown has a text for the plural and one for the singular, both with a %d for the
    // number. The text about the limit ends before the number, which is put behind it when the
    // message is built.
    const std::tuple<const char*, const char*, const char*> expected[] = {
        {"ListCtrl", "IDS_SHUT_DOWN", "The program will shut down after %d seconds!"},
        {"ListCtrl", "IDS_SHUT_DOWN_NO_S", "The program will shut down after %d second!"},
        {"ListCtrl", "IDS_ADDFILESMAXCOUNT", "Files count is larger than"},
        {"ListCtrl", "IDS_MEDIA_FORMAT", "Supported Video Formats"},
        {"ListCtrl", "IDS_MOVE_WARNING", "Are you sure to remove the selected videos from the list?"},
        {"ListCtrl", "IDS_MOVEALL_WARNING", "Are you sure to remove all files from the list?"},
        {"ListCtrl", "IDS_SUPPORT_WARNING", "Please make sure you have selected a valid video folder!"},
        {"ListCtrl", "IDS_EXIST", "Some or all of the files are already existed!"},
        {"ListCtrl", "IDS_EXIST_UNSUPPORT",
         "Some of the files are already existed and some are not supported and ignored!"},
        {"ListCtrl", "IDS_UNSUPPORT", "Some or all of the files are not supported and ignored!"},
        {"PlayMesBox", "IDC_STATIC_FILE", "Can not find corresponding file"},
        {"PlayMesBox", "IDC_STATIC_PLAYER", "Can not find corresponding player."},
        {"PlayMesBox", "IDC_STATIC_RESTARTNOTICE", "Some videos are already converted. Do you want to re-convert them?"},
    };
    for (const auto& [sectionName, key, text] : expected) {
        const std::pair<std::string, std::string> where{sectionName, key};
        // A name that is not in the file gives an empty text here, so a missing entry shows up as
        // a plain mismatch with its section and name beside it.
        EXPECT_EQ(values[where], text) << sectionName << " " << key;
    }
}
