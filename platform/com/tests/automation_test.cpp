/*
 * Exercises length-prefixed strings, VARIANT conversion and SAFEARRAY ownership through the public
 * automation calls. Conversion runs from a table that fills a source VARIANT, converts it and
 * compares the result code and value. The array test follows one string from its insertion into an
 * array, through copying a VARIANT that holds the array, to reading it from the copy after the
 * original is gone. A grid then pins down the memory order of two dimensions.
 */
#include "com/objbase.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(PlatformComAutomation, BstrCarriesItsLengthAndEmbeddedZeros)
{
    // The explicit count is needed because the text contains a zero that would end a plain C
    // string after two characters.
    BSTR text = SysAllocStringLen(L"ab\0cd", 5);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(SysStringLen(text), 5u);
    EXPECT_EQ(SysStringByteLen(text), 5u * sizeof(OLECHAR));
    // The terminator sits just past the counted length.
    EXPECT_EQ(text[5], L'\0');
    EXPECT_EQ(text[3], L'c');
    EXPECT_TRUE(SysReAllocString(&text, L"xyz"));
    EXPECT_EQ(SysStringLen(text), 3u);
    SysFreeString(text);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);

    BSTR bytes = SysAllocStringByteLen("abc", 3);
    EXPECT_EQ(SysStringByteLen(bytes), 3u);
    EXPECT_EQ(std::memcmp(bytes, "abc", 3), 0);
    SysFreeString(bytes);
}

TEST(PlatformComAutomation, VariantChangeTypeTable)
{
    // The source type picks the field that is read: real for VT_R8, text for VT_BSTR and integer
    // for the rest.
    struct Case {
        VARTYPE from;
        LONGLONG integer;
        double real;
        const wchar_t* text;
        VARTYPE to;
        HRESULT result;
        LONGLONG expected;
    };
    const Case cases[] = {
        {VT_I4, 300, 0, nullptr, VT_UI1, DISP_E_OVERFLOW, 0},
        {VT_I4, 255, 0, nullptr, VT_UI1, S_OK, 255},
        {VT_I4, -1, 0, nullptr, VT_UI4, DISP_E_OVERFLOW, 0},
        {VT_R8, 0, 2.5, nullptr, VT_I4, S_OK, 2},  // halves round to even
        {VT_R8, 0, 3.5, nullptr, VT_I4, S_OK, 4},
        {VT_R8, 0, -1.5, nullptr, VT_I2, S_OK, -2},
        {VT_BSTR, 0, 0, L"42", VT_I4, S_OK, 42},
        {VT_BSTR, 0, 0, L"4x", VT_I4, DISP_E_TYPEMISMATCH, 0},
        {VT_BSTR, 0, 0, L"7.5", VT_I4, S_OK, 8},
        {VT_I4, 5, 0, nullptr, VT_BOOL, S_OK, VARIANT_TRUE},
        {VT_I2, 0, 0, nullptr, VT_BOOL, S_OK, VARIANT_FALSE},
    };
    for (const Case& c : cases) {
        VARIANT source, target;
        VariantInit(&source);
        VariantInit(&target);
        source.vt = c.from;
        if (c.from == VT_R8)
            source.dblVal = c.real;
        else if (c.from == VT_BSTR)
            source.bstrVal = SysAllocString(c.text);
        else if (c.from == VT_I2)
            source.iVal = static_cast<SHORT>(c.integer);
        else
            source.lVal = static_cast<LONG>(c.integer);
        HRESULT hr = VariantChangeType(&target, &source, 0, c.to);
        EXPECT_EQ(hr, c.result) << c.from << "->" << c.to;
        if (SUCCEEDED(hr)) {
            EXPECT_EQ(target.vt, c.to);
            // The value is read from the union member that matches the target type; a true boolean
            // reads as -1.
            LONGLONG got = c.to == VT_UI1 ? target.bVal : c.to == VT_I2 ? target.iVal
                         : c.to == VT_BOOL ? target.boolVal : target.lVal;
            EXPECT_EQ(got, c.expected) << c.from << "->" << c.to;
        } else {
            // A failed conversion must leave the target as it was initialised.
            EXPECT_EQ(target.vt, VT_EMPTY);
        }
        VariantClear(&source);
        VariantClear(&target);
    }

    VARIANT number, text;
    VariantInit(&number);
    VariantInit(&text);
    number.vt = VT_I4;
    number.lVal = -17;
    ASSERT_EQ(VariantChangeType(&text, &number, 0, VT_BSTR), S_OK);
    EXPECT_STREQ(text.bstrVal, L"-17");
    VariantClear(&text);
}

TEST(PlatformComAutomation, SafeArrayOwnsItsElements)
{
    SAFEARRAY* strings = SafeArrayCreateVector(VT_BSTR, 1, 3);
    ASSERT_NE(strings, nullptr);
    LONG lower = 0, upper = 0;
    SafeArrayGetLBound(strings, 1, &lower);
    SafeArrayGetUBound(strings, 1, &upper);
    EXPECT_EQ(lower, 1);
    EXPECT_EQ(upper, 3);
    BSTR value = SysAllocString(L"second");
    LONG index = 2;
    ASSERT_EQ(SafeArrayPutElement(strings, &index, value), S_OK);
    SysFreeString(value); // the array holds its own copy
    // Lower bound 1 with 3 elements ends at 3, so 4 is out of range.
    index = 4;
    EXPECT_EQ(SafeArrayPutElement(strings, &index, nullptr), DISP_E_BADINDEX);

    VARIANT holder;
    VariantInit(&holder);
    holder.vt = VT_ARRAY | VT_BSTR;
    holder.parray = strings;
    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &holder), S_OK);
    VariantClear(&holder); // destroys the original array and its strings
    BSTR read = nullptr;
    index = 2;
    ASSERT_EQ(SafeArrayGetElement(copy.parray, &index, &read), S_OK);
    EXPECT_STREQ(read, L"second");
    // SafeArrayGetElement returned a copy, so the caller frees it.
    SysFreeString(read);

    void* data = nullptr;
    SafeArrayAccessData(copy.parray, &data);
    // The outstanding access keeps the array alive; VariantClear below relies on the unlock that
    // follows.
    EXPECT_EQ(SafeArrayDestroy(copy.parray), DISP_E_ARRAYISLOCKED);
    SafeArrayUnaccessData(copy.parray);
    VariantClear(&copy);

    // Two dimensions: the first index given is the fastest-varying one.
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {3, 0}}; // 2 rows of 3
    // SafeArrayCreate takes the slowest-varying dimension first, the reverse of the index order.
    SAFEARRAY* grid = SafeArrayCreate(VT_I4, 2, bounds);
    ASSERT_NE(grid, nullptr);
    LONG at[2] = {2, 1}; // column 2 of row 1
    LONG v = 99;
    ASSERT_EQ(SafeArrayPutElement(grid, at, &v), S_OK);
    SafeArrayAccessData(grid, &data);
    // Row 1 of width 3 plus column 2 is flat element 5.
    EXPECT_EQ(static_cast<LONG*>(data)[1 * 3 + 2], 99);
    SafeArrayUnaccessData(grid);
    SafeArrayDestroy(grid);
}
