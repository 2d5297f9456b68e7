// The few FFmpeg value types that fixture recipes and results speak in.
#pragma once

extern "C"
{
#include <libavcodec/codec_id.h>
#include <libavutil/avutil.h>
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
#include <libavutil/samplefmt.h>
}
