// The table is an ordinary global with external linkage, as the thread library's is: only
// the way the module is linked keeps the copies apart.
#include "counter.h"

#include <map>
#include <mutex>

namespace counter {

std::mutex g_tableLock;
std::map<std::string, int> g_table;

int Add(const std::string& name, int amount)
{
    std::lock_guard<std::mutex> lock(g_tableLock);
    return g_table[name] += amount;
}

int Value(const std::string& name)
{
    std::lock_guard<std::mutex> lock(g_tableLock);
    auto found = g_table.find(name);
    return found == g_table.end() ? 0 : found->second;
}

} // namespace counter
