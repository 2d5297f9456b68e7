// Test hooks: added CAs, loopback mappings and the offline switch, by call and environment.
// Only test programs link this library; the Internet layer finds its table by name.
#include "net/test_hooks.h"

#include "hook_table.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>

namespace net {

namespace {

// Holds the hooks set by call, shared by the whole process. The functions below take the lock
// before they touch the other fields; the environment's settings are not stored here but read anew
// at each query.
struct Hooks {
    std::mutex lock;
    std::vector<std::string> authorities;
    std::map<std::string, int> mappings; // "host:port" (host lower-case) -> loopback port
    bool offline = false;
};

// The object is made on first use and never deleted, so code that still runs during static
// destruction at exit can use it.
Hooks& State()
{
    static auto* hooks = new Hooks();
    return *hooks;
}

std::string Lower(std::string text)
{
    // ASCII letters alone change, whatever the locale; other bytes pass as they are.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Storing and looking up both build their key here, so ("ORVID.Example", 443) and
// ("orvid.example", 443) meet at "orvid.example:443".
std::string Key(const std::string& host, int port) { return Lower(host) + ":" + std::to_string(port); }

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> out;
    std::stringstream stream(text);
    std::string item;
    // Empty items are dropped: "a,,b" gives a and b, and an empty text gives an empty list.
    while (std::getline(stream, item, separator))
        if (!item.empty())
            out.push_back(item);
    return out;
}

// host:port=loopback, the host may itself hold no '=' and no ','.
int EnvironmentMapping(const std::string& key)
{
    const char* text = std::getenv("ORV_NET_TEST_MAP");
    if (!text)
        return 0;
    for (const std::string& entry : Split(text, ',')) {
        size_t equals = entry.rfind('=');
        if (equals == std::string::npos)
            continue;
        if (Lower(entry.substr(0, equals)) == key) {
            // For "h.example:443=5001" the key is "h.example:443" and the port 5001. Text that is
            // no number reads as 0 and fails the range check, and the search goes on to later
            // entries.
            int port = std::atoi(entry.c_str() + equals + 1);
            if (port > 0 && port < 65536)
                return port;
        }
    }
    return 0;
}

} // namespace

void AddTestCertificateAuthority(const std::string& pemFile)
{
    std::lock_guard guard(State().lock);
    State().authorities.push_back(pemFile);
}

void MapHostToLoopback(const std::string& host, int port, int loopbackPort)
{
    std::lock_guard guard(State().lock);
    State().mappings[Key(host, port)] = loopbackPort;
}

void SetTestOffline(bool offline)
{
    std::lock_guard guard(State().lock);
    State().offline = offline;
}

void ClearTestHooks()
{
    std::lock_guard guard(State().lock);
    State().authorities.clear();
    State().mappings.clear();
    State().offline = false;
}

int TestLoopbackPortFor(const std::string& host, int port)
{
    std::string key = Key(host, port);
    {
        // A mapping made by call wins over the environment's, which is read after the lock is
        // released.
        std::lock_guard guard(State().lock);
        auto it = State().mappings.find(key);
        if (it != State().mappings.end())
            return it->second;
    }
    return EnvironmentMapping(key);
}

bool IsTestOffline()
{
    {
        std::lock_guard guard(State().lock);
        if (State().offline)
            return true;
    }
    const char* text = std::getenv("ORV_NET_TEST_OFFLINE");
    return text && std::string(text) == "1";
}

namespace {

std::vector<std::string> TestCertificateAuthorities()
{
    std::vector<std::string> out;
    {
        std::lock_guard guard(State().lock);
        out = State().authorities;
    }
    if (const char* text = std::getenv("ORV_NET_TEST_CA"))
        for (const std::string& file : Split(text, ':'))
            out.push_back(file);
    return out;
}

std::vector<std::string> TestMappedHosts()
{
    std::vector<std::string> out;
    {
        std::lock_guard guard(State().lock);
        // The last colon cuts off the port, so the colons inside "::1:443" stay with the host.
        for (const auto& [key, port] : State().mappings)
            out.push_back(key.substr(0, key.rfind(':')));
    }
    if (const char* text = std::getenv("ORV_NET_TEST_MAP"))
        for (const std::string& entry : Split(text, ',')) {
            size_t colon = entry.rfind(':', entry.rfind('='));
            if (colon != std::string::npos)
                out.push_back(Lower(entry.substr(0, colon)));
        }
    return out;
}

} // namespace

} // namespace net

// C linkage keeps the symbol unmangled and default visibility exports it, so a lookup by name can
// find it. The table is static, so the pointer stays valid while this library is loaded.
extern "C" __attribute__((visibility("default"))) const net::HookTable* orv_net_test_hook_table()
{
    static const net::HookTable table{net::TestCertificateAuthorities, net::TestLoopbackPortFor,
                                      net::TestMappedHosts, net::IsTestOffline};
    return &table;
}
