// SPDX-License-Identifier: GPL-3.0-or-later
// The window's controls for screen readers: an ATK object for each control and text that the last
// frame recorded, kept by the control's identity from frame to frame, under one object per part
// of the window, with the signals that tell assistive technology what changed. GTK bridges ATK
// to AT-SPI. Built from the painter's targets after each frame; main thread only.
#pragma once

#include "painter.h"

#include <atk/atk.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <vector>

class AccessibleTree {
public:
    // What the tree asks of the window. All on the main thread.
    struct Host {
        // A screen reader's click on a control (run from the main loop, after the request returned).
        std::function<void(const ControlId&)> activate;
        // A screen reader moves the keyboard focus to a control.
        std::function<void(const ControlId&)> focus;
        // Whether the window's canvas has the keyboard.
        std::function<bool()> has_focus;
        // The canvas's top-left corner on the screen (screen true) or in its top-level window.
        std::function<void(bool screen, int& x, int& y)> origin;
        // A screen reader gives a text field new content.
        std::function<void(const ControlId&, const std::string&)> set_text;
        // Window pixels per pixel of the frame (the text scale); 1 when not given.
        std::function<double()> scale;
    };

    explicit AccessibleTree(Host host);
    ~AccessibleTree();
    AccessibleTree(const AccessibleTree&) = delete;
    AccessibleTree& operator=(const AccessibleTree&) = delete;

    // After each frame: the targets in reading order. While no one reads the tree it only keeps them.
    void update(const std::vector<HitTarget>& targets);
    // A text to announce once, with the next update, after those said before it (each through a
    // notification of its own). A status the update shows that was just said is not said again.
    void say(const std::string& text);

    // The object whose children are the window's parts: the canvas's accessible once GTK made
    // it, or (headless) an object of the tree's own. attach runs when the canvas's accessible is
    // made, detach when its widget goes.
    void attach(AtkObject* root);
    void detach();
    AtkObject* root() const;
    AtkObject* standalone_root();
    int child_count() const;
    AtkObject* ref_child(int i) const; // a new reference, or null

    struct Impl;

private:
    friend GtkWidget* accessible_canvas_new(AccessibleTree& tree);
    std::unique_ptr<Impl> m;
};

// A drawing area whose accessible object carries the tree (which must outlive it).
GtkWidget* accessible_canvas_new(AccessibleTree& tree);
