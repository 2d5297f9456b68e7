// The subtitle document: entries, the segment table kept up to date on every Add, and the
// style map with its renaming of clashing names.
#include "renderers/subtitles.h"

#include "text_helpers.h"

#include <algorithm>
#include <cstddef>

// Cleans the text and style name, appends the entry, then lists its index in the segments its span
// covers. Empty text and reversed spans are dropped without notice; a span whose start equals its
// end is accepted.
void CTextSubtitles::Add(std::wstring text, bool unicode, int32_t start, int32_t end, std::wstring style,
                         std::wstring actor, std::wstring effect, SubtitleMargins margins, int32_t layer,
                         int32_t readOrder)
{
    text = subtitles::Trim(text);
    // Heavily nested spans make the lists grow by the square of their number; past the
    // limit a crafted file adds nothing more instead of exhausting memory.
    if (text.empty() || start > end || m_listedIndices > kMaxListedIndices)
        return;
    // The carriage returns go first so that a CR LF pair becomes one \N. Since the trim has
    // already removed outer line breaks, "a\r\nb\r\n" ends as "a\Nb".
    std::erase(text, L'\r');
    text = subtitles::ReplaceAll(text, L"\n", L"\\N");
    // A name made only of asterisks is erased completely, because the search returns npos, and
    // then becomes Default.
    style.erase(0, style.find_first_not_of(L'*'));
    if (style.empty())
        style = L"Default";

    SubtitleEntry entry;
    entry.text = std::move(text);
    entry.unicode = unicode;
    entry.style = std::move(style);
    entry.actor = std::move(actor);
    entry.effect = std::move(effect);
    entry.margins = margins;
    entry.layer = layer;
    entry.start = start;
    entry.end = end;
    // A negative read order stands for the order of adding: the size before the append is the
    // index this entry is about to get.
    entry.readOrder = readOrder < 0 ? static_cast<int32_t>(entries.size()) : readOrder;
    // The entry must be in place before the segments are updated, since InsertIndex looks up its
    // read order by index.
    entries.push_back(std::move(entry));
    InsertIntoSegments(start, end, static_cast<int32_t>(entries.size() - 1));
}

// Keeps a segment's list sorted by read order, with equal orders in the order they were inserted.
// The counter rises only when an index really goes in.
void CTextSubtitles::InsertIndex(std::vector<int32_t>& list, int32_t index)
{
    const int32_t order = entries[static_cast<size_t>(index)].readOrder;
    // Entries in their read order (the usual case) go to the end without a search.
    if (list.empty() || entries[static_cast<size_t>(list.back())].readOrder <= order) {
        if (list.empty() || list.back() != index) {
            list.push_back(index);
            ++m_listedIndices;
        }
        return;
    }
    if (std::find(list.begin(), list.end(), index) != list.end())
        return;
    ++m_listedIndices;
    // The index goes before the first entry with a greater order: order 2 put into a list with
    // orders 1 and 4 lands between them.
    auto at = std::find_if(list.begin(), list.end(),
                           [&](int32_t i) { return entries[static_cast<size_t>(i)].readOrder > order; });
    list.insert(at, index);
}

// Splits the segments at the new span's edges, adds the index to every segment inside it
// and fills the gaps no segment covered, so each segment lists exactly its entries.
void CTextSubtitles::InsertIntoSegments(int32_t start, int32_t end, int32_t n)
{
    // Every segment built here adds its list length to the counter, so splitting a segment counts
    // the copied indices as well. That keeps m_listedIndices equal to the sum of all list lengths,
    // which Add checks against its limit.
    auto segment = [this](int32_t s, int32_t e, std::vector<int32_t> list) {
        m_listedIndices += list.size();
        return SubtitleSegment{s, e, std::move(list)};
    };
    // Spans are half-open, so one that merely touches the first or last segment does not overlap
    // it and becomes a segment of its own.
    if (segments.empty() || end <= segments.front().start) {
        segments.insert(segments.begin(), segment(start, end, {n}));
        return;
    }
    if (start >= segments.back().end) {
        segments.push_back(segment(start, end, {n}));
        return;
    }
    size_t i = 0;
    // The part before the first segment becomes its own segment, and the rest of the span is
    // handled as if it began where the old first segment does.
    if (start < segments.front().start) {
        const int32_t firstStart = segments.front().start;
        segments.insert(segments.begin(), segment(start, firstStart, {n}));
        start = firstStart;
        i = 1;
    }
    // Segments that end at or before the start are passed over; their ends are sorted.
    i = std::max<size_t>(i, static_cast<size_t>(std::partition_point(segments.begin(), segments.end(),
                                                                     [&](const SubtitleSegment& s) { return s.end <= start; }) -
                                                  segments.begin()));
    // Everything from `start` up to `covered` already lists the entry. For example, adding entry 1
    // over 4 to 15 to a segment 0 to 10 with entry 0 leaves 0 to 4 with {0}, 4 to 10 with {0, 1},
    // and 10 to 15 with {1}, the last added after the loop.
    int32_t covered = start;
    while (i < segments.size()) {
        SubtitleSegment& s = segments[i];
        if (s.end <= start) {
            ++i;
        } else if (s.start >= end) {
            if (covered < end)
                segments.insert(segments.begin() + static_cast<std::ptrdiff_t>(i), segment(covered, end, {n}));
            break;
        } else if (s.start > covered) {
            // The edge is copied because the insertion moves or reallocates the segments, after
            // which `s` no longer refers to this one.
            const int32_t gapEnd = s.start;
            segments.insert(segments.begin() + static_cast<std::ptrdiff_t>(i), segment(covered, gapEnd, {n}));
            covered = gapEnd;
            ++i;
        } else if (s.start < start) {
            // The part before the span keeps the old list. `s` is cut before the insertion, which
            // invalidates it, and the next round looks at the remaining part, now starting at
            // `start`.
            SubtitleSegment head = segment(s.start, start, s.entries);
            s.start = start;
            segments.insert(segments.begin() + static_cast<std::ptrdiff_t>(i), std::move(head));
            ++i;
        } else if (s.end <= end) {
            InsertIndex(s.entries, n);
            covered = std::max(covered, s.end);
            ++i;
        } else {
            // The segment reaches past the span, so only its front part takes the new index.
            // Segments are sorted and do not overlap, so nothing later can need it and the loop
            // stops.
            SubtitleSegment head = segment(s.start, end, s.entries);
            InsertIndex(head.entries, n);
            s.start = end;
            segments.insert(segments.begin() + static_cast<std::ptrdiff_t>(i), std::move(head));
            break;
        }
    }
    // The loop has no segment left to stop at beyond the last one, so the rest of the span is
    // appended here.
    if (end > segments.back().end)
        segments.push_back(segment(segments.back().end, end, {n}));
}

// Can only move an end earlier; an unknown index or a later end changes nothing. The entry itself
// stays in `entries` even when its span becomes empty, because the segments refer to entries by
// index.
void CTextSubtitles::ShortenEntry(size_t index, int32_t end)
{
    if (index >= entries.size() || end >= entries[index].end)
        return;
    // Never below the start: a span that is not reversed stays so.
    end = std::max(end, entries[index].start);
    entries[index].end = end;
    const int32_t n = static_cast<int32_t>(index);
    for (size_t i = 0; i < segments.size();) {
        SubtitleSegment& s = segments[i];
        auto it = std::find(s.entries.begin(), s.entries.end(), n);
        // Passes over segments that do not list the entry and those lying wholly before the new
        // end.
        if (it == s.entries.end() || (s.end <= end && s.start < end)) {
            ++i;
        } else if (s.start >= end) {
            s.entries.erase(it);
            --m_listedIndices;
            // Erasing moves the next segment into slot `i`, so `i` advances only when the segment
            // stays.
            if (s.entries.empty())
                segments.erase(segments.begin() + static_cast<std::ptrdiff_t>(i));
            else
                ++i;
        } else {
            // The new end falls inside this segment. With entries {0, 1} over 0 to 10 and entry 0
            // shortened to 6, it becomes 0 to 6 with {0, 1} and 6 to 10 with {1}. If entry 0 were
            // alone, the tail would be empty and is not inserted, leaving a gap.
            SubtitleSegment tail{end, s.end, s.entries};
            std::erase(tail.entries, n);
            s.end = end;
            i += 1;
            m_listedIndices += tail.entries.size();
            if (!tail.entries.empty())
                segments.insert(segments.begin() + static_cast<std::ptrdiff_t>(i++), std::move(tail));
        }
    }
}

namespace {

// The decimal text one above `digits` (which may be empty or carry leading zeros), exact
// for any length.
std::wstring Increment(std::wstring digits)
{
    // Leading zeros are lost and trailing nines carry: "009" gives "10", "99" gives "100", and an
    // empty text gives "1".
    size_t first = digits.find_first_not_of(L'0');
    digits.erase(0, first == std::wstring::npos ? digits.size() : first);
    size_t i = digits.size();
    while (i > 0 && digits[i - 1] == L'9')
        digits[--i] = L'0';
    if (i == 0)
        digits.insert(digits.begin(), L'1');
    else
        ++digits[i - 1];
    return digits;
}

} // namespace

void CTextSubtitles::AddStyle(std::wstring name, std::unique_ptr<SubtitleStyle> style)
{
    if (!style)
        return;
    if (name.empty())
        name = L"Default";
    auto found = styles.find(name);
    if (found == styles.end()) {
        styles.emplace(std::move(name), std::move(style));
        return;
    }
    // A style equal to the stored one of that name is discarded, so repeating a definition causes
    // no renaming.
    if (found->second->Equals(*style))
        return;

    // On a clash the newcomer gets the name and the stored style moves to the next free number:
    // "Default" goes to "Default2", and "Sub9" to "Sub10", or "Sub11" if that is taken.
    size_t digitsAt = name.size();
    while (digitsAt > 0 && name[digitsAt - 1] >= L'0' && name[digitsAt - 1] <= L'9')
        --digitsAt;
    const std::wstring base = name.substr(0, digitsAt);
    std::wstring counter = digitsAt < name.size() ? Increment(name.substr(digitsAt)) : L"2";
    while (styles.count(base + counter))
        counter = Increment(counter);
    const std::wstring renamed = base + counter;

    // The old style is moved out before its map node is erased, which would destroy it. Entries
    // added so far follow it to the new name, while later ones with the plain name get the new
    // style. `name` is moved from only at the end because the loop still compares against it.
    std::unique_ptr<SubtitleStyle> old = std::move(found->second);
    styles.erase(found);
    styles.emplace(renamed, std::move(old));
    for (SubtitleEntry& entry : entries)
        if (entry.style == name)
            entry.style = renamed;
    styles.emplace(std::move(name), std::move(style));
}

std::string TruncateWideToNarrow(std::wstring_view text)
{
    std::string out(text.size(), '\0');
    // Keeps the low eight bits of each character, so U+0141 becomes 0x41. This restores the
    // original bytes of text that was widened byte by byte, and loses information for characters
    // above 0xFF.
    for (size_t i = 0; i < text.size(); ++i)
        out[i] = static_cast<char>(static_cast<uint32_t>(text[i]) & 0xFF);
    return out;
}

const std::vector<CharsetName>& CharsetNameTable()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Two spellings share 129, so a search by number from the front finds HANGEUL.
    static const std::vector<CharsetName> table = {
        {L"ANSI", 0},        {L"DEFAULT", 1},       {L"SYMBOL", 2},  {L"SHIFTJIS", 128}, {L"HANGEUL", 129},
        {L"HANGUL", 129},    {L"GB2312", 134},      {L"CHINESEBIG5", 136}, {L"OEM", 255}, {L"JOHAB", 130},
        {L"HEBREW", 177},    {L"ARABIC", 178},      {L"GREEK", 161}, {L"TURKISH", 162},  {L"VIETNAMESE", 163},
        {L"THAI", 222},      {L"EASTEUROPE", 238},  {L"RUSSIAN", 204}, {L"MAC", 77},     {L"BALTIC", 186},
    };
    return table;
}
