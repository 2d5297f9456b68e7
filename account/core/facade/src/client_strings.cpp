/*
 * Maps text ids to string literals, which callers must not free.
 */
#include "client_strings.h"

namespace orvID {

const wchar_t* ClientString(int id)
{
    switch (id) {
    case kIdsMessageCenterFailed: return L"Fehler beim Starten von Nachrichtencenter.";
    default: return L"";
    }
}

} // namespace orvID
