// The exported value and callback classes.
#include "orvid/orvid_client.h"

#include "gui/gdi.h"

namespace orvID {

namespace {
// A COLORREF holds blue, green and red from high to low byte, so this is pure blue, not red.
constexpr COLORREF kLinkColor = 0x00FF0000;
// The three channels are equal at 180, a light grey.
constexpr COLORREF kEditHintColor = 0x00B4B4B4;
// Red 255 with green and blue at 40.
constexpr COLORREF kMissingFieldColor = 0x002828FF;
} // namespace

// The system colours are read once at construction, so an existing object does not follow a later
// theme change.
UIColors::UIColors()
    : m_background(GetSysColor(COLOR_BTNFACE)), m_text(GetSysColor(COLOR_WINDOWTEXT)), m_link(kLinkColor),
      m_header(GetSysColor(COLOR_WINDOWTEXT)), m_editHint(kEditHintColor), m_missingField(kMissingFieldColor)
{
}

// Takes four colours from the caller; the hint and missing-field colours keep the fixed defaults.
UIColors::UIColors(COLORREF background, COLORREF text, COLORREF link, COLORREF header)
    : m_background(background), m_text(text), m_link(link), m_header(header), m_editHint(kEditHintColor),
      m_missingField(kMissingFieldColor)
{
}

// Defaulted here and not in the class, so that the library contains a definition the host can link
// to.
UIColors::UIColors(const UIColors& other) = default;
UIColors& UIColors::operator=(const UIColors& other) = default;
UIColors& UIColors::operator=(UIColors&& other) noexcept = default;

COLORREF UIColors::GetBackgroundColor() const { return m_background; }
void UIColors::SetBackgroundColor(COLORREF color) { m_background = color; }
COLORREF UIColors::GetTextColor() const { return m_text; }
void UIColors::SetTextColor(COLORREF color) { m_text = color; }
COLORREF UIColors::GetLinkColor() const { return m_link; }
void UIColors::SetLinkColor(COLORREF color) { m_link = color; }
COLORREF UIColors::GetHeaderColor() const { return m_header; }
void UIColors::SetHeaderColor(COLORREF color) { m_header = color; }
COLORREF UIColors::GetEditHintTextColor() const { return m_editHint; }
void UIColors::SetEditHintTextColor(COLORREF color) { m_editHint = color; }
COLORREF UIColors::GetMissingFieldTextColor() const { return m_missingField; }
void UIColors::SetMissingFieldTextColor(COLORREF color) { m_missingField = color; }

AppContext::AppContext() = default;
AppContext::AppContext(const AppContext&) = default;
AppContext::AppContext(AppContext&&) noexcept = default;
AppContext& AppContext::operator=(const AppContext&) = default;
AppContext& AppContext::operator=(AppContext&&) noexcept = default;
AppContext::~AppContext() = default;

// The thread library is on by default, so a host that does not want the engine to open it must
// clear that option before Initialize.
ClientOptions::ClientOptions()
    : m_first(false), m_second(false), m_third(false), m_useThreadLibrary(true), m_fifth(true), m_values{0, 0, 0}
{
}

ClientOptions::ClientOptions(const ClientOptions& other) = default;
ClientOptions& ClientOptions::operator=(const ClientOptions& other) = default;
ClientOptions& ClientOptions::operator=(ClientOptions&& other) noexcept = default;

} // namespace orvID
