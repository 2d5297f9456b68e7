// Private: the kernel object behind a file handle.
#pragma once

#include "win/handle.h"

#include <filesystem>

namespace win {

class FileObject : public KernelObject {
public:
    FileObject(int fd, std::filesystem::path path, bool deleteOnClose)
        : m_fd(fd), m_path(std::move(path)), m_deleteOnClose(deleteOnClose)
    {
    }
    ~FileObject() override;
    // Copies are deleted so that two objects never hold one descriptor number through copying.
    FileObject(const FileObject&) = delete;
    FileObject& operator=(const FileObject&) = delete;

    // Lends the number without duplicating it, so a caller that closes it leaves this object with
    // a stale descriptor.
    int Descriptor() const { return m_fd; }
    const std::filesystem::path& Path() const { return m_path; }

private:
    int m_fd;
    std::filesystem::path m_path;
    bool m_deleteOnClose;
};

} // namespace win
