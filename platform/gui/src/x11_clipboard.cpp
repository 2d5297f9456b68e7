/*
 * Offers one string as the CLIPBOARD selection and fetches the string another client offers, with
 * one invisible window serving both roles. Offering starts in Own and goes on in the request and
 * clear handlers. Fetching joins two threads: the waiting one calls BeginWait, has Request run on
 * the X thread and blocks in WaitForAnswer, while Request itself or the reply event fills the
 * shared slot through Answer, under m_lock. BeginWait has to come before Request, since Answer
 * drops whatever arrives while nobody waits.
 */
#include "x11_clipboard.h"

#include "win/text.h"

#include <X11/Xatom.h>

#include <chrono>
#include <vector>

namespace gui {

namespace {

// Text for a client that asks for STRING: Latin-1, '?' for what it cannot hold.
std::string Latin1(const std::string& utf8)
{
    std::string out;
    // Each wide character gives exactly one byte: U+00E9 becomes 0xE9 and U+20AC becomes '?'.
    for (wchar_t c : win::FromUtf8(utf8))
        out += c < 0x100 ? static_cast<char>(c) : '?';
    return out;
}

} // namespace

X11Clipboard::X11Clipboard(::Display* x) : m_x(x)
{
    m_window = XCreateWindow(x, DefaultRootWindow(x), -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, nullptr);
    m_clipboard = XInternAtom(x, "CLIPBOARD", False);
    m_targets = XInternAtom(x, "TARGETS", False);
    m_utf8 = XInternAtom(x, "UTF8_STRING", False);
    m_text = XInternAtom(x, "TEXT", False);
    m_plain = XInternAtom(x, "text/plain;charset=utf-8", False);
    m_incr = XInternAtom(x, "INCR", False);
    m_property = XInternAtom(x, "ORV_CLIPBOARD", False);
}

// The window goes with the connection, which is closed before this runs.
X11Clipboard::~X11Clipboard()
{
    Answer(std::nullopt);
}

void X11Clipboard::Own(const std::string& utf8)
{
    m_text8 = utf8;
    XSetSelectionOwner(m_x, m_clipboard, m_window, CurrentTime);
    // XSetSelectionOwner reports no failure, so the owner is read back to learn whether the server
    // made us the owner.
    m_owned = XGetSelectionOwner(m_x, m_clipboard) == m_window;
}

// Drops the previous answer, so that WaitForAnswer cannot return at once with the text of an
// earlier paste.
void X11Clipboard::BeginWait()
{
    std::lock_guard guard(m_lock);
    m_waiting = true;
    m_hasAnswer = false;
    m_answer.reset();
}

void X11Clipboard::Request()
{
    if (XGetSelectionOwner(m_x, m_clipboard) == None) {
        Answer(std::string()); // nobody offers anything: the clipboard is empty
        return;
    }
    // A value left by an earlier conversion must not pass for the reply to this one.
    XDeleteProperty(m_x, m_window, m_property);
    XConvertSelection(m_x, m_clipboard, m_utf8, m_property, m_window, CurrentTime);
}

std::optional<std::string> X11Clipboard::WaitForAnswer(int timeoutMs)
{
    std::unique_lock guard(m_lock);
    // The predicate covers an answer that came before the wait began, and wake-ups without one.
    m_answered.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return m_hasAnswer; });
    // After a timeout this closes the slot: a reply that comes late finds nobody waiting and is
    // dropped.
    m_waiting = false;
    return m_hasAnswer ? m_answer : std::nullopt;
}

void X11Clipboard::Answer(const std::optional<std::string>& text)
{
    std::lock_guard guard(m_lock);
    if (!m_waiting)
        return;
    m_answer = text;
    m_hasAnswer = true;
    m_answered.notify_all();
}

bool X11Clipboard::HandleSelectionRequest(const XSelectionRequestEvent& e)
{
    if (e.selection != m_clipboard || e.owner != m_window)
        return false;
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = e.display;
    reply.requestor = e.requestor;
    reply.selection = e.selection;
    reply.target = e.target;
    reply.time = e.time;
    // Old clients name no property: the target then is the property.
    Atom property = e.property != None ? e.property : e.target;
    reply.property = property;
    if (e.target == m_targets) {
        // Xlib takes format 32 data as an array of longs, whatever their size; Atom is an unsigned
        // long, so the array fits as it is.
        Atom targets[] = {m_targets, m_utf8, m_plain, m_text, XA_STRING};
        XChangeProperty(m_x, e.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(targets), static_cast<int>(std::size(targets)));
    } else if (e.target == m_utf8 || e.target == m_plain || e.target == m_text) {
        // TEXT leaves the encoding to the owner, so the property's type has to name the one
        // chosen, here UTF8_STRING.
        XChangeProperty(m_x, e.requestor, property, e.target == m_text ? m_utf8 : e.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(m_text8.data()), static_cast<int>(m_text8.size()));
    } else if (e.target == XA_STRING) {
        std::string latin1 = Latin1(m_text8);
        XChangeProperty(m_x, e.requestor, property, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(latin1.data()), static_cast<int>(latin1.size()));
    } else {
        // A reply with property None tells the requestor that this target is refused.
        reply.property = None;
    }
    // Goes out after the property is written, because the requestor reads it on this event.
    XSendEvent(m_x, e.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    return true;
}

bool X11Clipboard::HandleSelectionClear(const XSelectionClearEvent& e)
{
    if (e.selection != m_clipboard || e.window != m_window)
        return false;
    m_owned = false;
    return true;
}

bool X11Clipboard::HandleSelectionNotify(const XSelectionEvent& e)
{
    if (e.selection != m_clipboard || e.requestor != m_window)
        return false;
    if (e.property == None) {
        Answer(std::nullopt);
        return true;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<std::string> text;
    // The length counts 32-bit units, so up to 64 MiB are read; True deletes the property once it
    // is read to its end.
    if (XGetWindowProperty(m_x, m_window, e.property, 0, 0x1000000, True, AnyPropertyType, &type, &format, &count,
                           &after, &data) == Success &&
        data && format == 8 && type != m_incr) {
        if (type == XA_STRING) {
            std::wstring latin1;
            for (unsigned long i = 0; i < count; ++i)
                latin1 += static_cast<wchar_t>(data[i]);
            text = win::ToUtf8(latin1);
        } else {
            text.emplace(reinterpret_cast<const char*>(data), count);
        }
    }
    if (data)
        XFree(data);
    Answer(text);
    return true;
}

} // namespace gui
