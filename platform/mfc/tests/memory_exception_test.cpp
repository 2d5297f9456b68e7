// Out of memory becomes the framework's memory exception, and the object stays as it was.
#include "mfc/afx.h"

#include "testing/cstring_print.h"

#include <gtest/gtest.h>

#include <climits>

TEST(MfcMemoryException, StringTooLongThrowsAndKeepsTheText)
{
    CString s(L"a");
    try {
        // A length of 1 plus INT_MAX overflows an int, so the check has to come before any
        // addition or copying.
        s.Append(L"b", INT_MAX); // the length would not fit; nothing is read or allocated
        ADD_FAILURE();
    } catch (CMemoryException* e) {
        e->Delete(); // the shared object survives Delete
    }
    EXPECT_EQ(s, L"a");
}

TEST(MfcMemoryException, ArrayTooLargeThrows)
{
    CArray<int> a;
    a.Add(1);
    try {
        // So many elements cannot be expressed as a byte count. The array must fail before it
        // changes its size or releases its old storage, so one element remains.
        a.SetSize(INTPTR_MAX);
        ADD_FAILURE();
    } catch (CMemoryException* e) {
        wchar_t message[64];
        EXPECT_TRUE(e->GetErrorMessage(message, 64));
        EXPECT_STREQ(message, L"Out of memory.");
        e->Delete();
    }
    EXPECT_EQ(a.GetSize(), 1);
}

TEST(MfcMemoryException, ThrownObjectIsSharedAndNotFreed)
{
    CMemoryException* first = nullptr;
    CMemoryException* second = nullptr;
    try {
        AfxThrowMemoryException();
    } catch (CMemoryException* e) {
        first = e;
        e->Delete();
    }
    try {
        AfxThrowMemoryException();
    } catch (CException* e) {
        // The object can also be caught through its base class.
        second = dynamic_cast<CMemoryException*>(e);
        e->Delete();
    }
    EXPECT_NE(first, nullptr);
    // Comparing the pointers and reading the flag after Delete works only because Delete leaves
    // this shared object alive.
    EXPECT_EQ(first, second);
    EXPECT_FALSE(first->m_bAutoDelete);
}

TEST(MfcMemoryException, MessagesAreTruncatedToTheBuffer)
{
    CInvalidArgException* e = new CInvalidArgException();
    // Eight places hold seven characters and the terminator, and a shortened message still counts
    // as success. A null buffer gives a false result.
    wchar_t small[8];
    EXPECT_TRUE(e->GetErrorMessage(small, 8));
    EXPECT_STREQ(small, L"Invalid");
    EXPECT_FALSE(e->GetErrorMessage(nullptr, 8));
    e->Delete();
}
