// Shared set-up of the dialog tests: the headless display, an application object pointed at
// the program folder's shipped files, and two test pictures of known colours standing in for
// the main window's background and skin surfaces.
#pragma once

#include "app_object/quixa_app.h"
#include "settings/settings_paths.h"

#include "testing/gui_test_support.h"
#include "testing/shell_open_recorder.h"
#include "testing/temp_folder.h"

#include "gui/shellapi.h"
#include "mfc/afxwin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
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
        m_opener.emplace(TempPath());
    }
    void TearDown() override { m_opener.reset(); }

    static void MakeSurface(CDC& dc, CBitmap& bitmap, COLORREF colour)
    {
        CWindowDC screen(nullptr);
        dc.CreateCompatibleDC(&screen);
        bitmap.CreateCompatibleBitmap(&screen, 1024, 1024);
        dc.SelectObject(&bitmap);
        dc.FillSolidRect(0, 0, 1024, 1024, colour);
    }

    // What the shell was asked to open, once `count` lines arrived (the opener is a process).
    std::vector<std::string> Opened(size_t count, int waitMs = 20000) const { return m_opener->Opened(count, waitMs); }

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
    std::optional<guitest::ShellOpenRecorder> m_opener;
};

} // namespace dialogstest
