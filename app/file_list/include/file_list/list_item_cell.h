// CListItemCell: one card of the file list, a plain record of what the card shows. Copies
// copy every field; the thumbnail pointer is only a view of the buffer that the list owns
// (a copy never frees it and must not outlive the entry it was read from).
#pragma once

#include "mfc/cstring.h"
#include "gui/types.h"

#include <cstdint>

// Size of a stored thumbnail or preview picture: 240 x 160 pixels of blue, green, red and a
// fourth byte, rows top first.
inline constexpr int32_t kCardPictureWidth = 240;
inline constexpr int32_t kCardPictureHeight = 160;
inline constexpr uint32_t kCardPictureBytes = kCardPictureWidth * kCardPictureHeight * 4;

struct CListItemCell {
    int32_t nTaskCode = 0;      // TaskCode as last reported
    int32_t nTaskKind = -1;     // TaskKind: the card's mode
    int32_t nUploadError = 0;   // 1 connection, 2 account, 4 file too large
    int32_t nFailure = 0;       // ConversionFailure of a failed conversion
    int32_t nPercent = 0;
    RECT rcItem{};
    RECT rcFormatBtn{};
    RECT rcProgress{};
    RECT rcText{};
    RECT rcControlBtn{};
    RECT rcThumbnail{};
    int64_t llFileSize = 0;
    int32_t nIndex = -1;        // the position; two entries are equal when their positions are
    int32_t bSelected = 0;
    int32_t nSrcWidth = -1;
    int32_t nSrcHeight = -1;
    int32_t nDstWidth = -1;     // -1 keeps the source size, -2 no picture size (N/A)
    int32_t nDstHeight = -1;
    int32_t nElapsed = -1;
    int32_t nRemaining = -1;
    int32_t nFileCount = 0;
    CString strOutputType;
    CString strElapsed = L"0h 0m 0s";
    CString strRemaining = L"0h 0m 0s";
    CString strTitle;
    CString strSrcDuration;
    CString strDstDuration;
    CString strDiscName;
    CString strUploadDetail;
    CString strProfile;
    CString strOutCodec;
    CString strFormatImage;
    int32_t bCtrlHover = 0;
    int32_t bCtrlPressed = 0;
    int32_t bFormatPressed = 0;
    int32_t nHdOriginal = 0;
    int32_t bHasVideo = 1;
    int32_t bFormatHover = 0;
    int32_t bHasThumbnail = 0;
    uint8_t* pThumbnail = nullptr; // view of the list's buffer (kCardPictureBytes)
    int32_t nPhase = 0;         // DVD burn step: 1 converting, 2 burning

    friend bool operator==(const CListItemCell& a, const CListItemCell& b) { return a.nIndex == b.nIndex; }
};
