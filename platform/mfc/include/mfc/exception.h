// Framework exceptions: thrown as pointers, caught as `CException*`, freed with Delete().
// Keeps: the memory exception is one shared object per process that Delete() never frees
// (allocating it while memory is short could itself fail); every other exception is a
// heap object that Delete() frees. GetErrorMessage copies a short English text, always
// NUL-terminated and truncated to the buffer.
// Leaves out: runtime class information, ReportError (no message boxes at this level).
#pragma once

#include "win/types.h"

#pragma GCC visibility push(default)

class CException {
public:
    explicit CException(BOOL bAutoDelete = TRUE) : m_bAutoDelete(bAutoDelete) {}
    virtual ~CException() = default;
    CException(const CException&) = delete;
    CException& operator=(const CException&) = delete;

    // Frees the exception unless it is a shared one (m_bAutoDelete false).
    void Delete();
    // Copies the message into lpszError (at most nMaxError characters with the terminator).
    // FALSE when there is no message or no buffer.
    virtual BOOL GetErrorMessage(LPWSTR lpszError, UINT nMaxError,
                                 UINT* pnHelpContext = nullptr) const;

    BOOL m_bAutoDelete;

protected:
    // Shared helper for subclasses: copies text into the caller's buffer.
    static BOOL CopyMessage(const wchar_t* text, LPWSTR lpszError, UINT nMaxError);
};

// An exception with a fixed message.
class CSimpleException : public CException {
public:
    explicit CSimpleException(const wchar_t* message, BOOL bAutoDelete = TRUE)
        : CException(bAutoDelete), m_message(message)
    {
    }
    BOOL GetErrorMessage(LPWSTR lpszError, UINT nMaxError,
                         UINT* pnHelpContext = nullptr) const override;

private:
    const wchar_t* m_message;
};

class CMemoryException : public CSimpleException {
public:
    explicit CMemoryException(BOOL bAutoDelete = FALSE)
        : CSimpleException(L"Out of memory.", bAutoDelete)
    {
    }
};

class CInvalidArgException : public CSimpleException {
public:
    CInvalidArgException() : CSimpleException(L"Invalid argument.") {}
};

class CNotSupportedException : public CSimpleException {
public:
    CNotSupportedException() : CSimpleException(L"Operation not supported.") {}
};

// Throws the process's shared CMemoryException (as a pointer).
[[noreturn]] void AfxThrowMemoryException();
// Throws a new CInvalidArgException (as a pointer); the catcher calls Delete().
[[noreturn]] void AfxThrowInvalidArgException();
[[noreturn]] void AfxThrowNotSupportedException();

#include <new>
#include <utility>

namespace mfc_detail {
// Runs f, turning std::bad_alloc into the framework's memory exception.
template <class F>
decltype(auto) WithMemoryException(F&& f)
{
    try {
        return std::forward<F>(f)();
    } catch (const std::bad_alloc&) {
        AfxThrowMemoryException();
    }
}
} // namespace mfc_detail

#pragma GCC visibility pop
