// The per-process cache of decoded profile files behind the private-profile reads.
#include "ini_read_cache.h"

#include "atomic_file.h"
#include "win/error.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <string>

namespace win::ini {

namespace {

struct Cached {
    std::string bytes;
    std::shared_ptr<const Document> doc;
};

// A program reads a handful of profile files; past this many, the cache starts afresh.
constexpr size_t kMaxFiles = 64;

} // namespace

std::shared_ptr<const Document> ReadDocument(const std::filesystem::path& path)
{
    std::string bytes;
    if (!win::ReadWholeFile(path, &bytes)) {
        win::SetLastErrorFromErrno(errno);
        return nullptr;
    }
    static std::mutex lock;
    static std::map<std::filesystem::path, Cached> files;
    {
        std::lock_guard guard(lock);
        auto found = files.find(path);
        if (found != files.end() && found->second.bytes == bytes)
            return found->second.doc;
    }
    auto doc = std::make_shared<Document>(Document::Decode(bytes));
    doc->Freeze();
    std::lock_guard guard(lock);
    if (files.size() >= kMaxFiles)
        files.clear();
    files[path] = Cached{std::move(bytes), doc};
    return doc;
}

} // namespace win::ini
