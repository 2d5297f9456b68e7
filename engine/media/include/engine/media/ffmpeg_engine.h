// CFFmpeg: the media engine of both programs, over the FFmpeg libraries. It probes files,
// decodes list thumbnails, asks for a GPU encoder, and runs one conversion (Convert).
//
// Threads: not locked, except its GPU members. Jobs (a probe series, a thumbnail, a
// conversion) must not overlap on one engine; each begins with Reset and RegisterCodecs.
// GetProgress and Abort may be called from other threads while Convert runs.
#pragma once

#include "engine/media/created_outputs.h"
#include "engine/media/ffmpeg_ptr.h"
#include "engine/media/gpu_library.h"
#include "engine/media/transcoder.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

inline constexpr int64_t kProgressTotalUnknown = 0x7FFFFFFFFFFFFFFE;
inline constexpr int kStreamMapEntries = 8;

// Thumbnail results.
inline constexpr int32_t kThumbnailWritten = 1;
inline constexpr int32_t kThumbnailNoPicture = 0;
inline constexpr int32_t kThumbnailAudioOnly = 2;
inline constexpr int32_t kThumbnailRefused = -1;

namespace media {
// The start-up record for the GPU library: cell 8 is 1, bit rate in bit/s, the task's
// frame-rate text as a fraction (terms at most 1,001,000), the engine's callback.
GpuStartParams MakeGpuStartParams(float aspect, int32_t width, int32_t height,
                                  const CONVERTING_TEM& task, const char* configPath, void* context);
} // namespace media

class CFFmpeg : public CTranscoder {
public:
    CFFmpeg();
    ~CFFmpeg() override;
    CFFmpeg(const CFFmpeg&) = delete;
    CFFmpeg& operator=(const CFFmpeg&) = delete;

    // Always 1. Clears progress, the abort flag, the preview destination, the picture
    // counter and the baseline flag; re-creates the option context with its defaults.
    int Reset() override;
    // Always 1. The libraries of this build register themselves; kept for the call order.
    int RegisterCodecs() override;
    // Always 1. Stops a conversion only while a GPU encoder is bound.
    int Abort() override;
    // Describes one file. False when it cannot be opened or analysed (info untouched) or
    // has no streams (only the format name and the size written).
    bool ProbeMedia(const CString& path, MEDIA_INFO& info) override;
    // Runs one conversion: 0 finished, 1 stopped, -1 bad source mode or an early failure,
    // 2 a stage failed, 11 no encoder, 12 an encoder could not be opened, -12 the
    // transcode failed without a code of its own. Never throws.
    int32_t Convert(const CONVERTING_TEM& task, int32_t reserved) override;
    void GetProgress(int64_t& done, int64_t& total) override;
    // The cause of the last Convert's failure when a stage named one (ConversionFailure).
    int32_t FailureReason() const { return m_failure; }
    // Sends the libraries' log to the file at `path` (UTF-8) from now on; null stops it.
    void SetLogFile(const char* path) override;
    // 1 and the adapter's name when the GPU library reports a usable encoder; 0 otherwise.
    int32_t QueryGpuEncoders(CString& name) override;

    // Decodes one picture of `path` into `destination` (kPreviewFrameBytes, BGRA 240x160),
    // written only when the result is kThumbnailWritten. Modes 0 and 1 refuse MPEG-1/2
    // video (kThumbnailRefused); mode 2 does not.
    int32_t DecodeThumbnail(uint8_t* destination, const CString& path, int32_t mode);
    // Whole seconds of the file's duration, truncated; 0 when it cannot be read.
    int64_t GetMediaDurationSeconds(const char* utf8Path);

    // Translates the task into the option context; writes the resulting video bit rate and
    // frame-rate text back into the task. Raises error code 1 on a target it cannot place.
    void ApplyTaskOptions(CONVERTING_TEM& task);

    // The worker points the live preview at its status channel; not owned.
    void SetPreviewDestination(uint8_t* destination) { m_previewDestination = destination; }
    uint8_t* PreviewDestination() const { return m_previewDestination; }

    // --- GPU encoder bridge ---
    // Binds the GPU library for this conversion; raises error code 1 when it is missing,
    // incomplete, reports no encoder twice, or does not start.
    void BindGpuEncoder(float aspect, int32_t width, int32_t height, const CONVERTING_TEM& task);
    bool GpuBound() const { return m_options.gpuBound != 0 && m_gpu != nullptr; }
    // Hands one YUV 4:2:0 picture to the library instead of the encoder.
    void HandPictureToGpu(const AVFrame& picture);
    // Drains the library (end of an output file) and shuts it down under the GPU lock.
    void FinishGpuPass();
    // Starts the library again with the bound conversion's record, for the next output
    // file; progress goes on from where it stands. Raises error code 1 when it refuses.
    void RestartGpuEncoder();
    // Where the library's packets go: the video output stream's time bases and the
    // packet writer of the transcode loop (which must take MuxLock while GpuBound).
    using PacketWriter = std::function<void(AVPacket* packet)>;
    void SetGpuPacketTarget(AVRational encoderTimeBase, AVRational streamTimeBase, PacketWriter writer);
    std::mutex& MuxLock() { return m_muxLock; }
    bool GpuWriteFailed() const { return m_gpuWriteFailed.load(); }
    // The callback given to the library.
    static void OnGpuEncodedPacket(const media::GpuEncodedPacket* record, void* context);

    int32_t AbortFlag() const { return m_abort.load(); }
    // The output files the current (or last) conversion created, in the order opened.
    std::vector<std::string> CreatedOutputFiles() const { return m_createdOutputs.Paths(); }
    // Deletes exactly those files; this engine creates no more (the worker's is stopped for
    // good). Any thread.
    void RemoveCreatedOutputFiles() { m_createdOutputs.RemoveAll(); }
    const std::vector<CString>& InputList() const { return m_inputs; }
    int32_t BaselineFlag() const { return m_baseline; }
    const std::array<int, kStreamMapEntries>& StreamMap() const { return m_streamMap; }

    // --- conversion set-up ---
    // Progress total <- the summed whole-second durations of the input list; a file that
    // states no duration is read through once to measure it.
    void MeasureInputDurations();
    // A clipped conversion's total is its window (within what the sources hold).
    void LimitTotalToClip(const CONVERTING_TEM& task);
    // Records, from the first source file, what the option mapping reads (source size,
    // aspect, the MS-MPEG4v2 flag and the slot 0/1 stream facts).
    void RecordSourceFacts(const AVFormatContext& source);

private:
    void WriteGpuPacket(const media::GpuEncodedPacket& record);
    void ShutDownGpuLocked();
    void PrepareConversion(const CONVERTING_TEM& task);
    // Runs the conversion over the input list (a transcode session: set-up, joining,
    // splitting, the packet loop). Raises ConversionError; a negative result is -12.
    int32_t TranscodeInputs(const CONVERTING_TEM& task);

    std::atomic<int32_t> m_abort{0};
    int32_t m_failure = 0;
    std::atomic<int64_t> m_done{0};
    std::atomic<int64_t> m_total{kProgressTotalUnknown};
    int64_t m_base = 0;
    std::string m_logPath;
    int32_t m_previewWidth = 240;
    int32_t m_previewHeight = 160;
    int32_t m_previewInterval = -1;
    int64_t m_decodedPictures = 0;
    uint8_t* m_previewDestination = nullptr;
    std::vector<CString> m_inputs;
    int32_t m_baseline = 0;
    std::array<int, kStreamMapEntries> m_streamMap{};

    std::unique_ptr<media::GpuLibrary> m_gpu;
    std::mutex m_muxLock;
    std::mutex m_gpuLock;
    AVRational m_gpuEncoderTimeBase{1, 25};
    AVRational m_gpuStreamTimeBase{1, 25};
    PacketWriter m_gpuWriter;
    std::string m_gpuConfigPath; // kept for the library's lifetime of the start-up record
    media::GpuStartParams m_gpuParams{};
    media::ScalerPtr m_gpuScaler; // only for a picture that is not already 4:2:0
    std::atomic<bool> m_gpuWriteFailed{false};
    media::CreatedOutputs m_createdOutputs;
};
