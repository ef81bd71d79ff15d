// SPDX-License-Identifier: GPL-3.0-or-later
// A headless window for tests: an App drawn onto a cairo image surface with a
// Pango context from pango-cairo, no display and no main loop. Fonts are pinned
// to DejaVu, with Droid Sans Fallback for Chinese, Japanese and Korean, so that
// text widths are the same on every machine.
#pragma once

#include "app.h"

#include <functional>
#include <string>

class Frame {
public:
    explicit Frame(int width = 1100, int height = 720);
    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    App app;

    void resize(int width, int height);
    // Paints one frame, as the window's draw handler does.
    void draw();
    // The last recorded target with this action (and index, unless -1) that shows, or null:
    // what a click can reach. Controls that the clip of a list hides stay out.
    const App::HitTarget* find(App::Act act, int index = -1) const;
    int count(App::Act act) const;
    // Draws, then clicks the centre of the target; fails the test when there is none.
    void click(App::Act act, int index = -1, bool right = false);
    // The pixel at (x, y) of the last frame, as "#RRGGBB".
    std::string pixel(int x, int y) const;
    void save_png(const std::string& path) const;
    // Runs fn with the painter drawing on a fresh context on the surface (for single primitives).
    void paint(const std::function<void()>& fn);

private:
    cairo_surface_t* m_surface = nullptr;
};

// Whether the last frame painted exactly this text somewhere.
bool was_painted(const Frame& f, const std::string& text);
// Three poll ticks, each with something to draw, each queue a frame: the main loop is not held.
void expect_frames_keep_coming(Frame& f);
// Points fontconfig at the DejaVu fonts and the CJK fallback only; call before the first text is laid out.
void pin_test_fonts();
// A category definition for hand-made category states.
CategoryDef test_def(const std::string& id, GroupKind group, SafetyLevel safety = SafetyLevel::Safe);
// An item with a path, a size and a safety level.
Item test_item(const std::string& name, int64_t size, SafetyLevel safety = SafetyLevel::Safe);
// A scanned category with the given items.
CatState scanned(const CategoryDef& def, std::vector<Item> items);
// A history of four scans of what `cats` hold in `dir`: at `now` as they are (the window's own
// scan), and before it the day before, a fortnight and four weeks ago, the older the smaller (an
// item of the first category appears only at `now`), with Vornix's deletion of 300 MB between the
// two in the middle. For pictures and layouts of what grew.
void record_growth(const std::string& dir, const std::vector<CatState>& cats, time_t now);
// Two scanned categories: "alpha" (IDEs) with a1 (3000 bytes, Safe), a2 (2000, Caution) and a3
// (1000, Risky, the newest to keep); "beta" (Java) with b1 (5000, Safe).
std::vector<CatState> two_categories();
