// The main window's upload road: what the upload dialog hands back, the upload item it
// becomes, and the engine the conversion service runs it with.
#pragma once

#include "engine/task_records.h"
#include "mfc/cstring.h"

#include <memory>

class CConvertService;
class CYoutubeUploader;
class MainWindowSink;
class TaskTable;

// The upload dialog's values, in and out.
struct UploadDialogValues {
    CString videoPath;
    CString accountName;
    CString code;
    CString title;
    CString description;
    CString categoryId;
    int categoryIndex = -1;
    CString keywords;
    int isPrivate = 0;
    int shareFacebook = 0;
    int shareTwitter = 0;
    int editable = 1;
};

namespace main_upload {

// The upload part of a task from the dialog's values and the sign-in's redirect.
void FillUploadPart(UPLOAD_PARAM& upload, const UploadDialogValues& values, const CString& redirect);
UploadDialogValues ValuesOf(const UPLOAD_PARAM& upload);

// The upload engine registered with the service once: it lives until the program ends
// (the service keeps a pointer to it).
CYoutubeUploader& EnsureUploader(TaskTable& tasks, CConvertService& service, MainWindowSink& sink);

} // namespace main_upload
