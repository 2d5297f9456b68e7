// Per-thread locale identifiers.
#include "win/thread_locale.h"

#include "win/error.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Maps the locale environment variables to a numeric locale id and keeps one id per thread. A
// thread's first read fills its id from the environment, and later reads return that stored value,
// so they do not see the environment change.
LCID LcidOfLanguage(const char* value)
{
    std::string text = value ? value : "";
    if (text.rfind("de", 0) == 0)
        return 1031;
    if (text.rfind("fr", 0) == 0)
        return 1036;
    if (text.rfind("en_GB", 0) == 0)
        return 2057;
    return 1033;
}

LCID UserDefault()
{
    // The first non-empty variable decides, even if its language matches no prefix: LC_ALL=es with
    // LANG=de gives 1033.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return LcidOfLanguage(value);
    }
    return 1033;
}

// 0 until the thread asks or sets: the default is read when first needed.
thread_local LCID t_locale = 0;

} // namespace

LCID GetUserDefaultLCID() { return UserDefault(); }

BOOL SetThreadLocale(LCID locale)
{
    if (locale == LOCALE_USER_DEFAULT || locale == LOCALE_SYSTEM_DEFAULT)
        locale = UserDefault();
    if (locale == 0 || locale > 0xFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    t_locale = locale;
    return TRUE;
}

LCID GetThreadLocale()
{
    if (t_locale == 0)
        t_locale = UserDefault();
    return t_locale;
}
