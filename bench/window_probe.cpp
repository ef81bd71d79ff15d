// The window's side of the scan benchmark: the App's scan (App::start_scan and its worker, as
// the window starts it) while the main thread draws whole frames headlessly onto an image
// surface at the pace of the window's poll tick, every 120 ms, turn about the overview and the
// page of one category (by default the one the generated home fills with 20,000 entries).
// Prints key=value lines: the scan's wall and CPU time (drawing included), its context
// switches, items and bytes, and the time of every frame drawn while it ran.
//
//   window_probe [CATEGORY]     HOME and the XDG variables point at the home to scan
#include "app.h"
#include "i18n.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The window's poll tick: while scanning, each tick draws a frame.
constexpr auto kTick = std::chrono::milliseconds(120);
// How often the end of the scan is looked for between frames.
constexpr auto kLook = std::chrono::milliseconds(2);

double seconds_of(const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; }

double cpu_of(const rusage& u) { return seconds_of(u.ru_utime) + seconds_of(u.ru_stime); }

double switches_of(const rusage& u) { return static_cast<double>(u.ru_nvcsw + u.ru_nivcsw); }

// Milliseconds one whole frame took.
double draw_frame(App& app, cairo_surface_t* surface) {
    const auto start = Clock::now();
    cairo_t* cr = cairo_create(surface);
    app.draw_all(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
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

    std::vector<double> frames;
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const auto start = Clock::now();
    app.start_scan();
    for (auto next = start + kTick; app.m_worker_running;) {
        if (Clock::now() < next) {
            std::this_thread::sleep_for(std::min<Clock::duration>(kLook, next - Clock::now()));
            continue;
        }
        app.m_selection = frames.size() % 2 ? category : "";
        frames.push_back(draw_frame(app, surface));
        next += kTick;
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    app.finish_worker();
    getrusage(RUSAGE_SELF, &after);

    size_t items = 0;
    long long bytes = 0;
    for (const CatState& c : app.shared()->cats) {
        items += c.items.size();
        bytes += c.total_size();
    }
    std::printf("wall=%.4f\ncpu=%.4f\nswitches=%.0f\nitems=%zu\nbytes=%lld\nframes_ms=", wall,
                cpu_of(after) - cpu_of(before), switches_of(after) - switches_of(before), items, bytes);
    for (size_t i = 0; i < frames.size(); ++i) std::printf("%s%.3f", i ? "," : "", frames[i]);
    std::printf("\n");
    cairo_surface_destroy(surface);
    return 0;
}
