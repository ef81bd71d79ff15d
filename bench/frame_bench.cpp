// SPDX-License-Identifier: GPL-3.0-or-later
// The frame benchmark: whole frames drawn headlessly, as the window's draw handler draws them,
// with all 57 categories scanned and one category of 20,000 items open and scrolled to the middle.
// Pinned to one core; prints the median time per frame of the overview and of the detail page,
// of a page of 10,000 Caution entries all selected with Control+A (with its 90th percentile), of
// the same page sorted by name and searched (likewise), and
// of the overview as a scan starts. Then the overview during a scan with the filter by age on and
// one category of 100,000 items, a third of them holding hard-linked files: the median, 90th
// percentile and longest frame, and the same of the frame's snapshot, which is taken under the
// lock the workers share (its time bounds how long the lock is held).
//
//   frame_bench [FRAMES]     FRAMES per page (default 300), after 20 warm-up frames
#include "app.h"
#include "i18n.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sched.h>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCategories = 57;
constexpr int kBigItems = 20000;
constexpr int kHugeItems = 100000;
// During the scan: a category is handed over every this many frames (each handing over counts
// as a change of every category: the benchmark reaches the state only through App::shared()).
constexpr int kPublishEvery = 30;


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

// A third of the items hold four files of a shared store (as pnpm leaves them), each file with
// links in three items.
void link_some(std::vector<Item>& items, uint64_t& seed) {
    constexpr uint64_t kStoreFiles = 20000;
    for (size_t k = 0; k < items.size(); k += 3) {
        auto linked = std::make_shared<hardlinks::Linked>();
        hardlinks::Device dev{2049, {}};
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        // One file from each quarter of the store: sorted by inode, as a measurement leaves them.
        for (uint64_t f = 0; f < 4; ++f)
            dev.files.push_back(hardlinks::File{1 + (seed >> 40) % kStoreFiles + f * kStoreFiles, 16, 3, 1});
        linked->devices.push_back(std::move(dev));
        linked->bytes = 4 * 16 * 512;
        items[k].linked = std::move(linked);
    }
}

std::vector<CatState> categories(int first_items, bool links) {
    uint64_t seed = 42;
    std::vector<CatState> cats;
    for (int i = 0; i < kCategories; ++i) {
        CatState cs;
        cs.def = def_of(i);
        cs.did_scan = true;
        const int n = i == 0 ? first_items : 1 + i % 40;
        for (int k = 0; k < n; ++k) cs.items.push_back(item_of(i, k, seed));
        if (links) link_some(cs.items, seed);
        std::sort(cs.items.begin(), cs.items.end(), [](const Item& a, const Item& b) { return a.size > b.size; });
        cats.push_back(std::move(cs));
    }
    return cats;
}

void fill(App& app) { app.shared()->cats = categories(kBigItems, false); }

double median_ms(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double p90_ms(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() * 9 / 10];
}

struct Spread {
    double median, p90, max;
};

Spread spread_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[v.size() * 9 / 10], v.back()};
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

// A scan halfway: the categories after the middle not reached yet, the one waited for being
// measured, entry by entry (progress that changes no items), and now and then one more handed
// over. Returns the spread of whole frames and of the snapshot alone.
std::pair<Spread, Spread> time_scan_with_filter(App& app, cairo_surface_t* surface, int frames) {
    std::vector<CatState> done = categories(kHugeItems, true);
    {
        auto shared = app.shared();
        shared->cats = done;
        for (size_t i = kCategories / 2; i < shared->cats.size(); ++i) shared->cats[i] = unscanned(done[i].def);
        shared->cats[kCategories / 2].scanning = true;
    }
    app.m_scanning = true;
    app.m_selection.clear();
    app.m_scroll = 0;
    app.m_older_than = 90;
    size_t next = kCategories / 2;
    auto step = [&](int i) {
        app.note_measured(done[next].def.id, 4096);
        if (i % kPublishEvery != 0 || next + 1 >= done.size()) return;
        auto shared = app.shared();
        shared->cats[next] = done[next];
        shared->cats[++next].scanning = true;
    };
    std::vector<double> frame_ms, take_ms;
    for (int i = -20; i < frames; ++i) {
        step(i);
        auto start = Clock::now();
        draw_frame(app, surface);
        if (i >= 0) frame_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        step(i);
        start = Clock::now();
        app.take_frame();
        if (i >= 0) take_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    app.m_scanning = false;
    app.m_older_than = ages::kEveryAge;
    return {spread_of(frame_ms), spread_of(take_ms)};
}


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
    // The same page sorted by name and searched (about 1,100 entries found), scrolled to the middle.
    app.m_page_view = {page_order::Sort::Name, "project-1"};
    app.m_scroll = 0;
    draw_frame(app, surface);
    app.m_scroll = (app.m_content_height - (height - 46 - 74)) / 2;
    const std::vector<double> searched_page = frame_times(app, surface, frames);
    app.m_page_view = {};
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
    const auto [filtered, taken] = time_scan_with_filter(app, surface, frames);

    std::printf("Frames of %dx%d px, %d categories, %d items in the open one, one core, median of %d\n", width,
                height, kCategories, kBigItems, frames);
    std::printf("%-34s %8s\n", "page", "ms/frame");
    std::printf("%-34s %8.2f\n", "overview", overview);
    std::printf("%-34s %8.2f\n", "category detail, scrolled to middle", detail);
    std::printf("%-34s %8.2f  (p90 %.2f)\n", "10,000 entries, all selected", median_ms(selected_page),
                p90_ms(selected_page));
    std::printf("%-34s %8.2f  (p90 %.2f)\n", "the same, by name and searched", median_ms(searched_page),
                p90_ms(searched_page));
    std::printf("%-34s %8.2f\n", "overview, a scan just started", scanning);
    std::printf("\nDuring a scan, filter by age on, %d items in one category, a third hard-linked; every %dth\n"
                "frame a category is handed over\n",
                kHugeItems, kPublishEvery);
    std::printf("%-34s %8s %8s %8s\n", "ms", "median", "p90", "max");
    std::printf("%-34s %8.2f %8.2f %8.2f\n", "whole frame (goal p90 8 ms)", filtered.median, filtered.p90, filtered.max);
    std::printf("%-34s %8.2f %8.2f %8.2f\n", "snapshot under the lock (goal 1 ms)", taken.median, taken.p90, taken.max);
    cairo_surface_destroy(surface);
    return 0;
}
