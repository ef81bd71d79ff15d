// SPDX-License-Identifier: GPL-3.0-or-later
// What the accessible tree announced, as a screen reader hears it: the text of every notification
// that comes into the tree under a root, in order, from the moment this listens.
#pragma once

#include <atk/atk.h>

#include <string>
#include <vector>

class Announcements {
public:
    explicit Announcements(AtkObject* root) : m_root(root) {
        g_signal_connect(root, "children-changed::add", G_CALLBACK(on_add), this);
    }
    ~Announcements() { g_signal_handlers_disconnect_by_data(m_root, this); }
    Announcements(const Announcements&) = delete;
    Announcements& operator=(const Announcements&) = delete;

    std::vector<std::string> said;

private:
    static void on_add(AtkObject*, guint, gpointer child, gpointer self) {
        AtkObject* obj = ATK_OBJECT(child);
        if (atk_object_get_role(obj) != ATK_ROLE_NOTIFICATION) return;
        const char* name = atk_object_get_name(obj);
        if (name && *name) static_cast<Announcements*>(self)->said.push_back(name);
    }
    AtkObject* m_root;
};
