// Shared pieces of the account services tests: a registered product, manifest files, a
// libxml2 read-back of "manifest.xml" and modal-dialog scripting.
#pragma once

#include "orvid/herald_paths.h"
#include "orvid/product_registry.h"
#include "orvid/reg_storage.h"
#include "orvid/update_record.h"

#include "testing/gui_test_support.h"
#include "testing/scoped_env.h"
#include "testing/temp_folder.h"

#include "gui/dialog.h"
#include "gui/message_loop.h"
#include "gui/messages.h"
#include "gui/shellapi.h"
#include "gui/window.h"
#include "win/time.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace services_test {

namespace fs = std::filesystem;

inline const std::wstring kRegPath = L"Software\\ORV Systems\\ORVKV\\5.0";
inline const std::wstring kHeraldKey = kRegPath + L"\\Herald2";
inline constexpr wchar_t kProductName[] = L"Lumora Video Converter 5";

// Writes the product entry under HKEY_LOCAL_MACHINE. With complete set to false, name and conly
// are left out, which gives a partly registered product.
inline void RegisterProduct(const std::wstring& id, const std::wstring& regPath, int build, bool complete = true)
{
    orvID::RegStorage s;
    std::wstring key = std::wstring(orvID::kHeraldProductsKey) + L"\\" + id;
    ASSERT_TRUE(s.WriteString(HKEY_LOCAL_MACHINE, key, L"reg_path", regPath, KEY_ALL_ACCESS));
    if (complete) {
        ASSERT_TRUE(s.WriteString(HKEY_LOCAL_MACHINE, key, L"name", id + L" name", KEY_ALL_ACCESS));
        ASSERT_TRUE(s.WriteDword(HKEY_LOCAL_MACHINE, key, L"conly", 0, KEY_ALL_ACCESS));
    }
    // A negative build writes no BuildNumber, for products whose installed build is unknown; 0 is
    // written as a real value.
    if (build >= 0) {
        ASSERT_TRUE(s.WriteDword(HKEY_LOCAL_MACHINE, regPath + L"\\Herald2", L"BuildNumber",
                                 static_cast<uint32_t>(build), KEY_ALL_ACCESS));
    }
}

inline std::wstring UpdateFolderPath()
{
    std::wstring folder;
    // EXPECT, because ASSERT can only be used in functions that return void. On failure the caller
    // gets whatever the call left in the string.
    EXPECT_TRUE(orvID::GetHeraldUpdateFolder(folder));
    return folder;
}

// A file that cannot be opened reads as an empty string, which OpenerRecorder::Calls() uses as its
// sign to keep waiting.
inline std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates missing parent folders and replaces earlier contents. Binary mode keeps the bytes
// exactly as given.
inline void WriteBytes(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

struct FileRecord {
    std::string pid, id, version;
    int status = 0;
    long long reminder = 0;
    std::string changeLog = "https://orvid.orv-systems.example/changelog.txt";
    std::string download = "https://downloads.orv-systems.example/setup";
};

// Fields go in without escaping, so a value containing & or < has to be escaped by the test,
// unless broken markup is what it wants.
inline std::string ManifestOf(const std::vector<FileRecord>& records)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<updates>\n";
    for (const FileRecord& r : records)
        out += "<update><pid>" + r.pid + "</pid><id>" + r.id + "</id><title>Neu</title><content-url></content-url>"
               "<download-url>" + r.download + "</download-url><date>2026-1-1</date><url></url><version>" +
               r.version + "</version><status>" + std::to_string(r.status) + "</status><reminder>" +
               std::to_string(r.reminder) + "</reminder><change-log-url>" + r.changeLog +
               "</change-log-url></update>\n";
    return out + "</updates>\n";
}

// Every <update> of a manifest as name -> text, read back by libxml2 (the oracle).
inline std::vector<std::map<std::string, std::string>> ReadBack(const std::string& bytes)
{
    std::vector<std::map<std::string, std::string>> out;
    // No encoding is passed, so the file's own declaration counts. Text that does not parse gives
    // an empty list, the same as a manifest without updates.
    xmlDoc* doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, XML_PARSE_NONET);
    if (!doc)
        return out;
    for (xmlNode* u = xmlDocGetRootElement(doc)->children; u; u = u->next) {
        if (u->type != XML_ELEMENT_NODE)
            continue;
        std::map<std::string, std::string> fields;
        for (xmlNode* c = u->children; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE) {
                xmlChar* text = xmlNodeGetContent(c);
                // If an element name repeats within an update, the last text wins.
                fields[reinterpret_cast<const char*>(c->name)] = reinterpret_cast<const char*>(text);
                xmlFree(text);
            }
        out.push_back(fields);
    }
    xmlFreeDoc(doc);
    return out;
}

// A recorder script standing in for the desktop opener; Calls() reads its lines.
class OpenerRecorder {
public:
    // Points the shared shell opener at a script in the given folder. The destructor clears it
    // again, so two recorders should not be alive at once.
    explicit OpenerRecorder(const fs::path& folder) : m_calls(folder / "opened.txt")
    {
        fs::path script = folder / "opener.sh";
        std::ofstream(script) << "#!/bin/sh\necho \"$@\" >> '" << m_calls.string() << "'\n";
        fs::permissions(script, fs::perms::owner_all);
        gui::SetShellOpener(script.string());
    }
    ~OpenerRecorder() { gui::SetShellOpener(""); }
    // Waits a little for a start to land; "" when nothing was opened.
    std::string Calls(int waitMs = 2000) const
    {
        // Looks every 20 ms: the default of 2000 gives 100 tries, 300 gives 15. The first content
        // found is returned, so a second launch may not be in it yet.
        for (int i = 0; i < waitMs / 20; ++i) {
            std::string text = ReadBytes(m_calls);
            if (!text.empty())
                return text;
            Sleep(20);
        }
        // One more look after the last pause, which also covers waits shorter than 20 ms.
        return ReadBytes(m_calls);
    }

private:
    fs::path m_calls;
};

// Runs `step` from a thread timer while a modal loop runs, until it returns true.
class ModalScript {
public:
    explicit ModalScript(std::function<bool()> step)
    {
        Step() = std::move(step);
        // The timer callback has no parameter for an object, so the step lives in static storage.
        // That allows one ModalScript at a time, created on the thread that pumps messages.
        m_timer = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) {
            // The step is cleared only after it has returned, so the function is not destroyed
            // while running. Later ticks find it empty and do nothing.
            if (Step() && Step()())
                Step() = nullptr;
        });
    }
    ~ModalScript()
    {
        // The timer goes first, so no further tick is set off for a step that is being dropped.
        KillTimer(nullptr, m_timer);
        Step() = nullptr;
    }
    // Clearing the step is what marks the end, so no separate flag is needed.
    bool Finished() const { return !Step(); }

private:
    static std::function<bool()>& Step()
    {
        static std::function<bool()> step;
        return step;
    }
    UINT_PTR m_timer = 0;
};

// Text beyond 4095 characters is cut; the last place is for the terminator.
inline std::wstring TextOf(HWND window)
{
    wchar_t text[4096] = {};
    GetWindowTextW(window, text, 4096);
    return text;
}

inline std::wstring ItemText(HWND dialog, int id) { return TextOf(GetDlgItem(dialog, id)); }

// Posts the notification a real button click would cause and returns before the dialog has handled
// it. The effect appears only once messages are pumped.
inline void Click(HWND dialog, int id)
{
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

} // namespace services_test
