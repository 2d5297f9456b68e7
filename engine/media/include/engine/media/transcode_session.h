// One conversion from its input list to its output files: opening inputs and outputs,
// the filter graphs, the packet loop with joining, splitting and the clip window,
// progress and the live preview. Runs on one thread (the input is read and decoded ahead on
// a second one, see decode_ahead.h, and each stream is encoded on one of its own, see
// encode_thread.h); errors that end the conversion are
// raised as ConversionError (see conversion_error.h).
#pragma once

#include "engine/media/created_outputs.h"
#include "engine/media/filter_graph.h"
#include "engine/media/option_context.h"
#include "engine/media/transcode_records.h"
#include "engine/task_records.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CFFmpeg;

namespace media {

class DecodeAhead;
struct DecodedItem;
class EncodeThread;

// What the session reports to and reads from its owner while it runs.
struct TranscodeHooks {
    std::atomic<int64_t>* progressDone = nullptr; // seconds of output written
    int64_t progressTotal = 0;                    // seconds; chooses the preview interval
    uint8_t* previewDestination = nullptr;        // kPreviewFrameBytes, BGRA 240 x 160
    const std::atomic<int32_t>* abortFlag = nullptr;
    CreatedOutputs* createdOutputs = nullptr;     // every output file opened is recorded here
};

// The name of the next output file: `path` when no file is there, else the base name (cut
// at its first "--") with "--k" before the extension, for the smallest free k.
std::string NextSegmentFileName(const std::string& path);

// Runs a whole conversion of `inputs` (UTF-8 paths) for `task` on `engine` and gives the
// engine's result: 0 finished (or stopped: the caller checks its abort flag), -1 the
// source could not be opened, 2 a stage failed, 11 no encoder, 12 an encoder refused its
// settings, -12 the transcode failed without a code of its own. Never throws.
int32_t RunConversion(CFFmpeg& engine, const CONVERTING_TEM& task, const std::vector<std::string>& inputs,
                      const TranscodeHooks& hooks);

class TranscodeSession {
public:
    // `inputs` are UTF-8 paths; the task's options are applied to `engine` after the first
    // input is opened.
    TranscodeSession(CFFmpeg& engine, const CONVERTING_TEM& task, std::vector<std::string> inputs,
                     TranscodeHooks hooks);
    ~TranscodeSession();
    TranscodeSession(const TranscodeSession&) = delete;
    TranscodeSession& operator=(const TranscodeSession&) = delete;

    // Converts every input. Returns 0 when finished or stopped, a negative libav code when
    // a stage failed without a code of its own; raises ConversionError otherwise.
    int TranscodeInputs();

private:
    // Set-up.
    void OpenInputFile(const std::string& path, int index);
    void OpenOutputFile(const std::string& path);
    void AddOutputStream(int fileIndex, AVMediaType type);
    void SetUpVideoEncoder(OutputStream& ost);
    void SetUpAudioEncoder(OutputStream& ost);
    void RoundFrameSizeForEncoder(OutputStream& ost);
    void BindOutputStreams();
    void RefuseUnusableSource();
    int InitTranscode(bool newOutputs);
    void DecidePictureTurn(OutputStream& ost);
    int ConfigureStreamGraph(OutputStream& ost);
    int InitEncoderParameters(OutputStream& ost);
    int InitStreamCopy(OutputStream& ost);
    void OpenEncoder(OutputStream& ost);
    int OpenDecoders();
    FilterSettings Settings() const;

    // Inputs and outputs.
    int TranscodeOutputs();
    void FinishOutputFiles(bool drainEncoders);
    void ReleaseOutputs();
    void ReleaseInput();
    void PrepareKeptOutputs();
    bool HoldFrame(OutputStream& ost, const AVFrame& frame);
    void ReleaseHeldFrames();
    void DeliverFrame(OutputStream& ost, AVFrame& frame);
    bool SegmentEndReached() const;
    bool LastSegment() const;
    // Ends the current file at the segment end: the next one starts there.
    int EndSegment();
    // After the source's end: frames past this file's end wait for the next file, and every
    // stream has given all it had before that end.
    bool EndedSourceFillsNextFile() const;
    void UpdateSegmentEnd();

    // The packet loop.
    int RunTranscodePass();
    int CheckOutputProgress();
    void UpdateProgress();
    int SelectNextInputStream();
    int ProcessInputPacket(InputFile& file);
    void CorrectTimestamps(InputFile& file, InputStream& ist, AVPacket& packet);
    void EndInputFile(InputFile& file);
    void FlushDecoders();
    void TakeDecodedItem(DecodedItem& item);
    void HandleVideoFrame(InputStream& ist, AVFrame& frame);
    void HandleAudioFrame(InputStream& ist, AVFrame& frame);
    void PushFrame(InputStream& ist, AVFrame* frame);
    void SendEndToFilters(InputStream& ist);
    void WritePreview(InputStream& ist, const AVFrame& frame);
    int ReapFilters();
    void EncodeVideoFrame(OutputStream& ost, AVFrame& frame);
    void EncodeAudioFrame(OutputStream& ost, AVFrame& frame);
    void EncodeFrame(OutputStream& ost, AVFrame& frame);
    void SendToEncoder(OutputStream& ost, const AVFrame* frame, const char* failure, AVPacket& packet);
    EncodeThread& EncoderThreadOf(OutputStream& ost);
    void DrainEncoderThread(const OutputStream& ost);
    void EndEncoderThread(const OutputStream& ost);
    void StreamCopyPacket(OutputStream& ost, InputStream& ist, const AVPacket& packet);
    void WriteOutputPacket(OutputStream& ost, AVPacket& packet);
    void FlushEncoders();
    void FlushEncoder(OutputStream& ost);
    bool CheckRecordingTime(OutputStream& ost);
    void CloseOutputStream(OutputStream& ost);
    double OutputPosition(const OutputStream& ost) const;
    bool Aborted() const;
    int VideoSyncMethod(const OutputStream& ost) const;

    CFFmpeg& m_engine;
    OptionContext& m_options;
    CONVERTING_TEM m_task;
    std::vector<std::string> m_inputPaths;
    TranscodeHooks m_hooks;
    std::string m_outputPath;

    std::vector<std::unique_ptr<InputFile>> m_inputFiles;
    std::vector<std::unique_ptr<InputStream>> m_inputStreams;
    std::vector<std::unique_ptr<OutputFile>> m_outputFiles;
    std::vector<std::unique_ptr<OutputStream>> m_outputStreams;
    std::vector<std::unique_ptr<FilterGraph>> m_graphs;
    // The current input's reading and decoding thread, started at its first packet.
    std::unique_ptr<DecodeAhead> m_decodeAhead;
    // The encoders' threads, one per encoded stream, made at its first frame.
    std::vector<std::pair<const OutputStream*, std::unique_ptr<EncodeThread>>> m_encoderThreads;
    FramePtr m_filtered;
    PacketPtr m_encoded;

    int m_currentInput = 0;
    int m_reopenCount = 0;
    bool m_boundary = false;
    bool m_lastSegment = false;
    bool m_firstInput = true;
    double m_progressBase = 0.0;     // seconds written to earlier segments
    double m_progressSeconds = 0.0;  // base + this output's position, unrounded
    // Where the current output file ends (seconds of output time): frames at or after it
    // are held back for the next file, so that a cut is the same instant in every stream.
    double m_segmentEnd = 0.0;
    double m_sizeCut = 0.0;          // the end chosen when the size limit was passed
    bool m_holding = true;           // false once the source has ended
    std::vector<FramePtr> m_heldVideo; // timestamps in input time (us)
    std::vector<FramePtr> m_heldAudio;
    int64_t m_videoOffset = 0;
    int64_t m_audioOffset = 0;
    int m_previewInterval = -1;
    int64_t m_decodedPictures = 0;
    ScalerPtr m_previewScaler; // kept from one preview to the next, not made again for each
};

} // namespace media
