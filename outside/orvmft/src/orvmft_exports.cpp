// The library's exported functions.
#include "orvmft/orvmft.h"

#include "whole_file_transcode.h"

#include <atomic>
#include <string>

namespace {

// Bridges the C interface to RunWholeFileTranscode: ToUtf8 converts the two paths and the settings
// are copied into a Request. The progress field is passed by address instead, so the caller's
// block must stay alive for the whole call. This flag is the state the two exported functions
// share: MFTFree sets it from another thread, and the transcode polls it before it reads each
// packet.
std::atomic<bool> g_cancel{false};

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string ToUtf8(const char16_t* text)
{
    std::string out;
    for (; text && *text; ++text) {
        uint32_t code = *text;
        // Reading text[1] is in bounds because text[0] is non-zero, so at worst it is the
        // terminator. The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (code >= 0xD800 && code <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[1] - 0xDC00);
            ++text;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

} // namespace

extern "C" int32_t MFTTransformFiles(OrvMftParams* parameters)
{
    if (!parameters || !parameters->input || !parameters->output)
        return 1;
    // Clears a cancel left by an earlier call, which would otherwise stop this one before its
    // first packet.
    g_cancel = false;
    orvmft::Request request;
    request.input = ToUtf8(parameters->input);
    request.output = ToUtf8(parameters->output);
    request.audioCodec = parameters->audioCodec;
    request.sampleRate = parameters->sampleRate;
    request.channels = parameters->channels;
    request.audioBytesPerSecond = parameters->audioBytesPerSecond;
    request.videoCodec = parameters->videoCodec;
    request.frameRate = parameters->frameRate;
    request.width = parameters->width;
    request.height = parameters->height;
    request.videoBytesPerSecond = parameters->videoBytesPerSecond;
    request.windowStart = parameters->windowStart;
    request.windowEnd = parameters->windowEnd;
    request.progress = &parameters->progress;
    parameters->progress = 0.0;
    // Equal path strings are refused because opening the output would overwrite the file being
    // read.
    if (request.input.empty() || request.output.empty() || request.input == request.output)
        return 1;
    return orvmft::RunWholeFileTranscode(request, g_cancel);
}

extern "C" void MFTFree() { g_cancel = true; }
