#include "natural_order.h"

#include "win/text.h"

#include <unicode/ucol.h>

#include <cstdlib>
#include <memory>

namespace gui {

namespace {

// "de_DE.UTF-8@euro" -> "de_DE"; C and POSIX (and nothing set) -> the root order.
std::string UserCollationLocale()
{
    const char* name = nullptr;
    for (const char* variable : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) {
            name = value;
            break;
        }
    }
    std::string locale = name ? name : "";
    locale = locale.substr(0, locale.find_first_of(".@"));
    return locale == "C" || locale == "POSIX" ? std::string() : locale;
}

struct CollatorCloser {
    void operator()(UCollator* c) const { ucol_close(c); }
};

// One collator a thread: a collator is not to be shared between threads.
UCollator* Collator()
{
    thread_local std::unique_ptr<UCollator, CollatorCloser> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        UCollator* c = ucol_open(UserCollationLocale().c_str(), &status);
        if (U_FAILURE(status)) {
            status = U_ZERO_ERROR;
            c = ucol_open("", &status);
        }
        if (c)
            ucol_setAttribute(c, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
        return std::unique_ptr<UCollator, CollatorCloser>(U_SUCCESS(status) ? c : nullptr);
    }();
    return collator.get();
}

} // namespace

int CompareNaturally(const std::wstring& a, const std::wstring& b)
{
    if (UCollator* collator = Collator()) {
        std::string x = win::ToUtf8(a), y = win::ToUtf8(b);
        UErrorCode status = U_ZERO_ERROR;
        UCollationResult order = ucol_strcollUTF8(collator, x.data(), static_cast<int32_t>(x.size()), y.data(),
                                                  static_cast<int32_t>(y.size()), &status);
        if (U_SUCCESS(status) && order != UCOL_EQUAL)
            return order == UCOL_LESS ? -1 : 1;
    }
    // Equal to the collation ("01" and "1"): a fixed order all the same.
    return a < b ? -1 : a > b ? 1 : 0;
}

} // namespace gui
