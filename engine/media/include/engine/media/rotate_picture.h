// Turning a picture a quarter turn and fitting it back into a frame of its own size, for
// thumbnails and the live preview of rotated sources.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

namespace media {

// Turns `source` by `angle` (90: a quarter turn counter-clockwise; any other angle a
// quarter turn clockwise), scales it to the source height keeping its aspect, centres it
// between all-zero bands, and writes the result into `destination` in the destination's
// own size and pixel format. `source` and `destination` may be the same frame. Returns
// false (destination untouched) when a scaler cannot be made.
bool RotatePicture(const AVFrame& source, AVFrame& destination, int angle);

// The stream's rotation in degrees (0, 90, 180 or 270): its "rotate" tag, else its
// display matrix.
int StreamRotation(const AVStream& stream);

} // namespace media
