#include "setup/backup.h"

#include "setup/key_copy.h"
#include "setup/registration.h"

#include "orvid/product_registry.h"
#include "win/error.h"
#include "win/path.h"

#include <cwctype>
#include <vector>

namespace orvID {

namespace {

std::wstring ClientDataKey(const std::wstring& registryPath) { return registryPath + L"\\LClient"; }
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

enum class Verdict { kKeep, kLeaveOut, kMalformed };
using ValueCheck = std::function<Verdict(const KeptValue&)>;

// What a restore writes into one machine-wide key; `found` false when there is no backup.
struct PreparedKey {
    bool found = false;
    bool malformed = false;
    std::vector<KeptValue> values;
};

bool IsText(const KeptValue& value) { return value.type == REG_SZ && value.data.size() % 2 == 0; }
bool IsDword(const KeptValue& value) { return value.type == REG_DWORD && value.data.size() == 4; }
std::wstring Text(const KeptValue& value) { return win::RegStringFromBytes(value.data.data(), value.data.size()); }

bool IsHostName(const std::wstring& host)
{
    if (host.empty() || host.size() > 253 || host.front() == L'.' || host.front() == L'-' || host.back() == L'.')
        return false;
    for (wchar_t c : host)
        if (!(c < 128 && (std::iswalnum(c) || c == L'-' || c == L'.')))
            return false;
    return host.find(L"..") == std::wstring::npos;
}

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
    std::vector<wchar_t> name(longestName + 1);
    std::vector<BYTE> data(longestData + 1);
    for (DWORD index = 0;; ++index) {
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

Verdict CheckClientValue(const KeptValue& value)
{
    if (value.type == REG_SZ)
        return IsText(value) ? Verdict::kKeep : Verdict::kMalformed;
    if (value.type == REG_DWORD)
        return IsDword(value) ? Verdict::kKeep : Verdict::kMalformed;
    return Verdict::kLeaveOut;
}

ValueCheck ProductsCheck(const std::wstring& registryPath)
{
    return [registryPath](const KeptValue& value) {
        if (win::EqualsNoCase(value.name, L"name"))
            return IsText(value) ? Verdict::kKeep : Verdict::kMalformed;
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
    if (win::EqualsNoCase(value.name, L"exe"))
        return IsText(value) && IsExecutablePath(Text(value)) ? Verdict::kKeep : Verdict::kMalformed;
    if (win::EqualsNoCase(value.name, L"orvid_url"))
        return IsText(value) && IsHostName(Text(value)) ? Verdict::kKeep : Verdict::kMalformed;
    return Verdict::kLeaveOut;
}

int Write(const PreparedKey& prepared, const std::wstring& target, RegistryView view)
{
    if (!prepared.found)
        return 7;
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
    int result = BackupClientData(options.registryPath);
    return result != 0 ? result : BackupProductRegistration(options.registryPath, options.productId);
}

int RestoreData(const InstallOptions& options)
{
    if (options.registryPath.empty())
        return 1;
    // Every backup is checked before the first machine-wide key changes.
    PreparedKey client = Prepare(ClientDataBackup(options.registryPath), CheckClientValue);
    PreparedRegistration registration;
    if (!options.productId.empty())
        registration = PrepareRegistration(options.registryPath);
    if (client.malformed || registration.Malformed())
        return 2;
    int result = Write(client, ClientDataKey(options.registryPath), RegistryView::kDefault);
    if (result != 0)
        return result;
    if (options.productId.empty())
        return 1;
    return WriteRegistration(registration, options.productId);
}

} // namespace orvID
