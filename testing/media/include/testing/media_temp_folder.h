// A temporary folder unique to this process and object, removed with its contents at
// destruction. Lives under $TMPDIR (default /tmp).
#pragma once

#include <string>

namespace test_media
{

class TempFolder
{
public:
    // Creates <tmp>/orv-<tag>-<pid>-<random>; throws std::runtime_error when it cannot.
    explicit TempFolder(const std::string& tag = "media");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    // Path() + "/" + name.
    std::string File(const std::string& name) const;

private:
    std::string m_path;
};

} // namespace test_media
