// Framework exception objects and the throw helpers.
#include "mfc/exception.h"

#include <cwchar>

// Framework exceptions are thrown as pointers, and a handler disposes of them through Delete,
// which frees the object only when m_bAutoDelete is set. That flag lets one shared object be
// thrown repeatedly while others are created with new for each throw.
void CException::Delete()
{
    if (m_bAutoDelete)
        delete this;
}

BOOL CException::GetErrorMessage(LPWSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const
{
    if (pnHelpContext != nullptr)
        *pnHelpContext = 0;
    if (lpszError != nullptr && nMaxError > 0)
        lpszError[0] = L'\0';
    return FALSE;
}

BOOL CException::CopyMessage(const wchar_t* text, LPWSTR lpszError, UINT nMaxError)
{
    if (lpszError == nullptr || nMaxError == 0)
        return FALSE;
    size_t n = std::wcslen(text);
    // One place is kept for the terminator: a 10-character message in a buffer of 5 is cut to 4
    // characters.
    if (n >= nMaxError)
        n = nMaxError - 1;
    std::wmemcpy(lpszError, text, n);
    lpszError[n] = L'\0';
    return TRUE;
}

BOOL CSimpleException::GetErrorMessage(LPWSTR lpszError, UINT nMaxError,
                                       UINT* pnHelpContext) const
{
    if (pnHelpContext != nullptr)
        *pnHelpContext = 0;
    return CopyMessage(m_message, lpszError, nMaxError);
}

void AfxThrowMemoryException()
{
    // Built once at start-up so that throwing never needs memory.
    static CMemoryException shared(FALSE);
    // A handler for a pointer to a public base class catches this too.
    throw static_cast<CMemoryException*>(&shared);
}

void AfxThrowInvalidArgException() { throw new CInvalidArgException(); }

void AfxThrowNotSupportedException() { throw new CNotSupportedException(); }
