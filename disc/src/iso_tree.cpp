/*
 * Builds an in-memory tree of folders and files from paths on disk; it keeps names and paths and
 * reads no file contents. AddPath sorts a path into AddFolder or AddFile, and AddFolder hands each
 * item it finds back to AddPath, so one call takes in a whole branch. A path that cannot be added
 * is noted in m_refusals with its code while the scan goes on. Parents own their children, so an
 * entry pointer lasts no longer than the next Clear.
 */
#include "disc/iso_tree.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

IsoTree::IsoTree(int32_t imageType) : m_imageType(imageType)
{
    m_root.isFolder = true;
    m_root.name = "/";
    m_root.fullPath = "/";
}

int32_t IsoTree::Refuse(const std::string& path, int32_t code)
{
    m_refusals.push_back({path, code});
    return code;
}

int32_t IsoTree::AddPath(const std::string& path, IsoEntry* parent)
{
    if (!parent)
        return Refuse(path, ISO_TREE_NO_PARENT);
    const fs::path clean = fs::path(path).lexically_normal();
    std::error_code error;
    const fs::file_status status = fs::status(clean, error);
    if (error || !fs::exists(status))
        return Refuse(path, ISO_TREE_MISSING);
    std::string name = clean.filename().string();
    // A trailing slash leaves no file name: "music/" gives an empty one, so the name is taken from
    // the parent path, "music". For "/" both are empty, and CreateFolderEntry turns the path down.
    if (name.empty())
        name = clean.parent_path().filename().string();
    if (fs::is_directory(status))
        return AddFolder(clean.string(), name, parent);
    return AddFile(clean.string(), name, parent);
}

// Records no refusal itself; AddFolder passes the returned code on to Refuse.
int32_t IsoTree::CreateFolderEntry(const std::string& name, IsoEntry* parent, IsoEntry** created)
{
    if (!parent)
        return ISO_TREE_NO_PARENT;
    if (name.empty())
        return ISO_TREE_EMPTY_NAME;
    for (const auto& child : parent->children)
        if (child->isFolder && child->name == name)
            return ISO_TREE_SAME_NAME;
    auto entry = std::make_unique<IsoEntry>();
    entry->isFolder = true;
    entry->name = name;
    entry->fullPath = name;
    entry->parent = parent;
    parent->children.push_back(std::move(entry));
    if (created)
        *created = parent->children.back().get();
    return ISO_TREE_ADDED;
}

int32_t IsoTree::AddFolder(const std::string& path, const std::string& name, IsoEntry* parent)
{
    std::error_code error;
    // Resolved before the entry is made, so a refused loop leaves no empty folder behind.
    // m_openFolders holds just the folders now being scanned, so two sibling links to one folder
    // are not taken for a loop.
    const std::string canonical = fs::canonical(path, error).string();
    if (error)
        return Refuse(path, ISO_TREE_MISSING);
    // A link back to a folder being scanned would never end.
    if (std::find(m_openFolders.begin(), m_openFolders.end(), canonical) != m_openFolders.end())
        return Refuse(path, ISO_TREE_NESTED);
    IsoEntry* folder = nullptr;
    const int32_t made = CreateFolderEntry(name, parent, &folder);
    if (made != ISO_TREE_ADDED)
        return Refuse(path, made);
    folder->fullPath = path;
    fs::directory_iterator it(path, error);
    if (error)
        return Refuse(path, ISO_TREE_UNREADABLE);
    m_openFolders.push_back(canonical);
    for (; it != fs::directory_iterator(); it.increment(error)) {
        // A refused item neither ends the scan nor changes this folder's own result; Refuse has
        // already noted it.
        AddPath((fs::path(path) / it->path().filename()).string(), folder);
        if (error)
            break;
    }
    // Popped before the error check, so a scan that fails halfway also leaves the stack as it
    // found it.
    m_openFolders.pop_back();
    if (error)
        return Refuse(path, ISO_TREE_UNREADABLE);
    return ISO_TREE_ADDED;
}

int32_t IsoTree::AddFile(const std::string& path, const std::string& name, IsoEntry* parent)
{
    if (!parent)
        return Refuse(path, ISO_TREE_NO_PARENT);
    if (name.empty())
        return Refuse(path, ISO_TREE_EMPTY_NAME);
    for (const auto& child : parent->children)
        if (!child->isFolder && child->name == name)
            return Refuse(path, ISO_TREE_SAME_NAME);
    auto entry = std::make_unique<IsoEntry>();
    entry->name = name;
    entry->fullPath = path;
    entry->parent = parent;
    parent->children.push_back(std::move(entry));
    return ISO_TREE_ADDED;
}

void IsoTree::Clear()
{
    m_root.children.clear();
    m_refusals.clear();
}
