// One parse of a command text: its scanner position, last token and result.
#pragma once

#include "dvd_ifo/run.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace dvd
{

class CommandParse
{
public:
    CommandParse(Run& run, std::string text) : m_run(run), m_text(std::move(text)) {}

    // The next token (a grammar token number, 0 at the end), its value in `value`.
    int NextToken(int32_t* value);
    void SyntaxError(const char* message);
    bool failed() const { return m_failed; }

    std::unique_ptr<VmStatement> result;

private:
    Run& m_run;
    std::string m_text;
    size_t m_at = 0;
    std::string m_token;
    bool m_failed = false;
};

// Runs the generated parser; 0 when the text parsed.
int RunCommandParser(CommandParse& parse);

} // namespace dvd
