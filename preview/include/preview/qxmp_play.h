// The built-in preview player: plays one item into the native window whose id the item
// carries (SDL's dummy video driver when it carries none) and blocks until the playback
// ends. One playback at a time per process.
#pragma once

#include "preview/preview_player.h"

#include <atomic>

class QXMP_Play : public PreviewPlayer {
public:
    QXMP_Play();
    ~QXMP_Play() override;

    int Play(const ListFile_Process& item) override;
    // Ends the playback: Play returns 1. Honoured also when it comes before Play.
    void Stop() override;
    // Pushes the quit key without counting as a stop.
    void PushQuitKey();
    void TogglePause() override;
    void SetVolume(int volume) override;
    void SetFolder(const CString& folder) override { m_folder = folder; }

private:
    CString m_folder;
    std::atomic<int> m_stopRequested{0};
};

// Registers what the FFmpeg libraries still need registered (devices): 0.
int RegisterPreviewCodecs();
// Stores the player volume (0..100) as given, except that 255 becomes 254.
void SetPreviewVolumeRaw(int volume);
// The player volume, 0..100.
int PreviewVolumeNow();
void SetPreviewInputFile(const char* utf8Path);
void SetPreviewWindowWidth(int width);
void SetPreviewWindowHeight(int height);
// The playback position and the file's duration, in seconds.
double PreviewPosition();
double PreviewDuration();
