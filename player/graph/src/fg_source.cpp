/*
 * Turns a file name or URL into a loaded source filter and renders it. EnumSourceCandidates
 * gathers candidates from the built-in sources and the registry by protocol, file bytes or
 * extension; AddSourceFromCandidate creates one, adds it to the graph and loads the file.
 * AddSourceFilter stops at the first candidate that loads, while RenderFile also needs its outputs
 * to render and clears a failed attempt away before the next. A failed load leaves its details in
 * m_sourceLoadReport and m_sourceLoadName, from which RenderFile builds the lines that
 * GetRenderReport returns.
 */
#include "graph/fg_manager.h"

#include "api/dshow_util.h"
#include "dshow/async_io.h"
#include "result_name.h"
#include "splitters/splitter_interfaces.h"
#include "win/file.h"
#include "win/handle.h"
#include "win/registry.h"
#include "win/shell_path.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>

using com::ComPtr;

namespace {

inline constexpr CLSID CLSID_StreamBufferSource = {0xC9F5FE02, 0xF851, 0x4EB5, {0x99, 0xEE, 0xAD, 0x60, 0x2A, 0xF1, 0xE6, 0x19}};
inline constexpr CLSID CLSID_URLReader = {0xE436EBB6, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr CLSID CLSID_AsyncFileSource = {0xE436EBB5, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr CLSID CLSID_PlaylistSource = {0x6B6D0800, 0x9ADA, 0x11D0, {0xA5, 0x20, 0x00, 0xA0, 0xD1, 0x01, 0x29, 0xC0}};
// An output type with one of these subtypes makes AddSourceFromCandidate switch to the playlist
// source.
inline constexpr GUID kPlaylistSubtypes[] = {
    {0x640999A0, 0xA946, 0x11D0, {0xA5, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {0x640999A1, 0xA946, 0x11D0, {0xA5, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {0xD51BD5AE, 0x7548, 0x11CF, {0xA5, 0x20, 0x00, 0x80, 0xC7, 0x7E, 0xF5, 0x8A}},
};

// Applied to the protocol and the extension so that Contains can use plain equality. Entries in
// m_protocols and m_extensions must therefore be lower case.
std::wstring Lower(std::wstring s)
{
    for (auto& c : s)
        c = static_cast<wchar_t>(std::towlower(c));
    return s;
}

// A string value of at most `limit` characters; empty when absent or too long.
bool ReadString(HKEY key, LPCWSTR value, std::wstring& out, DWORD limit = 256, LONG* status = nullptr)
{
    // The zeroed buffer is one character longer than the size offered to the query, so the text
    // stays terminated even if the stored value is not. With the default limit that is 514 bytes,
    // of which 512 are offered.
    std::vector<BYTE> data((limit + 1) * 2, 0);
    DWORD size = limit * 2, type = 0;
    LONG r = RegQueryValueExW(key, value, nullptr, &type, data.data(), &size);
    if (status)
        *status = r;
    // The buffer is converted on failure too, so a caller can examine what the query left in it.
    // The extension lookup in EnumSourceCandidates does so for ERROR_INVALID_DATA.
    if (r != ERROR_SUCCESS) {
        out = win::RegStringFromBytes(data.data(), data.size());
        return false;
    }
    out = win::RegStringFromBytes(data.data(), size);
    return true;
}

// "Video" for MEDIATYPE_Video, "AVC1" for MEDIASUBTYPE_AVC1.
std::wstring ShortTypeName(const GUID& guid)
{
    std::wstring name = GetMediaTypeName(guid);
    // Searching backwards from position 0 tests only the start of the name. A name with neither
    // prefix is returned whole.
    for (const wchar_t* prefix : {L"MEDIATYPE_", L"MEDIASUBTYPE_"})
        if (name.rfind(prefix, 0) == 0)
            return name.substr(std::wcslen(prefix));
    return name;
}

// Falls back to the class id, so that a report line about an unnamed filter still says which one
// it was.
std::wstring CandidateName(const CFGFilter& candidate)
{
    return candidate.GetName().empty() ? GuidToString(candidate.GetClsid()) : candidate.GetName();
}

bool Contains(const std::vector<std::wstring>& list, const std::wstring& value)
{
    for (const auto& v : list)
        if (v == value)
            return true;
    return false;
}

} // namespace

// Returns a new object that the caller must pass on to an owner, as the Insert calls below do.
// Only the merit comes from m_override, and the first entry with this class id wins; without one,
// fallbackMerit applies.
CFGFilterRegistry* CFGManager::LookupRegistryFilter(const CLSID& clsid, uint64_t fallbackMerit)
{
    uint64_t merit = fallbackMerit;
    for (CFGFilter* f : m_override)
        if (f->GetClsid() == clsid) {
            merit = f->GetMerit();
            break;
        }
    return new CFGFilterRegistry(clsid, merit);
}

// A pattern is one or more groups of offset, length, mask and value, and all of them must match.
// Each group seeks from the start of the file, so one handle serves pattern after pattern without
// being rewound.
bool CFGManager::CheckBytesMatch(HANDLE file, const std::wstring& pattern)
{
    std::list<std::wstring> fields;
    SplitAndTrim(pattern, fields, L',');
    if (fields.size() < 4)
        return false;
    LARGE_INTEGER size{};
    GetFileSizeEx(file, &size);
    while (fields.size() >= 4) {
        std::wstring offsetText = fields.front();
        fields.pop_front();
        std::wstring lengthText = fields.front();
        fields.pop_front();
        std::wstring mask = fields.front();
        fields.pop_front();
        std::wstring value = fields.front();
        fields.pop_front();
        if (offsetText.empty() || lengthText.empty() || value.empty() || value.size() % 2 != 0)
            return false;
        // Two hex digits make one byte, so a length of 4 needs a value of eight digits. A mismatch
        // rejects the whole pattern.
        long long length = std::wcstoll(lengthText.c_str(), nullptr, 10);
        if (length * 2 != static_cast<long long>(value.size()))
            return false;
        long long offset = std::wcstoll(offsetText.c_str(), nullptr, 10);
        // A negative offset counts back from the end: -4 in a file of 1000 bytes becomes 996.
        if (offset < 0)
            offset += size.QuadPart;
        LARGE_INTEGER at{};
        at.QuadPart = offset;
        SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
        // A missing or short mask is filled with one bits, so those bytes are compared in full. It
        // also keeps maskBytes from being shorter than valueBytes, which the loop below relies on.
        while (mask.size() < value.size())
            mask.push_back(L'F');
        std::vector<BYTE> maskBytes, valueBytes;
        HexTextToBytes(mask, maskBytes);
        HexTextToBytes(value, valueBytes);
        for (size_t i = 0; i < valueBytes.size(); ++i) {
            BYTE b = 0;
            DWORD read = 0;
            // Running into the end of the file counts as no match.
            if (!ReadFile(file, &b, 1, &read, nullptr) || read != 1)
                return false;
            // Only the file's byte is masked, so the value must be zero wherever the mask is. With
            // mask F1 and value 21, a byte of 2F is reduced to 21 and matches.
            if ((b & maskBytes[i]) != valueBytes[i])
                return false;
        }
    }
    // Leftover fields mean an incomplete last group, which rejects the pattern even if the full
    // groups matched.
    return fields.empty();
}

// The number passed to Insert is a group that stands for the reason a candidate was chosen. The
// list is emptied first, and a local file must open before anything is added to it.
HRESULT CFGManager::EnumSourceCandidates(LPCWSTR fileName, CFGFilterList& list)
{
    if (!fileName)
        return E_POINTER;
    list.RemoveAll();
    std::wstring name = fileName;
    // Drops leading white space; a name that consists of nothing else becomes empty.
    name.erase(0, name.find_first_not_of(L" \t\r\n\v\f") == std::wstring::npos ? name.size()
                                                                                 : name.find_first_not_of(L" \t\r\n\v\f"));
    size_t colon = name.find(L':');
    std::wstring protocol = colon == std::wstring::npos ? L"" : Lower(name.substr(0, colon));
    std::wstring extension = Lower(PathFindExtensionW(name.c_str()));
    // A drive letter looks like a protocol of one character, so "C:\a.ts" yields "c" and counts as
    // local, while a name starting with "http:" does not. A name without a colon has an empty
    // protocol and is local too.
    bool local = protocol.size() <= 1 || protocol == L"file";

    HANDLE file = INVALID_HANDLE_VALUE;
    if (local) {
        // Any failure to open ends the search with VFW_E_NOT_FOUND, including denied access. Since
        // only read sharing is allowed, a file that another process holds open for writing fails
        // as well.
        file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return VFW_E_NOT_FOUND;
    }

    if (extension == L".dvr-ms" || extension == L".wtv")
        list.Insert(LookupRegistryFilter(CLSID_StreamBufferSource, MeritPreferred), 0);

    // One filter can be inserted for more than one reason, for instance in group 1 for its bytes
    // and in group 2 for its extension. These objects stay in m_source for later calls, so they
    // are inserted with explicit flags, unlike the new objects made just for this list.
    for (CFGFilter* f : m_source) {
        if (!local && Contains(f->m_protocols, protocol))
            list.Insert(f, 0, false, false);
        if (local) {
            for (const auto& pattern : f->m_checkBytes)
                if (CheckBytesMatch(file, pattern)) {
                    list.Insert(f, 1, false, false);
                    break;
                }
        }
        if (!extension.empty() && Contains(f->m_extensions, extension))
            list.Insert(f, 2, false, false);
        // A source that states no criteria at all is a candidate for any input.
        if (f->m_protocols.empty() && f->m_checkBytes.empty() && f->m_extensions.empty())
            list.Insert(f, 3, false, false);
    }

    if (!local) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, protocol.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
            HKEY extensions = nullptr;
            if (RegOpenKeyExW(key, L"Extensions", 0, KEY_READ, &extensions) == ERROR_SUCCESS) {
                std::wstring text;
                // With an empty extension this reads the unnamed default value of the key.
                if (ReadString(extensions, extension.c_str(), text))
                    list.Insert(LookupRegistryFilter(GuidFromString(text), MeritUsable), 4);
                RegCloseKey(extensions);
            }
            std::wstring text;
            if (ReadString(key, L"Source Filter", text))
                list.Insert(LookupRegistryFilter(GuidFromString(text), MeritUsable), 5);
            RegCloseKey(key);
        }
        list.Insert(new CFGFilterRegistry(CLSID_URLReader, MeritUsable), 6);
    } else {
        HKEY types = nullptr;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L"Media Type", 0, KEY_READ, &types) == ERROR_SUCCESS) {
            for (DWORD i = 0;; ++i) {
                wchar_t majorName[257] = {};
                DWORD length = 256;
                if (RegEnumKeyExW(types, i, majorName, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                    break;
                GUID major;
                // Passes over keys whose names are not class ids, such as the Extensions key that
                // is read further down.
                if (FAILED(CLSIDFromString(majorName, &major)))
                    continue;
                HKEY majorKey = nullptr;
                if (RegOpenKeyExW(types, majorName, 0, KEY_READ, &majorKey) != ERROR_SUCCESS)
                    continue;
                for (DWORD j = 0;; ++j) {
                    wchar_t subName[257] = {};
                    DWORD subLength = 256;
                    if (RegEnumKeyExW(majorKey, j, subName, &subLength, nullptr, nullptr, nullptr, nullptr) !=
                        ERROR_SUCCESS)
                        break;
                    GUID sub;
                    if (FAILED(CLSIDFromString(subName, &sub)))
                        continue;
                    HKEY subKey = nullptr;
                    if (RegOpenKeyExW(majorKey, subName, 0, KEY_READ, &subKey) != ERROR_SUCCESS)
                        continue;
                    std::wstring sourceText;
                    GUID source = GUID_NULL;
                    if (ReadString(subKey, L"Source Filter", sourceText))
                        source = GuidFromString(sourceText);
                    if (source != GUID_NULL) {
                        // String values of the subtype key are tried as patterns. The "Source
                        // Filter" value is among them, but a class id has no commas, so
                        // CheckBytesMatch rejects it for having fewer than four fields.
                        for (DWORD k = 0;; ++k) {
                            wchar_t valueName[513] = {};
                            DWORD nameLength = 512;
                            // The last two bytes are not offered to the query and stay zero, as a
                            // terminator.
                            BYTE data[258] = {};
                            DWORD dataSize = 256, type = 0;
                            if (RegEnumValueW(subKey, k, valueName, &nameLength, nullptr, &type, data, &dataSize) !=
                                ERROR_SUCCESS)
                                break;
                            if (type != REG_SZ)
                                continue;
                            std::wstring pattern = win::RegStringFromBytes(data, dataSize);
                            if (CheckBytesMatch(file, pattern)) {
                                CFGFilterRegistry* f = LookupRegistryFilter(source, MeritUsable);
                                f->AddMediaType(major, sub);
                                list.Insert(f, 9);
                                // One match is enough, so a subtype contributes at most one
                                // candidate.
                                break;
                            }
                        }
                    }
                    RegCloseKey(subKey);
                }
                RegCloseKey(majorKey);
            }
            RegCloseKey(types);
        }
    }

    if (!extension.empty()) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, (L"Media Type\\Extensions\\" + extension).c_str(), 0, KEY_READ, &key) ==
            ERROR_SUCCESS) {
            std::wstring text;
            LONG status = 0;
            bool read = ReadString(key, L"Source Filter", text, 256, &status);
            GUID source = GuidFromString(text);
            // A query that failed with ERROR_INVALID_DATA still counts if the buffer yielded a
            // class id. Other failures, such as a value that does not exist, add no candidate.
            if (read || (status == ERROR_INVALID_DATA && source != GUID_NULL)) {
                std::wstring majorText, subText;
                ReadString(key, L"Media Type", majorText);
                ReadString(key, L"Subtype", subText);
                CFGFilterRegistry* f = LookupRegistryFilter(source, MeritUsable);
                f->AddMediaType(GuidFromString(majorText), GuidFromString(subText));
                list.Insert(f, 7);
            }
            RegCloseKey(key);
        }
    }

    // The handle has to stay open this long because the registry patterns above read from it. It
    // is closed before a candidate loads the file.
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);

    // Added for URLs as well as local files. Its single type pair makes AddSourceFromCandidate
    // pass a media type to Load.
    CFGFilterRegistry* fileSource = LookupRegistryFilter(CLSID_AsyncFileSource, MeritUsable);
    fileSource->AddMediaType(MEDIATYPE_Stream, GUID_NULL);
    list.Insert(fileSource, 9);
    return S_OK;
}

// On success *out carries a reference that the caller must release. On failure it is null and the
// filter is no longer in the graph.
HRESULT CFGManager::AddSourceFromCandidate(CFGFilter* candidate, LPCWSTR fileName, LPCWSTR filterName,
                                           IBaseFilter** out)
{
    if (!fileName || !out)
        return E_POINTER;
    *out = nullptr;
    // Holds objects made along with the filter. It is declared first so that an early return
    // releases the filter before them, and its contents reach m_created only after a successful
    // load.
    std::list<ComPtr<IUnknown>> created;
    ComPtr<IBaseFilter> filter;
    HRESULT hr = candidate->CreateFilter(&filter, created);
    if (FAILED(hr))
        return hr;
    auto source = com::QueryAs<IFileSourceFilter>(filter.Get());
    if (!source)
        return E_NOINTERFACE;
    // The filter joins the graph before Load, so the exits below that give it up must call
    // RemoveFilter.
    hr = AddFilter(filter, filterName);
    if (FAILED(hr))
        return hr;
    const auto& types = candidate->MediaTypes();
    CMediaType mt;
    const AM_MEDIA_TYPE* given = nullptr;
    // A type is passed on only if the candidate has exactly one major/subtype pair that is not
    // entirely null. With several pairs nothing here tells which one fits the file, so Load gets a
    // null type.
    if (types.size() == 2 && !(types[0] == GUID_NULL && types[1] == GUID_NULL)) {
        mt.majortype = types[0];
        mt.subtype = types[1];
        given = &mt;
    }
    hr = source->Load(fileName, given);
    if (FAILED(hr)) {
        // The report and the name are fetched while the filter is still in the graph, because its
        // name belongs to that membership.
        if (auto report = com::QueryAs<ISplitterLoadReport>(filter.Get()))
            m_sourceLoadReport = report->GetLoadReport();
        m_sourceLoadName = GetFilterName(filter);
        RemoveFilter(filter);
        return hr;
    }
    bool playlist = false;
    // Only the first output pin is examined. The loop goes on after a match, and each type that
    // Next returns must reach DeleteMediaType.
    if (IPin* pin = GetFirstPin(filter, PINDIR_OUTPUT)) {
        ComPtr<IEnumMediaTypes> e;
        if (SUCCEEDED(pin->EnumMediaTypes(&e)) && e) {
            AM_MEDIA_TYPE* t = nullptr;
            while (e->Next(1, &t, nullptr) == S_OK) {
                for (const GUID& g : kPlaylistSubtypes)
                    if (t->subtype == g)
                        playlist = true;
                DeleteMediaType(t);
            }
        }
    }
    // Gives up the loaded filter and opens the same file through the playlist source. The
    // replacement can live on the stack because it is needed only during the nested call.
    if (playlist) {
        RemoveFilter(filter);
        CFGFilterRegistry replacement(CLSID_PlaylistSource, MeritUsable);
        return AddSourceFromCandidate(&replacement, fileName, filterName, out);
    }
    *out = filter.Detach();
    for (auto& object : created)
        m_created.push_back(object);
    return S_OK;
}

// Reasons for single failures are not passed on; the caller gets one general code once the
// candidates run out. An error from the enumeration itself, such as E_POINTER for a null name, is
// returned as it is.
HRESULT CFGManager::AddSourceFilter(LPCWSTR fileName, LPCWSTR filterName, IBaseFilter** filter)
{
    std::lock_guard guard(Native());
    CFGFilterList list;
    HRESULT hr = EnumSourceCandidates(fileName, list);
    if (FAILED(hr))
        return hr;
    for (CFGFilter* candidate : list.GetSortedCandidates())
        if (SUCCEEDED(AddSourceFromCandidate(candidate, fileName, filterName, filter)))
            return S_OK;
    return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
}

// Returns the result of the first candidate whose outputs render, otherwise that of the last one
// tried. VFW_E_CANNOT_RENDER remains only if there was no candidate.
HRESULT CFGManager::RenderFile(LPCWSTR file, LPCWSTR)
{
    std::lock_guard guard(Native());
    m_trail.clear();
    m_deadEnds.clear();
    m_renderReport.clear();
    CFGFilterList list;
    HRESULT hr = EnumSourceCandidates(file, list);
    // A null name gives E_POINTER instead, so file can be turned into a string here.
    if (hr == VFW_E_NOT_FOUND)
        m_renderReport.push_back(L"File not found: " + std::wstring(file));
    if (FAILED(hr))
        return hr;
    std::vector<DeadEndRecord> keptAside;
    hr = VFW_E_CANNOT_RENDER;
    for (CFGFilter* candidate : list.GetSortedCandidates()) {
        ComPtr<IBaseFilter> filter;
        // Cleared for each candidate, so that a failure without details does not inherit those of
        // the previous one.
        m_sourceLoadReport.clear();
        m_sourceLoadName.clear();
        hr = AddSourceFromCandidate(candidate, file, file, &filter);
        if (FAILED(hr)) {
            // A source names itself best (the graph knows it by the file's name).
            const bool ownName = !m_sourceLoadName.empty() && m_sourceLoadName != file;
            ReportFailedSource(ownName ? m_sourceLoadName : CandidateName(*candidate), file, hr, m_sourceLoadReport);
            continue;
        }
        m_trail.clear();
        m_deadEnds.clear();
        hr = RenderFilterOutputs(filter, nullptr);
        // Success drops the lines left by earlier candidates, and their dead ends in keptAside are
        // discarded too. hr is passed through, so success codes other than S_OK reach the caller.
        if (SUCCEEDED(hr)) {
            m_renderReport.clear();
            return hr;
        }
        // The report comes first because it reads m_deadEnds, whose records are moved out below.
        // Downstream filters go before the source, since they are reached through its connections.
        ReportDeadEnds(CandidateName(*candidate), file);
        RemoveDownstream(filter);
        RemoveFilter(filter);
        for (auto& record : m_deadEnds)
            keptAside.push_back(std::move(record));
        m_deadEnds.clear();
    }
    m_deadEnds = std::move(keptAside);
    return hr;
}

// Lines are joined by line breaks; after a successful RenderFile the text is empty.
std::wstring CFGManager::GetRenderReport()
{
    std::lock_guard guard(Native());
    return JoinWithSeparator(m_renderReport, L'\n');
}

void CFGManager::ReportFailedSource(const std::wstring& candidate, const std::wstring& file, HRESULT hr,
                                    const std::wstring& filterReport)
{
    (void)file;
    const std::wstring& name = candidate;
    // Without a report from the filter the result code is the only explanation, giving one line.
    // Otherwise each non-empty line of the report becomes an entry of its own, prefixed with the
    // name.
    if (filterReport.empty()) {
        m_renderReport.push_back(name + L": " + ResultName(hr));
        return;
    }
    std::list<std::wstring> lines;
    SplitAndTrim(filterReport, lines, L'\n');
    for (const std::wstring& line : lines)
        if (!line.empty())
            m_renderReport.push_back(name + L": " + line);
}

// Each pin of the attempt that nothing took, by its last step: the source itself appears
// under the candidate's name rather than the file's.
void CFGManager::ReportDeadEnds(const std::wstring& candidate, const std::wstring& file)
{
    for (const DeadEndRecord& record : m_deadEnds) {
        // An empty trail has no last step to name, and calling back() on it would be undefined.
        if (record.trail.empty())
            continue;
        const RenderTrailStep& last = record.trail.back();
        const std::wstring filter = last.filter == file ? candidate : last.filter;
        std::wstring types;
        // Formats that differ only in other fields, such as picture size, would read the same in
        // the report, so each major/subtype pair is listed once per record.
        std::list<std::pair<GUID, GUID>> seen;
        for (const CMediaType& mt : record.types) {
            std::pair<GUID, GUID> pair{mt.majortype, mt.subtype};
            if (std::find(seen.begin(), seen.end(), pair) != seen.end())
                continue;
            seen.push_back(pair);
            if (!types.empty())
                types += L", ";
            types += ShortTypeName(mt.majortype) + L" / " + ShortTypeName(mt.subtype);
        }
        // For a filter "Source" with a pin "Video" that offered two types, the line reads "No
        // filter accepts Source::Video: Video / AVC1, Video / H264".
        m_renderReport.push_back(L"No filter accepts " + filter + L"::" + last.pin + L": " + types);
    }
}
