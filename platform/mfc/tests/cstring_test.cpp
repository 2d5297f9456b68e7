// CString: construction, copy-on-write, searching, editing, buffers.
#include "mfc/afx.h"

#include "testing/cstring_print.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

// Narrow text is read as UTF-8 and wide text taken as it is; both directions of the conversion are
// checked with characters that need two or three bytes.
TEST(MfcCString, ConstructsFromWideAndUtf8Text)
{
    CString empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_STREQ(empty, L"");
    EXPECT_EQ(CString(L"abc").GetLength(), 3);
    // Six UTF-8 bytes become four characters: two ASCII letters and two that take two bytes each.
    EXPECT_EQ(CString("gr\xC3\xBC\xC3\x9F").Compare(L"gr\u00FC\u00DF"), 0);
    EXPECT_EQ(CString(L"abcdef", 3), L"abc");
    EXPECT_EQ(CString(L'x', 4), L"xxxx");
    // The cast gives the null pointer a type, so the wide-text constructor is the one under test.
    EXPECT_TRUE(CString(static_cast<const wchar_t*>(nullptr)).IsEmpty());
    CStringA narrow(L"\u00E9t\u00E9");
    EXPECT_STREQ(narrow, "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(CString(narrow), L"\u00E9t\u00E9");
    EXPECT_EQ(ToUtf8(CString(L"\u20AC")), "\xE2\x82\xAC");
    EXPECT_EQ(FromUtf8("\xE2\x82\xAC"), L"\u20AC");
}

// Equal GetString pointers show that two strings share one buffer. A write must first move the
// writer to a buffer of its own, or the other string would change with it.
TEST(MfcCString, CopiesShareUntilWritten)
{
    CString a(L"shared text");
    CString b = a;
    EXPECT_EQ(a.GetString(), b.GetString());
    b.SetAt(0, L'S');
    EXPECT_NE(a.GetString(), b.GetString());
    EXPECT_EQ(a, L"shared text");
    EXPECT_EQ(b, L"Shared text");
    // Appending has to separate the buffers just as SetAt does, so the same check is repeated
    // through operator+=.
    CString c = a;
    c += L"!";
    EXPECT_EQ(a, L"shared text");
    EXPECT_EQ(c, L"shared text!");
}

// Four threads run 20000 rounds each, copying one source at the same time. Every round raises and
// drops the share count of the source's buffer, and a lost update could free text that is still in
// use.
TEST(MfcCString, CopiesAcrossThreadsKeepCountsRight)
{
    CString source(L"a text copied from many threads");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The assertion inside the lambda ends only that thread's work, not the test. Capturing
        // source by reference requires the joins below to finish before source is destroyed.
        threads.emplace_back([&source] {
            for (int i = 0; i < 20000; ++i) {
                CString copy = source;
                CString other = copy;
                // Here source, copy and other share one buffer, so this append must detach other
                // and leave the two others alone.
                other += L'x';
                ASSERT_EQ(copy.GetLength(), source.GetLength());
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(source, L"a text copied from many threads");
}

TEST(MfcCString, AppendsAndConcatenates)
{
    CString s(L"ab");
    s += L"cd";
    s += CString(L"ef");
    s += L'g';
    s += "h";
    EXPECT_EQ(s, L"abcdefgh");
    EXPECT_EQ(CString(L"x") + L"y" + L'z', L"xyz");
    EXPECT_EQ(L"<" + CString(L"x") + L">", L"<x>");
    EXPECT_EQ(L'(' + CString(L"x"), L"(x");
    // The appended text lies in the string's own buffer, which may be replaced as it grows. "rep"
    // doubles to "reprep", then two characters from offset 1, "ep", give "reprepep".
    CString self(L"rep");
    self += self;
    self.Append(self.GetString() + 1, 2);
    EXPECT_EQ(self, L"reprepep");
    // Appending one character at a time goes through repeated growth: 8 letters plus 1000 dots
    // make 1008.
    for (int i = 0; i < 1000; ++i)
        s.AppendChar(L'.');
    EXPECT_EQ(s.GetLength(), 1008);
}

TEST(MfcCString, Compares)
{
    CString a(L"apple");
    EXPECT_TRUE(a == L"apple");
    EXPECT_TRUE(L"apple" == a);
    EXPECT_TRUE(a != L"Apple");
    EXPECT_TRUE(a < CString(L"banana"));
    EXPECT_TRUE(L"aardvark" < a);
    EXPECT_TRUE(a >= L"apple");
    // A string that is a prefix of another sorts before it. In the next check, case counts: 'a'
    // has a higher code than 'A', so the result is positive.
    EXPECT_LT(a.Compare(L"apples"), 0);
    EXPECT_GT(a.Compare(L"Apple"), 0);
    EXPECT_EQ(a.CompareNoCase(L"APPLE"), 0);
    EXPECT_LT(a.CompareNoCase(L"APPLES"), 0);
    // Ignoring case must reach beyond ASCII, here to accented letters.
    EXPECT_EQ(CString(L"\u00C9T\u00C9").CompareNoCase(L"\u00E9t\u00E9"), 0);
    EXPECT_EQ(CStringA("ABC").CompareNoCase("abc"), 0);
}

// Reading accepts indexes 0 to the length, but writing stops one earlier, because overwriting the
// terminator would leave the text without an end.
TEST(MfcCString, GetAtAndSetAtCheckTheIndex)
{
    CString s(L"abc");
    EXPECT_EQ(s[1], L'b');
    EXPECT_EQ(s.GetAt(3), L'\0'); // the terminator may be read
    s.SetAt(2, L'C');
    EXPECT_EQ(s, L"abC");
    // For a length of 3 these are the nearest indexes outside the readable range 0 to 3.
    for (int index : {-1, 4}) {
        try {
            (void)s.GetAt(index);
            ADD_FAILURE() << index;
        } catch (CInvalidArgException* e) {
            // Framework exceptions are thrown as pointers, so the handler must release them
            // through Delete and not with the delete operator.
            e->Delete();
        }
    }
    try {
        s.SetAt(3, L'x');
        ADD_FAILURE();
    } catch (CException* e) {
        e->Delete();
    }
}

// The expected index counts from the beginning of text, not from start; -1 means not found.
struct FindCase {
    const wchar_t* text;
    const wchar_t* sub;
    int start;
    int expected;
};

TEST(MfcCString, FindTable)
{
    // In "hello world" the letter o stands at 4 and 7, so a search from 5 gives 7 and one from 8
    // gives -1. An empty substring matches at start itself, even when start equals the length,
    // while a start that is negative or past the end finds nothing.
    const FindCase cases[] = {
        {L"hello world", L"o", 0, 4},  {L"hello world", L"o", 5, 7},   {L"hello world", L"o", 8, -1},
        {L"hello world", L"world", 0, 6}, {L"hello world", L"xyz", 0, -1}, {L"hello", L"", 0, 0},
        {L"hello", L"", 5, 5},          {L"hello", L"lo", 6, -1},      {L"hello", L"h", -1, -1},
        {L"", L"a", 0, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CString(c.text).Find(c.sub, c.start), c.expected) << c.text << " / " << c.sub;
    CString s(L"a.b.c");
    EXPECT_EQ(s.Find(L'.'), 1);
    EXPECT_EQ(s.Find(L'.', 2), 3);
    EXPECT_EQ(s.Find(L'.', 5), -1);
    EXPECT_EQ(s.ReverseFind(L'.'), 3);
    EXPECT_EQ(s.ReverseFind(L'x'), -1);
    // The earliest match in the text wins, not the first character of the set: b at 2 comes before
    // c at 4.
    EXPECT_EQ(s.FindOneOf(L"cb"), 2);
    EXPECT_EQ(s.FindOneOf(L"xyz"), -1);
}

struct MidCase {
    int first;
    int count; // -2: the one-argument form
    const wchar_t* expected;
};

// Positions and counts outside the text are clamped and do not throw. A negative first becomes 0
// without shortening the count, so {-3, 2} gives "ab"; a negative count gives an empty string.
TEST(MfcCString, MidLeftRightClampOutOfRange)
{
    const CString s(L"abcdef");
    const MidCase cases[] = {
        {0, 3, L"abc"}, {2, 2, L"cd"}, {4, 10, L"ef"}, {6, 1, L""}, {10, 2, L""},
        {-3, 2, L"ab"}, {2, -1, L""},  {3, -2, L"def"}, {-1, -2, L"abcdef"}, {9, -2, L""},
    };
    for (const auto& c : cases) {
        // The marker is -2 because -1 is itself a count under test and has to reach the
        // two-argument form.
        CString got = c.count == -2 ? s.Mid(c.first) : s.Mid(c.first, c.count);
        EXPECT_EQ(got, c.expected) << c.first << "," << c.count;
    }
    EXPECT_EQ(s.Left(2), L"ab");
    EXPECT_EQ(s.Left(-1), L"");
    EXPECT_EQ(s.Left(99), L"abcdef");
    EXPECT_EQ(s.Right(2), L"ef");
    EXPECT_EQ(s.Right(-5), L"");
    EXPECT_EQ(s.Right(99), L"abcdef");
    // SpanIncluding stops at the first character outside the set, SpanExcluding at the first one
    // inside it, or at the end of the text if there is none.
    EXPECT_EQ(CString(L"123abc").SpanIncluding(L"0123456789"), L"123");
    EXPECT_EQ(CString(L"abc;def").SpanExcluding(L";,"), L"abc");
    EXPECT_EQ(CString(L"abc").SpanExcluding(L";"), L"abc");
}

struct TokenizeCase {
    const wchar_t* text;
    const wchar_t* delimiters;
    std::vector<std::wstring> tokens;
};

// Runs of delimiters count as one and those at the ends are skipped, so no empty tokens appear.
// With no delimiters the whole text is one token.
TEST(MfcCString, TokenizeTable)
{
    const TokenizeCase cases[] = {
        {L"a,b,c", L",", {L"a", L"b", L"c"}},
        {L",,a,,b,", L",", {L"a", L"b"}},
        {L"one two\tthree", L" \t", {L"one", L"two", L"three"}},
        {L"", L",", {}},
        {L",,,", L",", {}},
        {L"single", L",", {L"single"}},
        {L"rest is one token", L"", {L"rest is one token"}},
    };
    for (const auto& c : cases) {
        CString s(c.text);
        std::vector<std::wstring> got;
        int pos = 0;
        // The position carries the state between calls, and -1 in it, not an empty token, marks
        // the end. For "a,b,c" the fourth call sets it; if the third did, the loop would drop "c".
        for (CString token = s.Tokenize(c.delimiters, pos); pos != -1;
             token = s.Tokenize(c.delimiters, pos)) {
            got.emplace_back(token.GetString());
            // Stops the test if the position never becomes -1, where the loop would otherwise run
            // forever.
            ASSERT_LT(got.size(), 10u) << "tokenizing does not end";
        }
        EXPECT_EQ(got, c.tokens) << c.text;
    }
    // A position left at -1 by a finished run stays there, so a further call does not start over.
    int pos = -1;
    EXPECT_TRUE(CString(L"a,b").Tokenize(L",", pos).IsEmpty());
    EXPECT_EQ(pos, -1);
}

struct TrimCase {
    const wchar_t* text;
    const wchar_t* targets; // null: white space
    const wchar_t* both;
    const wchar_t* left;
    const wchar_t* right;
};

TEST(MfcCString, TrimTable)
{
    // Targets form a set, not a sequence: "=-" strips "-=a=-" down to "a" whatever the order.
    // Characters inside the text stay, and an empty set removes nothing, unlike a null one.
    const TrimCase cases[] = {
        {L"  a b  ", nullptr, L"a b", L"a b  ", L"  a b"},
        {L"\t\r\n x \v\f", nullptr, L"x", L"x \v\f", L"\t\r\n x"},
        {L"    ", nullptr, L"", L"", L""},
        {L"", nullptr, L"", L"", L""},
        {L"xxaxbxx", L"x", L"axb", L"axbxx", L"xxaxb"},
        {L"-=a=-", L"=-", L"a", L"a=-", L"-=a"},
        {L"abc", L"", L"abc", L"abc", L"abc"},
    };
    for (const auto& c : cases) {
        // Trimming changes the string itself, so each variant needs a fresh one.
        CString both(c.text), left(c.text), right(c.text);
        if (c.targets == nullptr) {
            both.Trim();
            left.TrimLeft();
            right.TrimRight();
        } else {
            both.Trim(c.targets);
            left.TrimLeft(c.targets);
            right.TrimRight(c.targets);
        }
        EXPECT_EQ(both, c.both) << c.text;
        EXPECT_EQ(left, c.left) << c.text;
        EXPECT_EQ(right, c.right) << c.text;
    }
    CString one(L"..a..");
    EXPECT_EQ(one.Trim(L'.'), L"a");
    CString l(L"00012");
    EXPECT_EQ(l.TrimLeft(L'0'), L"12");
    CString r(L"path\\\\");
    EXPECT_EQ(r.TrimRight(L'\\'), L"path");
}

TEST(MfcCString, EditsInPlace)
{
    CString s(L"Hello World");
    // Each call edits a temporary that starts out sharing the buffer of s; the last check of this
    // group shows that s kept its text.
    EXPECT_EQ(CString(s).MakeUpper(), L"HELLO WORLD");
    EXPECT_EQ(CString(s).MakeLower(), L"hello world");
    EXPECT_EQ(CString(L"\u00E9cole").MakeUpper(), L"\u00C9COLE");
    EXPECT_EQ(CString(s).MakeReverse(), L"dlroW olleH");
    EXPECT_EQ(s, L"Hello World");

    // Replace returns the number of matches. The three steps keep the length at 5, grow it to 7
    // and shrink it to 3.
    CString r(L"a-b-c");
    EXPECT_EQ(r.Replace(L'-', L'+'), 2);
    EXPECT_EQ(r, L"a+b+c");
    EXPECT_EQ(r.Replace(L"+", L"--"), 2);
    EXPECT_EQ(r, L"a--b--c");
    EXPECT_EQ(r.Replace(L"--", L""), 2);
    EXPECT_EQ(r, L"abc");
    // An empty search text matches nothing here, although Find reports a match for it.
    EXPECT_EQ(r.Replace(L"", L"x"), 0);
    EXPECT_EQ(r.Replace(L"zz", L"x"), 0);
    // Inserted text is not searched again: three matches give six letters, not endless growth.
    CString grow(L"aaa");
    EXPECT_EQ(grow.Replace(L"a", L"aa"), 3);
    EXPECT_EQ(grow, L"aaaaaa");

    // Insert and Delete return the new length, so adding "XY" to "abc" gives 5. An index past the
    // end appends and a negative one inserts at the front.
    CString m(L"a.b.c.");
    EXPECT_EQ(m.Remove(L'.'), 3);
    EXPECT_EQ(m, L"abc");
    EXPECT_EQ(m.Insert(1, L"XY"), 5);
    EXPECT_EQ(m, L"aXYbc");
    EXPECT_EQ(m.Insert(99, L'!'), 6);
    EXPECT_EQ(m, L"aXYbc!");
    EXPECT_EQ(m.Insert(-4, L'^'), 7);
    EXPECT_EQ(m, L"^aXYbc!");
    EXPECT_EQ(m.Delete(1, 3), 4);
    EXPECT_EQ(m, L"^bc!");
    // Only two characters follow index 2, so the count of 99 is cut to 2. Deleting at index 5 then
    // changes nothing and returns the length, still 2.
    EXPECT_EQ(m.Delete(2, 99), 2);
    EXPECT_EQ(m, L"^b");
    EXPECT_EQ(m.Delete(5), 2);
    EXPECT_EQ(m.Delete(0), 1);
    EXPECT_EQ(m, L"b");
    m.Empty();
    EXPECT_TRUE(m.IsEmpty());
}

TEST(MfcCString, BuffersTakeTheCallersText)
{
    CString s(L"keep");
    CString copy = s;
    // The pointer is writable, so GetBuffer must leave the buffer shared with copy before handing
    // it out.
    wchar_t* buffer = s.GetBuffer(64);
    EXPECT_GE(s.GetAllocLength(), 64);
    wcscpy(buffer, L"written through the buffer");
    // Without an argument the new length is found by looking for the terminator that wcscpy wrote.
    s.ReleaseBuffer();
    EXPECT_EQ(s, L"written through the buffer");
    EXPECT_EQ(copy, L"keep");

    // The first three characters, "wri", survive the cut, so replacing one gives "xri".
    wchar_t* fixed = s.GetBufferSetLength(3);
    fixed[0] = L'x';
    s.ReleaseBuffer();
    EXPECT_EQ(s, L"xri");

    CString sized;
    wchar_t* raw = sized.GetBuffer(10);
    wmemcpy(raw, L"0123456789", 10);
    // wmemcpy writes no terminator, so the length has to be passed; the text is then ended after 4
    // characters.
    sized.ReleaseBuffer(4);
    EXPECT_EQ(sized, L"0123");
    sized.GetBuffer(10);
    // A length of -1 also means measuring up to the terminator, still in place after "0123".
    sized.ReleaseBuffer(-1);
    EXPECT_EQ(sized, L"0123");
}

TEST(MfcCString, ConvertsToAPointerForSystemCalls)
{
    CString s(L"text");
    LPCWSTR p = s;
    EXPECT_EQ(wcslen(p), 4u);
    EXPECT_EQ(p, s.GetString());
    CString nested(s.GetString() + 1);
    EXPECT_EQ(nested, L"ext");
    // The source points into the buffer being assigned to, so its text must not be released or
    // overwritten before it is copied.
    s = s.GetString() + 2;
    EXPECT_EQ(s, L"xt");
}

TEST(MfcCString, NullPointersMeanEmpty)
{
    CString s(nullptr);
    EXPECT_TRUE(s.IsEmpty());
    s = L"x";
    s = nullptr;
    EXPECT_TRUE(s.IsEmpty());
    s = static_cast<const char*>(nullptr);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.Compare(nullptr), 0);
    // A null substring is not found, whereas an empty one matches at the start position.
    EXPECT_EQ(s.Find(static_cast<const wchar_t*>(nullptr)), -1);
}

TEST(MfcCString, NarrowStringHasTheSameMembers)
{
    CStringA s("  Key = Value  ");
    s.Trim();
    EXPECT_STREQ(s, "Key = Value");
    int pos = 0;
    // The second call skips the space and equals sign left before "Value", since both are in the
    // delimiter set.
    CStringA key = s.Tokenize("= ", pos);
    CStringA value = s.Tokenize("= ", pos);
    EXPECT_STREQ(key, "Key");
    EXPECT_STREQ(value, "Value");
    EXPECT_EQ(s.Replace("Value", "V"), 1);
    EXPECT_STREQ(s.MakeLower(), "key = v");
    // In "key = v" the v has index 6 and the equals sign index 4.
    EXPECT_STREQ(s.Mid(6), "v");
    EXPECT_EQ(s.Find('='), 4);
    // The insertion and deletion cancel out; removing the spaces leaves "key=v", which Truncate
    // cuts to "key".
    s.Insert(0, 'x');
    s.Delete(0);
    s.Remove(' ');
    EXPECT_STREQ(s, "key=v");
    s.Truncate(3);
    s.FreeExtra();
    EXPECT_STREQ(s + "!" + '?', "key!?");
    EXPECT_TRUE(s == "key");
    EXPECT_TRUE(s < CStringA("kez"));
    EXPECT_STREQ(CStringA(CString(L"\u00FC")), "\xC3\xBC");
}
