// Object names to shared-memory segment names.
#include "object_namespace.h"

#include "win/error.h"
#include "win/text.h"

#include <cstdlib>
#include <cwctype>
#include <string_view>
#include <unistd.h>

namespace win::detail {
namespace {

// Builds the shared-memory name under which processes of one user find the same object.
// SegmentNameFor drops the session prefix, rejects bad names, and joins the user id, the namespace
// and the escaped name. The result depends only on these inputs, so separate processes arrive at
// the same segment without talking to each other.
constexpr size_t kMaxObjectName = 32767; // what Windows accepts
constexpr size_t kMaxEscaped = 160;      // leaves room below NAME_MAX for prefix and hash

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::towlower(text[i]) != std::towlower(prefix[i]))
            return false;
    }
    return true;
}

std::string Escape(std::string_view bytes)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned, or those from 0x80 up would give a negative index into kHex. A
    // space, 0x20, becomes "%20", and '%' itself is escaped too, so different inputs keep
    // different results.
    for (unsigned char c : bytes) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '_';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

uint64_t Fnv1a(std::string_view bytes)
{
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::string Bounded(const std::string& utf8)
{
    std::string escaped = Escape(utf8);
    if (escaped.size() <= kMaxEscaped)
        return escaped;
    escaped.resize(kMaxEscaped - 20);
    // The cut at 140 characters can split an escape: a trailing "%" is dropped here, and a
    // trailing "%C" by the next test, while a whole "%C3" stays.
    while (!escaped.empty() && escaped.back() == '%')
        escaped.pop_back();
    if (escaped.size() >= 2 && escaped[escaped.size() - 2] == '%')
        escaped.resize(escaped.size() - 2);
    static constexpr char kHex[] = "0123456789abcdef";
    uint64_t hash = Fnv1a(utf8);
    // Escape does not emit '~', so a shortened name cannot equal one that fitted. The result is at
    // most 140 + 1 + 16 = 157 characters.
    escaped += '~';
    for (int shift = 60; shift >= 0; shift -= 4)
        escaped += kHex[(hash >> shift) & 15];
    return escaped;
}

std::string NamespacePart()
{
    const char* ns = std::getenv("ORV_OBJECT_NAMESPACE");
    if (!ns || !*ns)
        return "default";
    std::string part = Escape(ns);
    if (part.size() > 40)
        part = Bounded(ns).substr(0, 40);
    return part;
}

} // namespace

std::optional<std::string> SegmentNameFor(LPCWSTR objectName)
{
    std::wstring_view name(objectName);
    if (StartsWithNoCase(name, L"Global\\"))
        name.remove_prefix(7);
    else if (StartsWithNoCase(name, L"Local\\"))
        name.remove_prefix(6);
    // Just one prefix is removed above, so "Global\Local\x" still has a backslash here and is
    // refused.
    if (name.find(L'\\') != std::wstring_view::npos) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return std::nullopt;
    }
    if (name.size() > kMaxObjectName) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return std::nullopt;
    }
    return "/orvk." + std::to_string(geteuid()) + "." + NamespacePart() + "." + Bounded(ToUtf8(name));
}

} // namespace win::detail
