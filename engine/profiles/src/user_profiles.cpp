// Saving and deleting the user's own profiles.
//
// A save builds the new parameter element first and writes the parameter file; only then
// does it change and write the index, so a failure leaves both files as they were and the
// index never lists a profile whose parameters were not written.
#include "profiles/profile_manager.h"

#include "profile_folders.h"
#include "xml_doc.h"

#include "win/file_ops.h"
#include "win/folder.h"

#include <vector>

using namespace profiles_detail;

namespace {

const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

bool HasKey(const xmlNode* node, const CString& key)
{
    return HasAttribute(node, "LangID") && GetAttribute(node, "LangID") == key;
}

CString JoinChoices(const CStringArray& choices)
{
    // A separator only after text, so empty leading choices vanish.
    CString joined;
    // The choices "", "a", "", "b" become "a,,b": the first adds nothing, while the third still
    // gets its comma because text is already there.
    for (int i = 0; i < choices.GetSize(); ++i) {
        if (!joined.IsEmpty())
            joined += L",";
        joined += choices[i];
    }
    return joined;
}

void AppendItem(xmlNode* group, const char* name, const PARAM_ITEM& item)
{
    xmlNode* node = xmlNewChild(group, nullptr, X(name), nullptr);
    CString defId;
    // The selection is stored as the one-based default, so a saved selectedIndex of 2 is written
    // as "3" and ReadParamItem turns it back into index 2. The user's choice at saving time thus
    // becomes the default on loading.
    defId.Format(L"%d", item.selectedIndex + 1);
    SetAttribute(node, "DefID", defId);
    SetAttribute(node, "Value", JoinChoices(item.choices));
}

// Builds the layout that LoadProfileParam expects: the id as element name, then Parameter with one
// Videoparam and one AudioParam group. Element and attribute names here and there must change
// together, or saved profiles no longer load.
void AppendProfileElement(xmlNode* result, const CString& id, const PROFILE_PARAM& param)
{
    const CStringA name(id);
    xmlNode* profile = xmlNewChild(result, nullptr, X(name.GetString()), nullptr);
    SetAttribute(profile, "LangID", param.LangID);
    xmlNode* parameter = xmlNewChild(profile, nullptr, X("Parameter"), nullptr);
    SetAttribute(parameter, "FileExt", param.FileExt);
    // Any flag other than 1 is written as empty text, which the reader turns into 0.
    SetAttribute(parameter, "DefTranscoder", param.ffmpegTranscoder == 1 ? CString(L"FFmpeg") : CString());
    xmlNode* video = xmlNewChild(parameter, nullptr, X("Videoparam"), nullptr);
    AppendItem(video, "VideoCodec", param.VideoCodec);
    AppendItem(video, "VideoBitrate", param.VideoBitrate);
    AppendItem(video, "VideoFramRate", param.VideoFramRate);
    AppendItem(video, "Size", param.Size);
    xmlNode* audio = xmlNewChild(parameter, nullptr, X("AudioParam"), nullptr);
    AppendItem(audio, "AudioCodec", param.AudioCodec);
    AppendItem(audio, "AudioChannels", param.AudioChannels);
    AppendItem(audio, "AudioBitrate", param.AudioBitrate);
    AppendItem(audio, "AudioSampleRate", param.AudioSampleRate);
}

bool ListsProfileId(xmlNode* node, const CString& id)
{
    // Searches at every depth, so an id listed under another category or subcategory also counts
    // as taken.
    for (xmlNode* child = node ? node->children : nullptr; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        if (IsElement(child, "ProfileID") && GetAttribute(child, "ProfID") == id)
            return true;
        if (ListsProfileId(child, id))
            return true;
    }
    return false;
}

// Looks at direct children only, since profiles sit immediately below the result element of a
// parameter file.
bool HasElementNamed(xmlNode* parent, const CString& id)
{
    const CStringA name(id);
    for (xmlNode* child = parent ? parent->children : nullptr; child; child = child->next)
        if (IsElement(child, name))
            return true;
    return false;
}

} // namespace

CString CProfileManager::NewUserProfileId(_xmlDoc* parameterDoc) const
{
    // Ids are creation times; a second profile within the same second (or an id a deleted
    // profile still holds in the parameter file) takes the next free second.
    xmlNode* result = FindSendRequestResult(parameterDoc);
    // If "ID:20240305140709" is taken, the next try is "ID:20240305140710". The prefix also
    // matters because the id serves as an element name, and an XML name cannot start with a digit.
    for (time_t when = time(nullptr);; ++when) {
        const CString id = L"ID:" + FormatCompactTimestamp(when);
        if (!ListsProfileId(m_profileLib, id) && !HasElementNamed(result, id))
            return id;
    }
}

int CProfileManager::SaveUserProfile(const PROFILE_PARAM& param, bool failIfExists)
{
    xmlNode* sub = FindSubCategory(kUserDefinedBrand);
    if (!sub)
        return 0;

    xmlNode* existing = nullptr;
    for (xmlNode* child = sub->children; child && !existing; child = child->next)
        if (child->type == XML_ELEMENT_NODE && HasKey(child, param.LangID))
            existing = child;
    if (existing && failIfExists)
        return 2;
    // All text is checked before a file or tree is touched, so a refused character leaves nothing
    // half done.
    if (!IsXmlText(param.LangID) || !IsXmlText(param.FileExt))
        return 0;
    for (const PARAM_ITEM* item : {&param.VideoCodec, &param.VideoBitrate, &param.VideoFramRate, &param.Size,
                                   &param.AudioCodec, &param.AudioChannels, &param.AudioBitrate,
                                   &param.AudioSampleRate})
        for (int i = 0; i < item->choices.GetSize(); ++i)
            if (!IsXmlText(item->choices[i]))
                return 0;

    // The parameter file.
    const CString defId = GetAttribute(sub, "DefID");
    // A subcategory without a DefID ends here as well, because an empty name is not a plain file
    // name.
    if (m_userProfileFolder.IsEmpty() || !IsPlainFileName(defId))
        return 0;
    const CString parameterPath = m_userProfileFolder + defId;
    // The first save starts from the shipped parameter file, which supplies the element chain that
    // the new profile is attached to.
    if (!m_file.IsNameTaken(parameterPath)) {
        CreateDirectoryW(m_userProfileFolder, nullptr);
        CopyFileW(m_programProfileFolder + defId, parameterPath, FALSE);
    }
    XmlDocPtr parameters = ReadXmlFile(parameterPath, true);
    xmlNode* result = FindSendRequestResult(parameters.get());
    if (!result)
        return 0;
    // Chosen while the profile being replaced is still in both trees, so an id it holds there is
    // skipped and the new one differs.
    const CString id = NewUserProfileId(parameters.get());
    if (existing) {
        for (xmlNode* child = result->children; child; child = child->next) {
            if (child->type == XML_ELEMENT_NODE && HasKey(child, param.LangID)) {
                RemoveNode(child);
                // The child has just been freed, so the loop must stop before it reads the next
                // pointer. Only the first profile of that name is replaced.
                break;
            }
        }
    }
    AppendProfileElement(result, id, param);
    // On failure the changed parameter tree is a local that is simply dropped, and the index in
    // memory has not been altered yet.
    if (WriteXmlFile(parameters.get(), parameterPath) < 0)
        return 0;

    // The index.
    RemoveNode(existing);
    // The entry is appended, so a replaced profile moves to the end of the list that GetProfiles
    // returns.
    xmlNode* entry = xmlNewChild(sub, nullptr, X("ProfileID"), X(""));
    SetAttribute(entry, "ProfID", id);
    SetAttribute(entry, "LangID", param.LangID);
    // GetAppearance answers with the subcategory's own attribute for user profiles, not with this
    // one; the Icon below is what GetProfiles hands out.
    SetAttribute(entry, "Appearance", L"Profiles\\Devices\\default.png");
    SetAttribute(entry, "Icon", L"Profiles\\Icons\\Default.png");
    return WriteIndex() < 0 ? 0 : 1;
}

int CProfileManager::DeleteUserProfile(const CString& name)
{
    if (!m_index)
        return -1;
    if (xmlNode* sub = FindSubCategory(kUserDefinedBrand)) {
        // Matches are collected first and removed afterwards, because removing a node frees the
        // next pointer that the walk depends on.
        std::vector<xmlNode*> doomed;
        for (xmlNode* child = sub->children; child; child = child->next)
            if (IsElement(child, "ProfileID") && HasKey(child, name))
                doomed.push_back(child);
        for (xmlNode* node : doomed)
            RemoveNode(node);
    }
    // The index is written even when no profile matched, so a positive result does not prove that
    // something was deleted.
    return WriteIndex();
}
