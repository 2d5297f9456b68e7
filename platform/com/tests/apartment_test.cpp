/*
 * Checks that apartment initialisation is counted per thread and that asking for the other
 * threading model fails while one is in force.
 */
#include "com/objbase.h"

#include <gtest/gtest.h>

#include <thread>

TEST(ComApartment, FirstCallInitialisesLaterOnesCountAndOtherModelIsRefused)
{
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    // The S_FALSE call counts and needs its own CoUninitialize; the refused call does not.
    EXPECT_EQ(com::ApartmentInitCount(), 2);
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(com::ApartmentInitCount(), 0);
    CoUninitialize(); // unbalanced: ignored
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
}

TEST(ComApartment, EachThreadHasItsOwnCount)
{
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    HRESULT other = E_FAIL;
    // The other thread can pick a different model while this one stays initialised.
    std::thread([&] {
        other = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        CoUninitialize();
    }).join();
    EXPECT_EQ(other, S_OK);
    CoUninitialize();
}
