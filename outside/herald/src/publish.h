// One publish of the stand-in agent: per registered product, the Herald values under
// HKEY_CURRENT_USER "<reg_path>\Herald2", and "manifest.xml" with the updates of all
// registered products (stored status and reminder kept). The whole step runs under the
// mutex "hr2_update_repos_file_access"; when it cannot be had in time nothing is written.
#pragma once

#include <string>
#include <vector>

namespace herald {

struct Product {
    std::wstring id;
    std::wstring regPath;
};

struct AgentFolders {
    std::wstring data;   // ".../ORV Systems/orvIDHerald2/20"
    std::wstring Feed(const std::wstring& id) const { return data + L"/feed/" + id + L".xml"; }
    std::wstring ReadMarks(const std::wstring& id) const { return data + L"/state/" + id + L".read"; }
    std::wstring Update() const { return data + L"/update"; }
};

bool GetAgentFolders(AgentFolders& out);

// Registered products with a valid id and a reg_path.
std::vector<Product> RegisteredProducts();

enum class PublishResult { kDone, kBusy, kFailed };
// `markAllRead` first records every message of every product as read.
PublishResult Publish(const AgentFolders& folders, bool markAllRead = false);

// A signature of the feed folder that changes whenever a feed does.
std::string FeedSignature(const AgentFolders& folders);

// The HTML page listing every message of the registered products (texts escaped).
std::string MessagePage(const AgentFolders& folders);

} // namespace herald
