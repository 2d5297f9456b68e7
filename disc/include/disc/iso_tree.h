// The sources of an image task as a tree: folders are scanned whole (hidden entries too),
// names are the last path components.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct IsoEntry {
    bool isFolder = false;
    std::string name;      // as the image shows it
    std::string fullPath;  // the source on disk (POSIX)
    std::vector<std::unique_ptr<IsoEntry>> children;  // in insertion order
    IsoEntry* parent = nullptr;
};

// Result codes of the tree operations.
enum IsoTreeResult : int32_t {
    ISO_TREE_ADDED = 0,
    ISO_TREE_NO_PARENT = 1,
    ISO_TREE_EMPTY_NAME = 2,
    ISO_TREE_SAME_NAME = 6,  // the parent holds a child of the same kind and name
    ISO_TREE_MISSING = 7,
    ISO_TREE_NESTED = 8,     // a folder already on its own path (a loop through links)
    ISO_TREE_UNREADABLE = 9, // a folder that cannot be listed
};

class IsoTree {
public:
    explicit IsoTree(int32_t imageType = 0);

    // Every path left out (by it or by anything below it), with its result code.
    struct Refusal {
        std::string path;
        int32_t code;
    };

    int32_t AddPath(const std::string& path, IsoEntry* parent);
    int32_t AddFolder(const std::string& path, const std::string& name, IsoEntry* parent);
    int32_t AddFile(const std::string& path, const std::string& name, IsoEntry* parent);
    int32_t CreateFolderEntry(const std::string& name, IsoEntry* parent, IsoEntry** created);
    void Clear();

    IsoEntry* Root() { return &m_root; }
    int32_t ImageType() const { return m_imageType; }
    const std::vector<Refusal>& Refusals() const { return m_refusals; }

private:
    int32_t Refuse(const std::string& path, int32_t code);

    int32_t m_imageType;
    IsoEntry m_root;
    std::vector<Refusal> m_refusals;
    std::vector<std::string> m_openFolders;  // canonical folders being scanned
};
