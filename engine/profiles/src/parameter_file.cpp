// Reading one profile's parameter choices from a parameter file.
#include "profiles/profile_manager.h"

#include "profile_folders.h"
#include "xml_doc.h"

#include <climits>
#include <cwctype>

using namespace profiles_detail;

namespace {

// Decimal text to int as the C library's atoi reads it, saturating instead of overflowing.
int64_t ReadDecimal(const CString& text)
{
    const wchar_t* p = text.GetString();
    while (std::iswspace(static_cast<wint_t>(*p)))
        ++p;
    bool negative = false;
    if (*p == L'+' || *p == L'-')
        negative = *p++ == L'-';
    int64_t value = 0;
    // The cap is applied after each digit, so the next multiplication by ten stays far inside 64
    // bits and a longer number simply ends at the cap. "3000000000" gives 2147483648, " 12abc"
    // gives 12, and text without digits gives 0.
    for (; *p >= L'0' && *p <= L'9'; ++p)
        value = std::min<int64_t>(value * 10 + (*p - L'0'), int64_t(INT_MAX) + 1);
    return negative ? -value : value;
}

// Reads every sibling element called `name` from `first` on into the item.
void ReadParamItem(xmlNode* first, const char* name, PARAM_ITEM& item)
{
    item.choices.RemoveAll();
    // Without a DefID, the index the item already holds stays in force, provided the new list
    // reaches that far.
    int64_t defaultIndex = item.defaultIndex;
    for (xmlNode* node = first; node; node = node->next) {
        if (!IsElement(node, name))
            continue;
        // DefID counts from one: "3" with the Value "128,192,256" gives index 2, the choice "256".
        // When several elements share the name, their choices join one list and the last DefID
        // decides.
        if (HasAttribute(node, "DefID"))
            defaultIndex = ReadDecimal(GetAttribute(node, "DefID")) - 1;
        if (HasAttribute(node, "Value")) {
            const CString value = GetAttribute(node, "Value");
            int start = 0;
            // Empty pieces are kept as choices: "a,,b" yields three entries, and an empty Value
            // yields one.
            for (int comma = value.Find(L','); comma >= 0; comma = value.Find(L',', start)) {
                item.choices.Add(value.Mid(start, comma - start));
                start = comma + 1;
            }
            item.choices.Add(value.Mid(start));
        }
    }
    // Checked after the loop, as only then is the full length of the list known. A DefID of 0, a
    // negative one or one past the end falls back to the first choice; an empty list also gets
    // index 0.
    if (defaultIndex < 0 || defaultIndex >= item.choices.GetSize())
        defaultIndex = 0;
    item.defaultIndex = static_cast<int32_t>(defaultIndex);
    item.selectedIndex = item.defaultIndex;
}

xmlNode* FirstElementChild(xmlNode* node)
{
    for (xmlNode* child = node ? node->children : nullptr; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE)
            return child;
    return nullptr;
}

xmlNode* LastChildElement(xmlNode* node, const char* name)
{
    xmlNode* last = nullptr;
    for (xmlNode* child = node->children; child; child = child->next)
        if (IsElement(child, name))
            last = child;
    return last;
}

bool Fail(PROFILE_PARAM& param)
{
    // Undoes whatever was filled in before the failure, split settings included. A successful load
    // leaves the split settings as the caller had them.
    ResetProfileParam(param);
    param.LangID.Empty();
    param.FileExt.Empty();
    param.ffmpegTranscoder = 0;
    return false;
}

} // namespace

bool CProfileManager::LoadProfileParam(const CString& profileId, const CString& fileName, PROFILE_PARAM& param)
{
    param.LangID.Empty();
    param.FileExt.Empty();
    param.ffmpegTranscoder = 0;

    CString path;
    if (!ParameterFilePath(fileName, path))
        return Fail(param);
    XmlDocPtr doc = ReadXmlFile(path, false);
    xmlNode* result = FindSendRequestResult(doc.get());
    if (!result)
        return Fail(param);

    const CStringA wanted(profileId);
    xmlNode* profile = nullptr;
    // The id is the element's own name. An element of that name without a LangID is passed over
    // and the search goes on; an empty id matches nothing.
    for (xmlNode* child = result->children; child && !profile; child = child->next)
        if (!wanted.IsEmpty() && IsElement(child, wanted) && HasAttribute(child, "LangID"))
            profile = child;
    if (!profile)
        return Fail(param);
    param.LangID = GetAttribute(profile, "LangID");

    xmlNode* parameter = FirstChildElement(profile, "Parameter");
    if (!parameter)
        return Fail(param);
    if (HasAttribute(parameter, "FileExt"))
        param.FileExt = GetAttribute(parameter, "FileExt");
    if (HasAttribute(parameter, "DefTranscoder"))
        param.ffmpegTranscoder = GetAttribute(parameter, "DefTranscoder") == L"FFmpeg" ? 1 : 0;

    // ReadParamItem walks along siblings, so it needs the first element inside each group. Where a
    // group occurs twice the last one counts, even if it is empty, and then the load fails.
    xmlNode* video = FirstElementChild(LastChildElement(parameter, "Videoparam"));
    xmlNode* audio = FirstElementChild(LastChildElement(parameter, "AudioParam"));
    if (!video || !audio)
        return Fail(param);
    ReadParamItem(video, "VideoCodec", param.VideoCodec);
    ReadParamItem(video, "VideoBitrate", param.VideoBitrate);
    ReadParamItem(video, "VideoFramRate", param.VideoFramRate);
    ReadParamItem(video, "Size", param.Size);
    ReadParamItem(audio, "AudioCodec", param.AudioCodec);
    ReadParamItem(audio, "AudioChannels", param.AudioChannels);
    ReadParamItem(audio, "AudioBitrate", param.AudioBitrate);
    ReadParamItem(audio, "AudioSampleRate", param.AudioSampleRate);
    return true;
}
