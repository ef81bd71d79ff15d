// SPDX-License-Identifier: GPL-3.0-or-later
// The window's side of the scan benchmark: the App's scan (App::start_scan and its worker, as
// the window starts it) while the main thread draws whole frames headlessly onto an image
// surface, turn about the overview and the page of one category (by default the one the
// generated home fills with 20,000 entries). The first scan is drawn at the pace of the
// window's poll tick, every 120 ms, and timed; the second at a display's 60 frames a second,
// the page scrolled on each time, as when someone reads the list while the scan runs. Prints
// key=value lines: the first scan's wall and CPU time (drawing included), its context
// switches, items and bytes, and the wall and CPU time of every frame drawn in the second.
//
//   window_probe [CATEGORY]     HOME and the XDG variables point at the home to scan
#include "app.h"
#include "i18n.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The window's poll tick: while scanning, each tick draws a frame.
constexpr auto kTick = std::chrono::milliseconds(120);
// A display's refresh, the pace of frames while the pointer or the wheel moves.
constexpr auto kDisplay = std::chrono::microseconds(16667);
// How often the end of the scan is looked for between frames.
constexpr auto kLook = std::chrono::milliseconds(2);

double seconds_of(const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; }

double cpu_of(const rusage& u) { return seconds_of(u.ru_utime) + seconds_of(u.ru_stime); }

double switches_of(const rusage& u) { return static_cast<double>(u.ru_nvcsw + u.ru_nivcsw); }

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct FrameTime {
    double wall_ms, cpu_ms; // the CPU time of the main thread: less than the wall while it waits
};

FrameTime draw_frame(App& app, cairo_surface_t* surface) {
    const auto start = Clock::now();
    const double cpu = thread_cpu_ms();
    cairo_t* cr = cairo_create(surface);
    app.draw_all(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    return {std::chrono::duration<double, std::milli>(Clock::now() - start).count(), thread_cpu_ms() - cpu};
}

// One scan from start_scan until its worker has finished, drawing a frame every `every`: the
// overview and the page of `category` in turn, that page scrolled a little further each time
// when `scroll` (someone reading the list while the scan runs). Returns the frames.
std::vector<FrameTime> scan_drawing(App& app, cairo_surface_t* surface, const std::string& category,
                                    Clock::duration every, bool scroll) {
    std::vector<FrameTime> frames;
    const auto start = Clock::now();
    app.start_scan();
    for (auto next = start + every; app.m_worker_running;) {
        if (Clock::now() < next) {
            std::this_thread::sleep_for(std::min<Clock::duration>(kLook, next - Clock::now()));
            continue;
        }
        const bool page = frames.size() % 2;
        app.m_selection = page ? category : "";
        app.m_scroll = page && scroll ? 40.0 * static_cast<double>(frames.size()) : 0;
        frames.push_back(draw_frame(app, surface));
        next += every;
    }
    return frames;
}

void print_list(const char* key, const std::vector<FrameTime>& frames, double FrameTime::*field) {
    std::printf("%s=", key);
    for (size_t i = 0; i < frames.size(); ++i) std::printf("%s%.3f", i ? "," : "", frames[i].*field);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    const std::string category = argc > 1 ? argv[1] : "nugetPackages";
    I18n::instance().set_language("en");
    App app;
    app.painter().set_pango(pango_font_map_create_context(pango_cairo_font_map_get_default()));
    app.m_width = 1100;
    app.m_height = 720;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1100, 720);
    draw_frame(app, surface); // the fonts loaded, as the window's first frame has them

    // The window's scan, drawn as the window draws it.
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const auto start = Clock::now();
    scan_drawing(app, surface, category, kTick, false);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    app.finish_worker();
    getrusage(RUSAGE_SELF, &after);
    size_t items = 0;
    long long bytes = 0;
    for (const CatState& c : app.shared()->cats) {
        items += c.items.size();
        bytes += c.total_size();
    }
    std::printf("wall=%.4f\ncpu=%.4f\nswitches=%.0f\nitems=%zu\nbytes=%lld\n", wall, cpu_of(after) - cpu_of(before),
                switches_of(after) - switches_of(before), items, bytes);

    // The scan again, drawn at the display's pace as someone scrolls through it: the frames.
    const std::vector<FrameTime> frames = scan_drawing(app, surface, category, kDisplay, true);
    app.finish_worker();
    print_list("frames_ms", frames, &FrameTime::wall_ms);
    print_list("frames_cpu_ms", frames, &FrameTime::cpu_ms);
    cairo_surface_destroy(surface);
    return 0;
}
