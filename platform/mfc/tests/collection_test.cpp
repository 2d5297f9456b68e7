// CArray, CStringArray, CList, CPtrList and CMap.
#include "mfc/afx.h"

#include "testing/cstring_print.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the containers mainly by comparing their whole contents after a group of operations.
// Items, Forward, Backward and Entries flatten an array, a list in either direction or a map into
// a std::vector; the list and map helpers use the container's own iteration, so they test links
// and order as well as values. The map tests also fix the hash values, because the iteration order
// follows from them. Exceptions are thrown as pointers, and the catching code frees them with
// Delete.
template <class T>
std::vector<T> Items(const CArray<T>& a)
{
    return std::vector<T>(a.GetData(), a.GetData() + a.GetSize());
}

// GetNext returns the item at pos and moves pos on, so the loop needs no step of its own; null
// ends it.
template <class T, class A>
std::vector<T> Forward(const CList<T, A>& list)
{
    std::vector<T> out;
    for (POSITION pos = list.GetHeadPosition(); pos != nullptr;)
        out.push_back(list.GetNext(pos));
    return out;
}

// Follows the links the other way, so a wrong back link shows up even when Forward gives the right
// list.
template <class T, class A>
std::vector<T> Backward(const CList<T, A>& list)
{
    std::vector<T> out;
    for (POSITION pos = list.GetTailPosition(); pos != nullptr;)
        out.push_back(list.GetPrev(pos));
    return out;
}

// GetNextAssoc assigns to existing variables, so K and V must be default-constructible.
template <class K, class AK, class V, class AV>
std::vector<std::pair<K, V>> Entries(const CMap<K, AK, V, AV>& map)
{
    std::vector<std::pair<K, V>> out;
    K key;
    V value;
    for (POSITION pos = map.GetStartPosition(); pos != nullptr;) {
        map.GetNextAssoc(pos, key, value);
        out.emplace_back(key, value);
    }
    return out;
}

} // namespace

TEST(MfcArray, GrowsInsertsAndRemoves)
{
    CArray<int> a;
    EXPECT_TRUE(a.IsEmpty());
    // The upper bound is the size minus one, hence -1 for an empty array.
    EXPECT_EQ(a.GetUpperBound(), -1);
    EXPECT_EQ(a.Add(1), 0);
    EXPECT_EQ(a.Add(2), 1);
    a.InsertAt(0, 0);
    // Index 3 equals the size here, so the two nines are appended.
    a.InsertAt(3, 9, 2);
    EXPECT_EQ(Items(a), (std::vector<int>{0, 1, 2, 9, 9}));
    a.InsertAt(7, 5); // past the end: the gap is value-initialised
    EXPECT_EQ(Items(a), (std::vector<int>{0, 1, 2, 9, 9, 0, 0, 5}));
    a.RemoveAt(3, 2);
    EXPECT_EQ(Items(a), (std::vector<int>{0, 1, 2, 0, 0, 5}));
    a.RemoveAt(0);
    EXPECT_EQ(a.GetCount(), 5);
    EXPECT_EQ(a.GetUpperBound(), 4);
    a[0] = 10;
    // After RemoveAt(0) the array is {1, 2, 0, 0, 5}; ElementAt gives a reference, so 2 + 5 leaves
    // 7 in place.
    a.ElementAt(1) += 5;
    a.SetAt(2, 20);
    EXPECT_EQ(a.GetAt(0), 10);
    EXPECT_EQ(a[1], 7);
    EXPECT_EQ(a[2], 20);
    // Index 7 is past the five elements, so the size grows to 8.
    a.SetAtGrow(7, 70);
    EXPECT_EQ(a.GetSize(), 8);
    EXPECT_EQ(a[7], 70);
    a.RemoveAll();
    EXPECT_EQ(a.GetSize(), 0);
}

TEST(MfcArray, SetSizeUsesGrowBy)
{
    CArray<int> a;
    a.SetSize(3, 100);
    EXPECT_EQ(Items(a), (std::vector<int>{0, 0, 0}));
    // An unchanged data pointer after the additions shows that the block was not reallocated.
    const int* before = a.GetData();
    for (int i = 0; i < 90; ++i)
        a.Add(i);
    EXPECT_EQ(a.GetData(), before) << "grow-by reserves room for 100 more";
    a.SetSize(2);
    EXPECT_EQ(a.GetSize(), 2);
    EXPECT_EQ(a[1], 0);
}

TEST(MfcArray, CopiesAndAppends)
{
    CArray<int> a;
    a.Add(1);
    a.Add(2);
    CArray<int> b;
    b.Copy(a);
    // Append returns the index of the first added element, which is the old size.
    EXPECT_EQ(b.Append(a), 2);
    // Appending an array to itself must copy the four old elements even though the target is
    // growing meanwhile.
    EXPECT_EQ(b.Append(b), 4);
    EXPECT_EQ(Items(b), (std::vector<int>{1, 2, 1, 2, 1, 2, 1, 2}));
    CArray<int> c;
    c.Add(7);
    b.InsertAt(1, &c);
    EXPECT_EQ(b[1], 7);
    EXPECT_EQ(b.GetSize(), 9);
}

TEST(MfcArray, OutOfRangeThrowsInvalidArgument)
{
    CArray<int> a;
    a.Add(1);
    // With one element, index 1 is the first one past the end.
    for (int index : {-1, 1, 5}) {
        try {
            (void)a.GetAt(index);
            ADD_FAILURE() << index;
        } catch (CInvalidArgException* e) {
            e->Delete();
        }
    }
    try {
        // The range is partly valid: element 0 exists, the second does not. The size check at the
        // end shows that nothing was removed before the throw.
        a.RemoveAt(0, 2);
        ADD_FAILURE();
    } catch (CException* e) {
        e->Delete();
    }
    EXPECT_EQ(a.GetSize(), 1);
}

TEST(MfcArray, StringArrayHoldsCStrings)
{
    CStringArray names;
    names.Add(L"one");
    names.Add(CString(L"two"));
    names.InsertAt(0, CString(L"zero"));
    // There are three names so far, so index 4 leaves an empty string at index 3.
    names.SetAtGrow(4, L"four");
    ASSERT_EQ(names.GetSize(), 5);
    EXPECT_EQ(names[0], L"zero");
    EXPECT_EQ(names[2], L"two");
    EXPECT_TRUE(names[3].IsEmpty());
    EXPECT_EQ(names.GetAt(4), L"four");
    names[1] += L"!";
    EXPECT_EQ(names[1], L"one!");
    CStringArray copy;
    copy.Copy(names);
    copy[0] = L"changed";
    EXPECT_EQ(names[0], L"zero");
}

TEST(MfcList, PositionsWalkBothWays)
{
    CList<int> list;
    POSITION two = list.AddTail(2);
    list.AddHead(1);
    POSITION four = list.AddTail(4);
    list.InsertBefore(four, 3);
    list.InsertAfter(four, 5);
    // A null position means the head for InsertBefore and the tail for InsertAfter.
    list.InsertBefore(nullptr, 0);
    list.InsertAfter(nullptr, 6);
    EXPECT_EQ(Forward(list), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Backward(list), (std::vector<int>{6, 5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(list.GetCount(), 7);
    // The position taken at the first AddTail still names the same element after six insertions
    // around it.
    EXPECT_EQ(list.GetAt(two), 2);
    list.SetAt(two, 20);
    list.RemoveAt(four);
    EXPECT_EQ(Forward(list), (std::vector<int>{0, 1, 20, 3, 5, 6}));
    EXPECT_EQ(list.GetHead(), 0);
    EXPECT_EQ(list.GetTail(), 6);
    EXPECT_EQ(list.RemoveHead(), 0);
    EXPECT_EQ(list.RemoveTail(), 6);
    EXPECT_EQ(Forward(list), (std::vector<int>{1, 20, 3, 5}));
}

TEST(MfcList, GetNextEndsAtNullAndRemovingTheCurrentIsSafe)
{
    CList<int> list;
    for (int i = 0; i < 6; ++i)
        list.AddTail(i);
    // The framework's idiom: remember the position, step on, then remove the remembered one.
    for (POSITION pos = list.GetHeadPosition(); pos != nullptr;) {
        POSITION current = pos;
        // GetNext has moved pos to the following element before the removal, so removing current
        // does not invalidate the loop's position.
        if (list.GetNext(pos) % 2 == 1)
            list.RemoveAt(current);
    }
    EXPECT_EQ(Forward(list), (std::vector<int>{0, 2, 4}));
    POSITION last = list.GetTailPosition();
    list.GetNext(last);
    EXPECT_EQ(last, nullptr);
}

struct FindCase {
    int value;
    int startAfterIndex; // -1: from the head
    int expectedIndex;   // -1: not found
};

TEST(MfcList, FindAndFindIndexTable)
{
    CList<int> list;
    for (int v : {7, 8, 7, 9})
        list.AddTail(v);
    // The search starts behind the given element: in {7, 8, 7, 9}, looking for 7 after index 0
    // finds index 2, and after index 2 finds nothing.
    const FindCase cases[] = {
        {7, -1, 0}, {7, 0, 2}, {7, 2, -1}, {9, -1, 3}, {9, 3, -1}, {5, -1, -1}, {8, 1, -1},
    };
    for (const auto& c : cases) {
        POSITION after = c.startAfterIndex < 0 ? nullptr : list.FindIndex(c.startAfterIndex);
        POSITION expected = c.expectedIndex < 0 ? nullptr : list.FindIndex(c.expectedIndex);
        // Compares positions, not values, because the two sevens could not be told apart by value.
        EXPECT_EQ(list.Find(c.value, after), expected) << c.value << " after " << c.startAfterIndex;
    }
    EXPECT_EQ(list.FindIndex(-1), nullptr);
    EXPECT_EQ(list.FindIndex(4), nullptr);
    EXPECT_EQ(list.GetAt(list.FindIndex(3)), 9);
}

TEST(MfcList, EmptyListThrowsOnRemove)
{
    CList<CString, const CString&> list;
    try {
        list.RemoveHead();
        ADD_FAILURE();
    } catch (CInvalidArgException* e) {
        e->Delete();
    }
    list.AddTail(CString(L"a"));
    CList<CString, const CString&> other;
    other.AddTail(CString(L"b"));
    list.AddHead(&other);
    // Adding a list to itself must stop after the elements it had at the start, here b and a;
    // following the growing tail would not end.
    list.AddTail(&list);
    EXPECT_EQ(Forward(list), (std::vector<CString>{L"b", L"a", L"b", L"a"}));
    list.RemoveAll();
    EXPECT_TRUE(list.IsEmpty());
}

TEST(MfcList, PtrListHoldsPointersByReferenceArgument)
{
    int a = 1, b = 2;
    CPtrList pointers;
    pointers.AddTail(&a);
    pointers.AddTail(&b);
    EXPECT_EQ(pointers.Find(&b), pointers.GetTailPosition());
    EXPECT_EQ(*static_cast<int*>(pointers.GetHead()), 1);

    struct Item {
        int id;
    };
    Item x{5};
    // The argument type is a non-const reference, so AddTail needs a variable such as px and would
    // not accept &x.
    CList<Item*, Item*&> items(10);
    Item* px = &x;
    items.AddTail(px);
    EXPECT_EQ(items.GetHead()->id, 5);
}

TEST(MfcMap, SetLookupRemove)
{
    CMap<int, int, CString, LPCWSTR> map;
    map.SetAt(1, L"one");
    map[2] = L"two";
    // Setting an existing key replaces its value, so the count stays at 2.
    map.SetAt(1, L"uno");
    CString value;
    EXPECT_TRUE(map.Lookup(1, value));
    EXPECT_EQ(value, L"uno");
    // Lookup does not insert a missing key, unlike operator[] below.
    EXPECT_FALSE(map.Lookup(3, value));
    EXPECT_EQ(map.GetCount(), 2);
    EXPECT_TRUE(map[3].IsEmpty()); // inserted by operator[]
    EXPECT_EQ(map.GetCount(), 3);
    EXPECT_TRUE(map.RemoveKey(2));
    EXPECT_FALSE(map.RemoveKey(2));
    EXPECT_EQ(map.GetCount(), 2);
    map.RemoveAll();
    EXPECT_TRUE(map.IsEmpty());
    EXPECT_EQ(map.GetStartPosition(), nullptr);
}

TEST(MfcMap, DefaultHashesAreTheFrameworks)
{
    EXPECT_EQ(HashKey<int>(1), 16807u);
    // The smallest key with quotient 1: the remainder is 0, the difference is negative, and the
    // modulus is added back.
    EXPECT_EQ(HashKey<int>(127773), 2147480811u); // 16807 * 0 - 2836 * 1 + (2^31 - 1)
    EXPECT_EQ(HashKey<LPCWSTR>(L"a"), 97u);
    EXPECT_EQ(HashKey<LPCWSTR>(L"ab"), 97u * 33u + 98u);
    // A CString must hash like the plain pointer, since a map such as CMap<CString, LPCWSTR, ...>
    // stores one and is searched with the other.
    EXPECT_EQ(HashKey<const CString&>(CString(L"ab")), 97u * 33u + 98u);
}

TEST(MfcMap, IteratesInTheFrameworksOrder)
{
    // With 17 buckets, key k (small) lands in bucket 16807 * k % 17 = 11 * k % 17.
    CMap<int, int, int, int> numbers;
    for (int k = 1; k <= 5; ++k)
        numbers[k] = k * 10;
    numbers[18] = 180; // the same bucket as 1, and in front of it
    // Buckets are walked in ascending order: 5 is in bucket 4, 2 in 5, 4 in 10, 18 and 1 in 11,
    // and 3 in 16.
    std::vector<std::pair<int, int>> expected = {{5, 50}, {2, 20}, {4, 40}, {18, 180}, {1, 10}, {3, 30}};
    EXPECT_EQ(Entries(numbers), expected);

    CMap<CString, LPCWSTR, int, int> words;
    words[L"a"] = 1;  // 97 % 17 = 12
    words[L"b"] = 2;  // 98 % 17 = 13
    words[L"ab"] = 3; // 3299 % 17 = 1
    std::vector<std::pair<CString, int>> expectedWords = {{L"ab", 3}, {L"a", 1}, {L"b", 2}};
    EXPECT_EQ(Entries(words), expectedWords);

    CMap<int, int, int, int> big;
    big.InitHashTable(101);
    for (int k = 0; k < 1000; ++k)
        big[k] = k;
    EXPECT_EQ(big.GetHashTableSize(), 101u);
    EXPECT_EQ(Entries(big).size(), 1000u);
    // The bucket of a key depends on the table size, so entries left in their old buckets could no
    // longer be found; the lookup of 999 checks this.
    big.InitHashTable(7); // re-files the entries
    EXPECT_EQ(Entries(big).size(), 1000u);
    int v = 0;
    EXPECT_TRUE(big.Lookup(999, v));
    EXPECT_EQ(v, 999);
}

TEST(MfcMap, CopyKeepsOrderAndEntries)
{
    CMap<int, int, int, int> a;
    // 1, 18 and 35 share bucket 11, and new entries go to the front. A copy that simply inserted
    // them in iteration order would reverse that chain.
    for (int k : {1, 18, 35, 2})
        a[k] = k;
    CMap<int, int, int, int> b(a);
    EXPECT_EQ(Entries(a), Entries(b));
    // Writing to the copy must leave the source's value for the same key alone.
    b[1] = 100;
    int v = 0;
    a.Lookup(1, v);
    EXPECT_EQ(v, 1);
}
