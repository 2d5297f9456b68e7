// How a conversion stage ends the run: it raises an integer error code that only
// CFFmpeg::Convert catches and turns into its result (0 -> -1, n -> n + 1).
#pragma once

#include <cstdint>

namespace media {

struct ConversionError {
    int code;
    int32_t reason = 0; // ConversionFailure, when the stage can name the cause
};

// Error codes in use.
inline constexpr int kErrorAbortRun = 0;       // result -1
inline constexpr int kErrorStage = 1;          // result 2
inline constexpr int kErrorNoEncoder = 10;     // result 11
inline constexpr int kErrorEncoderOpen = 11;   // result 12

[[noreturn]] inline void RaiseConversionError(int code, int32_t reason = 0) { throw ConversionError{code, reason}; }

} // namespace media
