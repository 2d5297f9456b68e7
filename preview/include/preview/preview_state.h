// The built-in preview player's shared state: packet queues, clocks, the picture queue and
// the per-playback stream state. One playback at a time per process.
//
// Threads: the read thread fills the packet queues; the video thread decodes into the
// picture queue; SDL's audio callback decodes audio; the play thread runs the event loop
// and shows pictures. Queues have their own lock; clocks are locked; process-wide values
// are atomics.
#pragma once

#include <SDL/SDL.h>
#include <SDL/SDL_thread.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/tx.h>
#include <libswresample/swresample.h>
}

#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>

inline constexpr int kPictureQueueSize = 3;
inline constexpr int kSubpictureQueueSize = 4;
inline constexpr int kSampleRingSize = 524288;
inline constexpr int kPacketNodeSize = 88;
inline constexpr int kMaxQueueBytes = 15 * 1024 * 1024;
inline constexpr int kMinQueuedPackets = 5;
inline constexpr double kNoSyncThreshold = 10.0;
inline constexpr double kSyncThresholdMin = 0.01;
inline constexpr double kSyncThresholdMax = 0.1;
inline constexpr double kFrameDupThreshold = 0.1;
inline constexpr int kAudioDiffAvgCount = 20;
inline constexpr int kSampleCorrectionPercent = 10;
inline constexpr double kExternalSpeedMin = 0.900;
inline constexpr double kExternalSpeedMax = 1.010;
inline constexpr double kExternalSpeedStep = 0.001;
inline constexpr int kExternalLowPackets = 2;
inline constexpr int kExternalHighPackets = 10;

// SDL user events of the player.
inline constexpr int kAllocEvent = SDL_USEREVENT;       // 24: allocate a picture's overlay
inline constexpr int kPlayerQuitEvent = SDL_USEREVENT + 2; // 26: end the playback

enum PreviewSync { SYNC_AUDIO = 0, SYNC_VIDEO = 1, SYNC_EXTERNAL = 2 };
enum PreviewShowMode { SHOW_NONE = -1, SHOW_VIDEO = 0, SHOW_WAVES = 1, SHOW_SPECTRUM = 2 };

struct PreviewPacketNode {
    AVPacket* packet = nullptr; // null for the flush marker
    PreviewPacketNode* next = nullptr;
    int serial = 0;
};

// The packet that flushes decoders; recognised by address.
AVPacket* PreviewFlushPacket();
bool IsFlushPacket(const AVPacket* packet);

struct PreviewPacketQueue {
    PreviewPacketNode* first = nullptr;
    PreviewPacketNode* last = nullptr;
    int count = 0;
    int size = 0;
    int abortRequest = 1;
    std::atomic<int> serial{0}; // written under the lock, read by clocks without it
    SDL_mutex* mutex = nullptr;
    SDL_cond* cond = nullptr;

    void Init();
    void Start();
    // Takes the packet's reference (the flush packet is queued as a marker): 0, or -1 when
    // refused (the packet is then released).
    int Put(AVPacket* packet);
    int PutEmpty(int streamIndex);
    // Blocks until a packet (1) or an abort (-1). The flush marker comes out as the flush
    // packet's data in an otherwise empty packet.
    int Take(AVPacket* out, int* serial);
    void Clear();
    void Abort();
    void Destroy();
    // Locked reads.
    int Count();
    int Size();
    int Serial();
    bool Aborted();
};

struct PreviewClock {
    double pts = NAN;
    double ptsDrift = 0.0;
    double lastUpdated = 0.0;
    double speed = 1.0;
    int serial = -1;
    int paused = 0;
    const PreviewPacketQueue* queue = nullptr; // whose serial must match; null: its own
    mutable std::mutex lock;

    void Init(const PreviewPacketQueue* feeding);
    double Get() const;
    void SetAt(double pts, int serial, double time);
    void Set(double pts, int serial);
    void SetSpeed(double speed);
    void SetPaused(int paused);
    int Serial() const;
    int Paused() const;
    double Speed() const;
    double Pts() const;
    double Drift() const;
    void FollowClock(const PreviewClock& slave);
};

// System time in seconds.
double PreviewNow();

struct PreviewAudioParams {
    int freq = 0;
    int channels = 0;
    int64_t channelLayout = 0; // mask; 0 unknown
    AVSampleFormat fmt = AV_SAMPLE_FMT_NONE;
    int frameSize = 0;
    int bytesPerSec = 0;
};

struct PreviewPicture {
    double pts = 0.0;
    int64_t pos = -1;
    SDL_Overlay* bmp = nullptr;
    int width = 0;
    int height = 0;
    int allocated = 0;
    int reallocate = 0;
    int serial = 0;
    AVRational sar{0, 1};
};

struct PreviewState {
    SDL_Thread* readThread = nullptr;
    SDL_Thread* videoThread = nullptr;
    SDL_Thread* subtitleThread = nullptr;
    const AVInputFormat* iformat = nullptr;
    std::atomic<int> abortRequest{0};
    std::atomic<int> forceRefresh{0};
    std::atomic<int> paused{0};
    int lastPaused = 0;
    std::atomic<int> queueAttachmentsReq{0};
    std::atomic<int> seekReq{0};
    int seekFlags = 0;
    std::atomic<int64_t> seekPos{0};
    std::atomic<int64_t> seekRel{0};
    int readPauseReturn = 0;
    std::atomic<AVFormatContext*> ic{nullptr};
    int realtime = 0;
    int eof = 0;

    PreviewClock audclk, vidclk, extclk;

    int audioStream = -1;
    int avSyncType = SYNC_AUDIO;
    double audioClock = NAN;
    int audioClockSerial = -1;
    double audioDiffCum = 0.0;
    double audioDiffAvgCoef = 0.0;
    double audioDiffThreshold = 0.0;
    int audioDiffAvgCount = 0;
    AVStream* audioSt = nullptr;
    AVCodecContext* audioDec = nullptr;
    PreviewPacketQueue audioq;
    int audioHwBufSize = 0;
    uint8_t silenceBuf[1024] = {};
    uint8_t* audioBuf = nullptr;
    uint8_t* audioBuf1 = nullptr;
    unsigned audioBufSize = 0;
    unsigned audioBuf1Size = 0;
    int audioBufIndex = 0;
    int audioWriteBufSize = 0;
    int audioFramesPending = 0;
    AVPacket* audioPkt = nullptr;      // the packet being decoded
    int audioPktSerial = -1;
    int audioLastSerial = -1;
    int audioPktPending = 0;           // a packet is being fed to the decoder
    int audioEofFlushed = 0;
    PreviewAudioParams audioSrc, audioFilterSrc, audioTgt;
    SwrContext* swrCtx = nullptr;
    int frameDropsEarly = 0;
    int frameDropsLate = 0;
    AVFrame* audioFrame = nullptr;

    std::atomic<int> showMode{SHOW_NONE};
    int16_t sampleArray[kSampleRingSize] = {};
    int sampleArrayIndex = 0;
    int lastIStart = 0;
    AVTXContext* rdft = nullptr;
    av_tx_fn rdftFn = nullptr;
    int rdftBits = 0;
    float* rdftData = nullptr;
    AVComplexFloat* rdftOut = nullptr;
    int xpos = 0;
    double lastVisTime = 0.0;

    int subtitleStream = -1;
    AVStream* subtitleSt = nullptr;
    PreviewPacketQueue subtitleq;
    SDL_mutex* subpqMutex = nullptr;
    SDL_cond* subpqCond = nullptr;

    double frameTimer = 0.0;
    double frameLastPts = NAN;
    double frameLastDuration = 0.0;
    double frameLastDroppedPts = NAN;
    double frameLastReturnedTime = 0.0;
    double frameLastFilterDelay = 0.0;
    int64_t frameLastDroppedPos = -1;
    int frameLastDroppedSerial = 0;

    int videoStream = -1;
    AVStream* videoSt = nullptr;
    AVCodecContext* videoDec = nullptr;
    PreviewPacketQueue videoq;
    // The decoder has given out every frame of the stream's end (it may hold many with
    // frame threads): only then has the picture queue seen the last of them.
    std::atomic<bool> videoDrained{false};
    int64_t videoCurrentPos = -1;
    double maxFrameDuration = 3600.0;
    PreviewPicture pictq[kPictureQueueSize];
    int pictqSize = 0;
    int pictqRindex = 0;
    int pictqWindex = 0;
    SDL_mutex* pictqMutex = nullptr;
    SDL_cond* pictqCond = nullptr;
    SDL_Rect lastDisplayRect{0, 0, 0, 0};

    std::string filename; // UTF-8, whole
    int width = 0, height = 0, xleft = 0, ytop = 0;
    int step = 0;
    AVFilterGraph* agraph = nullptr;
    AVFilterContext* inAudioFilter = nullptr;
    AVFilterContext* outAudioFilter = nullptr;
    int lastVideoStream = -1, lastAudioStream = -1, lastSubtitleStream = -1;
    SDL_cond* continueReadThread = nullptr;
    int rotation = 0; // clockwise degrees of the video stream (0, 90, 180, 270)
};

// Options of one playback (reset by QXMP_Play's constructor).
struct PreviewOptions {
    const AVInputFormat* fileIformat = nullptr;
    std::string inputFilename;
    std::string windowTitle;
    int fsScreenWidth = 0, fsScreenHeight = 0;
    int screenWidth = 0, screenHeight = 0;
    int defaultWidth = 640, defaultHeight = 480;
    int audioDisable = 0, videoDisable = 0, subtitleDisable = 0;
    int wantedStream[AVMEDIA_TYPE_NB] = {-1, -1, -1, -1, -1};
    int seekByBytes = -1;
    int displayDisable = 0;
    int showStatus = 1;
    int avSyncType = SYNC_AUDIO;
    int64_t startTime = AV_NOPTS_VALUE;
    int64_t duration = AV_NOPTS_VALUE;
    int fast = 0, genpts = 0, lowres = 0;
    int decoderReorderPts = -1;
    int autoexit = 1;
    int loop = 1;
    int framedrop = -1;
    int infiniteBuffer = -1;
    int showMode = SHOW_NONE;
    double rdftSpeed = 0.0;
    int64_t swsFlags = 4; // bicubic
    int cursorHidden = 0;
    int64_t cursorLastShown = 0;
    int isFullScreen = 0;
    AVDictionary* formatOpts = nullptr;
    AVDictionary* codecOpts = nullptr;
};

// Process-wide values of the player beside the options.
struct PreviewGlobals {
    PreviewOptions options;
    std::atomic<PreviewState*> current{nullptr};
    std::atomic<int64_t> audioCallbackTime{0};
    SDL_Surface* screen = nullptr; // play thread only
    std::atomic<int> volume{10};    // 0..100
    SDL_Rect previewRect{0, 0, 0, 0};
    std::atomic<int> closing{0};
    std::atomic<double> currentPosition{0.0};
    std::atomic<double> totalDuration{0.0};
    std::atomic<int> seekCounter{0};
    std::atomic<int64_t> latestSeekTarget{-1};
    std::atomic<int64_t> videoStartOffset{0};
    std::string extension;
    std::atomic<int> playResult{0};
    std::atomic<int> playFailed{0}; // the picture could not be shown: the end is a failure
};

PreviewGlobals& Preview();

// Clocks and queues of a state.
int ReferenceClockKind(const PreviewState& is);
double ReferenceClockValue(const PreviewState& is);

// The stream.
PreviewState* OpenPreview(const PreviewOptions& options);
void ClosePreview(PreviewState* is);
int OpenStreamDecoder(PreviewState* is, int streamIndex);
void CloseStreamDecoder(PreviewState* is, int streamIndex);
bool IsRealtime(const AVFormatContext* ic);
AVDictionary** BuildStreamCodecOptions(AVFormatContext* ic, AVDictionary* codecOpts);
// Stops early (returning what it measured) when `abort` becomes non-zero.
int64_t MeasureDuration(const char* filename, const std::atomic<int>* abort = nullptr);
void RequestSeek(PreviewState* is, int64_t target);

// Decoding and audio.
int ConfigurePlayerFilterGraph(AVFilterGraph* graph, const char* description, AVFilterContext* source,
                               AVFilterContext* sink);
int DecodePicture(PreviewState* is, AVFrame* frame, int* serial);
int StorePicture(PreviewState* is, AVFrame* frame, double pts, int64_t pos, int serial);
int DecodeAudioChunk(PreviewState* is);
int OpenAudioDevice(PreviewState* is, int64_t wantedLayout, int wantedChannels, int wantedRate,
                    PreviewAudioParams* target);
void FeedAudioDevice(void* opaque, Uint8* stream, int len);
int AdjustAudioSampleCount(PreviewState* is, int samples);
void StoreSoundSamples(PreviewState* is, const int16_t* samples, int bytes);
int CompareAudioFormats(AVSampleFormat fmt1, int64_t channels1, AVSampleFormat fmt2, int64_t channels2);
int64_t MatchChannelLayout(int64_t layout, int channels);
// Clockwise degrees (0, 90, 180, 270) from the display matrix, "rotate" as a fallback.
int GetStreamRotation(const AVStream* stream);
// Copies a packed 32-bit picture turned by `angle` degrees counter-clockwise (90: quarter
// counter-clockwise, 180: half turn, 270: quarter clockwise) into `dst` (packed, sizes
// exchanged for quarter turns). Nothing for other angles or a bad size.
void RotatePlayerFrame(uint8_t* dst, const uint8_t* src, int srcWidth, int srcHeight, int angle);
void PadOverlayRightEdge(SDL_Overlay* overlay);
bool SkipFrameBeforeSeekTarget(PreviewState* is, bool* hasBase, double pts, double* basePos, bool mpeg2);

// Video refresh and display.
void FitPictureRect(SDL_Rect* rect, int left, int top, int width, int height, const PreviewPicture& picture);
double AdjustFrameDelay(double delay, PreviewState* is);
void TuneExternalClockRate(PreviewState* is);
void TogglePreviewPause(PreviewState* is);
void RefreshPicture(PreviewState* is, double* remaining);
void CreatePictureOverlay(PreviewState* is);
int OpenVideoSurface(PreviewState* is, int force, const PreviewPicture* picture);
int PreviewScreenDepth();
void PresentCurrentPicture(PreviewState* is);
void EndPlayback();
void SetVideoClockFromPicture(PreviewState* is, double pts, int64_t pos, int serial);

// Test hooks (null restores the real calls).
using PreviewAudioOpen = int (*)(SDL_AudioSpec* wanted, SDL_AudioSpec* obtained);
using PreviewPacketRead = int (*)(AVFormatContext* ic, AVPacket* packet);
using PreviewPictureShown = void (*)(const uint8_t* luma, int pitch, int width, int height, double pts);
void SetPreviewAudioOpenForTests(PreviewAudioOpen open);
void SetPreviewPacketReadForTests(PreviewPacketRead read);
void SetPreviewPictureShownForTests(PreviewPictureShown shown);
PreviewAudioOpen PreviewAudioOpenCall();
PreviewPacketRead PreviewPacketReadCall();
PreviewPictureShown PreviewPictureShownCall();
