// Reading the upload settings file.
#include "upload/upload_settings.h"

#include "win/ini_profile.h"
#include "win/program_folder.h"
#include "win/text.h"

#include <vector>

namespace upload {

namespace {

// Fills a settings object from the Service section of an INI file, one key per field. Each key is
// read as wide text; the host and client values then become UTF-8, while the terms address stays
// wide. A missing key or file leaves the field empty.
std::wstring ReadKey(const std::wstring& file, const wchar_t* key)
{
    std::vector<wchar_t> buffer(4096);
    // The buffer takes 4095 characters and a terminator; the returned length leaves the terminator
    // out, so it can bound the string directly.
    DWORD length = GetPrivateProfileStringW(L"Service", key, L"", buffer.data(), static_cast<DWORD>(buffer.size()),
                                            file.c_str());
    return std::wstring(buffer.data(), length);
}

} // namespace

UploadSettings UploadSettings::Load(const std::filesystem::path& file)
{
    const std::wstring path = file.wstring();
    UploadSettings settings;
    auto text = [&](const wchar_t* key) { return win::ToUtf8(ReadKey(path, key)); };
    settings.oauthHost = text(L"OAuthHost");
    settings.uploadHost = text(L"UploadHost");
    settings.videoHost = text(L"VideoHost");
    settings.facebookHost = text(L"FacebookHost");
    settings.twitterHost = text(L"TwitterHost");
    settings.clientId = text(L"ClientId");
    settings.clientSecret = text(L"ClientSecret");
    settings.termsAddress = ReadKey(path, L"TermsAddress");
    return settings;
}

std::filesystem::path UploadSettings::DefaultFile()
{
    return win::ProgramFolder() / "Upload" / "upload.ini";
}

} // namespace upload
