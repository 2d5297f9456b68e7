// The command language's scanner (longest match over the token table) and the parse entry.
#include "command_grammar.hpp"
#include "command_parse.h"
#include "dvd_ifo/command_parser.h"

#include <cctype>
#include <string_view>

namespace dvd
{

namespace
{

struct Word
{
    const char* text;
    int token;
};

// Matched exactly and in lower case, before register names and identifiers are considered. Both
// spellings of an operator, such as `eq` and `==`, give the same token.
constexpr Word kWords[] = {
    {"and", AND_TOK}, {"angle", ANGLE_TOK}, {"audio", AUDIO_TOK}, {"button", BUTTON_TOK}, {"call", CALL_TOK},
    {"cell", CELL_TOK}, {"chapter", CHAPTER_TOK}, {"else", ELSE_TOK}, {"entry", ENTRY_TOK}, {"exit", EXIT_TOK},
    {"fpc", FPC_TOK}, {"if", IF_TOK}, {"jump", JUMP_TOK}, {"menu", MENU_TOK}, {"program", PROGRAM_TOK},
    {"ptt", PTT_TOK}, {"resume", RESUME_TOK}, {"root", ROOT_TOK}, {"subtitle", SUBTITLE_TOK},
    {"title", TITLE_TOK}, {"titleset", TITLESET_TOK}, {"vmgm", VMGM_TOK}, {"eq", EQ_TOK}, {"ne", NE_TOK},
    {"ge", GE_TOK}, {"gt", GT_TOK}, {"le", LE_TOK}, {"lt", LT_TOK}, {"not", NOT_TOK}, {"or", OR_TOK},
    {"xor", XOR_TOK},
};

// Longest first, so that a two-character operator beats its first character.
constexpr Word kOperators[] = {
    {"==", EQ_TOK}, {"!=", NE_TOK}, {">=", GE_TOK}, {"<=", LE_TOK}, {"&&", LAND_TOK}, {"||", LOR_TOK},
    {"+=", ADDSET_TOK}, {"-=", SUBSET_TOK}, {"*=", MULSET_TOK}, {"/=", DIVSET_TOK}, {"%=", MODSET_TOK},
    {"&=", ANDSET_TOK}, {"|=", ORSET_TOK}, {"^=", XORSET_TOK}, {">", GT_TOK}, {"<", LT_TOK}, {"!", NOT_TOK},
    {"&", BAND_TOK}, {"|", BOR_TOK}, {"^", XOR_TOK}, {"=", SET_TOK}, {"+", ADD_TOK}, {"-", SUB_TOK},
    {"*", MUL_TOK}, {"/", DIV_TOK}, {"%", MOD_TOK}, {";", SEMICOLON_TOK}, {"{", OPENBRACE_TOK},
    {"}", CLOSEBRACE_TOK}, {"(", OPENPAREN_TOK}, {")", CLOSEPAREN_TOK},
};

// The cast matters: the character functions are undefined for negative values, which a plain char
// may hold for bytes above 127.
bool IsWordStart(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

bool IsWordChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Empty input counts as no digits, so a lone `g` or `s` is an identifier and not a register.
bool AllDigits(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// Clamps at INT32_MAX instead of wrapping, so 99999999999 yields 2147483647. The 64-bit
// accumulator holds the step before the clamp, and an oversized register number still fails the
// range check.
int32_t Decimal(std::string_view digits)
{
    int64_t v = 0;
    for (char c : digits)
        v = std::min<int64_t>(v * 10 + (c - '0'), INT32_MAX);
    return static_cast<int32_t>(v);
}

} // namespace

// Skips blanks, then tries a number, a word and an operator in that order. `value` is written only
// for numbers and registers. The token text is kept in m_token for SyntaxError.
int CommandParse::NextToken(int32_t* value)
{
    const std::string& s = m_text;
    while (m_at < s.size() && (s[m_at] == ' ' || s[m_at] == '\t' || s[m_at] == '\n'))
        ++m_at;
    if (m_at >= s.size()) {
        // Cleared so that an error at the end of the text does not quote the previous token.
        m_token.clear();
        return 0;
    }
    const size_t start = m_at;
    if (std::isdigit(static_cast<unsigned char>(s[m_at]))) {
        while (m_at < s.size() && std::isdigit(static_cast<unsigned char>(s[m_at])))
            ++m_at;
        m_token = s.substr(start, m_at - start);
        *value = Decimal(m_token);
        return NUM_TOK;
    }
    if (IsWordStart(s[m_at])) {
        while (m_at < s.size() && IsWordChar(s[m_at]))
            ++m_at;
        m_token = s.substr(start, m_at - start);
        for (const Word& w : kWords)
            if (m_token == w.text)
                return w.token;
        // A word has at least one character, so taking the rest after the first is valid even if
        // it is empty.
        const std::string_view digits = std::string_view(m_token).substr(1);
        if ((m_token[0] == 'g' || m_token[0] == 's') && AllDigits(digits)) {
            const bool general = m_token[0] == 'g';
            *value = Decimal(digits);
            // g13 to g15 are not available to command texts because the compiler uses them as
            // temporaries.
            if (*value > (general ? 12 : 23)) {
                m_run.Print(general ? "ERR:  Can only access g0-g12 (%s)\n" : "ERR:  Can only access s0-s23 (%s)\n",
                            m_token.c_str());
                return ERROR_TOK;
            }
            return general ? G_TOK : S_TOK;
        }
        return ID_TOK;
    }
    for (const Word& op : kOperators) {
        const size_t n = std::strlen(op.text);
        // Near the end of the text compare uses only the characters left, so a final `=` does not
        // match `==` and goes on to the shorter entry.
        if (s.compare(m_at, n, op.text) == 0) {
            m_at += n;
            m_token = op.text;
            return op.token;
        }
    }
    // The unknown character is consumed as well, so a further call moves on instead of returning
    // it again.
    m_token = s.substr(m_at, 1);
    ++m_at;
    return ERROR_TOK;
}

// The failure is only recorded here and never reset; ParseCommands acts on it once the parser
// returns.
void CommandParse::SyntaxError(const char* message)
{
    m_failed = true;
    m_run.Print("ERR:  Parse error '%s' on token '%s'\n", message, m_token.c_str());
}

// A null text gives a default statement without running the parser. Otherwise both the parser's
// return code and the recorded failure are checked, and ownership of the resulting tree passes to
// the caller.
std::unique_ptr<VmStatement> ParseCommands(Run& run, const char* text)
{
    if (text == nullptr)
        return std::make_unique<VmStatement>();
    CommandParse parse(run, text);
    if (RunCommandParser(parse) != 0 || parse.failed())
        run.Fail("ERR:  Parser failed on code '%s'.\n", text);
    if (!parse.result)
        run.Fail("ERR:  Nothing parsed from '%s'\n", text);
    return std::move(parse.result);
}

} // namespace dvd
