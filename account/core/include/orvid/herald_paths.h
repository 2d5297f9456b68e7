// Where the Herald state of a product lives: its registry key and the agent's folders.
#pragma once

#include <cstdint>
#include <string>

namespace orvID {

// The product path followed by "\Herald2" (under HKEY_CURRENT_USER); empty for an empty path.
std::wstring GetHeraldKeyPath(const std::wstring& productPath);
// "lrt" (REG_QWORD, seconds since 1970) under the Herald key; nothing for time 0 or an empty
// product path (which would otherwise land at the hive's root).
void WriteHeraldLastRunTime(const std::wstring& productPath, uint64_t time);

// The agent's folder in the local application data: ".../ORV Systems/orvIDHerald2/20".
bool GetHeraldDataFolder(std::wstring& out);
// Its "update" folder, created when missing; `out` is set only on success.
bool GetHeraldUpdateFolder(std::wstring& out);

// Six characters as three-digit references (& < > " ' and space), then UTF-8.
std::string CStringToUtf8(const std::wstring& text);
// The references of those six characters back to the characters (leading zeros allowed).
void DecodeEscapedCharacters(std::wstring& text);

} // namespace orvID
