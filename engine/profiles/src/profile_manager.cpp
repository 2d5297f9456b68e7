// The profile library: loading the index and answering the profile dialogs' questions.
#include "profiles/profile_manager.h"

#include "profile_folders.h"
#include "xml_doc.h"

#include "win/file_ops.h"

#include <libxml/parser.h>

using namespace profiles_detail;

namespace {

// Calls `visit` for every element child of `node` with that name, in document order.
template <class Visit>
void ForEachChild(xmlNode* node, const char* name, Visit visit)
{
    // Accepting null lets a query hand over a failed lookup directly and visit nothing. The next
    // pointer is read after the visit, so a visitor must not remove the child it is given.
    if (!node)
        return;
    for (xmlNode* child = node->children; child; child = child->next)
        if (IsElement(child, name))
            visit(child);
}

bool HasKey(const xmlNode* node, const CString& key)
{
    // GetAttribute returns empty text for a missing attribute too, so without the first test an
    // empty key would match a node that has no LangID.
    return HasAttribute(node, "LangID") && GetAttribute(node, "LangID") == key;
}

} // namespace

CString FormatCompactTimestamp(time_t when)
{
    tm local{};
    localtime_r(&when, &local);
    char text[32] = {};
    // Fixed-width fields from year to second: 5 March 2024, 14:07:09 gives "20240305140709".
    strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
    return CString(text);
}

void CProfileManager::DocDeleter::operator()(_xmlDoc* doc) const { xmlFreeDoc(doc); }

CProfileManager::CProfileManager() { xmlInitParser(); }

CProfileManager::~CProfileManager() = default;

bool CProfileManager::Load()
{
    // m_profileLib points into the tree that m_index owns, so both are cleared together. A failure
    // further down then leaves no index, and the queries find nothing instead of following a stale
    // pointer.
    m_index.reset();
    m_profileLib = nullptr;
    m_programProfileFolder = BuildProgramProfileFolder();
    const CString roaming = RoamingAppDataFolder();
    if (roaming.IsEmpty()) {
        m_userProfileFolder.Empty();
        return false;
    }
    m_userProfileFolder = EnsureSubFolders(
        roaming, {L"\\ORV Systems", L"\\Lumora Video Converter 5", L"\\User Defined Profile"});

    const CString userIndex = m_userProfileFolder + L"index.xml";
    // An index already in the user's folder is left alone, because it holds the saved profiles. If
    // the copy fails, the read below yields no tree and Load returns false.
    if (!m_file.IsNameTaken(userIndex))
        CopyFileW(m_programProfileFolder + L"index.xml", userIndex, FALSE);

    XmlDocPtr doc = ReadXmlFile(userIndex, true);
    xmlNode* result = FindSendRequestResult(doc.get());
    xmlNode* lib = FirstChildElement(result, "ProfileLib");
    if (!lib)
        return false;
    // Ownership moves to the member only once ProfileLib is found; until then the local pointer
    // frees the tree on an early return.
    m_index.reset(doc.release());
    m_profileLib = lib;
    return true;
}

void CProfileManager::GetCategories(CStringArray& keys, CStringArray& icons) const
{
    keys.RemoveAll();
    icons.RemoveAll();
    ForEachChild(m_profileLib, "Category", [&](xmlNode* category) {
        // A missing attribute is added as empty text, which keeps the entries at one position in
        // both lists belonging to the same category.
        keys.Add(GetAttribute(category, "LangID"));
        icons.Add(GetAttribute(category, "Icon"));
    });
}

void CProfileManager::GetSubCategories(const CString& categoryKey, CStringArray& keys,
                                       CStringArray& icons) const
{
    keys.RemoveAll();
    icons.RemoveAll();
    xmlNode* match = nullptr;
    ForEachChild(m_profileLib, "Category", [&](xmlNode* category) {
        if (!match && HasKey(category, categoryKey))
            match = category;
    });
    ForEachChild(match, "SubCategory", [&](xmlNode* sub) {
        keys.Add(GetAttribute(sub, "LangID"));
        icons.Add(GetAttribute(sub, "Icon"));
    });
}

_xmlNode* CProfileManager::FindSubCategory(const CString& key) const
{
    // Several categories may hold the key: the one in the last such category counts.
    xmlNode* match = nullptr;
    ForEachChild(m_profileLib, "Category", [&](xmlNode* category) {
        xmlNode* first = nullptr;
        ForEachChild(category, "SubCategory", [&](xmlNode* sub) {
            // Within one category the first holder of the key wins. With the key twice in category
            // A and once in a later category B, the result is B's entry; with A alone, it is A's
            // first.
            if (!first && HasKey(sub, key))
                first = sub;
        });
        if (first)
            match = first;
    });
    return match;
}

void CProfileManager::GetProfiles(const CString& subCategoryKey, CStringArray& keys,
                                  CStringArray& profileIds, CStringArray& icons) const
{
    // The lists are not emptied first, so results of several calls accumulate; a caller that wants
    // a fresh list has to clear them. An unknown key adds nothing.
    ForEachChild(FindSubCategory(subCategoryKey), "ProfileID", [&](xmlNode* profile) {
        keys.Add(GetAttribute(profile, "LangID"));
        profileIds.Add(GetAttribute(profile, "ProfID"));
        icons.Add(GetAttribute(profile, "Icon"));
    });
}

CString CProfileManager::GetDefinitionId(const CString& subCategoryKey) const
{
    return GetAttribute(FindSubCategory(subCategoryKey), "DefID");
}

CString CProfileManager::GetAppearance(const CString& subCategoryKey, const CString& profileKey) const
{
    xmlNode* sub = FindSubCategory(subCategoryKey);
    if (sub && subCategoryKey == kUserDefinedBrand)
        return GetAttribute(sub, "Appearance");
    CString appearance;
    ForEachChild(sub, "ProfileID", [&](xmlNode* profile) {
        // Each match overwrites the one before, so a last match without an Appearance gives empty
        // text even if an earlier one had it.
        if (HasKey(profile, profileKey))
            appearance = GetAttribute(profile, "Appearance");
    });
    return appearance;
}

CString CProfileManager::GetButtonImage(const CString& subCategoryKey, const CString& profileKey) const
{
    xmlNode* sub = FindSubCategory(subCategoryKey);
    if (sub && subCategoryKey == kUserDefinedBrand)
        return GetAttribute(sub, "Button");
    xmlNode* first = nullptr;
    ForEachChild(sub, "ProfileID", [&](xmlNode* profile) {
        if (!first && HasKey(profile, profileKey))
            first = profile;
    });
    return GetAttribute(first, "Button");
}

bool CProfileManager::ParameterFilePath(const CString& fileName, CString& path) const
{
    // The user's folder is chosen by exact comparison; "userdefined.xml" would be looked for in
    // the program folder.
    const CString& folder = fileName == kUserParameterFile ? m_userProfileFolder : m_programProfileFolder;
    if (folder.IsEmpty() || !IsPlainFileName(fileName))
        return false;
    path = folder + fileName;
    return true;
}

int CProfileManager::WriteIndex() const
{
    if (!m_index)
        return -1;
    return WriteXmlFile(m_index.get(), m_userProfileFolder + L"index.xml");
}
