// The task records: CONVERTING_TEM (the conversion part and the worker's job) and
// ListFile_Process (one queue item: conversion, upload, ISO and DVD parts, queue fields).
//
// Every record copies member-wise (texts share their buffers until one side changes,
// the source list is copied entry by entry). Fields that the queue or the dialogs fill
// before use start at 0 here rather than indeterminate. Bit rates inside a task are kbit/s.
#pragma once

#include "engine/task_codes.h"
#include "media_params/media_params.h"
#include "mfc/cstring.h"

#include <cstdint>
#include <vector>

// Where the file list shows a task's preview picture.
struct TaskPreviewRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// Size of the live preview picture: 240 x 160 pixels, 4 bytes each (blue, green, red,
// alpha), rows top first, no padding.
inline constexpr int32_t kPreviewWidth = 240;
inline constexpr int32_t kPreviewHeight = 160;
inline constexpr uint32_t kPreviewFrameBytes = kPreviewWidth * kPreviewHeight * 4;

// The conversion parameters of one task.
struct CONVERTING_TEM {
    int32_t fillMode = 1;      // how unset audio and video values are filled
    int32_t matchSource = 0;   // take unset values from the source's streams
    int32_t clip = 0;          // the clip window applies
    CString input;             // source path; for a DVD rip the "VIDEO_TS" parent folder
    CString output;            // output file path
    CString spareText1;        // carried to the worker
    CString spareText2;        // carried to the worker
    CString sourceAsAdded;     // the source path as added to the queue
    CString deviceType;        // profile keys
    CString brand;
    CString model;
    CString optionText;        // short text (at most 9 UTF-16 units on the wire)
    CString format;            // output format, the lower-case extension
    std::vector<CString> sources; // joined list (source mode 3) or a title's VOB files (mode 2)
    int32_t useEngine = 0;     // the profile's transcoder is the FFmpeg engine
    AUDIO_PARAM audio;         // bit rate in kbit/s
    VIDEO_PARAM video;         // bit rate in kbit/s
    int32_t aspectMode = 0;    // the "Aspect Ratio" setting
    int32_t quality = 0;       // 0 fast, 1 medium, other slow
    int64_t done = 0;          // progress done (engine: seconds; burn job: percent; upload: bytes)
    int64_t total = 0;         // progress total, same unit
    int32_t elapsed = 0;       // seconds spent
    int32_t remaining = 0;     // estimated seconds left
    int32_t elapsedBeforePause = 0;
    uint64_t startTick = 0;    // tick count (ms) at the last start; high half 0
    int32_t code = TC_NONE;    // TaskCode
    int32_t mftPath = 0;       // 1: convert through the outside Media Foundation library
    int32_t gpu = 0;           // use the GPU encoder
    CString gpuConfig;         // GPU encoder configuration path; sent only when gpu is set
    int32_t engineArg = 0;     // second argument of Convert; ignored by the engine
    int32_t spareFlagA = 0;    // carried to the worker
    int32_t split = 0;         // output splitting on
    int32_t splitBySize = 1;   // split by size, else by time
    int32_t splitExtra = 0;    // third split setting of the profile
    int32_t sourceIsVc1 = 0;   // the source's video codec is "vc1"
    int32_t spareFlagB = 0;    // carried to the worker
    int32_t sourceMode = 0;    // 1 single file, 2 DVD folder, 3 joined list
    int32_t previewWidth = 0;
    int32_t previewHeight = 0;
    int32_t spareValue = 0;
    int32_t baseline = 0;      // H.264 baseline profile requested
    int64_t clipStart = 0;     // seconds
    int64_t clipEnd = 0;       // seconds
    int64_t duration = 0;      // source duration, whole seconds
    int32_t optionScale = 0;   // factor the option mapping scales into an engine option
    int64_t splitTime = 0;     // length of one output in microseconds; 0 = none
    int64_t splitSize = 0;     // size of one output in bytes; 0 = none
    double sliderStart = 0.0;  // copied with the record; nothing reads it
    double sliderEnd = 0.0;
    double ratio = 0.0;        // handed to the engine as text when not within 1e-5 of zero
    int32_t previewValue = 0;  // a main-window value stored with the preview rectangle
    TaskPreviewRect previewRect;
    // The worker's live picture inside its mapped status channel (kPreviewFrameBytes),
    // or null. Not owned; read and written only under the task lock (see task_table.h).
    uint8_t* previewFrame = nullptr;
};

// Why an upload failed (UPLOAD_PARAM::failureKind); the card names the cause by it.
enum UploadFailureKind : int32_t {
    UF_NONE = 0,
    UF_CONNECTION = 1,     // no answer, a reset, a time-out, or a 5xx answer
    UF_ACCOUNT = 2,        // the sign-in was refused or has expired
    UF_REFUSED = 3,        // the service refused the upload itself (quota, forbidden)
    UF_FILE_TOO_LARGE = 4, // the card still names it; the engine gives it no more
    UF_FILE = 5,           // the source is missing, unreadable or changed while it was sent
};

// The upload part of a task.
struct UPLOAD_PARAM {
    CString videoPath;         // the file to upload
    CString accountName;
    CString signInText;        // not used by the upload
    CString authCode;          // authorization code from the sign-in
    CString title;
    CString description;
    CString categoryId;
    int32_t categoryIndex = 0;
    CString keywords;          // the upload engine makes the tag list of them
    CString failureText;       // written by the upload engine, shown in the list
    int32_t isPrivate = 0;     // not 0 uploads as private
    int32_t shareFacebook = 0;
    int32_t shareTwitter = 0;
    int32_t failureKind = 0;   // written by the upload engine, shown in the list
    CString codeVerifier;      // the sign-in's PKCE verifier, sent with the code; spent with it
};

// The ISO-image part of a task.
struct ISO_PARAM {
    int32_t imageType = 0;     // 1 ISO 9660 level 1, 2 level 2, 3 Joliet, 4 UDF
    int32_t fileCount = 0;
    CString imagePath;         // output image path
    int64_t totalSize = 0;
    int32_t spareInt = 0;
    CString spareText;
};

// The DVD part of a task.
struct BURN_PARAM {
    CString mpegPath;          // the converted MPEG-2 file inside the work folder
    CString discTitle;
    int64_t totalSize = 0;
    CString drive;             // the burner's root name
    CString workFolder;        // created before the first DVD task of a run starts
    int32_t driveIndex = 0;
    int32_t subKind = BURN_NONE; // BurnSubKind
};

// One queue item: its conversion part first (so task.input, task.code ... read as the
// design names them, and a task can be sent where a CONVERTING_TEM is expected).
struct ListFile_Process : CONVERTING_TEM {
    UPLOAD_PARAM upload;
    ISO_PARAM iso;
    BURN_PARAM burn;
    int32_t workerPid = -1;    // the task's worker process, -1 when it has none
    int32_t failure = CF_NONE; // ConversionFailure its worker reported with its failure
    int32_t state = TS_READY;  // TaskState
    int32_t kind = TASK_CONVERT; // TaskKind
};
