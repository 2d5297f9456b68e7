// Shared set-up of the dialog tests: the headless display, an application object pointed at
// the program folder's shipped files, and two test pictures of known colours standing in for
// the main window's background and skin surfaces.
#pragma once

#include "app_object/quixa_app.h"
#include "settings/settings_paths.h"

#include "testing/gui_test_support.h"
#include "testing/temp_folder.h"

#include "gui/shellapi.h"
#include "mfc/afxwin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace dialogstest {

constexpr COLORREF kBackgroundColour = RGB(236, 240, 245);  // light, as the Silver skin's windows
constexpr COLORREF kImageColour = RGB(200, 100, 50);

class DialogTest : public testing_env::TempFolderTest {
protected:
    void SetUp() override
    {
        guitest::UseHeadless();
        const CString program = ProgramFolderText();
        m_app.m_paths.programFolder = program;
        m_app.m_paths.languageFile = program + L"\\Languages\\1English.ini";
        m_app.m_paths.skinFile = program + L"\\Skin\\Silver\\skin.cfg";
        m_app.LoadSkinLayout();
        MakeSurface(m_background, m_backgroundBitmap, kBackgroundColour);
        MakeSurface(m_image, m_imageBitmap, kImageColour);
        m_opened = TempPath() / "opened";
        m_recorder = TempPath() / "opener";
        std::ofstream(m_recorder) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" << m_opened.string() << "\"\n";
        std::filesystem::permissions(m_recorder, std::filesystem::perms::owner_all);
        gui::SetShellOpener(m_recorder.string());
    }
    void TearDown() override { gui::SetShellOpener(""); }

    static void MakeSurface(CDC& dc, CBitmap& bitmap, COLORREF colour)
    {
        CWindowDC screen(nullptr);
        dc.CreateCompatibleDC(&screen);
        bitmap.CreateCompatibleBitmap(&screen, 1024, 1024);
        dc.SelectObject(&bitmap);
        dc.FillSolidRect(0, 0, 1024, 1024, colour);
    }

    // What the shell was asked to open, once `count` lines arrived (the opener is a process).
    std::vector<std::string> Opened(size_t count, int waitMs = 20000) const
    {
        std::vector<std::string> lines;
        for (int waited = 0; waited <= waitMs; waited += 10) {
            lines.clear();
            std::ifstream in(m_opened);
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
            if (lines.size() >= count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return lines;
    }

    // Runs `step` every 30 ms on this thread while `body` runs (a modal loop).
    static void WithSteps(const std::function<void()>& step, const std::function<void()>& body)
    {
        static const std::function<void()>* current = nullptr;
        current = &step;
        const UINT_PTR timer = SetTimer(nullptr, 0, 30, [](HWND, UINT, UINT_PTR, DWORD) {
            if (current)
                (*current)();
        });
        body();
        KillTimer(nullptr, timer);
        current = nullptr;
    }

    CQuixaKVApp m_app;
    CDC m_background;
    CBitmap m_backgroundBitmap;
    CDC m_image;
    CBitmap m_imageBitmap;
    std::filesystem::path m_opened;
    std::filesystem::path m_recorder;
};

} // namespace dialogstest
