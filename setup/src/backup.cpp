/*
 * Copies the product's machine-wide registry keys into the user's own registry and writes them
 * back from there. A backup is a plain tree copy through CopyRegistryTree. A restore has two
 * steps: Prepare reads a backup key into memory and puts its values through a ValueCheck, then
 * Write replaces the machine-wide key with the values that were kept. A malformed value stops the
 * restore before a key changes, while a value the check does not know is dropped quietly. Results
 * are 0, 1 for an empty input, 2 for a malformed backup or a failed write, and 7 for a missing
 * source.
 */
#include "setup/backup.h"

#include "setup/key_copy.h"
#include "setup/registration.h"

#include "orvid/json_rpc.h"
#include "orvid/product_registry.h"
#include "win/error.h"
#include "win/path.h"

#include <cwctype>
#include <vector>

namespace orvID {

namespace {

std::wstring ClientDataKey(const std::wstring& registryPath) { return registryPath + L"\\LClient"; }
// The backup sits below the user's own LClient key, so replacing it leaves the user's other
// LClient values alone: for "Software\X" it is Software\X\LClient\HklmBkup.
std::wstring ClientDataBackup(const std::wstring& registryPath) { return registryPath + L"\\LClient\\HklmBkup"; }
std::wstring ProductsBackup(const std::wstring& registryPath) { return registryPath + L"\\Herald2\\HklmBkup\\Products"; }
std::wstring InstancesBackup(const std::wstring& registryPath)
{
    return registryPath + L"\\Herald2\\HklmBkup\\Instances";
}

struct KeptValue {
    std::wstring name;
    DWORD type = 0;
    std::vector<BYTE> data;
};

// kLeaveOut drops one value and lets the restore go on; kMalformed makes the whole restore end
// with 2.
enum class Verdict { kKeep, kLeaveOut, kMalformed };
using ValueCheck = std::function<Verdict(const KeptValue&)>;

// What a restore writes into one machine-wide key; `found` false when there is no backup.
struct PreparedKey {
    bool found = false;
    // Set by a bad value or a failed read; `values` may still hold what was kept, so callers test
    // this before they call Write.
    bool malformed = false;
    std::vector<KeptValue> values;
};

// An odd byte count cannot be UTF-16 text. REG_EXPAND_SZ is refused as well, since only REG_SZ
// passes.
bool IsText(const KeptValue& value) { return value.type == REG_SZ && value.data.size() % 2 == 0; }
bool IsDword(const KeptValue& value) { return value.type == REG_DWORD && value.data.size() == 4; }
std::wstring Text(const KeptValue& value) { return win::RegStringFromBytes(value.data.data(), value.data.size()); }

// Takes a bare ASCII host name: a scheme, port or path brings in ':' or '/', which the loop
// refuses, and "a..b" fails on its empty label. The empty test comes first because front() and
// back() need a character.
bool IsHostName(const std::wstring& host)
{
    if (host.empty() || host.size() > 253 || host.front() == L'.' || host.front() == L'-' || host.back() == L'.')
        return false;
    for (wchar_t c : host)
        if (!(c < 128 && (std::iswalnum(c) || c == L'-' || c == L'.')))
            return false;
    return host.find(L"..") == std::wstring::npos;
}

// The built-in service host or one of its staging names; the engine sends the account's
// password to this host first, so nothing else may come from a user's backup.
bool IsKnownServiceHost(const std::wstring& host)
{
    const std::wstring builtIn = kBuiltInServiceHost;
    if (win::EqualsNoCase(host, builtIn))
        return true;
    // A longer host must end in the built-in name with a dot right before it, so a name that
    // merely ends in the same letters does not pass. The length test leaves room for that dot and
    // at least one character, which keeps the subtractions from wrapping.
    if (host.size() <= builtIn.size() + 1 || !win::EqualsNoCase(host.substr(host.size() - builtIn.size()), builtIn) ||
        host[host.size() - builtIn.size() - 1] != L'.')
        return false;
    std::wstring prefix = host.substr(0, host.size() - builtIn.size() - 1);
    if (win::EqualsNoCase(prefix, L"dev") || win::EqualsNoCase(prefix, L"staging"))
        return true;
    // "staging" is 7 characters, so a length of 8 to 17 means 1 to 10 digits after it: "staging12"
    // passes, "staging-1" does not.
    if (prefix.size() < 8 || prefix.size() > 17 || !win::EqualsNoCase(prefix.substr(0, 7), L"staging"))
        return false;
    for (size_t i = 7; i < prefix.size(); ++i)
        if (prefix[i] < L'0' || prefix[i] > L'9')
            return false;
    return true;
}

// A language code as the setup tool takes it: "EN", "de", "pt-BR", "zh_CN".
bool IsLanguageCode(const std::wstring& code)
{
    // Checks from `from` up to but not including `to`; digits pass only in the part after the
    // separator.
    auto letters = [&](size_t from, size_t to, bool digits) {
        for (size_t i = from; i < to; ++i) {
            wchar_t c = code[i];
            bool letter = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
            if (!letter && !(digits && c >= L'0' && c <= L'9'))
                return false;
        }
        return true;
    };
    size_t dash = code.find_first_of(L"-_");
    size_t first = dash == std::wstring::npos ? code.size() : dash;
    if (first < 2 || first > 3 || !letters(0, first, false))
        return false;
    if (dash == std::wstring::npos)
        return true;
    // For "pt-BR" the dash is at 2, so rest is 5 - 2 - 1 = 2. "es-419" passes because digits are
    // allowed here; "en-" has rest 0 and fails.
    size_t rest = code.size() - dash - 1;
    return rest >= 2 && rest <= 4 && letters(dash + 1, code.size(), true);
}

// A product name as shown to the user: printable, one line, bounded.
bool IsProductName(const std::wstring& name)
{
    if (name.empty() || name.size() > 255)
        return false;
    // Refuses control characters, tabs and line breaks among them; characters above 127 pass, so
    // names in other scripts are kept.
    for (wchar_t c : name)
        if (c < 32 || c == 127)
            return false;
    return true;
}

// A key that cannot be opened gives `found` and `malformed` both false, which Write later turns
// into 7. Subkeys are not read, so a restore does not carry them over.
PreparedKey Prepare(const std::wstring& backupPath, const ValueCheck& check)
{
    PreparedKey prepared;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, backupPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return prepared;
    prepared.found = true;
    DWORD longestName = 0, longestData = 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &longestName, &longestData,
                     nullptr, nullptr);
    // The longest name is reported without its terminator, hence the extra element. The extra data
    // byte keeps the buffer non-empty when all values are empty.
    std::vector<wchar_t> name(longestName + 1);
    std::vector<BYTE> data(longestData + 1);
    for (DWORD index = 0;; ++index) {
        // Both sizes are in and out: the call overwrites them with the actual lengths, so they go
        // back to the full buffer sizes on each turn.
        DWORD nameLength = static_cast<DWORD>(name.size()), dataSize = static_cast<DWORD>(data.size());
        KeptValue value;
        LONG status = RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &value.type, data.data(), &dataSize);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        if (status != ERROR_SUCCESS) { // changed while we read it: trust none of it
            prepared.malformed = true;
            break;
        }
        value.name.assign(name.data(), nameLength);
        value.data.assign(data.begin(), data.begin() + dataSize);
        Verdict verdict = check(value);
        if (verdict == Verdict::kMalformed)
            prepared.malformed = true;
        else if (verdict == Verdict::kKeep)
            prepared.values.push_back(std::move(value));
    }
    RegCloseKey(key);
    return prepared;
}

// Restores write only what the setup tool itself writes into the machine-wide keys, each of
// its kind: the backup lives in the user's own registry, where anything can be planted.
Verdict CheckClientValue(const KeptValue& value)
{
    if (win::EqualsNoCase(value.name, L"lng"))
        return IsText(value) && IsLanguageCode(Text(value)) ? Verdict::kKeep : Verdict::kMalformed;
    return Verdict::kLeaveOut;
}

ValueCheck ProductsCheck(const std::wstring& registryPath)
{
    // The path is captured by value because the returned check outlives this call.
    return [registryPath](const KeptValue& value) {
        if (win::EqualsNoCase(value.name, L"name"))
            return IsText(value) && IsProductName(Text(value)) ? Verdict::kKeep : Verdict::kMalformed;
        // The stored path must equal the one this restore was asked for, letter case included, so
        // a backup made for another path is refused.
        if (win::EqualsNoCase(value.name, L"reg_path"))
            return IsText(value) && Text(value) == registryPath ? Verdict::kKeep : Verdict::kMalformed;
        for (const wchar_t* flag : {L"conly", L"controlsNotifications", L"controlsUpdates"})
            if (win::EqualsNoCase(value.name, flag))
                return IsDword(value) ? Verdict::kKeep : Verdict::kMalformed;
        return Verdict::kLeaveOut;
    };
}

Verdict CheckInstanceValue(const KeptValue& value)
{
    // IsExecutablePath looks at the disk, so the restore ends with 2 when the agent named in the
    // backup is no longer there.
    if (win::EqualsNoCase(value.name, L"exe"))
        return IsText(value) && IsExecutablePath(Text(value)) ? Verdict::kKeep : Verdict::kMalformed;
    if (win::EqualsNoCase(value.name, L"orvid_url")) {
        if (!IsText(value) || !IsHostName(Text(value)))
            return Verdict::kMalformed;
        // A well-formed but unknown host is dropped and the rest is restored; text that is no host
        // name fails the restore.
        return IsKnownServiceHost(Text(value)) ? Verdict::kKeep : Verdict::kLeaveOut;
    }
    return Verdict::kLeaveOut;
}

int Write(const PreparedKey& prepared, const std::wstring& target, RegistryView view)
{
    if (!prepared.found)
        return 7;
    // The target is replaced as a whole, so its old values and subkeys are gone afterwards.
    // Capturing by reference works because ReplaceKey calls the filler before it returns.
    return ReplaceKey(HKEY_LOCAL_MACHINE, target, view, [&](HKEY temporary) -> LONG {
        for (const KeptValue& value : prepared.values) {
            LONG status = RegSetValueExW(temporary, value.name.c_str(), 0, value.type, value.data.data(),
                                         static_cast<DWORD>(value.data.size()));
            if (status != ERROR_SUCCESS)
                return status;
        }
        return ERROR_SUCCESS;
    });
}

struct PreparedRegistration {
    PreparedKey products;
    PreparedKey instances;
    bool Malformed() const { return products.malformed || instances.malformed; }
};

PreparedRegistration PrepareRegistration(const std::wstring& registryPath)
{
    return {Prepare(ProductsBackup(registryPath), ProductsCheck(registryPath)),
            Prepare(InstancesBackup(registryPath), CheckInstanceValue)};
}

int WriteRegistration(const PreparedRegistration& prepared, const std::wstring& productId)
{
    // The 32-bit view is the one RegisterProduct writes. The instances key is left alone when the
    // products backup is missing or its write fails.
    int result = Write(prepared.products, ProductsKeyOf(productId), RegistryView::k32Bit);
    if (result == 0)
        result = Write(prepared.instances, InstancesKeyOf(productId), RegistryView::k32Bit);
    return result;
}

} // namespace

int BackupClientData(const std::wstring& registryPath)
{
    if (registryPath.empty())
        return 1;
    return CopyRegistryTree(HKEY_LOCAL_MACHINE, ClientDataKey(registryPath), RegistryView::kDefault,
                            HKEY_CURRENT_USER, ClientDataBackup(registryPath), RegistryView::kDefault);
}

int BackupProductRegistration(const std::wstring& registryPath, const std::wstring& productId)
{
    if (registryPath.empty() || productId.empty())
        return 1;
    int result = CopyRegistryTree(HKEY_LOCAL_MACHINE, ProductsKeyOf(productId), RegistryView::k32Bit,
                                  HKEY_CURRENT_USER, ProductsBackup(registryPath), RegistryView::kDefault);
    if (result == 0)
        result = CopyRegistryTree(HKEY_LOCAL_MACHINE, InstancesKeyOf(productId), RegistryView::k32Bit,
                                  HKEY_CURRENT_USER, InstancesBackup(registryPath), RegistryView::kDefault);
    return result;
}

int RestoreClientData(const std::wstring& registryPath)
{
    if (registryPath.empty())
        return 1;
    PreparedKey prepared = Prepare(ClientDataBackup(registryPath), CheckClientValue);
    return prepared.malformed ? 2 : Write(prepared, ClientDataKey(registryPath), RegistryView::kDefault);
}

int RestoreProductRegistration(const std::wstring& registryPath, const std::wstring& productId)
{
    if (registryPath.empty() || productId.empty())
        return 1;
    PreparedRegistration prepared = PrepareRegistration(registryPath);
    return prepared.Malformed() ? 2 : WriteRegistration(prepared, productId);
}

int BackupData(const InstallOptions& options)
{
    // The first failure is returned at once, so without a client key (7) the registration is not
    // backed up.
    int result = BackupClientData(options.registryPath);
    return result != 0 ? result : BackupProductRegistration(options.registryPath, options.productId);
}

int RestoreData(const InstallOptions& options)
{
    if (options.registryPath.empty())
        return 1;
    // Every backup is checked before the first machine-wide key changes.
    PreparedKey client = Prepare(ClientDataBackup(options.registryPath), CheckClientValue);
    // Without a product id this stays empty and counts as not malformed, so the client data can
    // still be restored.
    PreparedRegistration registration;
    if (!options.productId.empty())
        registration = PrepareRegistration(options.registryPath);
    if (client.malformed || registration.Malformed())
        return 2;
    int result = Write(client, ClientDataKey(options.registryPath), RegistryView::kDefault);
    if (result != 0)
        return result;
    // The client data has been restored by now, yet the result is 1, as BackupData also gives
    // without a product id.
    if (options.productId.empty())
        return 1;
    return WriteRegistration(registration, options.productId);
}

} // namespace orvID
