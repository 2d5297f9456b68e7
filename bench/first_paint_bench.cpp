// How soon a user sees the program: from spawning orvkv (fresh settings each start, its own
// Xvfb) to the splash window on the X server, and to the main window's first painted frame
// (its logo on the screen). Figures only; a figure over its target is an issue, never a test.
//   first_paint_bench [--runs N]
#include "e2e/picture.h"
#include "e2e/program.h"
#include "e2e/skin_data.h"
#include "e2e/x_session.h"

#include "testing/x_server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Takes its own copy of the values, so sorting leaves the caller's order alone.
void Report(const char* what, std::vector<double> values, double target)
{
    // Without this return, values[0] and back() would read an empty vector.
    if (values.empty()) {
        std::printf("%s: no measurement\n", what);
        return;
    }
    std::sort(values.begin(), values.end());
    // With an even count this is the upper of the two middle values: 10 runs give index 5, the
    // sixth smallest.
    const double median = values[values.size() / 2];
    std::printf("%s: %.0f ms (worst %.0f ms, target %.0f ms, ratio %.2f)\n", what, median, values.back(), target,
                median / target);
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 10;
    // Stopping one short of argc keeps argv[i + 1] in range, so a trailing "--runs" without a
    // number is ignored. Text that atoi reads as 0 becomes one run.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
    guitest::XServer server(1280, 1024);
    if (!server.Ready()) {
        std::fprintf(stderr, "first_paint_bench: Xvfb did not start\n");
        return 1;
    }
    road::XSession x(server.Name());
    const road::Skin skin(road::ProgramFolder());
    // The picture to look for is cut from the skin once, before any timing starts.
    const road::Rect logoAt = skin.MainRect("IDC_STATIC_LOGO");
    const road::Picture logo = skin.Face(logoAt, skin.Position("Logo", "MainInterface_logo"));

    std::vector<double> splash, firstPaint;
    for (int run = 0; run < runs; ++run) {
        // Declared before the program, so it is destroyed after it.
        road::UserHome home;
        // Read before Program is constructed, so that the cost of starting the process is part of
        // both figures.
        const Clock::time_point spawned = Clock::now();
        road::Program program(home, server.Name());
        if (!program.Started()) {
            std::fprintf(stderr, "first_paint_bench: orvkv did not start\n");
            return 1;
        }
        bool sawSplash = false, painted = false;
        // A run that reaches the limit adds no first-paint value, so the median covers just the
        // runs that painted.
        const Clock::time_point limit = spawned + std::chrono::seconds(60);
        while (!painted && Clock::now() < limit) {
            for (const road::TopWindow& w : x.WindowsOf(program.Pid())) {
                // The first window of the process wider than 8 pixels counts as the splash,
                // whatever its title; narrower ones are passed over.
                if (!sawSplash && w.rect.Width() > 8) {
                    splash.push_back(Ms(Clock::now() - spawned));
                    sawSplash = true;
                }
                if (w.title != "Lumora Video Converter 5" || w.rect.Width() < 900)
                    continue;
                const road::Picture shown = x.Capture(w.rect);
                // The clock is read after the capture and the search, so the figure includes their
                // time.
                if (road::Find(shown, logo, {0, 0, shown.width, shown.height}, 4)) {
                    firstPaint.push_back(Ms(Clock::now() - spawned));
                    painted = true;
                }
            }
            // Polling this often keeps the error small without spinning a core the program needs.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // The program is ended and waited for before the next run, so that two instances do not
        // compete for the machine.
        program.KillHard();
        program.Wait(std::chrono::seconds(10));
        std::printf("run %d: splash %s, first paint %s\n", run + 1, sawSplash ? "seen" : "not seen",
                    painted ? std::to_string(static_cast<int>(firstPaint.back())).append(" ms").c_str() : "not seen");
    }
    Report("splash", splash, 300);
    Report("first paint", firstPaint, 300);
    return 0;
}
