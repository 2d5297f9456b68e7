// orvmp_play: a host of the player library for end-to-end checks. It binds "ORVMP.dll" from
// the program folder as a host does, plays a file into a borderless window and reports on
// standard output, one fact a line:
//   load <0|1>, error <line> (each line of the error text), window 0x<X window id>,
//   time <position ms> <duration ms> state <media state> (every 100 ms while playing),
//   complete, paused <position, 100 ns>, timeout.
// Usage: orvmp_play [--window WxH] [--play] [--pause-at SEC] [--snap OUT.bmp] [--timeout SEC] FILE
// Exit codes: 0 done, 1 failed load or bad arguments, 2 timeout.
#include "api/orvmp.h"
#include "gui/display.h"
#include "gui/message_loop.h"
#include "gui/window.h"
#include "win/module.h"
#include "win/program_folder.h"
#include "win/text.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// A negative pauseAt means no pause, so "--pause-at 0" is a real request and fires at the first
// report. An empty snap means no picture is saved. The timeout counts in seconds from the end of
// argument parsing, so binding and loading use it up too.
struct Options {
    int width = 320, height = 240;
    bool play = false;
    double pauseAt = -1;
    std::string snap;
    double timeout = 60;
    std::string file;
};

// The pointer types come from the declarations in api/orvmp.h, so a signature changed there
// changes here as well. The functions stay callable until the program ends, because nothing
// unloads the module.
struct Exports {
    decltype(&ORVLoad) load = nullptr;
    decltype(&ORVClose) close = nullptr;
    decltype(&ORVPlay) play = nullptr;
    decltype(&ORVPause) pause = nullptr;
    decltype(&ORVSnap) snap = nullptr;
    decltype(&ORVGetTmValue) time = nullptr;
    decltype(&ORVGetMediaState) state = nullptr;
};

// An option that stands last without its value fails the hasValue tests and ends in the final
// branch, which refuses it; unknown options and a second file name end there too. Values are taken
// as they come, so a value may itself begin with '-'.
bool ParseArguments(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--play") {
            o.play = true;
        } else if (a == "--window" && hasValue) {
            // "160x120" fills both numbers; "160" alone converts one and is refused, as are zero
            // and negative sizes.
            if (std::sscanf(argv[++i], "%dx%d", &o.width, &o.height) != 2 || o.width <= 0 || o.height <= 0)
                return false;
        } else if (a == "--pause-at" && hasValue) {
            o.pauseAt = std::atof(argv[++i]);
        } else if (a == "--snap" && hasValue) {
            o.snap = argv[++i];
        } else if (a == "--timeout" && hasValue) {
            o.timeout = std::atof(argv[++i]);
        } else if (!a.empty() && a[0] != '-' && o.file.empty()) {
            o.file = a;
        } else {
            return false;
        }
    }
    return !o.file.empty();
}

// A missing name leaves f null and gives false, which ends the chain in BindAll. The pointers
// after it keep their null, and main leaves before calling through them.
template <typename F>
bool Bind(HMODULE module, const char* name, F& f)
{
    f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return f != nullptr;
}

bool BindAll(HMODULE module, Exports& e)
{
    return Bind(module, "ORVLoad", e.load) && Bind(module, "ORVClose", e.close) && Bind(module, "ORVPlay", e.play) &&
           Bind(module, "ORVPause", e.pause) && Bind(module, "ORVSnap", e.snap) &&
           Bind(module, "ORVGetTmValue", e.time) && Bind(module, "ORVGetMediaState", e.state);
}

void Say(const std::string& line)
{
    // Output into a pipe is held back until a buffer fills, so without the flush a caller that
    // reads line by line would wait for facts already printed.
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Takes what is queued and returns without waiting. The polling loops call it themselves, since
// the window belongs to this thread and is served nowhere else.
void PumpMessages()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// The X server's id of our top-level window, found by its unique title once the windowing
// layer has made it; 0 headless or when it does not appear.
unsigned long FindXWindow(const std::string& title, Clock::time_point until)
{
    if (gui::CurrentDisplayKind() != gui::DisplayKind::X11)
        return 0;
    ::Display* x = XOpenDisplay(nullptr);
    if (!x)
        return 0;
    unsigned long found = 0;
    while (!found && Clock::now() < until) {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        // Only direct children of the root are compared. Xlib allocates the list and the names
        // anew for each look, so both go back through XFree before the next one.
        if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count && !found; ++i) {
                XTextProperty name{};
                if (XGetWMName(x, children[i], &name) && name.value) {
                    if (title == reinterpret_cast<const char*>(name.value))
                        found = children[i];
                    XFree(name.value);
                }
            }
            if (children)
                XFree(children);
        }
        if (!found) {
            // Serving the queue between looks lets the windowing layer go on with the window that
            // is being searched for.
            PumpMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    XCloseDisplay(x);
    return found;
}

// True when standard input has closed; waits at most `ms`.
bool InputClosed(int ms)
{
    // poll also wakes at the end of input, and the read then tells the cases apart: 0 or an error
    // means closed, while data is thrown away and counts as still open.
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0)
        return false;
    char buffer[256];
    return read(STDIN_FILENO, buffer, sizeof(buffer)) <= 0;
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!ParseArguments(argc, argv, o)) {
        std::fprintf(stderr, "usage: orvmp_play [--window WxH] [--play] [--pause-at SEC] [--snap OUT.bmp] "
                             "[--timeout SEC] FILE\n");
        return 1;
    }
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(static_cast<long long>(o.timeout * 1000));

    const std::wstring library = (win::ProgramFolder() / "ORVMP.dll").wstring();
    HMODULE module = LoadLibraryW(library.c_str());
    Exports e;
    if (!module || !BindAll(module, e)) {
        std::fprintf(stderr, "orvmp_play: cannot bind %s\n", win::ToUtf8(library).c_str());
        return 1;
    }

    WNDCLASSW wc{};
    wc.lpfnWndProc = WindowProc;
    wc.lpszClassName = L"OrvmpPlayWindow";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    RegisterClassW(&wc);
    const std::string title = "orvmp_play " + std::to_string(getpid());
    HWND window = CreateWindowExW(0, wc.lpszClassName, win::FromUtf8(title).c_str(), WS_POPUP | WS_VISIBLE, 0, 0,
                                  o.width, o.height, nullptr, nullptr, nullptr, nullptr);
    if (!window) {
        std::fprintf(stderr, "orvmp_play: no window\n");
        return 1;
    }
    ShowWindow(window, SW_SHOW);
    PumpMessages();

    const CString path(win::FromUtf8(o.file).c_str());
    // Zeroed so that a load that writes no message leaves an empty text, for which the loop below
    // prints nothing.
    wchar_t error[1024] = {};
    const int loaded = e.load(window, path, error);
    Say("load " + std::to_string(loaded));
    const std::string text = win::ToUtf8(error);
    // "a\nb" gives "error a" and "error b". A final newline adds no empty line, since start then
    // equals the size. Text left by a successful load is printed too.
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        Say("error " + text.substr(start, end - start));
        start = end + 1;
    }
    if (!loaded) {
        e.close();
        return 1;
    }
    if (!o.play) {
        e.close();
        return 0;
    }

    RECT client{};
    GetClientRect(window, &client);
    e.play(path, client, client);
    char id[32];
    // The search gets at most five seconds, less if the deadline is nearer; without a find the
    // line reads "window 0x0".
    std::snprintf(id, sizeof(id), "0x%lx", FindXWindow(title, std::min(deadline, Clock::now() + std::chrono::seconds(5))));
    Say(std::string("window ") + id);

    bool paused = false;
    Clock::time_point nextReport = Clock::now();
    for (;;) {
        if (Clock::now() >= deadline) {
            Say("timeout");
            return 2;
        }
        PumpMessages();
        if (Clock::now() >= nextReport) {
            // Counts from the planned time and not from now, which keeps the reports on a 100 ms
            // grid. After a stall the overdue reports follow one per pass, about 10 ms apart.
            nextReport += std::chrono::milliseconds(100);
            LONGLONG position = 0, duration = 0;
            e.time(&position, &duration);
            // Positions come in units of 100 ns: 20000000 / 10000 prints as 2000 ms.
            Say("time " + std::to_string(position / 10000) + " " + std::to_string(duration / 10000) + " state " +
                std::to_string(e.state()));
            if (o.pauseAt >= 0 && position >= static_cast<LONGLONG>(o.pauseAt * 10000000)) {
                e.pause();
                while (e.state() != State_Paused && Clock::now() < deadline) {
                    PumpMessages();
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                // Read again because playback ran on between the test above and the moment the
                // pause took hold.
                e.time(&position, &duration);
                Say("paused " + std::to_string(position));
                if (!o.snap.empty())
                    e.snap(CString(win::FromUtf8(o.snap).c_str()));
                paused = true;
                break;
            }
            // While the duration is still 0, position 0 would already meet the second test and end
            // the run at once.
            if (duration > 0 && position >= duration) {
                Say("complete");
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    (void)paused;

    // The caller decides when the library closes (a wav: sink finishes its file then).
    while (!InputClosed(100)) {
        // The wait in InputClosed paces this loop. The deadline holds here as well: a caller that
        // keeps the input open past it gets exit code 2, even after "complete".
        if (Clock::now() >= deadline) {
            Say("timeout");
            return 2;
        }
        PumpMessages();
    }
    // The library was given this window to play into, so it is closed while the window still
    // exists.
    e.close();
    DestroyWindow(window);
    return 0;
}
