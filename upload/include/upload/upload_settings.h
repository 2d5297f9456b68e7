// The settings of the upload feature: the service's hosts, the application's client
// identifier and secret, and the terms address. They live in "Upload/upload.ini" of the
// program folder, section [Service]; the shipped file holds placeholders of the right shape
// (the real values go there at packaging time). The secret is never kept in code.
#pragma once

#include <filesystem>
#include <string>

namespace upload {

struct UploadSettings {
    std::string oauthHost;    // token exchange and authorisation page
    std::string uploadHost;   // session and data requests
    std::string videoHost;    // watch pages
    std::string facebookHost; // share pages
    std::string twitterHost;
    std::string clientId;
    std::string clientSecret;
    std::wstring termsAddress;

    // Reads [Service] of the file; missing keys stay empty.
    static UploadSettings Load(const std::filesystem::path& file);
    // "<program folder>/Upload/upload.ini".
    static std::filesystem::path DefaultFile();
};

} // namespace upload
