// Reading texts off the screen: an enlarged crop handed to tesseract as one line, and the
// edit distance that forgives OCR a few characters.
#pragma once

#include "e2e/picture.h"

#include <string>

namespace road {

bool OcrInstalled();
// The text tesseract reads in `crop` enlarged `factor` times (one line), trimmed.
std::string ReadLine(const Picture& crop, int factor = 4);
// The whole block (several lines joined by '\n').
std::string ReadBlock(const Picture& crop, int factor = 3);
int EditDistance(const std::string& a, const std::string& b);
// Blanks collapsed and trimmed, for comparing.
std::string Squeezed(const std::string& text);
// `read` holds `expected` (as a substring) with at most `tolerance` edits.
bool ContainsFuzzy(const std::string& read, const std::string& expected, int tolerance);

} // namespace road

namespace road {

// Where a line holding `text` lies in `picture` (tesseract's word boxes, joined by line),
// in the picture's pixels; an empty rectangle when no line holds it.
Rect FindLine(const Picture& picture, const std::string& text, int tolerance, int factor = 3);
// Where the words `text` stand (the run of a line's words closest to it, within
// `tolerance` edits), for a text that shares its line with others; empty when none.
Rect FindWords(const Picture& picture, const std::string& text, int tolerance, int factor = 3);

} // namespace road
