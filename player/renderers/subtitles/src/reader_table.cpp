/*
 * Holds the fixed table that pairs each subtitle reader with its two numbers, built on the first
 * call and handed out by reference.
 */
#include "renderers/subtitles.h"

const std::vector<SubtitleReaderRow>& SubtitleReaderTable()
{
    static const std::vector<SubtitleReaderRow> table = {
        {ReadSubRip, 0, 0}, {ReadSubRipBraced, 0, 0}, {ReadSubViewer, 0, 1}, {ReadMicroDvd, 1, 4},
        {ReadSami, 0, 2},   {ReadVPlayer, 0, 0},      {ReadSsa, 0, 4},       {ReadXombie, 0, 8},
        {ReadUsf, 0, 7},    {ReadMpl2, 0, 0},         {ReadRealText, 0, 9},
    };
    return table;
}
