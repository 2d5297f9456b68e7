/*
 * Checks GUIDs converted to and from braced text, and how OleInitialize nests over the thread's
 * apartment. The first test formats one GUID, parses it back from lower case and keeps the
 * formatted buffer as the expected text for StringFromCLSID. The second must bring the apartment
 * count back to zero before the same thread can enter the multithreaded apartment.
 */
#include "com/objbase.h"

#include <gtest/gtest.h>

TEST(PlatformComGuid, TextRoundTripAndRejectsMalformedText)
{
    const GUID guid = {0x083863F1, 0x70DE, 0x11D0, {0xBD, 0x40, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
    wchar_t text[39];
    ASSERT_EQ(StringFromGUID2(guid, text, 39), 39);
    EXPECT_STREQ(text, L"{083863F1-70DE-11D0-BD40-00A0C911CE86}");
    // The text takes 38 characters plus a terminator, so room for 38 is one short. The buffer must
    // survive this failed call, because the StringFromCLSID check compares against it.
    EXPECT_EQ(StringFromGUID2(guid, text, 38), 0);

    CLSID parsed{};
    EXPECT_EQ(CLSIDFromString(L"{083863f1-70de-11d0-bd40-00a0c911ce86}", &parsed), S_OK);
    EXPECT_EQ(parsed, guid);

    for (const wchar_t* bad : {L"", L"083863F1-70DE-11D0-BD40-00A0C911CE86", L"{083863F1-70DE-11D0-BD40-00A0C911CE8}",
                               L"{083863F1-70DE-11D0-BD40-00A0C911CE8G}", L"{083863F1+70DE-11D0-BD40-00A0C911CE86}",
                               L"{083863F1-70DE-11D0-BD40-00A0C911CE86}x"}) {
        // Starting from a real value proves that a failed parse clears the output.
        parsed = guid;
        EXPECT_EQ(CLSIDFromString(bad, &parsed), CO_E_CLASSSTRING) << bad;
        EXPECT_EQ(parsed, GUID_NULL);
    }

    LPWSTR allocated = nullptr;
    ASSERT_EQ(StringFromCLSID(guid, &allocated), S_OK);
    EXPECT_STREQ(allocated, text);
    CoTaskMemFree(allocated);
}

TEST(PlatformComOle, OleInitialiseCountsWithTheApartment)
{
    EXPECT_EQ(OleInitialize(nullptr), S_OK);
    EXPECT_EQ(OleInitialize(nullptr), S_FALSE);
    EXPECT_EQ(com::OleInitCount(), 2);
    OleUninitialize();
    OleUninitialize();
    OleUninitialize(); // unbalanced: ignored
    EXPECT_EQ(com::ApartmentInitCount(), 0);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    // OLE needs a single-threaded apartment. The refused call adds no count, so only
    // CoUninitialize has to follow.
    EXPECT_EQ(OleInitialize(nullptr), RPC_E_CHANGED_MODE);
    EXPECT_EQ(com::OleInitCount(), 0);
    CoUninitialize();
}
