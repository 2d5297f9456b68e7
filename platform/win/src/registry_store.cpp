// The registry tree and its text file format.
//
// One file per hive, line-oriented, every key after its parent:
//   ORVREG 1
//   K <path>            a key, components joined by '\' ("@" for the hive root)
//   T <filetime>        its last write time
//   V <type> <name> <hex bytes>   one value ("@" for the default value, "-" for no bytes)
// Names are percent-encoded (space, '%', '@', '\', '-' and control characters).
#include "registry_store.h"

#include "atomic_file.h"
#include "home_folder.h"
#include "win/error.h"
#include "win/path.h"
#include "win/text.h"
#include "win/time.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <sys/stat.h>

namespace win::registry {
namespace {

// Converts a hive between an in-memory tree of keys and a text file, and lets callers read or
// change it. Load parses the file into a tree. Update does the same under a lock, hands the tree
// to a callback and, if that reports a change, serialises the whole tree and replaces the file.
// Serialize and Parse mirror each other through the Encode/Decode and HexBytes/UnhexBytes pairs,
// so a change of format has to touch both sides. Key's methods search and edit the tree, comparing
// names without regard to case.
const char kHeader[] = "ORVREG 1";

// Works on UTF-8 bytes: a space becomes "%20" and a backslash "%5C", while bytes from 0x80 up pass
// through. Escaping blanks and the separator lets Parse split fields with >> and paths at the
// backslash.
std::string Encode(std::wstring_view name)
{
    if (name.empty())
        return "@";
    std::string utf8 = ToUtf8(name), out;
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : utf8) {
        if (c <= 0x20 || c == '%' || c == '@' || c == '\\' || c == '-' || c == 0x7F) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// A lone "@" is the empty name; a real "@" arrives as "%40", so the two cannot be confused.
// Returns false on a cut-off or non-hex escape and then leaves *name untouched.
bool Decode(const std::string& text, std::wstring* name)
{
    if (text == "@") {
        name->clear();
        return true;
    }
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside the text: in "a%4" the '%' is at 1, and 1 + 2 reaches the
        // size 3, so it is rejected.
        if (i + 2 >= text.size())
            return false;
        int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    *name = FromUtf8(out);
    return true;
}

std::string HexBytes(const std::string& data)
{
    // An empty field would vanish when Parse reads with >>, so a value without bytes needs a
    // visible mark.
    if (data.empty())
        return "-";
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    for (unsigned char c : data) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

// On failure *data may hold the bytes decoded so far, so the caller has to discard it.
bool UnhexBytes(const std::string& text, std::string* data)
{
    data->clear();
    if (text == "-")
        return true;
    if (text.size() % 2)
        return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        *data += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

// Writes depth first, a key before its subkeys. `path` is already encoded and is empty for the
// root.
void Serialize(const Key& key, const std::string& path, std::string* out)
{
    *out += "K " + (path.empty() ? std::string("@") : path) + "\n";
    *out += "T " + std::to_string(key.lastWrite) + "\n";
    for (const Value& value : key.values)
        *out += "V " + std::to_string(value.type) + " " + Encode(value.name) + " " + HexBytes(value.data) + "\n";
    for (const Key& sub : key.subkeys)
        Serialize(sub, path.empty() ? Encode(sub.name) : path + "\\" + Encode(sub.name), out);
}

// Replaces whatever *root held. On false, the tree may be partly filled and must not be used.
bool Parse(const std::string& text, Key* root)
{
    *root = Key{};
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kHeader)
        return false;
    // Stays null until the first K line, so a T or V line ahead of it is rejected.
    Key* current = nullptr;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        std::istringstream fields(line);
        std::string tag;
        fields >> tag;
        if (tag == "K") {
            std::string path;
            fields >> path;
            // Each path is followed from the root again, because adding a subkey can move its
            // siblings inside their vector and leave an older pointer dangling.
            current = root;
            if (path == "@")
                continue;
            size_t start = 0;
            // For "A\B", start goes 0, 2, 4 and the loop ends past the size 3. The <= makes a
            // trailing backslash produce an empty last component, which is rejected.
            while (start <= path.size()) {
                size_t end = path.find('\\', start);
                if (end == std::string::npos)
                    end = path.size();
                std::wstring name;
                if (!Decode(path.substr(start, end - start), &name) || name.empty())
                    return false;
                current = &current->AddSubkey(name);
                start = end + 1;
            }
        } else if (tag == "T" && current) {
            fields >> current->lastWrite;
        } else if (tag == "V" && current) {
            Value value;
            std::string name, hex;
            if (!(fields >> value.type >> name >> hex) || !Decode(name, &value.name) || !UnhexBytes(hex, &value.data))
                return false;
            current->values.push_back(std::move(value));
        } else {
            return false;
        }
    }
    return true;
}

std::filesystem::path HiveFile(Hive hive)
{
    return StoreFolder() / (hive == Hive::CurrentUser ? "HKEY_CURRENT_USER.reg" : "HKEY_LOCAL_MACHINE.reg");
}

LONG ReadHive(Hive hive, Key* root)
{
    std::string text;
    if (!ReadWholeFile(HiveFile(hive), &text)) {
        // Only a missing file counts as an empty hive. Other read errors are returned, so Update
        // stops instead of writing an empty tree over a file it could not read.
        if (errno == ENOENT) {
            *root = Key{};
            return ERROR_SUCCESS;
        }
        return static_cast<LONG>(ErrorFromErrno(errno));
    }
    return Parse(text, root) ? ERROR_SUCCESS : ERROR_REGISTRY_CORRUPT;
}

} // namespace

Key* Key::FindSubkey(std::wstring_view wanted)
{
    auto it = std::find_if(subkeys.begin(), subkeys.end(), [&](const Key& k) { return EqualsNoCase(k.name, wanted); });
    return it == subkeys.end() ? nullptr : &*it;
}

// The reference points into `subkeys`, so the next insertion or removal there can invalidate it.
Key& Key::AddSubkey(const std::wstring& wanted)
{
    if (Key* existing = FindSubkey(wanted))
        return *existing;
    // Inserting before the first name that does not sort below the new one keeps the order without
    // a re-sort.
    auto at = std::lower_bound(subkeys.begin(), subkeys.end(), wanted,
                               [](const Key& k, const std::wstring& n) { return CompareNoCase(k.name, n) < 0; });
    Key key;
    key.name = wanted;
    return *subkeys.insert(at, std::move(key));
}

bool Key::RemoveSubkey(std::wstring_view wanted)
{
    auto it = std::find_if(subkeys.begin(), subkeys.end(), [&](const Key& k) { return EqualsNoCase(k.name, wanted); });
    if (it == subkeys.end())
        return false;
    subkeys.erase(it);
    return true;
}

Value* Key::FindValue(std::wstring_view wanted)
{
    auto it = std::find_if(values.begin(), values.end(), [&](const Value& v) { return EqualsNoCase(v.name, wanted); });
    return it == values.end() ? nullptr : &*it;
}

// An empty path yields this key itself.
Key* Key::Walk(const std::vector<std::wstring>& path)
{
    Key* key = this;
    for (const std::wstring& part : path) {
        key = key->FindSubkey(part);
        if (!key)
            return nullptr;
    }
    return key;
}

std::filesystem::path StoreFolder()
{
    std::filesystem::path config;
    // An empty or relative XDG_CONFIG_HOME is ignored in favour of the default.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        config = xdg;
    else
        config = win::HomeFolder() / ".config";
    return config / "orvkv" / "registry";
}

// Takes no lock; it relies on Update swapping in a complete file rather than rewriting it in
// place.
LONG Load(Hive hive, Key* root) { return ReadHive(hive, root); }

LONG Update(Hive hive, const std::function<LONG(Key& root, bool* changed)>& change)
{
    std::error_code ec;
    std::filesystem::create_directories(StoreFolder(), ec);
    // Held until return, across the read, the callback and the replacement. Otherwise two updates
    // could start from the same tree and the later write would drop the earlier change.
    FileLock lock(StoreFolder() / ".lock");
    if (!lock.Ok())
        return static_cast<LONG>(ErrorFromErrno(errno));
    RemoveStaleTemporaries(HiveFile(hive));
    Key root;
    if (LONG status = ReadHive(hive, &root); status != ERROR_SUCCESS)
        return status;
    bool changed = false;
    // On an error, or with `changed` left false, the edited tree is simply dropped and the file
    // stays as it was.
    if (LONG status = change(root, &changed); status != ERROR_SUCCESS || !changed)
        return status;
    std::string text = std::string(kHeader) + "\n";
    Serialize(root, "", &text);
    if (!ReplaceFileAtomically(HiveFile(hive), text))
        return static_cast<LONG>(ErrorFromErrno(errno));
    return ERROR_SUCCESS;
}

} // namespace win::registry
