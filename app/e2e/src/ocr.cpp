// OCR through the tesseract program (one crop a call, through a temporary PNG).
#include "e2e/ocr.h"

#include "testing/x_programs.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace road {

namespace {

// Writes the enlarged crop, set in a white frame, to a temporary PNG and returns what tesseract
// prints, untrimmed. `mode` is tesseract's page segmentation mode: "7" takes the picture as one
// line, "6" as a block of lines. When the PNG can't be written the result is empty, which callers
// can't tell from a crop without text.
std::string Run(const Picture& crop, int factor, const char* mode)
{
    // The process id keeps parallel test processes apart and the atomic counter keeps calls within
    // one process apart, so no two calls share a file.
    static std::atomic<int> counter{0};
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("road-ocr-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".png");
    // A white margin helps tesseract find the line's edges.
    Picture framed;
    const Picture big = Enlarge(crop, factor);
    // Added after enlarging, so it stays 12 pixels at any factor: a 100 x 20 crop at factor 4
    // becomes 424 x 104.
    const int margin = 12;
    framed.width = big.width + 2 * margin;
    framed.height = big.height + 2 * margin;
    framed.argb.assign(static_cast<size_t>(framed.width) * framed.height, 0xFFFFFFFF);
    for (int y = 0; y < big.height; ++y)
        for (int x = 0; x < big.width; ++x)
            framed.At(x + margin, y + margin) = big.At(x, y);
    if (!WritePng(framed, file.string()))
        return "";
    std::string out;
    guitest::RunXProgram({"tesseract", file.string(), "stdout", "--psm", mode, "-l", "eng"}, "", &out);
    std::filesystem::remove(file);
    return out;
}

} // namespace

bool OcrInstalled()
{
    // Only this path counts; a tesseract installed elsewhere is reported as absent.
    return access("/usr/bin/tesseract", X_OK) == 0;
}

// Works in two passes, quotes first and then blanks, so "  a \n b " becomes "a b". Line breaks
// count as blanks too, hence callers that need lines must split before calling.
std::string Squeezed(const std::string& input)
{
    // OCR reads straight quotes as typographic ones.
    std::string text;
    for (size_t i = 0; i < input.size(); ++i) {
        if (input.compare(i, 3, "\xE2\x80\x9C") == 0 || input.compare(i, 3, "\xE2\x80\x9D") == 0) {
            text += '"';
            // Each typographic quote is three bytes in UTF-8; the loop's own step skips the third.
            i += 2;
        } else if (input.compare(i, 3, "\xE2\x80\x98") == 0 || input.compare(i, 3, "\xE2\x80\x99") == 0) {
            text += '\'';
            i += 2;
        } else {
            text += input[i];
        }
    }
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f') {
            // A blank is only remembered here and written before the next visible character, so
            // leading and trailing ones never reach the output.
            blank = !out.empty();
            continue;
        }
        if (blank)
            out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

std::string ReadLine(const Picture& crop, int factor)
{
    return Squeezed(Run(crop, factor, "7"));
}

std::string ReadBlock(const Picture& crop, int factor)
{
    std::string text = Run(crop, factor, "6");
    std::string out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Squeezed line by line, since squeezing the whole block would join its lines.
        line = Squeezed(line);
        if (line.empty())
            continue;
        if (!out.empty())
            out += '\n';
        out += line;
    }
    return out;
}

// Levenshtein distance kept in a single row: after round i, row[j] is the cost of turning the
// first i bytes of `a` into the first j of `b`. "cat" to "cart" gives 1. It compares bytes and
// minds case, so a non-ASCII character can cost more than one edit.
int EditDistance(const std::string& a, const std::string& b)
{
    std::vector<int> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = static_cast<int>(j);
    for (size_t i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = static_cast<int>(i);
        for (size_t j = 1; j <= b.size(); ++j) {
            // The old value must be saved before it is overwritten: it is the diagonal neighbour
            // of the next column.
            const int up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

namespace {

// The fewest edits that make some window of `read` (of the expected length, give or take
// `tolerance`) equal to `expected`; above `tolerance` means none is close enough.
int FuzzyDistance(const std::string& read, const std::string& expected, int tolerance)
{
    const std::string r = Squeezed(read), e = Squeezed(expected);
    if (e.empty() || r.find(e) != std::string::npos)
        return 0;
    // One above the tolerance stands for "no match", and stays so when `read` is empty.
    int best = tolerance + 1;
    for (size_t start = 0; start + 1 <= r.size() || start == 0; ++start) {
        for (int extra = -tolerance; extra <= tolerance; ++extra) {
            // With five expected characters and a tolerance of 2, windows of 3 to 7 characters are
            // tried at each start.
            const long length = static_cast<long>(e.size()) + extra;
            if (length <= 0 || start + static_cast<size_t>(length) > r.size())
                continue;
            best = std::min(best, EditDistance(r.substr(start, static_cast<size_t>(length)), e));
        }
        if (start + 1 > r.size())
            break;
    }
    return best;
}

} // namespace

bool ContainsFuzzy(const std::string& read, const std::string& expected, int tolerance)
{
    return FuzzyDistance(read, expected, tolerance) <= tolerance;
}

} // namespace road

namespace road {

namespace {

struct Word {
    std::string text;
    Rect box;
};

// tesseract's words of `picture` enlarged `factor` times, line by line in reading order, with
// their boxes in the picture's pixels.
std::vector<std::vector<Word>> ReadWordBoxes(const Picture& picture, int factor)
{
    static std::atomic<int> counter{0};
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("road-find-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".png");
    // No margin here, unlike in Run, so dividing by `factor` is enough to get back to the
    // picture's pixels.
    if (!WritePng(Enlarge(picture, factor), file.string()))
        return {};
    std::string tsv;
    guitest::RunXProgram({"tesseract", file.string(), "stdout", "--psm", "6", "-l", "eng", "tsv"}, "", &tsv);
    std::filesystem::remove(file);
    // level page block par line word left top width height conf text
    std::map<std::tuple<int, int, int>, std::vector<Word>> lines;
    std::istringstream in(tsv);
    std::string row;
    // Drops the row of column names.
    std::getline(in, row);
    while (std::getline(in, row)) {
        std::vector<std::string> cells;
        std::istringstream cellsIn(row);
        for (std::string cell; std::getline(cellsIn, cell, '\t');)
            cells.push_back(cell);
        // Level 5 rows are the words; the others describe pages, blocks, paragraphs and lines. A
        // row with empty text splits into only 11 cells, as getline yields nothing after a final
        // tab.
        if (cells.size() < 12 || cells[0] != "5" || cells[11].empty())
            continue;
        const int l = std::stoi(cells[6]), t = std::stoi(cells[7]), w = std::stoi(cells[8]), h = std::stoi(cells[9]);
        // Integer division rounds down: at factor 3, left 31 and width 20 give 10 to 17.
        lines[{std::stoi(cells[2]), std::stoi(cells[3]), std::stoi(cells[4])}].push_back(
            {cells[11], {l / factor, t / factor, (l + w) / factor, (t + h) / factor}});
    }
    std::vector<std::vector<Word>> out;
    for (auto& [key, words] : lines)
        out.push_back(std::move(words));
    return out;
}

Rect Around(const std::vector<Word>& words, size_t first, size_t count)
{
    // Inverted limits, so the first word's box replaces all four; `count` must be at least 1.
    Rect box{1 << 30, 1 << 30, -1, -1};
    for (size_t i = first; i < first + count; ++i)
        box = {std::min(box.left, words[i].box.left), std::min(box.top, words[i].box.top),
               std::max(box.right, words[i].box.right), std::max(box.bottom, words[i].box.bottom)};
    return box;
}

} // namespace

Rect FindLine(const Picture& picture, const std::string& text, int tolerance, int factor)
{
    // The closest line wins: a menu's neighbouring items ("Convert Selected Videos" beside
    // "Stop Selected Videos") may be within the tolerance too.
    const std::vector<std::vector<Word>> lines = ReadWordBoxes(picture, factor);
    Rect best;
    int bestDistance = tolerance + 1;
    for (const std::vector<Word>& words : lines) {
        std::string joined;
        for (const Word& word : words)
            joined += (joined.empty() ? "" : " ") + word.text;
        const int distance = FuzzyDistance(joined, text, tolerance);
        // Strictly smaller, so a line beyond the tolerance is never taken and the first of equally
        // close lines wins.
        if (distance < bestDistance) {
            bestDistance = distance;
            // The box spans the whole line, even where the text is only part of it.
            best = Around(words, 0, words.size());
        }
    }
    return best;
}

Rect FindWords(const Picture& picture, const std::string& text, int tolerance, int factor)
{
    const std::vector<std::vector<Word>> lines = ReadWordBoxes(picture, factor);
    Rect best;
    int bestDistance = tolerance + 1;
    for (const std::vector<Word>& words : lines)
        for (size_t first = 0; first < words.size(); ++first) {
            std::string joined;
            for (size_t count = 1; first + count <= words.size(); ++count) {
                joined += (count == 1 ? "" : " ") + words[first + count - 1].text;
                // The run is compared as a whole, not by windows as in FindLine, so surplus words
                // cost edits: for "Open", the run "Open File" scores 5 and "Open" alone 0. That
                // keeps the box tight.
                const int distance = EditDistance(Squeezed(joined), Squeezed(text));
                if (distance < bestDistance) {
                    bestDistance = distance;
                    best = Around(words, first, count);
                }
            }
        }
    return best;
}

} // namespace road
