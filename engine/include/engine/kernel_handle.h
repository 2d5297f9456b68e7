// Owners of a kernel handle and of a mapped view: each closes what it holds.
#pragma once

#include "win/windows.h"

#include <utility>

// Gives a kernel handle and a mapped view one owner each, which releases it on destruction, on
// Reset or when another is moved in. Ownership can be moved but not copied, and null means that
// nothing is held.
class KernelHandle {
public:
    KernelHandle() = default;
    // Some Windows calls report failure as INVALID_HANDLE_VALUE and others as null; folding both
    // into null leaves one test for the class.
    explicit KernelHandle(HANDLE handle) : m_handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    KernelHandle(KernelHandle&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
    KernelHandle& operator=(KernelHandle&& other) noexcept
    {
        // Without this test, moving an object onto itself would close the handle it should keep.
        if (this != &other) {
            Reset();
            m_handle = std::exchange(other.m_handle, nullptr);
        }
        return *this;
    }
    ~KernelHandle() { Reset(); }

    HANDLE Get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }
    void Reset()
    {
        // The member is cleared as its value is passed on, so a second Reset does nothing.
        if (m_handle)
            CloseHandle(std::exchange(m_handle, nullptr));
    }

private:
    HANDLE m_handle = nullptr;
};

class MappedView {
public:
    MappedView() = default;
    // Takes the address as MapViewOfFile returned it, since UnmapViewOfFile needs the start of the
    // view.
    explicit MappedView(void* view) : m_view(view) {}
    MappedView(MappedView&& other) noexcept : m_view(std::exchange(other.m_view, nullptr)) {}
    MappedView& operator=(MappedView&& other) noexcept
    {
        if (this != &other) {
            Reset();
            m_view = std::exchange(other.m_view, nullptr);
        }
        return *this;
    }
    ~MappedView() { Reset(); }

    void* Get() const { return m_view; }
    explicit operator bool() const { return m_view != nullptr; }
    void Reset()
    {
        if (m_view)
            UnmapViewOfFile(std::exchange(m_view, nullptr));
    }

private:
    void* m_view = nullptr;
};
