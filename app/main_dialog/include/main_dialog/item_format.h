// Changing the output of queued items after they were added: the format button of a card
// opens the editor of the item's kind, and "Apply to all" of the profile chooser gives every
// idle conversion the current profile. The work is free functions over the task table and the
// list view, so that tests drive them with a scripted chooser; the main dialog is their host.
//
// Task records are read by copy and written by item id under the task lock, never while a
// dialog runs; an item that started (or went) while its editor was open is left alone.
// GUI thread only.
#pragma once

#include "main_dialog/file_list_view.h"

#include "engine/task_table.h"
#include "gui/messages.h"

#include "mfc/cstring.h"

#include <functional>

class CDC;
class DiscEditorHost;
struct FileListDialogs;
struct FilePropertiesRequest;

// What the output profile chooser is given.
struct ProfileChooserRequest {
    CString category; // the item's keys, preselected
    CString brand;
    CString model;
    int32_t split = 0;
    int32_t splitBySize = 0;
    int32_t splitByTime = 0;
    int64_t splitSize = 0; // bytes
    int64_t splitTime = 0; // microseconds
    int32_t itemIdle = 1;    // 0: the item is busy, the chooser is a read-only view
    int32_t splitLocked = 0; // the source is VC-1: splitting cannot be changed
    CDC* background = nullptr;
    CDC* controls = nullptr;
};

// What it answers.
struct ProfileChooserResult {
    INT_PTR answer = IDCANCEL;
    bool deletedCurrentProfile = false; // it deleted the profile in use (and fell back)
    CString description;                // the chosen profile's description text
};

// The application's current profile as the cards show it.
struct CurrentProfileFacts {
    CString description;
    CString formatWord;  // the short format word a card tests ("MPEG1", "MPEG2", "VP8" ...)
    CString sizeChoice;  // the size entry in use ("1280x720", "Input Video Frame Size", ...)
    CString brand;
    CString model;
    CString buttonImage; // the format button's picture
    CString naText;      // the language file's "N/A"
};

// What the editors need of the main window.
class ItemFormatHost {
public:
    virtual ~ItemFormatHost() = default;
    // Stores the item's based-on-input flag as the application's "Original" setting.
    virtual void SetOriginalSetting(int32_t original) = 0;
    virtual ProfileChooserResult RunProfileChooser(const ProfileChooserRequest& request) = 0;
    // Writes the application's current profile into the item's task.
    virtual void ApplyCurrentProfile(uint32_t itemId) = 0;
    virtual CurrentProfileFacts CurrentProfile() = 0;
    // -- upload (i29): the upload editor of an upload item.
    virtual void EditUploadItem(uint32_t itemId, int position) { (void)itemId, (void)position; }
    // The burning and image dialogs (burn and image items); none: such items are not edited.
    virtual DiscEditorHost* DiscEditors() { return nullptr; }
};

// Output width and height of a size choice: -1 x -1 for "Input Video Frame Size", a text
// without "x", or an HD brand with a "BASED" model; -2 x -2 when the text is the "N/A" text;
// otherwise the numbers before and after the last "x".
struct OutputSize {
    int width;
    int height;
};
OutputSize ProfileOutputSize(const CString& sizeChoice, const CString& brand, const CString& model,
                             const CString& naText);
// 0 when the category key names audio (any letter case), else 1.
int32_t OutputHasVideo(const CString& categoryKey);
// The item's task is busy with a worker (running, paused or waiting for a slot).
bool IsBusyCode(int32_t code);

// The format button of the card at `position` (WM_SET_ITEM_FORMAT).
void EditItemFormat(TaskTable& tasks, FileListView& list, ItemFormatHost& host, int position);
// The chooser's "Apply to all" and deletions (WM_PROFILE_SELECTED): every conversion or rip
// item without a worker takes the current profile.
void ApplyProfileToIdleItems(TaskTable& tasks, FileListView& list, ItemFormatHost& host);

// The dialogs the file list's menu commands open: the Play failure's message box (type 7), the
// log viewer, and `properties` for the properties dialog.
FileListDialogs MakeFileListDialogs(std::function<void(const FilePropertiesRequest&)> properties);
