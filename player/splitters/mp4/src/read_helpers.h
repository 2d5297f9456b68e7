// Reading helpers shared by the atom classes.
#pragma once

#include "mp4/mp4_basics.h"

#include <string>

// Bytes from the stream's position to its end.
uint64_t MP4_Remaining(MP4_ByteStream& stream);
// Up to `want` bytes, never more than the stream holds (so a damaged size cannot make
// the reader reserve memory for bytes that are not there).
MP4_Result MP4_ReadBlock(MP4_ByteStream& stream, uint64_t want, MP4_DataBuffer& block);
// "Text to the end": `left` bytes; the last is taken as the terminator unless
// `terminator_after`; the text ends at the first zero byte.
std::string MP4_ReadTextToEnd(MP4_ByteStream& stream, uint64_t left, bool terminator_after);
// Writes `text` and zero bytes until `total` bytes were written.
MP4_Result MP4_WritePadded(MP4_ByteStream& stream, const std::string& text, bool with_zero, uint64_t total);
