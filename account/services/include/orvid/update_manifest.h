// "manifest.xml": its document form and the update folder that holds it.
#pragma once

#include "orvid/update_record.h"

#include <string>
#include <vector>

namespace orvID {

class IUpdateSerializer {
public:
    virtual ~IUpdateSerializer() = default;
    virtual bool Write(const std::vector<UpdateRecord>& records, std::string& out) = 0;
    // Appends every complete record; false (nothing appended) when there is no element.
    virtual bool Read(const std::string& in, std::vector<UpdateRecord>& records) = 0;
};

class XmlUpdateSerializer final : public IUpdateSerializer {
public:
    bool Write(const std::vector<UpdateRecord>& records, std::string& out) override;
    bool Read(const std::string& in, std::vector<UpdateRecord>& records) override;
};

class UpdateFolder {
public:
    explicit UpdateFolder(std::wstring path) : m_path(std::move(path)) {}
    const std::wstring& Path() const { return m_path; }
    bool ReadManifest(std::string& out) const;
    // Through a temporary file and a rename: readers see the old or the new file whole.
    bool WriteManifest(const std::string& bytes) const;
    // Deletes entries of <folder>/<pid> named after no listed update id. A pid must be 1-31
    // characters of [A-Za-z0-9_.-] and not "." or ".."; its folder must be a real folder
    // inside the update folder; nothing is followed through a link. A refused pid is logged
    // and skipped.
    void RemoveStaleContent(const std::wstring& productId, const std::vector<std::wstring>& updateIds) const;

private:
    std::wstring m_path;
};

} // namespace orvID
