// The item editors of burn items (kind 2) and image items (kind 3): the format button of such a
// card opens the burning or the image dialog with the item's disc settings and sources, and OK
// writes the answer back into the task and the card. The dialogs run behind a host, so that
// tests script them; the main dialog is the program's host (item_format_dialog.cpp).
//
// The task is read by copy before the dialog and written by item id under the task lock after
// it; an item that went, or got busy while its editor was open, is left alone. GUI thread only.
#pragma once

#include "main_dialog/file_list_view.h"

#include "engine/task_table.h"
#include "gui/messages.h"

#include <cstdint>
#include <memory>
#include <vector>

// What the burning dialog is given and answers.
struct BurnEditorRequest {
    std::vector<CString> sources;
    CString title;
    CString drive;
    int32_t driveIndex = 0;
    double aspect = 0.0;
    CString tvSystem; // "ntsc" or "pal"
    int32_t editable = 1;
};
struct BurnEditorResult {
    INT_PTR answer = IDCANCEL;
    CString videoTsFolder; // "<work drive>\KvTemp\VIDEO_TS\"
    CString title;
    CString tvSystem;
    int32_t driveIndex = 0;
    double aspect = 0.0;
    CString drive;
    CString filePath;
    std::vector<CString> sources;
    int64_t totalSize = 0;
};

// What the image dialog is given and answers.
struct ImageEditorRequest {
    CString imagePath;
    int32_t imageType = 4;
    std::vector<CString> sources;
    int32_t editable = 1;
};
struct ImageEditorResult {
    INT_PTR answer = IDCANCEL;
    int32_t imageType = 4;
    std::vector<CString> sources;
    CString imagePath;
    int32_t fileCount = 0;
    int64_t totalSize = 0;
};

class DiscEditorHost {
public:
    virtual ~DiscEditorHost() = default;
    virtual BurnEditorResult RunBurnDialog(const BurnEditorRequest& request) = 0;
    virtual ImageEditorResult RunImageDialog(const ImageEditorRequest& request) = 0;
    // Fills a zeroed 240 x 160 x 4 picture of the file (mode 2 burn, 3 image); false when none.
    virtual bool MakeThumbnail(uint8_t* buffer, const CString& path, int32_t mode) = 0;
    // The type 2 note that a file gave no picture.
    virtual void ShowUnsupported() = 0;
};

// The burn and image steps of the format button for the item `itemId`.
void EditBurnItem(TaskTable& tasks, FileListView& list, DiscEditorHost& host, uint32_t itemId);
void EditImageItem(TaskTable& tasks, FileListView& list, DiscEditorHost& host, uint32_t itemId);

class CQuixaKVDlg;
// The program's host: the disc dialogs over the main window's two pictures, the service's
// thumbnails and the main window's message box.
std::unique_ptr<DiscEditorHost> MakeMainDiscEditors(CQuixaKVDlg& dialog);
