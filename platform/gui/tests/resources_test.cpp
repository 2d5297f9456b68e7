// Resources by id: strings, bitmaps from picture files, accelerator tables.
#include "testing/gui_test_support.h"

#include "gui/resources.h"

#include <unistd.h>

#include <filesystem>

TEST(GuiResources, StringsCopyTruncateAndUnknownIdsGiveNothing)
{
    gui::RegisterStringResource(501, L"Add files");
    // Five slots hold four characters and the terminator, so the nine-character string is cut to
    // "Add ". The count returned leaves the terminator out.
    wchar_t buffer[5];
    EXPECT_EQ(LoadStringW(nullptr, 501, buffer, 5), 4);
    EXPECT_STREQ(buffer, L"Add ");
    wchar_t whole[32];
    EXPECT_EQ(LoadStringW(nullptr, 501, whole, 32), 9);
    EXPECT_STREQ(whole, L"Add files");
    // Nothing was registered as 502, and the buffer still holds "Add files" from the call before.
    // The next check therefore proves that a failed lookup also empties the buffer.
    EXPECT_EQ(LoadStringW(nullptr, 502, whole, 32), 0);
    EXPECT_STREQ(whole, L"");
}

TEST(GuiResources, BitmapResourcesComeFromPictureFiles)
{
    guitest::UseHeadless();
    // Make a small picture with the GDI itself: a window rendered to PNG.
    HWND w = guitest::MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 3, 2, nullptr, [](HWND h, UINT m, WPARAM, LPARAM) -> LRESULT {
        if (m == WM_PAINT) {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            HBRUSH b = CreateSolidBrush(RGB(9, 99, 199));
            RECT r{0, 0, 3, 2};
            FillRect(dc, &r, b);
            DeleteObject(b);
            EndPaint(h, &ps);
            return 0;
        }
        return guitest::kDefault;
    });
    // Paints at once, so the colour is there before the window is written out.
    UpdateWindow(w);
    auto path = std::filesystem::temp_directory_path() / ("resource_" + std::to_string(getpid()) + ".png");
    ASSERT_TRUE(gui::WriteWindowPng(w, path.string()));
    // With the window gone, the bitmap loaded below can only get its pixels from the file.
    DestroyWindow(w);
    gui::RegisterBitmapResource(449, path.wstring());
    HBITMAP bitmap = LoadBitmapW(nullptr, MAKEINTRESOURCEW(449));
    ASSERT_NE(bitmap, nullptr);
    BITMAP info{};
    GetObjectW(bitmap, sizeof info, &info);
    EXPECT_EQ(info.bmWidth, 3);
    EXPECT_EQ(info.bmHeight, 2);
    EXPECT_EQ(info.bmBitsPixel, 32);
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, bitmap);
    // (2, 1) is the last pixel of a 3 by 2 picture. Its three channels differ, so swapped red and
    // blue would show up here.
    EXPECT_EQ(GetPixel(dc, 2, 1), RGB(9, 99, 199));
    // The DC goes first: a bitmap cannot be deleted while it is selected into one.
    DeleteDC(dc);
    DeleteObject(bitmap);
    EXPECT_EQ(LoadBitmapW(nullptr, MAKEINTRESOURCEW(450)), nullptr);
    HANDLE fromFile = LoadImageW(nullptr, path.wstring().c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
    EXPECT_NE(fromFile, nullptr);
    DeleteObject(fromFile);
    std::filesystem::remove(path);
}

TEST(GuiResources, AcceleratorTablesSendCommands)
{
    guitest::UseHeadless();
    gui::RegisterAcceleratorResource(130, {{FVIRTKEY, VK_DELETE, 32771}, {FVIRTKEY | FCONTROL, 'A', 32772}});
    HACCEL table = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(130));
    ASSERT_NE(table, nullptr);
    std::vector<WORD> commands;
    // The handler holds a reference to the vector, which has to live until the window is
    // destroyed.
    HWND w = guitest::MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, [&](HWND, UINT m, WPARAM wp, LPARAM) -> LRESULT {
        if (m == WM_COMMAND)
            commands.push_back(LOWORD(wp));
        return guitest::kDefault;
    });
    // No message loop runs here. The hand-made key matches the first entry, and its WM_COMMAND
    // must have arrived by the time the call returns.
    MSG key{w, WM_KEYDOWN, VK_DELETE, 0, 0, {}};
    EXPECT_EQ(TranslateAcceleratorW(w, table, &key), 1);
    // 'B' matches neither entry, so the call gives 0 and the list of commands stays at one.
    MSG other{w, WM_KEYDOWN, 'B', 0, 0, {}};
    EXPECT_EQ(TranslateAcceleratorW(w, table, &other), 0);
    EXPECT_EQ(commands, (std::vector<WORD>{32771}));
    DestroyAcceleratorTable(table);
    DestroyWindow(w);
}
