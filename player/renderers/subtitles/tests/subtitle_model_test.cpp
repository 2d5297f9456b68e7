// The subtitle document: entry normalisation, the segment table and the style map.
#include "renderers/subtitles.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace {

using Segments = std::vector<std::tuple<int32_t, int32_t, std::vector<int32_t>>>;

// Flattens the table into tuples, so that a whole expected table can be compared in one statement.
Segments SegmentsOf(const CTextSubtitles& d)
{
    Segments out;
    for (const SubtitleSegment& s : d.segments)
        out.emplace_back(s.start, s.end, s.entries);
    return out;
}

TEST(SubtitleModel, AddNormalisesTextAndStyleAndDropsEmptyOrReversedEntries)
{
    CTextSubtitles d;
    // Outer blanks and line breaks are trimmed, while an inner break of either form becomes the \N
    // code.
    d.Add(L" \r\nHello\r\nWorld\n ", true, 0, 1000);
    ASSERT_EQ(d.entries.size(), 1u);
    EXPECT_EQ(d.entries[0].text, L"Hello\\NWorld");
    EXPECT_EQ(d.entries[0].style, L"Default");

    // The last two cases mark the limit: an end before the start drops the entry, an end equal to
    // the start keeps it with no length.
    struct Case {
        std::wstring text;
        int32_t start, end;
        bool added;
    } cases[] = {{L"", 0, 10, false}, {L" \t\r\n", 0, 10, false}, {L"x", 5000, 4000, false}, {L"x", 5000, 5000, true}};
    for (const Case& c : cases) {
        CTextSubtitles doc;
        doc.Add(c.text, true, c.start, c.end);
        EXPECT_EQ(doc.entries.size(), c.added ? 1u : 0u) << c.start << " " << c.end;
    }

    // Leading asterisks are stripped from a style name, and when nothing remains the entry falls
    // back to Default.
    CTextSubtitles styles;
    styles.Add(L"a", true, 0, 1, L"*Main");
    styles.Add(L"b", true, 0, 1, L"");
    styles.Add(L"c", true, 0, 1, L"**");
    EXPECT_EQ(styles.entries[0].style, L"Main");
    EXPECT_EQ(styles.entries[1].style, L"Default");
    EXPECT_EQ(styles.entries[2].style, L"Default");
}

TEST(SubtitleModel, SegmentsListTheEntriesOfEachSpan)
{
    CTextSubtitles two;
    two.Add(L"A", true, 0, 1000);
    two.Add(L"B", true, 500, 1500);
    // Each start and end cuts the time line. A over 0 to 1000 and B over 500 to 1500 give three
    // spans, and the middle one lists both entries by index.
    EXPECT_EQ(SegmentsOf(two), (Segments{{0, 500, {0}}, {500, 1000, {0, 1}}, {1000, 1500, {1}}}));

    // C comes last but bridges the gap between A and B, so 1000 to 2000 has to become a span of
    // its own that lists C alone.
    CTextSubtitles gap;
    gap.Add(L"A", true, 0, 1000);
    gap.Add(L"B", true, 2000, 3000);
    gap.Add(L"C", true, 500, 2500);
    EXPECT_EQ(SegmentsOf(gap), (Segments{{0, 500, {0}}, {500, 1000, {0, 2}}, {1000, 2000, {2}}, {2000, 2500, {1, 2}},
                                         {2500, 3000, {1}}}));

    // The last argument is the read order. A and C share 0 and B has 1, so the list is 0, 2, 1: by
    // read order first, then by index.
    CTextSubtitles order;
    order.Add(L"A", true, 0, 1000, L"", {}, {}, {}, 0, 0);
    order.Add(L"B", true, 0, 1000, L"", {}, {}, {}, 0, 1);
    order.Add(L"C", true, 0, 1000, L"", {}, {}, {}, 0, 0);
    EXPECT_EQ(SegmentsOf(order), (Segments{{0, 1000, {0, 2, 1}}}));

    // B starts before anything already in the table, so a new span has to be put in front of the
    // existing ones.
    CTextSubtitles before;
    before.Add(L"A", true, 1000, 2000);
    before.Add(L"B", true, 0, 1500);
    EXPECT_EQ(SegmentsOf(before), (Segments{{0, 1000, {1}}, {1000, 1500, {0, 1}}, {1500, 2000, {0}}}));
}

TEST(SubtitleModel, ShortenEntryTakesItOffTheLaterSegments)
{
    CTextSubtitles d;
    d.Add(L"A", true, 0, 1000);
    d.Add(L"B", true, 500, 800);
    // The new end of 600 falls inside the span 500 to 800 and splits it; A leaves the later half.
    // The old span from 800 to 1000 then lists nobody and goes away.
    d.ShortenEntry(0, 600);
    EXPECT_EQ(d.entries[0].end, 600);
    EXPECT_EQ(SegmentsOf(d), (Segments{{0, 500, {0}}, {500, 600, {0, 1}}, {600, 800, {1}}}));
    d.ShortenEntry(1, 100); // before its start: empty at its start, on no segment any more
    EXPECT_EQ(d.entries[1].end, 500);
    // Both remaining spans now list just A, yet the cut at 500 stays: neighbours with equal lists
    // aren't merged.
    EXPECT_EQ(SegmentsOf(d), (Segments{{0, 500, {0}}, {500, 600, {0}}}));
}

// Random entries: every segment is sorted and disjoint and lists exactly the entries that
// cover it, in read order; every covered instant is in some segment.
TEST(SubtitleModel, SegmentTableProperty)
{
    std::mt19937 random(52);
    for (int round = 0; round < 300; ++round) {
        CTextSubtitles d;
        const int n = 1 + static_cast<int>(random() % 12);
        for (int i = 0; i < n; ++i) {
            // Times are multiples of 10 within a short range, so starts and ends often coincide.
            // Small explicit read orders from 0 to 4 bring ties.
            int32_t a = static_cast<int32_t>(random() % 50) * 10, b = a + 10 * static_cast<int32_t>(1 + random() % 20);
            int32_t order = random() % 3 == 0 ? static_cast<int32_t>(random() % 5) : -1;
            d.Add(L"x", true, a, b, L"", {}, {}, {}, 0, order);
            // The new end may equal the start, fall inside the entry or even lie past its present
            // end; the table has to stay right in each case.
            if (random() % 7 == 0)
                d.ShortenEntry(d.entries.size() - 1, a + 10 * static_cast<int32_t>(random() % 10));
        }
        for (size_t i = 0; i < d.segments.size(); ++i) {
            const SubtitleSegment& s = d.segments[i];
            ASSERT_LT(s.start, s.end);
            if (i > 0) {
                // A gap between spans is allowed, an overlap is not.
                ASSERT_LE(d.segments[i - 1].end, s.start);
            }
            // The expected list is worked out by brute force from the entries alone: an entry
            // belongs to the span when it covers the whole of it.
            std::vector<int32_t> covering;
            for (size_t e = 0; e < d.entries.size(); ++e)
                if (d.entries[e].start <= s.start && s.end <= d.entries[e].end)
                    covering.push_back(static_cast<int32_t>(e));
            // The sort has to be stable, because entries with equal read order must stay in index
            // order.
            std::stable_sort(covering.begin(), covering.end(), [&](int32_t x, int32_t y) {
                return d.entries[static_cast<size_t>(x)].readOrder < d.entries[static_cast<size_t>(y)].readOrder;
            });
            ASSERT_EQ(s.entries, covering) << "round " << round << " segment " << i;
        }
        // The spans were checked above, but a missing one would go unnoticed there. Steps of 5 on
        // a grid of 10 test each boundary and each midpoint, and entries without length are
        // skipped.
        for (const SubtitleEntry& e : d.entries)
            for (int32_t t = e.start; t < e.end; t += 5) {
                bool found = false;
                for (const SubtitleSegment& s : d.segments)
                    found |= s.start <= t && t < s.end;
                ASSERT_TRUE(found) << "round " << round << " t " << t;
            }
    }
}

// Nested spans make lists that grow by the square of their number: a crafted file stops
// adding entries at the limit instead of exhausting memory.
TEST(SubtitleModel, NestedSpansStopAtTheListLimit)
{
    CTextSubtitles d;
    // Entry i runs from i to 13000 - i, strictly inside the one before. With k such entries there
    // are 2k - 1 spans listing k squared indices, so all 6500 would need about 42 million.
    const int32_t n = 6500;
    for (int32_t i = 0; i < n; ++i)
        d.Add(L"x", true, i, 2 * n - i);
    EXPECT_LT(d.entries.size(), static_cast<size_t>(n));
    EXPECT_GT(d.entries.size(), 5000u);
    size_t listed = 0;
    for (const SubtitleSegment& s : d.segments)
        listed += s.entries.size();
    // The total may run past the limit a little, but has to stay below twice its value.
    EXPECT_LT(listed, 2 * CTextSubtitles::kMaxListedIndices);
    // Each kept entry covers the centre of the time line, so the middle span must list them all.
    const SubtitleSegment& middle = d.segments[d.segments.size() / 2];
    EXPECT_EQ(middle.entries.size(), d.entries.size());
}

TEST(SubtitleModel, AddStyleKeepsEqualAndRenamesDifferent)
{
    CTextSubtitles d;
    d.AddStyle(L"Main", std::make_unique<SubtitleStyle>());
    d.Add(L"one", true, 0, 1, L"Main");
    d.AddStyle(L"Main", std::make_unique<SubtitleStyle>());
    EXPECT_EQ(d.styles.size(), 1u);

    // A different style under a taken name gets that name, and the older one moves to a new name
    // together with the entries that use it. So entry one now says Main2, while an entry added
    // later as Main means the size 30 style.
    auto bigger = std::make_unique<SubtitleStyle>();
    bigger->fontSize = 30;
    d.AddStyle(L"Main", std::move(bigger));
    EXPECT_EQ(d.entries[0].style, L"Main2");
    d.Add(L"two", true, 0, 1, L"Main");
    auto italic = std::make_unique<SubtitleStyle>();
    italic->italic = true;
    // Main2 is already taken, so the size 30 style goes on to Main3 and entry two follows it.
    // Entry one must not move a second time.
    d.AddStyle(L"Main", std::move(italic));
    EXPECT_EQ(d.entries[0].style, L"Main2");
    EXPECT_EQ(d.entries[1].style, L"Main3");
    EXPECT_EQ(d.styles.at(L"Main3")->fontSize, 30);
    EXPECT_TRUE(d.styles.at(L"Main")->italic);
    EXPECT_EQ(d.styles.at(L"Main2")->fontSize, 18);

    // A number at the end of the name is counted up, and a name without one gets 2. The long run
    // of nines has to grow by a digit, not overflow.
    struct Case {
        std::wstring name, renamed;
    } cases[] = {{L"Top5", L"Top6"}, {L"7", L"8"}, {L"", L"Default2"}, {L"A99999999999999999999", L"A100000000000000000000"}};
    for (const Case& c : cases) {
        CTextSubtitles doc;
        doc.AddStyle(c.name, std::make_unique<SubtitleStyle>());
        auto other = std::make_unique<SubtitleStyle>();
        // The weight serves just to make the second style unequal, which forces the rename.
        other->weight = 400;
        doc.AddStyle(c.name, std::move(other));
        EXPECT_EQ(doc.styles.count(c.renamed), 1u) << std::string(c.renamed.begin(), c.renamed.end());
    }
}

TEST(SubtitleModel, StyleEqualityCoversEveryField)
{
    SubtitleStyle a, b;
    EXPECT_TRUE(a.Equals(b));
    // Each change alters one field of a fresh default style, so a failure names by index the field
    // that the comparison misses. Array members are changed at a later index to catch a test of
    // the first element alone.
    std::vector<std::function<void(SubtitleStyle&)>> changes = {
        [](SubtitleStyle& s) { s.marginBottom = 1; }, [](SubtitleStyle& s) { s.alphas[3] = 0; },
        [](SubtitleStyle& s) { s.relativeTo = 0; },   [](SubtitleStyle& s) { s.auxValue = 1; },
        [](SubtitleStyle& s) { s.fontName = L"arial"; }, [](SubtitleStyle& s) { s.extraY = 1; },
        [](SubtitleStyle& s) { s.strikeOut = true; },  [](SubtitleStyle& s) { s.angleX = 1; },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        SubtitleStyle c;
        changes[i](c);
        EXPECT_FALSE(a.Equals(c)) << i;
    }
    // A colour is no part of the font, so the two comparisons have to disagree here.
    SubtitleStyle colour;
    colour.colors[1] = 0;
    EXPECT_TRUE(a.FontEquals(colour));
    EXPECT_FALSE(a.Equals(colour));
}

TEST(SubtitleModel, TruncateWideToNarrowAndCharsetNames)
{
    // Each character keeps its low byte: U+0142 becomes 0x42, the letter B, and U+00E9 fits as it
    // is.
    EXPECT_EQ(TruncateWideToNarrow(L"A\u0142\u00e9"), std::string("A\x42\xe9"));
    // The size and a few places are pinned, so inserting or reordering names shows up here.
    const auto& table = CharsetNameTable();
    ASSERT_EQ(table.size(), 20u);
    EXPECT_STREQ(table.front().name, L"ANSI");
    EXPECT_EQ(table[3].value, 128);
    EXPECT_STREQ(table.back().name, L"BALTIC");
    EXPECT_EQ(table.back().value, 186);
}

} // namespace
