// SPDX-License-Identifier: GPL-3.0-or-later
// Drawing for the window: the cairo and Pango primitives, text measuring with its layout cache,
// glyphs, the palette and the right-to-left rule, and the targets a frame records for input and
// for assistive technology. Callers work in left-to-right logical coordinates; every primitive
// mirrors what it receives when the language is written right to left. One Painter per window,
// held by App; main thread only.
#pragma once

#include "catalog.h"
#include "theme.h"
#include "ui_constants.h"

#include <pango/pangocairo.h>

#include <memory>
#include <unordered_map>
#include <utility>
#include <string>
#include <vector>

struct RectF {
    float x = 0, y = 0, w = 0, h = 0;

    // Edges included; sums in float, comparisons in double.
    bool contains(double px, double py) const {
        return px >= x && px <= static_cast<float>(x + w) && py >= y && py <= static_cast<float>(y + h);
    }
    bool empty() const { return w <= 0 || h <= 0; }
};

enum class Font : int { Body, BodyBold, Caption, CaptionBold, Title, Hero, Mono, MonoBold };

// What a control is to the user and to assistive technology. Heading, Label and Status are
// texts the frame notes for screen readers (no action); Dialog, Alert and Menu name an overlay,
// the menu's choices being MenuItem or, where one of them is set, RadioMenuItem.
enum class Role : int {
    Button, ToggleButton, CheckBox, RadioButton, ListItem, Link, TextField, Dialog, Alert, Heading, Label, Status,
    Menu, MenuItem, RadioMenuItem,
};

// The part of the window a control belongs to, in reading order.
enum class Section : int { Toolbar, Sidebar, Page, Footer, Overlay };

struct ControlState {
    bool checked = false;   // a toggle, check box or radio button that is on
    bool sensitive = true;  // drawn dimmed when false; a click passes through it
    bool selected = false;  // the list item of the page that is open
    bool focused = false;   // has the keyboard (the command field while editing)
    bool showing = true;    // false when the clip of its list hides all of it
    bool covered = false;   // under an open overlay: kept for screen readers, out of reach (not showing)
};

// What names a control from frame to frame: its action and role, and what it stands for (its
// key, or its index where it has none). An overlay's backdrop and its Close button share an
// action; the role keeps them apart.
struct ControlId {
    Act act = Act::None;
    Role role = Role::Button;
    int index = 0;
    std::string key;

    bool empty() const { return act == Act::None && key.empty(); }
    bool operator==(const ControlId& o) const {
        return act == o.act && role == o.role && (key.empty() && o.key.empty() ? index == o.index : key == o.key);
    }
    bool operator!=(const ControlId& o) const { return !(*this == o); }
};

// One control of the last frame, in reading order. act and key name the control from frame to
// frame; index is what the click acts on (a position in a list, a choice, a button id).
struct HitTarget {
    RectF rect; // window coordinates, already mirrored for right-to-left; what the clip shows of it
    Act act = Act::None;
    int index = 0;
    Role role = Role::Button;
    std::string text; // what it says or names
    ControlState state;
    std::string key; // what it stands for where index is a position: a category id, an item path
    std::string description; // what the screen shows besides its text: size, safety, path, reason
    std::string tip;         // the full text where the frame had to shorten what it shows
    std::string value;       // a text field's content (text is then its label)
    int caret = -1;          // a text field's caret while it is edited, in characters
    Section section = Section::Page;
    RectF bounds; // all of it, also where the clip hides a part (window coordinates)
    // A text field's characters where they are painted (window coordinates; those scrolled out
    // lie beyond its edge), then the place after the last one.
    std::vector<RectF> chars;

    ControlId id() const { return ControlId{act, role, index, key}; }
};

// A text as the last frame painted it: where its line lies (window coordinates, mirrored) and
// what it says, in painting order. Lets a frame be checked for texts that run into each other.
struct TextExtent {
    RectF rect;
    std::string text;
    std::string full; // what the text said before it was shortened to fit; empty when shown whole
};

// A control as a page describes it; the recipe adds where it is. Act::None records nothing,
// except through Painter::note.
struct Control {
    Control() = default;
    Control(Act act, int index, Role role = Role::Button, std::string text = {}, std::string key = {})
        : act(act), index(index), role(role), text(std::move(text)), key(std::move(key)) {}
    Control& checked(bool on) { return state.checked = on, *this; }
    Control& selected(bool on) { return state.selected = on, *this; }
    Control& focused(bool on) { return state.focused = on, *this; }
    Control& sensitive(bool on) { return state.sensitive = on, *this; }
    Control& described(std::string text) { return description = std::move(text), *this; }
    // The full text for a tooltip, when what is shown is shorter.
    Control& tip_if_cut(const std::string& shown, const std::string& full) {
        if (shown != full) tip = tip.empty() ? full : tip + "\n" + full;
        return *this;
    }
    Control& holding(std::string text, int caret_chars) { return value = std::move(text), caret = caret_chars, *this; }

    Act act = Act::None;
    int index = 0;
    Role role = Role::Button;
    std::string text;
    ControlState state;
    std::string key;
    std::string description;
    std::string tip;
    std::string value;
    int caret = -1;
};

// The faces of buttons. Every button of the window is drawn with one of them.
enum class ButtonFace {
    Ordinary, // control fill, control-edge outline, label in text colour; dimmed when not sensitive
    Destructive, // deletes for good: a red-to-pink gradient with a bold white label; dimmed when not sensitive
    Chosen,   // the choice that is set: an accent tint and outline
    Quiet,    // as Ordinary with the label in the secondary colour
    Unavailable, // the delete button with nothing to delete
};

class Painter {
public:
    Painter();
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    // ---- The frame ----
    // Starts a frame on cr of the given size: clears the targets and takes the pointer's target.
    void begin_frame(cairo_t* cr, double width, double height, bool rtl, Act hover_act, int hover_index);
    void end_frame() { m_cr = nullptr; }
    // For drawing single primitives outside a frame (tests).
    void set_cairo(cairo_t* cr) { m_cr = cr; }
    // The window's Pango context; the painter keeps the reference it is given.
    void set_pango(PangoContext* pango);
    // Lays out a line of text in every font the frames use, so that the font files are found
    // and read; any thread, on a context of its own.
    static void load_fonts(PangoContext* context);
    void set_size(double width, double height) { m_width = width, m_height = height; }
    // Mirrors the geometry and sets the base direction every text is laid out in.
    void set_rtl(bool rtl);
    void set_palette(const Palette& palette) { m_palette = palette; }
    cairo_t* cr() const { return m_cr; }
    PangoContext* pango() const { return m_pango; }
    double width() const { return m_width; }
    double height() const { return m_height; }
    const Palette& palette() const { return m_palette; }

    // ---- Targets ----
    // Mirrors the rectangle and appends the control; returns whether the pointer is over it.
    bool record(const RectF& rect, const Control& control);
    // Appends a text that only assistive technology reads (a heading, a label, a status line);
    // input passes through it.
    void note(const RectF& rect, Role role, const std::string& text, const std::string& key,
              const std::string& description = {}, const std::string& tip = {});
    // As note(), over the texts painted since the text count was `first_text`: their union is
    // its extent. Nothing when none was painted.
    void note_texts(size_t first_text, Role role, const std::string& text, const std::string& key,
                    const std::string& description = {}, const std::string& tip = {});
    // The part of the window that what is recorded from now on belongs to.
    void set_section(Section section) { m_section = section; }
    void add_target(const RectF& rect, Act act, int index) { record(rect, Control{act, index}); }
    // Whether the pointer was over this target when the frame began.
    bool hovered(Act act, int index) const { return act != Act::None && act == m_hover_act && index == m_hover_index; }
    size_t target_count() const { return m_targets.size(); }
    // Cuts the targets recorded since `from` to what the (mirrored) clip shows; those it hides
    // entirely stay, not showing, for the keyboard and screen readers.
    void clip_targets(size_t from, const RectF& clip);
    void clear_targets() { m_targets.clear(); }
    // Puts what was recorded so far under an overlay: no longer showing, clickable or focusable,
    // but still there, so that a screen reader's objects for it stay valid.
    void cover_targets();
    const std::vector<HitTarget>& targets() const { return m_targets; }
    std::vector<HitTarget>& targets() { return m_targets; }
    // The last recorded target that holds the point, edges included, among the controls that
    // show and can be used; act None when there is none.
    HitTarget hit_test(double x, double y) const;
    // The tooltip text of what lies under the point: the full text of a shortened one, or "".
    std::string tip_at(double x, double y) const;

    // ---- Texts painted ----
    const std::vector<TextExtent>& texts() const { return m_texts; }
    size_t text_count() const { return m_texts.size(); }
    // Cuts the texts painted since `from` to what the (mirrored) clip shows; hidden ones go.
    void clip_texts(size_t from, const RectF& clip);
    // While a region is clipped (mirrored, as the clip is), shapes and texts wholly outside it
    // are not painted at all: a long sidebar costs what its rows in view cost. The views nest.
    void push_view(const RectF& clip);
    void pop_view();
    void clear_texts() { m_texts.clear(); }

    // ---- Right-to-left ----
    bool rtl() const { return m_rtl; }
    RectF mirror(const RectF& r) const;
    double mirror_x(double x) const;
    std::string ltr(const std::string& text) const;

    // ---- Text ----
    PangoLayout* layout_for(const std::string& text, Font font) const;
    double measure_text(const std::string& text, Font font) const;
    // Where each character of a left-to-right text (a command, a path) lies when it is drawn as
    // ltr(text) from character `first` on, that character at the left edge x and the line's top
    // at y (window coordinates), and the place after the last one: through the layout it is drawn with.
    std::vector<RectF> character_boxes(const std::string& text, Font font, long first, float x, float y) const;
    double font_height(Font font) const;
    // The draw_label family paints one line at the start (right-to-left: the end) of the box,
    // centred vertically, shortened with "…" where it is wider than the box; returns its width.
    double draw_label_rgb(const std::string& text, Font font, const RectF& box, const Rgb& color, double alpha);
    double draw_label(const std::string& text, Font font, const RectF& box, const std::string& color,
                      double alpha = 1.0);
    double draw_label_right(const std::string& text, Font font, const RectF& box, const std::string& color,
                            double alpha = 1.0);
    double draw_label_center(const std::string& text, Font font, const RectF& box, const std::string& color,
                             double alpha = 1.0);
    std::string truncate_to_width(const std::string& text, Font font, double max) const;
    std::string truncate_path_middle(const std::string& text, Font font, double max) const;
    std::vector<std::string> wrap_text(const std::string& text, Font font, double width) const;

    // ---- Shapes ----
    void round_rect_path(const RectF& box, double radius);
    void fill_rgb(const RectF& box, const Rgb& color, double alpha);
    void fill_rect(const RectF& box, const std::string& color, double alpha = 1.0);
    void fill_round_rect(const RectF& box, double radius, const std::string& color, double alpha = 1.0);
    void fill_round_rect_gradient(const RectF& box, double radius, const std::string& c1, const std::string& c2,
                                  double alpha = 1.0);
    void stroke_round_rect(const RectF& box, double radius, const std::string& color, double line_width,
                           double alpha = 1.0);
    void fill_circle(double cx, double cy, double radius, const std::string& color); // cx logical
    void draw_hairline(double y, double x0, double x1);
    // A straight line between two logical points, with round ends.
    void stroke_line(double x0, double y0, double x1, double y1, const std::string& color, double width,
                     double alpha = 1.0);
    // A busy indicator: a faint ring with an arc that turns once a second as `seconds` grows.
    void draw_spinner(double cx, double cy, double radius, double seconds, const std::string& color);
    void draw_bar(const RectF& box, double fraction, const std::string& color);
    // The label is the colour made readable on the tint over `surface` (the palette's bar when empty).
    RectF draw_pill(double x, double y, const std::string& text, Font font, const std::string& color,
                    double fill_alpha, const std::string& surface = {});
    // An image scaled into box (mirrored), clipped to rounded corners.
    void draw_image(cairo_surface_t* image, const RectF& box, double radius);

    // ---- Controls ----
    // The width of a button of this shape with this label.
    float button_width(const std::string& label, const ButtonShape& shape, Font font = Font::Body) const;
    // The one button recipe: records `control` at box, asks whether the pointer is on it, paints
    // the face with the label centred in `font`. Returns box.
    RectF button(const RectF& box, double radius, const std::string& label, ButtonFace face, const Control& control,
                 Font font = Font::Body);
    // A standard button (label + 26 by 30) with its top-left corner at (x, y).
    RectF draw_button(double x, double y, const std::string& label, ButtonFace face, bool enabled,
                      const Control& control = {});
    // A check box of 18 × 18, ticked when checked, in `color`.
    void draw_check_box(const RectF& box, bool checked, const std::string& color);
    // The keyboard focus ring around a recorded target's rectangle (window coordinates).
    void draw_focus_ring(const RectF& rect);
    // A tooltip with the text near the pointer at (x, y) (window coordinates), kept inside the window.
    void draw_tooltip(const std::string& text, double x, double y);

    // ---- Glyphs and icon chips ----
    void draw_glyph(Glyph g, const RectF& box, const Rgb& color);
    void draw_glyph(Glyph g, const RectF& box, const std::string& color);
    void draw_icon_chip(Glyph g, const RectF& box, const std::string& color);

private:
    class LayoutCache;
    PangoLayout* cached_layout(const std::string& text, Font font) const;
    // Keeps what a truncation made of `full` for the texts painted this frame; returns `shown`.
    std::string note_shortened(std::string shown, const std::string& full) const;
    // The text that a painted text was shortened from this frame, or "".
    std::string shortened_from(const std::string& text) const;
    // Whether the (mirrored) box, and what is painted up to `reach` pixels around it, lies
    // wholly outside the innermost view.
    bool out_of_view(const RectF& box, float reach = 2) const;

    cairo_t* m_cr = nullptr;
    PangoContext* m_pango = nullptr;
    double m_width = 0, m_height = 0;
    bool m_rtl = false;
    Palette m_palette = Palette::light();
    Act m_hover_act = Act::None;
    int m_hover_index = 0;
    Section m_section = Section::Page;
    std::vector<HitTarget> m_targets;
    std::vector<TextExtent> m_texts;
    // The texts truncation made this frame, with what they stood for: a shortened text is known
    // as such when it is painted, whoever shortened it.
    mutable std::unordered_map<std::string, std::string> m_shortened;
    std::vector<RectF> m_views; // what the clips show, innermost last (mirrored)
    std::unique_ptr<LayoutCache> m_layouts;
};
