// The profile library: the index of categories, subcategories and profiles ("index.xml"),
// the profiles' parameter files, and the user's own profiles ("UserDefined.xml").
//
// The shipped library lives in the program folder's "Profiles" folder. The user works on a
// copy of the index in "<roaming app data>\ORV Systems\Lumora Video Converter 5\User Defined
// Profile\", which also holds the user parameter file. Files are read in the encoding they
// declare and written as UTF-8. Parameter file names come from the index and are taken
// only as plain names inside their folder; a name that would reach elsewhere finds nothing.
//
// One instance, owned by the application object; GUI thread only. Key comparisons are
// exact (case-sensitive). Malformed files give the failure results below, never a crash.
#pragma once

#include "profiles/profile_param.h"

#include "engine/qxkv_file.h"
#include "mfc/cstring.h"

#include <ctime>
#include <memory>

struct _xmlDoc;
struct _xmlNode;

// "%Y%m%d%H%M%S" of the local time.
CString FormatCompactTimestamp(time_t when);

class CProfileManager {
public:
    static constexpr const wchar_t* kUserDefinedBrand = L"IDS_USER_DEFINE_BRAND";
    static constexpr const wchar_t* kUserParameterFile = L"UserDefined.xml";

    CProfileManager();
    virtual ~CProfileManager();
    CProfileManager(const CProfileManager&) = delete;
    CProfileManager& operator=(const CProfileManager&) = delete;

    // Builds the folders (creating the user's), copies the shipped index to the user's folder
    // when it has none, and opens the user's index. True when the index opened and holds the
    // element chain down to "ProfileLib"; otherwise every query finds nothing.
    bool Load();

    // Empties both lists, then the "LangID" and "Icon" of every category in file order.
    void GetCategories(CStringArray& keys, CStringArray& icons) const;
    // Empties both lists, then the subcategories of the first category with that key.
    void GetSubCategories(const CString& categoryKey, CStringArray& keys, CStringArray& icons) const;
    // Appends the "LangID", "ProfID" and "Icon" of every profile of the subcategory.
    void GetProfiles(const CString& subCategoryKey, CStringArray& keys, CStringArray& profileIds,
                     CStringArray& icons) const;
    // The subcategory's "DefID" (its parameter file name); empty when none.
    CString GetDefinitionId(const CString& subCategoryKey) const;
    // The "Appearance" of the last matching profile (the subcategory's own for user profiles).
    CString GetAppearance(const CString& subCategoryKey, const CString& profileKey) const;
    // The "Button" of the first matching profile (the subcategory's own for user profiles).
    CString GetButtonImage(const CString& subCategoryKey, const CString& profileKey) const;

    // Reads one profile of a parameter file ("UserDefined.xml" from the user's folder, any
    // other name from the program's). False when the file, the profile or its audio and video
    // parameters are missing; the record is then at its defaults with name and extension empty.
    bool LoadProfileParam(const CString& profileId, const CString& fileName, PROFILE_PARAM& param);

    // Saves `param` as the user profile named by its LangID. 1 saved (with a new id, replacing
    // a profile of that name), 2 a profile of that name exists and failIfExists is set (nothing
    // written), 0 failure (no index, no user subcategory, a name XML cannot hold, a file that
    // cannot be read or written; nothing changed).
    int SaveUserProfile(const PROFILE_PARAM& param, bool failIfExists);

    // Removes the user profiles of that name from the index only and writes the index back.
    // Bytes written, or -1 when the index could not be written.
    int DeleteUserProfile(const CString& name);

    const CString& ProgramProfileFolder() const { return m_programProfileFolder; }
    const CString& UserProfileFolder() const { return m_userProfileFolder; }

private:
    _xmlNode* FindSubCategory(const CString& key) const;
    CString NewUserProfileId(_xmlDoc* parameterDoc) const;
    bool ParameterFilePath(const CString& fileName, CString& path) const;
    int WriteIndex() const;

    struct DocDeleter {
        void operator()(_xmlDoc* doc) const;
    };
    std::unique_ptr<_xmlDoc, DocDeleter> m_index;
    _xmlNode* m_profileLib = nullptr; // inside m_index
    CString m_programProfileFolder;   // ends with a separator
    CString m_userProfileFolder;      // ends with a separator
    mutable CQXKVFile m_file;         // existence tests
};
