// Remote-control clients: lines from the server to window commands.
#include "api/remote_control.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace {

// An unfinished line longer than this is no line of these protocols: dropped.
constexpr size_t kMaxLine = 4096;

// Repeated spaces count as one separator, but for others empty fields are kept: "a  b" split at
// spaces gives two fields, "a||b" split at bars gives three.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(text);
    while (std::getline(in, field, separator))
        if (separator != ' ' || !field.empty())
            fields.push_back(field);
    return fields;
}

// The whole text must be a non-negative hexadecimal number: "0a" gives 10, "1g" is refused.
// `value` is written only on success.
bool ReadHex(const std::string& text, int& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 16);
    if (*end != '\0' || v < 0)
        return false;
    value = static_cast<int>(v);
    return true;
}

bool EqualNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string Underscored(std::string text)
{
    for (char& c : text)
        if (c == ' ')
            c = '_';
    return text;
}

// Characters outside ASCII become '?', so such names cannot match by their real spelling.
std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text)
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

bool IsDecimalOf(const std::string& text, WORD value)
{
    // A WORD has at most five decimal digits, and the limit also keeps strtol within range.
    if (text.empty() || text.size() > 5)
        return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return std::strtol(text.c_str(), nullptr, 10) == value;
}

} // namespace

int CRemoteCtrlClient::Status()
{
    CSingleLock lock(&m_lock, TRUE);
    return m_nStatus;
}

void CRemoteCtrlClient::OnConnect(int errorCode)
{
    CSingleLock lock(&m_lock, TRUE);
    m_nStatus = errorCode == 0 ? 1 : 0;
}

void CRemoteCtrlClient::OnClose(int /*errorCode*/)
{
    CSingleLock lock(&m_lock, TRUE);
    m_nStatus = 0;
}

void CRemoteCtrlClient::OnReceive(int errorCode)
{
    if (errorCode != 0 || !m_pWnd)
        return;
    char buffer[256];
    const int n = Receive(buffer, 255);
    if (n <= 0)
        return;
    // Data arrives in pieces that need not end at a line break. After "ab\ncd", "ab" is handled
    // and "cd" waits for the next call.
    m_pending.append(buffer, static_cast<size_t>(n));
    size_t end;
    while ((end = m_pending.find('\n')) != std::string::npos) {
        std::string line = m_pending.substr(0, end);
        // The line leaves the buffer before it is handled, because handling it can send a window
        // message and run other code.
        m_pending.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            HandleRemoteLine(line);
    }
    if (m_pending.size() > kMaxLine)
        m_pending.clear();
}

void CRemoteCtrlClient::MatchRemoteButton(std::string button, int repeat)
{
    const size_t first = button.find_first_not_of(' ');
    if (first == std::string::npos)
        return;
    button = Underscored(button.substr(first, button.find_last_not_of(' ') - first + 1));
    for (const RemoteCommand& entry : m_commands) {
        // Divisor 0 accepts only the first press (repeat 0). Divisor 3 accepts repeats 0, 3, 6 and
        // so on, which slows down a held button.
        const bool repeatHolds = (repeat == 0 && entry.divisor == 0) || (entry.divisor > 0 && repeat % entry.divisor == 0);
        if (!repeatHolds)
            continue;
        // A button may match the command's name, its assigned button or its decimal id. The first
        // entry that also passes the repeat test wins, so the order of m_commands matters.
        if (EqualNoCase(button, Underscored(Narrow(entry.name))) || EqualNoCase(button, entry.button) ||
            IsDecimalOf(button, entry.cmd)) {
            CSingleLock lock(&m_lock, TRUE);
            if (m_pWnd)
                m_pWnd->SendMessage(WM_COMMAND, entry.cmd);
            return;
        }
    }
}

void CWinLircClient::HandleRemoteLine(const std::string& line)
{
    const std::vector<std::string> fields = Split(line, ' ');
    int repeat = 0;
    // "0 0a PLAY remote" gives button PLAY with repeat 10; shorter lines are ignored.
    if (fields.size() < 3 || !ReadHex(fields[1], repeat))
        return;
    MatchRemoteButton(fields[2], repeat);
}

void CUIceClient::HandleRemoteLine(const std::string& line)
{
    const std::vector<std::string> fields = Split(line, '|');
    int repeat = 0;
    // Here the button comes first: "PLAY|0" is a first press of PLAY.
    if (fields.size() < 2 || !ReadHex(fields[1], repeat))
        return;
    MatchRemoteButton(fields[0], repeat);
}
