// The library's own texts (German, as the library ships them), kept apart from the host's
// string resources so that no id can clash and no module switch is needed.
#pragma once

namespace orvID {

inline constexpr int kIdsMessageCenterFailed = 19333;

// The text of an id, or an empty text for an unknown one.
const wchar_t* ClientString(int id);

} // namespace orvID
