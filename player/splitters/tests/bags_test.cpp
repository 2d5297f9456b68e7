/*
 * Tests the property, resource and chapter bags through a small object that combines them. The
 * cases cover results for missing keys, bad indexes and null pointers, who frees returned strings
 * and memory, and the ordering of chapters, also while other threads append. A last test compares
 * interface identifiers with their text form.
 */
#include "api/dshow_util.h"
#include "splitter_test_support.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace splitter_test;

// Made to live on the stack: the reference counts are constant and Release destroys nothing, so
// the scope ends the object's life.
struct Bags : IDSMPropertyBagImpl, IDSMResourceBagImpl, IDSMChapterBagImpl {
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
};

// Takes ownership of the string: copies it, then frees it, so the caller must not use the BSTR
// again. A null BSTR gives an empty string.
std::wstring Take(BSTR text)
{
    std::wstring s = text ? std::wstring(text, SysStringLen(text)) : L"";
    SysFreeString(text);
    return s;
}

// The marker text lets a test tell a missing key from one that is present with an empty value.
std::wstring Get(IDSMPropertyBag& bag, LPCWSTR key)
{
    BSTR value = nullptr;
    return SUCCEEDED(bag.GetProperty(key, &value)) ? Take(value) : L"<absent>";
}

TEST(SplitterBags, PropertiesReplaceNonEmptyValuesAndAppendAfterEmptyOnes)
{
    Bags bags;
    ASSERT_EQ(bags.SetProperty(L"TITL", L"A"), S_OK);
    ASSERT_EQ(bags.SetProperty(L"TITL", L"B"), S_OK);
    ULONG count = 0;
    bags.CountProperties(&count);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(Get(bags, L"TITL"), L"B");

    bags.SetProperty(L"EMPT", L"");
    bags.SetProperty(L"EMPT", L"X");
    bags.CountProperties(&count);
    // One pair for TITL and two for EMPT: the second EMPT call added a pair where the second TITL
    // call had replaced one.
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(Get(bags, L"EMPT"), L""); // the first pair is the one found
    EXPECT_EQ(Get(bags, L"titl"), L"<absent>"); // keys are case-sensitive

    // Deleting an unknown key is not a failure, just S_FALSE, whereas reading one below gives
    // E_FAIL.
    EXPECT_EQ(bags.DeleteProperty(L"NONE"), S_FALSE);
    EXPECT_EQ(bags.DeleteProperty(L"TITL"), S_OK);
    EXPECT_EQ(bags.SetProperty(nullptr, L"x"), E_POINTER);
    BSTR out = nullptr;
    EXPECT_EQ(bags.GetProperty(L"NONE", &out), E_FAIL);
    // The key is missing here too, so this shows that the null pointer is reported ahead of the
    // absent key.
    EXPECT_EQ(bags.GetProperty(L"NONE", nullptr), E_POINTER);
}

TEST(SplitterBags, VariantAndPropertyBagForms)
{
    Bags bags;
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = 3;
    // An integer VARIANT is refused, while the same call form with a string is accepted below.
    EXPECT_EQ(bags.IDSMPropertyBagImpl::SetProperty(L"K", &v), E_INVALIDARG);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(L"value");
    EXPECT_EQ(bags.IDSMPropertyBagImpl::Write(L"K", &v), S_OK);
    VariantClear(&v);

    IPropertyBag& bag = bags;
    VARIANT read;
    VariantInit(&read);
    EXPECT_EQ(bag.Read(L"K", &read, nullptr), S_OK);
    ASSERT_EQ(read.vt, VT_BSTR);
    EXPECT_EQ(std::wstring(read.bstrVal), L"value");
    // Already holding a value.
    EXPECT_EQ(bag.Read(L"K", &read, nullptr), E_INVALIDARG);
    // Empties the VARIANT first, so that the next failure comes from the missing key and not from
    // a value still held.
    VariantClear(&read);
    EXPECT_EQ(bag.Read(L"absent", &read, nullptr), E_FAIL);

    IPropertyBag2& bag2 = static_cast<IDSMPropertyBag&>(bags);
    PROPBAG2 info{};
    ULONG fetched = 0;
    ASSERT_EQ(bag2.GetPropertyInfo(0, 1, &info, &fetched), S_OK);
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(std::wstring(info.pstrName), L"K");
    VARIANT values[1];
    VariantInit(&values[0]);
    // Starts as a failure, so the S_OK expected below must have been written by Read.
    HRESULT results[1] = {E_FAIL};
    ASSERT_EQ(bag2.Read(1, &info, nullptr, values, results), S_OK);
    EXPECT_EQ(results[0], S_OK);
    EXPECT_EQ(std::wstring(values[0].bstrVal), L"value");
    VariantClear(&values[0]);
    // The name was allocated for the caller by GetPropertyInfo. It is freed this late because Read
    // uses info to find the property.
    CoTaskMemFree(info.pstrName);
    EXPECT_EQ(bag2.LoadObject(L"K", 0, nullptr, nullptr), E_NOTIMPL);
}

TEST(SplitterBags, Resources)
{
    Bags bags;
    const BYTE data[] = {1, 2, 3};
    ASSERT_EQ(bags.AppendResource(L"a", L"first", nullptr, data, 3, 5), S_OK);
    ASSERT_EQ(bags.AppendResource(L"b", L"second", L"image/png", nullptr, 0, 7), S_OK);
    ASSERT_EQ(bags.AppendResource(L"c", L"third", L"text/plain", data, 2, 5), S_OK);

    BSTR mime = nullptr;
    BYTE* bytes = nullptr;
    DWORD length = 0;
    DWORD_PTR tag = 0;
    ASSERT_EQ(bags.GetResource(0, nullptr, nullptr, &mime, &bytes, &length, &tag), S_OK);
    // The resource was added with a null MIME type, and this is the default it reads back with.
    EXPECT_EQ(Take(mime), L"application/octet-stream");
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(bytes[2], 3);
    EXPECT_EQ(tag, 5u);
    CoTaskMemFree(bytes);
    // Asking for the bytes without a place for their length is refused, as the caller could not
    // know how much it got.
    EXPECT_EQ(bags.GetResource(0, nullptr, nullptr, nullptr, &bytes, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(bags.GetResource(3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), E_INVALIDARG);

    // A length without data keeps the bytes; a length of 0 empties them.
    ASSERT_EQ(bags.SetResource(0, nullptr, nullptr, nullptr, nullptr, 9, 5), S_OK);
    bags.GetResource(0, nullptr, nullptr, nullptr, &bytes, &length, nullptr);
    EXPECT_EQ(length, 3u);
    CoTaskMemFree(bytes);

    // The tag selects what goes: the first and third resources carry 5, so just "b", tagged 7, is
    // left and moves to index 0.
    EXPECT_EQ(bags.RemoveResources(5), S_OK);
    ASSERT_EQ(bags.GetResourceCount(), 1u);
    BSTR name = nullptr;
    bags.GetResource(0, &name, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(Take(name), L"b");
    EXPECT_EQ(bags.RemoveResourceAt(4), E_INVALIDARG);
    // Tag 0 matches whatever is there: the remaining resource carries 7 and is removed all the
    // same.
    EXPECT_EQ(bags.RemoveResources(0), S_OK);
    EXPECT_EQ(bags.GetResourceCount(), 0u);
}

TEST(SplitterBags, ChaptersSortByTimeThenCreation)
{
    Bags bags;
    bags.AppendChapter(300000000, L"thirty");
    bags.AppendChapter(100000000, L"ten first");
    bags.AppendChapter(100000000, L"ten second");
    EXPECT_EQ(bags.SortChapters(), S_OK);
    // S_FALSE says that the chapters were already in order.
    EXPECT_EQ(bags.SortChapters(), S_FALSE);
    // Both chapters at 100000000, which is 10 s, keep the order in which they were appended.
    const wchar_t* expected[] = {L"ten first", L"ten second", L"thirty"};
    for (DWORD i = 0; i < 3; ++i) {
        BSTR name = nullptr;
        ASSERT_EQ(bags.GetChapter(i, nullptr, &name), S_OK);
        EXPECT_EQ(Take(name), expected[i]);
    }
    EXPECT_EQ(bags.SetChapter(9, 0, nullptr), E_INVALIDARG);
}

TEST(SplitterBags, ChapterLookup)
{
    // One lookup: the chapter times, the time asked for, the index expected, and the value
    // expected in the time variable afterwards.
    struct Case {
        std::vector<REFERENCE_TIME> chapters;
        REFERENCE_TIME at;
        LONG index;
        REFERENCE_TIME rewritten;
    };
    const REFERENCE_TIME s = 10000000;
    // The lookup finds the last chapter at or before the time and rewrites the time to that
    // chapter's start. With chapters at 0, 2, 4, 6 and 8 s, 5 s gives index 2 and 4 s. Before the
    // first chapter, or with none, the index is -1 and the time stays as it was.
    const Case cases[] = {
        {{0, 10 * s, 20 * s}, 15 * s, 1, 10 * s}, {{0, 10 * s, 20 * s}, 25 * s, 2, 20 * s},
        {{0, 10 * s, 20 * s}, 10 * s, 1, 10 * s}, {{0, 10 * s, 20 * s}, 0, 0, 0},
        {{5 * s, 10 * s}, 1 * s, -1, 1 * s},      {{}, 3 * s, -1, 3 * s},
        {{0, 2 * s, 4 * s, 6 * s, 8 * s}, 5 * s, 2, 4 * s},
    };
    for (const Case& c : cases) {
        Bags bags;
        for (REFERENCE_TIME t : c.chapters)
            bags.AppendChapter(t, L"c");
        REFERENCE_TIME t = c.at;
        EXPECT_EQ(bags.LookupChapter(&t, nullptr), c.index) << c.at;
        EXPECT_EQ(t, c.rewritten);
    }
    Bags bags;
    EXPECT_EQ(bags.LookupChapter(nullptr, nullptr), -1);
}

TEST(SplitterBags, ChapterOrderCounterIsSharedSafelyBetweenThreads)
{
    // Chapters of equal time keep their creation order even when other bags append at
    // the same time on other threads.
    Bags watched;
    std::atomic<bool> go{false};
    std::vector<std::thread> others;
    for (int i = 0; i < 3; ++i) {
        others.emplace_back([&go] {
            Bags mine;
            // Spins until the flag is set, so that the threads append at about the same time as
            // the main loop and not one after another.
            while (!go) {
            }
            for (int k = 0; k < 2000; ++k)
                mine.AppendChapter(0, L"x");
        });
    }
    go = true;
    for (int k = 0; k < 2000; ++k)
        watched.AppendChapter(0, std::to_wstring(k).c_str());
    // Joined before the assertions, because a failed ASSERT returns at once and destroying a
    // joinable std::thread ends the program.
    for (auto& t : others)
        t.join();
    watched.SortChapters();
    for (DWORD k = 0; k < 2000; ++k) {
        BSTR name = nullptr;
        watched.GetChapter(k, nullptr, &name);
        // All times are 0, so creation order alone can put the name "k" at index k.
        ASSERT_EQ(Take(name), std::to_wstring(k));
    }
}

} // namespace

namespace {

// Clients ask for these interfaces by their binary identifiers, so a changed digit would make
// their queries fail without a compile error.
TEST(SplitterBags, InterfaceIdentifiers)
{
    const std::pair<GUID, const wchar_t*> ids[] = {
        {IID_IDSMPropertyBag, L"{232FD5D2-4954-41E7-BF9B-09E1257B1A95}"},
        {IID_IDSMResourceBag, L"{EBAFBCBE-BDE0-489A-9789-05D5692E3A93}"},
        {IID_IDSMChapterBag, L"{2D0EBE73-BA82-4E90-859B-C7C48ED3650F}"},
        {IID_IKeyFrameInfo, L"{01A5BBD3-FE71-487C-A2EC-F585918A8724}"},
        {IID_IBufferInfo, L"{46070104-1318-4A82-8822-E99AB7CD15C1}"},
        {IID_IBitRateInfo, L"{EB2CD9E6-BA08-4ACB-AA0F-3D8D0DD521CA}"},
        {IID_ISyncReader, L"{6DDB4EE7-45A0-4459-A508-BD77B32C91B2}"},
        {IID_IFileHandle, L"{7D55F67A-826E-40B9-8A7D-3DF0CBBD272D}"},
    };
    for (const auto& [id, text] : ids)
        EXPECT_EQ(id, GuidFromString(text)) << std::wstring(text).size();
}

} // namespace
