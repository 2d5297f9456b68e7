// What the play service needs of a player that plays one item into its window and blocks
// until the playback ends. The built-in player is QXMP_Play (preview/qxmp_play.h).
#pragma once

#include "engine/task_records.h"
#include "mfc/cstring.h"

class PreviewPlayer {
public:
    virtual ~PreviewPlayer() = default;
    // Plays the item until it ends: 0 ended by itself or could not be opened, 1 stopped.
    virtual int Play(const ListFile_Process& item) = 0;
    // Ends the playback (from any thread, also before Play started): Play returns 1.
    virtual void Stop() = 0;
    virtual void TogglePause() = 0;
    // 0..255.
    virtual void SetVolume(int volume) = 0;
    virtual void SetFolder(const CString& folder) = 0;
};
