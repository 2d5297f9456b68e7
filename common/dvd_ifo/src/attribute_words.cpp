// Attribute words and the set-once rule with its conflict report.
#include "dvd_ifo/attributes.h"
#include "attribute_words.h"

#include <cctype>
#include <strings.h>

namespace dvd
{

namespace
{

// Keeps the rule that an attribute is set once: a field at 0 takes the code, and a different code
// later is refused with a warning. MatchAttributeWord finds a word's index and hands it to
// SetAttribute, adding 1 to the result so that 0 can mean no match.
const char* WordOf(WordTable words, int32_t code)
{
    return code >= 0 && static_cast<size_t>(code) < words.size() ? words[code] : "";
}

} // namespace

int SetAttribute(Run& run, int32_t& field, int32_t code, int32_t& warning, const char* name,
                 WordTable words)
{
    if (field == 0) {
        field = code;
        return 0;
    }
    if (field == code)
        return 0;
    // Remembering the last refused code keeps a repeated conflict from printing again.
    if (code != warning) {
        run.Print("WARN: attempt to update %s from %s to %s; skipping\n", name,
                  WordOf(words, field), WordOf(words, code));
        warning = code;
    }
    return 1;
}

int MatchAttributeWord(Run& run, int32_t& field, std::string_view text, int32_t& warning,
                       const char* name, WordTable words)
{
    // Starts at 1 because 0 means unset.
    for (size_t code = 1; code < words.size(); ++code) {
        const std::string_view word = words[code];
        // Comparing sizes first rules out prefix matches and bounds the read.
        if (word.size() == text.size() && strncasecmp(word.data(), text.data(), word.size()) == 0)
            return 1 + SetAttribute(run, field, static_cast<int32_t>(code), warning, name, words);
    }
    return 0;
}

} // namespace dvd
