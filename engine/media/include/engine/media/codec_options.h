// The entries of an options dictionary that apply to one stream's decoder (or encoder).
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

// A new dictionary (the caller frees it) with the entries of `options` that `codec` takes.
// A key may end in ":" and a stream specifier that must match `stream` in `format`; a key
// that begins with 'v', 'a' or 's' and is not an option as it stands is tried without that
// letter for streams of that type. Without `codec`, the decoder (or, when `format` is an
// output, the encoder) of `codecId` is looked up. Entries no option of the codec, of codec
// contexts in general or of the format's private class knows are dropped.
AVDictionary* SelectCodecOptions(AVDictionary* options, AVCodecID codecId, AVFormatContext* format,
                                 AVStream* stream, const AVCodec* codec);
