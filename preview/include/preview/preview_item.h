// The fields of a queue item that preview playback reads, by their preview names.
#pragma once

#include "engine/task_records.h"
#include "gui/types.h"

// The file to play: the source path as it was added to the queue.
inline const CString& PreviewPath(const CONVERTING_TEM& item) { return item.sourceAsAdded; }
// The built-in player's window size; 0 means the default size.
inline int PreviewWidth(const CONVERTING_TEM& item) { return item.previewWidth; }
inline int PreviewHeight(const CONVERTING_TEM& item) { return item.previewHeight; }
// The start volume, 0..255.
inline int PreviewVolume(const CONVERTING_TEM& item) { return item.spareValue; }
// The native window id the built-in player draws into (0: none).
inline int PreviewWindowId(const CONVERTING_TEM& item) { return item.previewValue; }
// The area the preview covers (left, top, right, bottom).
inline RECT PreviewArea(const CONVERTING_TEM& item)
{
    return RECT{item.previewRect.left, item.previewRect.top, item.previewRect.right, item.previewRect.bottom};
}

// Setters, for whoever prepares an item for preview.
inline void SetPreviewPath(CONVERTING_TEM& item, const CString& path) { item.sourceAsAdded = path; }
inline void SetPreviewSize(CONVERTING_TEM& item, int width, int height)
{
    item.previewWidth = width;
    item.previewHeight = height;
}
inline void SetPreviewVolume(CONVERTING_TEM& item, int volume) { item.spareValue = volume; }
inline void SetPreviewWindowId(CONVERTING_TEM& item, int windowId) { item.previewValue = windowId; }
inline void SetPreviewArea(CONVERTING_TEM& item, const RECT& area)
{
    item.previewRect = TaskPreviewRect{area.left, area.top, area.right, area.bottom};
}
