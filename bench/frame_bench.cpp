// The frame benchmark: whole frames drawn headlessly, as the window's draw handler draws them,
// with all 57 categories scanned and one category of 20,000 items open and scrolled to the middle.
// Pinned to one core; prints the median time per frame of the overview and of the detail page,
// of a page of 10,000 Caution entries all selected with Control+A (with its 90th percentile), and
// of the overview as a scan starts.
//
//   frame_bench [FRAMES]     FRAMES per page (default 300), after 20 warm-up frames
#include "app.h"
#include "i18n.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sched.h>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCategories = 57;
constexpr int kBigItems = 20000;

CategoryDef def_of(int i) {
    CategoryDef d;
    d.id = "cat" + std::to_string(i);
    d.group = static_cast<GroupKind>(i % static_cast<int>(GroupKind::_Count));
    d.title = "Category number " + std::to_string(i);
    d.subtitle = "What category " + std::to_string(i) + " holds, in a line of text";
    d.path = "/home/dev/.cache/category-" + std::to_string(i);
    d.safety = static_cast<SafetyLevel>(i % 3);
    return d;
}

// Sizes and dates vary as in a real home; some items are selected, one is the kept newest.
Item item_of(int cat, int k, uint64_t& seed) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    Item it;
    it.name = "project-" + std::to_string(k) + "/node_modules";
    it.path = "/home/dev/code/group-" + std::to_string(k % 37) + "/project-" + std::to_string(k) + "/node_modules";
    it.detail = it.path.substr(0, it.path.rfind('/'));
    it.size = static_cast<int64_t>(seed >> 36) * (cat + 1);
    it.size_known = true;
    it.modified = 1700000000 - static_cast<time_t>(seed % 40000000);
    it.safety = static_cast<SafetyLevel>(k % 3);
    it.selected = k % 11 == 0;
    it.keep_hint = k == 3;
    return it;
}

void fill(App& app) {
    uint64_t seed = 42;
    for (int i = 0; i < kCategories; ++i) {
        CatState cs;
        cs.def = def_of(i);
        cs.did_scan = true;
        const int n = i == 0 ? kBigItems : 1 + i % 40;
        for (int k = 0; k < n; ++k) cs.items.push_back(item_of(i, k, seed));
        std::sort(cs.items.begin(), cs.items.end(), [](const Item& a, const Item& b) { return a.size > b.size; });
        app.shared()->cats.push_back(std::move(cs));
    }
}

double median_ms(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double p90_ms(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() * 9 / 10];
}

void draw_frame(App& app, cairo_surface_t* surface) {
    cairo_t* cr = cairo_create(surface);
    app.draw_all(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
}

// Milliseconds per whole frame on `surface`, each of `frames`.
std::vector<double> frame_times(App& app, cairo_surface_t* surface, int frames) {
    std::vector<double> ms;
    for (int i = -20; i < frames; ++i) {
        const auto start = Clock::now();
        draw_frame(app, surface);
        if (i >= 0) ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return ms;
}

double time_frames(App& app, cairo_surface_t* surface, int frames) { return median_ms(frame_times(app, surface, frames)); }

} // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    sched_setaffinity(0, sizeof one, &one);
    I18n::instance().set_language("en");

    const int width = 1100, height = 720;
    App app;
    app.painter().set_pango(pango_font_map_create_context(pango_cairo_font_map_get_default()));
    app.m_width = width;
    app.m_height = height;
    fill(app);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);

    const double overview = time_frames(app, surface, frames);
    app.m_selection = app.shared()->cats[0].def.id;
    draw_frame(app, surface); // learns the content height of the long list
    app.m_scroll = (app.m_content_height - (height - 46 - 74)) / 2;
    const double detail = time_frames(app, surface, frames);

    // A NuGet-like page: 10,000 Caution entries, all taken by Control+A, scrolled to the middle.
    {
        CatState cs;
        cs.def = def_of(kCategories);
        cs.def.safety = SafetyLevel::Caution;
        cs.did_scan = true;
        uint64_t seed = 7;
        for (int k = 0; k < 10000; ++k) {
            cs.items.push_back(item_of(kCategories, k, seed));
            cs.items.back().safety = SafetyLevel::Caution;
            cs.items.back().keep_hint = false;
            cs.items.back().selected = false;
        }
        std::sort(cs.items.begin(), cs.items.end(), [](const Item& a, const Item& b) { return a.size > b.size; });
        app.shared()->cats.push_back(std::move(cs));
    }
    app.m_selection = app.shared()->cats.back().def.id;
    app.m_scroll = 0;
    draw_frame(app, surface);
    app.on_key(GDK_KEY_a, GDK_CONTROL_MASK);
    draw_frame(app, surface);
    app.m_scroll = (app.m_content_height - (height - 46 - 74)) / 2;
    const std::vector<double> selected_page = frame_times(app, surface, frames);
    app.shared()->cats.pop_back();

    // A scan just started: every category waits, the first is being listed.
    {
        auto shared = app.shared();
        for (CatState& c : shared->cats) c = unscanned(c.def);
        shared->cats[0].scanning = true;
        shared->cats[0].progress = ScanProgress{12000, 3000, 1 << 30};
    }
    app.m_scanning = true;
    app.m_selection.clear();
    app.m_scroll = 0;
    const double scanning = time_frames(app, surface, frames);
    app.m_scanning = false;

    std::printf("Frames of %dx%d px, %d categories, %d items in the open one, one core, median of %d\n", width,
                height, kCategories, kBigItems, frames);
    std::printf("%-34s %8s\n", "page", "ms/frame");
    std::printf("%-34s %8.2f\n", "overview", overview);
    std::printf("%-34s %8.2f\n", "category detail, scrolled to middle", detail);
    std::printf("%-34s %8.2f  (p90 %.2f)\n", "10,000 entries, all selected", median_ms(selected_page),
                p90_ms(selected_page));
    std::printf("%-34s %8.2f\n", "overview, a scan just started", scanning);
    cairo_surface_destroy(surface);
    return 0;
}
