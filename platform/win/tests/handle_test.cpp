/*
 * Puts probe objects into the handle table and checks that closing a handle destroys its object
 * and that the old value no longer finds anything.
 */
#include "win/windows.h"

#include <gtest/gtest.h>

namespace {
struct Probe : win::KernelObject {
    explicit Probe(bool* destroyed) : m_destroyed(destroyed) {}
    ~Probe() override { *m_destroyed = true; }
    bool* m_destroyed;
};
} // namespace

TEST(Handle, CloseDropsTheObjectAndInvalidatesTheHandle)
{
    bool destroyed = false;
    HANDLE h = win::InsertHandle(std::make_shared<Probe>(&destroyed));
    ASSERT_NE(h, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_NE(win::LookupHandleAs<Probe>(h), nullptr);
    EXPECT_TRUE(CloseHandle(h));
    // The table held the last reference, so the probe's destructor has already run when
    // CloseHandle returns.
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Handle, ValuesAreNotReused)
{
    bool d1 = false, d2 = false;
    HANDLE a = win::InsertHandle(std::make_shared<Probe>(&d1));
    CloseHandle(a);
    HANDLE b = win::InsertHandle(std::make_shared<Probe>(&d2));
    // A reused value would let a stale copy of a reach b's object.
    EXPECT_NE(a, b);
    EXPECT_EQ(win::LookupHandle(a), nullptr);
    CloseHandle(b);
}
