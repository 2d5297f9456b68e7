// What every road test shares: its own Xvfb, a fresh user, the program started as a child,
// the main window found on the screen by its logo, screenshots kept step by step, and
// fixtures written with the FFmpeg libraries.
#pragma once

#include "e2e/ocr.h"
#include "e2e/picture.h"
#include "e2e/program.h"
#include "e2e/skin_data.h"
#include "e2e/x_session.h"

#include "testing/media_fixture.h"
#include "testing/scoped_env.h"
#include "testing/x_programs.h"
#include "testing/x_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace road {

using namespace std::chrono_literals;

constexpr const char* kTitle = "Lumora Video Converter 5";

struct Clip {
    std::string path;
    test_media::WriteResult written;
};

class MainRoadTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Settings a returning user saved (written before the first start): "key=value" lines of
    // section "Configure" over the shipped defaults.
    void SaveSettings(const std::vector<std::pair<std::string, std::string>>& values);

    // Starts the program and waits for its main window to be painted; the client origin is
    // where the logo is found. With `oneProcessor` the program and its workers run on one
    // processor (testing/one_processor.h), so a clip of a minute still converts while a
    // scenario pauses, stops or quits, on any machine.
    void StartProgram(bool oneProcessor = false);
    void FindMainWindow();
    // The main window's X window and client origin on the screen.
    unsigned long MainWindow() const { return m_mainWindow; }
    int OriginX() const { return m_originX; }
    int OriginY() const { return m_originY; }
    // A point of the main window's client area on the screen.
    int X(int clientX) const { return m_originX + clientX; }
    int Y(int clientY) const { return m_originY + clientY; }
    Picture Client();                // the client area as the server shows it
    Picture ClientPart(const Rect& clientRect);
    // Keeps the screen as NN-step.png; returns the screen.
    Picture Shot(const std::string& step);

    // Top-level windows of the program other than the main window (boxes, dialogs, popups).
    std::vector<TopWindow> OtherWindows(bool includeOverride = false);
    // Waits for a managed window of the program other than the main one; nullopt at the limit.
    std::optional<TopWindow> WaitForDialog(std::chrono::milliseconds limit = 60s, const std::string& title = "");
    bool WaitUntilOnlyMainWindow(std::chrono::milliseconds limit = 60s);
    // The list's menu is a skinned window of its own (not an override-redirect one): the
    // program's only other tall window while it shows. nullopt at the limit.
    std::optional<TopWindow> WaitForCardMenu(std::chrono::milliseconds limit = 30s);
    // The text of a message box, read off the screen.
    std::string MessageBoxText(const TopWindow& box);
    // Reads again until the text holds `expected` (a window can paint well after it shows on a
    // loaded machine) or `limit` passes; the last text read.
    std::string ReadUntil(const std::function<std::string()>& read, const std::string& expected, int tolerance,
                          std::chrono::milliseconds limit = 20s);
    // Looks again until `find` gives a place or `limit` passes.
    Rect FindUntil(const std::function<Rect()>& find, std::chrono::milliseconds limit = 20s);

    // A clip of `seconds` written with the FFmpeg libraries (frame marks, a tone).
    Clip WriteClip(const std::filesystem::path& path, double seconds, int width = 320, int height = 240);
    // Drags `paths` from a GTK window (a file manager's selection) to a client point.
    void DragFiles(const std::vector<std::string>& paths, int clientX, int clientY);

    // Card geometry of the file list (row 0 first), client coordinates of the main window.
    Rect ListRect() const;
    Rect CardRect(int row) const;
    Rect CardLine(int row, int line) const; // 0 title, 1..3 the lines below
    Rect CardFormatButton(int row) const;
    Rect CardRing(int row) const;
    Rect CardControlButton(int row) const;
    std::string ReadCardLine(int row, int line);
    // The ring frame (0..12) a card shows, -1 when none fits.
    int RingFrame(int row);

    // Clicks the centre of a control of QXKVDlg.cfg and moves the pointer off the window.
    void ClickClient(const std::string& key);
    // Clips of `seconds` (640x360) dropped and started: waits for two workers writing their
    // outputs (the profile's MP4 in the output folder) and returns their pids.
    std::vector<int> StartTwoLongConversions(const std::vector<std::string>& names, double seconds = 40.0);
    // The program's popup menu once it shows (an override-redirect window at least that high).
    std::optional<TopWindow> WaitForMenu(int minHeight = 20);
    void MovePointerAway();
    // The per-user "Log" folder holds no conversion log (or is not there).
    bool NoLogsLeft() const;
    // The main window as the server lists it (id 0 while it is not mapped).
    TopWindow Main();
    // The caption's close button, at the frame's top right.
    void CloseFromCaption();
    // Answers the message box that must come, after checking its text.
    void ExpectMessage(const std::string& expected, const std::string& step);
    // The same, and no second box follows.
    void ExpectOnlyNotice(const std::string& expected, const std::string& step);
    // A card's title reads `name` (within a character).
    void ExpectTitle(int row, const std::string& name); // File > Exit and waits for the end (answers no question)

    // tesseract's worker threads spin against each other when several tests read at once.
    testing_env::ScopedEnv m_ocrThreads{"OMP_THREAD_LIMIT", "1"};
    std::optional<guitest::XServer> m_server;
    std::unique_ptr<UserHome> m_home;
    std::unique_ptr<XSession> m_x;
    std::unique_ptr<Program> m_program;
    std::unique_ptr<Skin> m_skin;
    std::filesystem::path m_shots;
    int m_shotCount = 0;
    unsigned long m_mainWindow = 0;
    int m_originX = 0;
    int m_originY = 0;
};

// Every road test shares one fixture.
using MainRoad = MainRoadTest;

} // namespace road
