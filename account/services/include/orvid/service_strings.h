// The account services' texts (German, as the library ships them), by string id.
#pragma once

#include <string>

namespace orvID {

// Empty for an unknown id.
std::wstring ServiceString(int id);
// Every "%s" of a template replaced by `value`; the template is never used as a format.
std::wstring SubstituteName(const std::wstring& pattern, const std::wstring& value);

inline constexpr int kStrNoUpdates = 20020;
inline constexpr int kStrUpdateCaption = 20022;
inline constexpr int kStrUpdateNotice = 20023;
inline constexpr int kStrChangeLogUnavailable = 20024;
inline constexpr int kStrSilentUpdateQuestion = 19426;
inline constexpr int kStrMandatoryTemplate = 19899;

} // namespace orvID
