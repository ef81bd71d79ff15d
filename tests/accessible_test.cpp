// SPDX-License-Identifier: GPL-3.0-or-later
// The accessible tree, read as a screen reader reads it through ATK: what it holds after a frame,
// that its objects keep their identity, the signals that tell what changed, the actions, the
// extents (mirrored in right-to-left), the announcements and the command field's text. Headless:
// the tree hangs from a root of its own instead of the canvas's accessible.
#include "announcements.h"
#include "fixture.h"
#include "frame.h"
#include "page_order.h"
#include "i18n.h"
#include "settings.h"

#include <algorithm>
#include <atk/atk.h>
#include <functional>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Act = App::Act;

// The pointers are borrowed: each reference is dropped at once, so an object is good only while
// the tree holds it. A test that needs one after its page has gone must take its own reference
// first.
std::vector<AtkObject*> children(AtkObject* obj) {
    std::vector<AtkObject*> out;
    for (int i = 0; i < atk_object_get_n_accessible_children(obj); ++i) {
        AtkObject* child = atk_object_ref_accessible_child(obj, i);
        out.push_back(child);
        g_object_unref(child); // the tree keeps it
    }
    return out;
}

// ATK gives null for an object without a name, and std::string must not be built from null.
std::string name_of(AtkObject* obj) {
    const char* n = atk_object_get_name(obj);
    return n ? n : "";
}

std::string description_of(AtkObject* obj) {
    const char* d = atk_object_get_description(obj);
    return d ? d : "";
}

// Depth first, in tree order, and the first match wins. The root itself is not tested, and null
// means no match, so callers assert before they use the result.
AtkObject* find(AtkObject* root, AtkRole role, const std::string& name) {
    for (AtkObject* child : children(root)) {
        if (atk_object_get_role(child) == role && name_of(child) == name) return child;
        if (AtkObject* deeper = find(child, role, name)) return deeper;
    }
    return nullptr;
}

// ATK hands out a new reference to the state set, which has to be released here.
bool has(AtkObject* obj, AtkStateType state) {
    AtkStateSet* set = atk_object_ref_state_set(obj);
    const bool in = atk_state_set_contains_state(set, state);
    g_object_unref(set);
    return in;
}

// The signals an object sent: "state:NAME=0/1", "add", "remove", "insert:POS:TEXT", "caret:N".
struct Heard {
    std::vector<std::string> said;
    // Compares the whole entry, so "state:checked=1" does not match a change to 0.
    bool any(const std::string& what) const { return std::find(said.begin(), said.end(), what) != said.end(); }
};

// GObject passes the pointer given at connection time as the last argument; here it is the Heard
// to write to.
void on_state(AtkObject*, gchar* name, gboolean on, gpointer heard) {
    static_cast<Heard*>(heard)->said.push_back(std::string("state:") + name + "=" + (on ? "1" : "0"));
}
void on_add(AtkObject*, guint, gpointer, gpointer heard) { static_cast<Heard*>(heard)->said.push_back("add"); }
void on_remove(AtkObject*, guint, gpointer, gpointer heard) { static_cast<Heard*>(heard)->said.push_back("remove"); }
void on_insert(AtkObject*, gint pos, gint, gchar* text, gpointer heard) {
    static_cast<Heard*>(heard)->said.push_back("insert:" + std::to_string(pos) + ":" + text);
}
void on_caret(AtkObject*, gint pos, gpointer heard) { static_cast<Heard*>(heard)->said.push_back("caret:" + std::to_string(pos)); }

// All three handlers write to the same Heard, so its list has the signals in the order they were
// sent. The text signals are not among them; the command field's test connects those itself.
void listen(AtkObject* obj, Heard& heard) {
    g_signal_connect(obj, "state-change", G_CALLBACK(on_state), &heard);
    g_signal_connect(obj, "children-changed::add", G_CALLBACK(on_add), &heard);
    g_signal_connect(obj, "children-changed::remove", G_CALLBACK(on_remove), &heard);
}

class Accessible : public testing::Test {
protected:
    // Declared before the frame, so the temporary home exists when the frame is built and is
    // removed after it.
    TempHome home;
    Frame f;
    AtkObject* root = nullptr;

    // Language and settings live in singletons that outlast a test, so both are put back to a
    // known state before the first frame. The tests compare English names.
    void SetUp() override {
        I18n::instance().set_language("en");
        SettingsStore::instance().mutable_get() = Settings{};
        f.app.shared()->cats = two_categories();
        f.draw();
        root = f.app.m_accessible->standalone_root();
    }
    // The right-to-left test ends in Arabic, which would otherwise carry over into later tests of
    // the process.
    void TearDown() override { I18n::instance().set_language("en"); }

    // What the main loop does after a screen reader's click: runs it, then paints.
    void settle() {
        // FALSE keeps an iteration from blocking; the loop ends once nothing more is ready to run.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        f.draw();
    }
    // Direct children only, in tree order, so comparing with a list checks the order and the
    // number of controls as well as their roles.
    std::vector<AtkRole> roles(AtkObject* obj) {
        std::vector<AtkRole> out;
        for (AtkObject* c : children(obj)) out.push_back(atk_object_get_role(c));
        return out;
    }
};

TEST_F(Accessible, TheTreeHoldsTheFramesControls) {
    EXPECT_EQ(roles(root), (std::vector<AtkRole>{ATK_ROLE_TOOL_BAR, ATK_ROLE_LIST, ATK_ROLE_PANEL, ATK_ROLE_PANEL,
                                                 ATK_ROLE_NOTIFICATION}));
    AtkObject* toolbar = children(root)[0];
    EXPECT_EQ(roles(toolbar), (std::vector<AtkRole>{ATK_ROLE_PUSH_BUTTON, ATK_ROLE_TOGGLE_BUTTON, ATK_ROLE_PUSH_BUTTON}));
    EXPECT_EQ(name_of(children(toolbar)[1]), "Settings");

    // The sidebar: a list of the pages, the groups as headings between them.
    AtkObject* list = children(root)[1];
    EXPECT_EQ(name_of(list), "Categories");
    EXPECT_EQ(roles(list), (std::vector<AtkRole>{ATK_ROLE_LIST_ITEM, ATK_ROLE_HEADING, ATK_ROLE_LIST_ITEM,
                                                 ATK_ROLE_HEADING, ATK_ROLE_LIST_ITEM}));
    AtkObject* overview = children(list)[0];
    EXPECT_TRUE(has(overview, ATK_STATE_SELECTED));
    EXPECT_EQ(name_of(children(list)[1]), "IDEs & editors");
    AtkObject* alpha = find(list, ATK_ROLE_LIST_ITEM, "alpha");
    ASSERT_TRUE(alpha);
    EXPECT_EQ(description_of(alpha), "6 KB");
    EXPECT_EQ(name_of(children(root)[2]), "Overview") << "the page is named after its row";

    AtkObject* del = find(root, ATK_ROLE_PUSH_BUTTON, "Delete permanently");
    ASSERT_TRUE(del);
    EXPECT_FALSE(has(del, ATK_STATE_SENSITIVE));
    EXPECT_FALSE(has(del, ATK_STATE_ENABLED));
    EXPECT_FALSE(has(del, ATK_STATE_FOCUSABLE));
    EXPECT_EQ(description_of(del), "deletes immediately");
    EXPECT_TRUE(find(root, ATK_ROLE_STATUSBAR, "0 items selected"));

    // A category's page: its entries are check boxes with their size, safety and place.
    f.app.m_selection = "alpha";
    f.draw();
    EXPECT_EQ(name_of(children(root)[2]), "alpha");
    EXPECT_TRUE(has(alpha, ATK_STATE_SELECTED)) << "the open page's row is the list's selected item";
    EXPECT_FALSE(has(overview, ATK_STATE_SELECTED));
    EXPECT_TRUE(find(root, ATK_ROLE_HEADING, "alpha"));
    AtkObject* a1 = find(root, ATK_ROLE_CHECK_BOX, "a1");
    ASSERT_TRUE(a1);
    EXPECT_EQ(description_of(a1).substr(0, 30), "3 KB, Safe, /tmp/items/a1, las");
    EXPECT_TRUE(has(a1, ATK_STATE_CHECKABLE));
    EXPECT_FALSE(has(a1, ATK_STATE_CHECKED));
    EXPECT_TRUE(has(a1, ATK_STATE_SHOWING));
    EXPECT_NE(description_of(find(root, ATK_ROLE_CHECK_BOX, "a3")).find("newest — keep"), std::string::npos);
    EXPECT_TRUE(find(root, ATK_ROLE_PUSH_BUTTON, "Safe ones"));
    EXPECT_EQ(std::string(atk_action_get_keybinding(ATK_ACTION(find(root, ATK_ROLE_PUSH_BUTTON, "Select all")), 0)),
              "<Control>a");
    // The page's search field and its choice of order, with their state.
    AtkObject* search = find(root, ATK_ROLE_ENTRY, "Search this page");
    ASSERT_TRUE(search);
    EXPECT_EQ(std::string(atk_action_get_keybinding(ATK_ACTION(search), 0)), "<Control>f");
    AtkObject* by_size = find(root, ATK_ROLE_RADIO_BUTTON, "Size");
    AtkObject* by_name = find(root, ATK_ROLE_RADIO_BUTTON, "Name");
    ASSERT_TRUE(by_size && by_name);
    EXPECT_TRUE(has(by_size, ATK_STATE_CHECKED));
    EXPECT_FALSE(has(by_name, ATK_STATE_CHECKED));
    f.click(Act::SortPage, static_cast<int>(page_order::Sort::Name));
    f.draw();
    EXPECT_TRUE(has(find(root, ATK_ROLE_RADIO_BUTTON, "Name"), ATK_STATE_CHECKED));
    // The legend's levels say what they mean.
    AtkObject* risky = find(root, ATK_ROLE_LABEL, "Risky");
    ASSERT_TRUE(risky);
    EXPECT_NE(description_of(risky).find("may be lost"), std::string::npos);
}

TEST_F(Accessible, ObjectsKeepTheirIdentityAndTellWhatChanged) {
    AtkObject* list = children(root)[1];
    AtkObject* alpha = find(list, ATK_ROLE_LIST_ITEM, "alpha");
    Heard heard;
    listen(list, heard);
    // A frame without changes must reuse the objects and stay silent, or a screen reader would
    // lose its place or repeat itself on each redraw.
    f.draw();
    EXPECT_EQ(find(list, ATK_ROLE_LIST_ITEM, "alpha"), alpha) << "the same object after a redraw";
    EXPECT_TRUE(heard.said.empty()) << "nothing changed, nothing said";
    // A larger category of the same group comes in front of it: it moves, and stays itself.
    f.app.shared()->cats.push_back(scanned(test_def("gamma", GroupKind::Ides), {test_item("g1", 90000)}));
    // Gamma's 90000 bytes outweigh alpha's 6 KB, so gamma takes index 2 and alpha moves from 2 to
    // 3. The pointer comparison shows that objects are matched by what they stand for, not by
    // their position.
    f.draw();
    EXPECT_EQ(find(list, ATK_ROLE_LIST_ITEM, "alpha"), alpha);
    EXPECT_EQ(atk_object_get_index_in_parent(alpha), 3);
    EXPECT_EQ(atk_object_get_index_in_parent(find(list, ATK_ROLE_LIST_ITEM, "gamma")), 2);
    EXPECT_TRUE(heard.any("add"));

    // Opening a page: the page's controls come, the sidebar's rows change their selection.
    Heard row;
    // A state change is sent by the object whose state changed, so the row needs a listener of its
    // own besides the list's.
    listen(alpha, row);
    f.app.m_selection = "alpha";
    f.draw();
    EXPECT_TRUE(row.any("state:selected=1"));
    EXPECT_EQ(find(list, ATK_ROLE_LIST_ITEM, "alpha"), alpha);
}

TEST_F(Accessible, ActionsDoWhatAClickDoes) {
    f.app.m_selection = "alpha";
    f.draw();
    AtkObject* a1 = find(root, ATK_ROLE_CHECK_BOX, "a1");
    AtkObject* del = find(root, ATK_ROLE_PUSH_BUTTON, "Delete permanently");
    ASSERT_TRUE(a1 && del);
    EXPECT_FALSE(atk_action_do_action(ATK_ACTION(del), 0)) << "a greyed-out button does nothing";
    Heard box, button;
    listen(a1, box);
    listen(del, button);
    EXPECT_EQ(atk_action_get_n_actions(ATK_ACTION(a1)), 1);
    EXPECT_STREQ(atk_action_get_name(ATK_ACTION(a1), 0), "toggle");
    EXPECT_TRUE(atk_action_do_action(ATK_ACTION(a1), 0));
    settle();
    EXPECT_TRUE(f.app.shared()->cats[0].items[0].selected);
    EXPECT_TRUE(has(a1, ATK_STATE_CHECKED));
    EXPECT_TRUE(box.any("state:checked=1"));
    EXPECT_TRUE(has(del, ATK_STATE_SENSITIVE));
    EXPECT_TRUE(button.any("state:sensitive=1"));
    EXPECT_TRUE(button.any("state:enabled=1"));

    // The confirmation: an alert named by its title, described by its message, over its card,
    // the focus on Cancel; the page stays below it, not showing, its objects alive.
    g_object_ref(a1); // as a screen reader holds on to what it has seen
    Heard top;
    listen(root, top);
    EXPECT_TRUE(atk_action_do_action(ATK_ACTION(del), 0));
    settle();
    ASSERT_EQ(f.app.m_overlay, App::Overlay::Dialog);
    EXPECT_EQ(roles(root), (std::vector<AtkRole>{ATK_ROLE_TOOL_BAR, ATK_ROLE_LIST, ATK_ROLE_PANEL, ATK_ROLE_PANEL,
                                                 ATK_ROLE_ALERT, ATK_ROLE_NOTIFICATION}));
    AtkObject* alert = children(root)[4];
    EXPECT_EQ(name_of(alert), "Delete permanently?");
    EXPECT_NE(description_of(alert).find("cannot be undone"), std::string::npos);
    EXPECT_TRUE(has(alert, ATK_STATE_MODAL));
    EXPECT_TRUE(has(alert, ATK_STATE_SHOWING));
    EXPECT_TRUE(top.any("add"));
    for (int part = 0; part < 4; ++part) EXPECT_FALSE(has(children(root)[part], ATK_STATE_SHOWING)) << part;
    EXPECT_FALSE(has(a1, ATK_STATE_DEFUNCT)) << "the page's objects stay valid";
    EXPECT_FALSE(has(a1, ATK_STATE_SHOWING));
    EXPECT_FALSE(has(a1, ATK_STATE_FOCUSABLE));
    // The alert spans its card, the title included, not the whole window nor only its buttons.
    int ax = 0, ay = 0, aw = 0, ah = 0;
    atk_component_get_extents(ATK_COMPONENT(alert), &ax, &ay, &aw, &ah, ATK_XY_WINDOW);
    const float card_w = std::min(1100 - layout::kCardRoom, layout::kDialogListMaxWidth);
    EXPECT_EQ(aw, static_cast<int>(card_w));
    EXPECT_GT(ah, 150);
    EXPECT_LT(ah, 720);
    EXPECT_EQ(ax, static_cast<int>((1100 - card_w) / 2));
    AtkObject* cancel = find(alert, ATK_ROLE_PUSH_BUTTON, "Cancel");
    ASSERT_TRUE(cancel);
    EXPECT_TRUE(has(cancel, ATK_STATE_FOCUSED));
    EXPECT_TRUE(atk_action_do_action(ATK_ACTION(cancel), 0));
    settle();
    EXPECT_EQ(f.app.m_overlay, App::Overlay::None);
    EXPECT_FALSE(f.app.m_worker.joinable());
    AtkObject* again = find(root, ATK_ROLE_CHECK_BOX, "a1");
    ASSERT_TRUE(again);
    EXPECT_EQ(again, a1) << "the same object as before the dialog";
    g_object_unref(a1);
    EXPECT_TRUE(has(again, ATK_STATE_CHECKED));
    EXPECT_TRUE(has(again, ATK_STATE_SHOWING));
    // A screen reader can put the focus on a control.
    EXPECT_TRUE(atk_component_grab_focus(ATK_COMPONENT(again)));
    f.draw();
    EXPECT_EQ(f.app.m_focus.key, "/tmp/items/a1");
    EXPECT_TRUE(has(again, ATK_STATE_FOCUSED));
}

// The age menus as a screen reader finds them: a menu named after the control that opened it,
// its ages as menu items (greyed out where they would pick nothing) or, for the overview's
// filter, as radio menu items with the one that is set checked.
TEST_F(Accessible, TheAgeMenusAreMenusOfTheirAges) {
    {
        auto shared = f.app.shared();
        for (Item& it : shared->cats[0].items) it.age_reference = time(nullptr) - 100 * 86400L;
    }
    f.app.m_selection = "alpha";
    f.draw();
    AtkObject* opener = find(root, ATK_ROLE_PUSH_BUTTON, "Untouched for …");
    ASSERT_TRUE(opener);
    EXPECT_TRUE(has(opener, ATK_STATE_HAS_POPUP));
    EXPECT_TRUE(atk_action_do_action(ATK_ACTION(opener), 0));
    settle();
    ASSERT_EQ(f.app.m_overlay, App::Overlay::AgeMenu);
    AtkObject* menu = children(root)[children(root).size() - 2];
    EXPECT_EQ(atk_object_get_role(menu), ATK_ROLE_MENU);
    EXPECT_EQ(name_of(menu), "Untouched for …");
    EXPECT_EQ(roles(menu), std::vector<AtkRole>(4, ATK_ROLE_MENU_ITEM));
    AtkObject* ninety = find(menu, ATK_ROLE_MENU_ITEM, "90 days");
    AtkObject* year = find(menu, ATK_ROLE_MENU_ITEM, "365 days");
    ASSERT_TRUE(ninety && year);
    EXPECT_EQ(description_of(ninety), "2 items · 5 KB") << "a1 and a2; a3 is kept";
    EXPECT_TRUE(has(find(menu, ATK_ROLE_MENU_ITEM, "30 days"), ATK_STATE_FOCUSED)) << "on the first age";
    EXPECT_FALSE(has(year, ATK_STATE_SENSITIVE));
    EXPECT_TRUE(atk_action_do_action(ATK_ACTION(ninety), 0));
    settle();
    EXPECT_EQ(f.app.m_overlay, App::Overlay::None);
    EXPECT_TRUE(f.app.shared()->cats[0].items[1].selected);

    f.app.m_selection.clear();
    f.app.m_older_than = 90;
    f.draw();
    ASSERT_TRUE(atk_action_do_action(ATK_ACTION(find(root, ATK_ROLE_PUSH_BUTTON, "Older than 90 days")), 0));
    settle();
    menu = children(root)[children(root).size() - 2];
    EXPECT_EQ(roles(menu), std::vector<AtkRole>(5, ATK_ROLE_RADIO_MENU_ITEM));
    AtkObject* set = find(menu, ATK_ROLE_RADIO_MENU_ITEM, "90 days");
    ASSERT_TRUE(set);
    EXPECT_TRUE(has(set, ATK_STATE_CHECKED));
    EXPECT_FALSE(has(find(menu, ATK_ROLE_RADIO_MENU_ITEM, "Any age"), ATK_STATE_CHECKED));
}

// The overview reads from the top: the total to reclaim first, then the figures beside it
// ("safe to delete", "selected"), in the tree as on the screen.
TEST_F(Accessible, TheOverviewReadsFromTheTop) {
    AtkObject* page = children(root)[2];
    auto at = [&](const std::string& start) {
        const std::vector<AtkObject*> all = children(page);
        for (size_t k = 0; k < all.size(); ++k)
            if (name_of(all[k]).rfind(start, 0) == 0) return static_cast<int>(k);
        return -1;
    };
    const int total = at("Storage to reclaim"), safe = at("safe to delete"), selected = at("selected");
    ASSERT_GE(total, 0);
    EXPECT_GT(safe, total);
    EXPECT_GT(selected, safe);
}

TEST_F(Accessible, ExtentsFollowTheScreenAndMirrorInRightToLeft) {
    struct Box {
        int x, y, w, h;
    };
    // The coordinate type picks the origin: the window's corner or that of the parent object.
    auto extents = [&](AtkObject* obj, AtkCoordType type) {
        Box b{};
        atk_component_get_extents(ATK_COMPONENT(obj), &b.x, &b.y, &b.w, &b.h, type);
        return b;
    };
    // The controls by what they stand for, which the language does not change; rows keep their
    // width in every language, buttons follow their labels.
    f.app.m_selection = "alpha";
    f.draw();
    // These are lookups rather than stored pointers, so each call finds the object in the tree as
    // the last frame left it. Toolbar and sidebar go by index because their names are translated,
    // while a2 is an item's own name.
    auto settings = [&] { return children(children(root)[0])[1]; };
    auto beta = [&] { return children(children(root)[1])[4]; };
    auto a2 = [&] { return find(children(root)[2], ATK_ROLE_CHECK_BOX, "a2"); };
    // Copied by value before the language changes, since the same objects report mirrored boxes
    // afterwards.
    const Box s_ltr = extents(settings(), ATK_XY_WINDOW), b_ltr = extents(beta(), ATK_XY_WINDOW),
              a_ltr = extents(a2(), ATK_XY_WINDOW);
    const RectF& t = f.find(Act::AppMenu)->rect;
    // ATK works in whole pixels, so the fractions of the drawn rectangle are cut off.
    EXPECT_EQ(s_ltr.x, static_cast<int>(t.x));
    EXPECT_EQ(s_ltr.w, static_cast<int>(t.w));
    AtkObject* settings_ltr = settings();
    I18n::instance().set_language("ar");
    f.draw();
    EXPECT_EQ(settings(), settings_ltr) << "the same object in another language";
    const RectF& s_rtl = f.find(Act::AppMenu)->rect;
    EXPECT_EQ(extents(settings(), ATK_XY_WINDOW).x, static_cast<int>(s_rtl.x));
    EXPECT_LT(s_rtl.x, 550) << "at the left in right-to-left";
    for (const auto& [ltr, obj] : {std::pair<Box, AtkObject*>{b_ltr, beta()}, {a_ltr, a2()}}) {
        const Box rtl = extents(obj, ATK_XY_WINDOW);
        // Mirroring in the 1100 px wide window: a box at x = 8 with width 200 moves to 1100 - 8 -
        // 200 = 892. One pixel of slack covers the fractions cut off on both sides; y and width
        // must not change at all.
        EXPECT_NEAR(rtl.x, 1100 - ltr.x - ltr.w, 1) << name_of(obj);
        EXPECT_EQ(rtl.y, ltr.y);
        EXPECT_EQ(rtl.w, ltr.w);
    }
    // Relative to its part of the window: the sidebar's rows start 8 px inside it.
    const Box row = extents(beta(), ATK_XY_PARENT), part = extents(children(root)[1], ATK_XY_WINDOW);
    EXPECT_EQ(row.x, extents(beta(), ATK_XY_WINDOW).x - part.x);
}

TEST_F(Accessible, TheEndOfAScanAndADeletionAreAnnounced) {
    Announcements heard(root);
    f.app.m_scanning = true;
    f.draw();
    f.app.m_scanning = false;
    f.draw();
    f.app.shared()->status_message = "2 KB freed";
    f.draw();
    f.draw();
    EXPECT_EQ(heard.said, (std::vector<std::string>{"Scanning your system …", "found in total: 11 KB", "2 KB freed"}))
        << "each said once";
    AtkObject* note = children(root).back();
    EXPECT_EQ(atk_object_get_role(note), ATK_ROLE_NOTIFICATION);
    EXPECT_EQ(name_of(note), "2 KB freed") << "the newest announcement is in the tree";
    EXPECT_TRUE(has(note, ATK_STATE_SHOWING));
}

// Several announcements in one frame are several objects, so that a screen reader that reads the
// first one late still reads its own text; a status just said another way is not said again.
TEST_F(Accessible, AnnouncementsKeepTheirOwnTextsInOrder) {
    Announcements heard(root);
    AtkObject* first = nullptr;
    g_signal_connect(root, "children-changed::add", G_CALLBACK(+[](AtkObject*, guint, gpointer child, gpointer out) {
                         auto** slot = static_cast<AtkObject**>(out);
                         if (!*slot) *slot = ATK_OBJECT(child);
                     }),
                     &first);
    f.app.m_accessible->say("Deleting …");
    f.app.shared()->status_message = "2 KB freed";
    f.draw();
    g_signal_handlers_disconnect_by_data(root, &first);
    EXPECT_EQ(heard.said, (std::vector<std::string>{"Deleting …", "2 KB freed"}));
    ASSERT_TRUE(first);
    EXPECT_EQ(name_of(first), "Deleting …") << "not renamed by the one after it";
    EXPECT_FALSE(has(first, ATK_STATE_DEFUNCT));
    // The status a frame then shows was said already.
    f.app.m_accessible->say("Deleting …");
    f.app.shared()->status_message.clear();
    f.app.m_cleaning = true;
    f.draw();
    f.app.m_cleaning = false;
    EXPECT_EQ(heard.said.back(), "Deleting …");
    EXPECT_EQ(std::count(heard.said.begin(), heard.said.end(), "Deleting …"), 2) << testing::PrintToString(heard.said);
}

TEST_F(Accessible, TheCommandFieldIsEditableText) {
    SettingsStore::instance().mutable_get().file_manager_command = "nemo %s";
    f.click(Act::AppMenu);
    f.draw();
    AtkObject* field = find(root, ATK_ROLE_ENTRY, "File manager command");
    ASSERT_TRUE(field);
    // Tabbed into, the field tells of its focus before its caret, so a screen reader announces it.
    Heard order;
    listen(field, order);
    g_signal_connect(field, "text-caret-moved", G_CALLBACK(on_caret), &order);
    for (int k = 0; k < 20 && !has(field, ATK_STATE_FOCUSED); ++k) {
        f.app.on_key(GDK_KEY_Tab, GdkModifierType(0));
        f.draw();
    }
    ASSERT_TRUE(has(field, ATK_STATE_FOCUSED));
    ASSERT_FALSE(order.said.empty());
    EXPECT_EQ(order.said.front(), "state:focused=1") << testing::PrintToString(order.said);
    g_signal_handlers_disconnect_matched(field, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &order);
    f.click(Act::EditFileManager);
    f.draw();
    EXPECT_TRUE(has(field, ATK_STATE_EDITABLE));
    EXPECT_TRUE(has(field, ATK_STATE_FOCUSED));
    gchar* text = atk_text_get_text(ATK_TEXT(field), 0, -1);
    EXPECT_STREQ(text, "nemo %s");
    g_free(text);
    EXPECT_EQ(atk_text_get_caret_offset(ATK_TEXT(field)), 7);
    Heard heard;
    g_signal_connect(field, "text-insert", G_CALLBACK(on_insert), &heard);
    g_signal_connect(field, "text-caret-moved", G_CALLBACK(on_caret), &heard);
    f.app.on_key(GDK_KEY_x, GdkModifierType(0));
    f.draw();
    EXPECT_EQ(heard.said, (std::vector<std::string>{"insert:7:x", "caret:8"}));
    // Text given through EditableText is taken as if typed, and kept when the editing ends.
    auto field_text = [&] {
        gchar* now = atk_text_get_text(ATK_TEXT(field), 0, -1);
        std::string out = now ? now : "";
        g_free(now);
        return out;
    };
    atk_editable_text_set_text_contents(ATK_EDITABLE_TEXT(field), "thunar %s");
    f.draw();
    EXPECT_EQ(field_text(), "thunar %s");
    gint at = 6;
    atk_editable_text_insert_text(ATK_EDITABLE_TEXT(field), " --select", -1, &at);
    f.draw();
    EXPECT_EQ(field_text(), "thunar --select %s");
    EXPECT_EQ(at, 15);
    atk_editable_text_delete_text(ATK_EDITABLE_TEXT(field), 6, 15);
    f.draw();
    EXPECT_EQ(field_text(), "thunar %s");
    f.app.on_key(GDK_KEY_Return, GdkModifierType(0));
    f.draw();
    EXPECT_EQ(SettingsStore::instance().get().file_manager_command, "thunar %s");
    EXPECT_EQ(find(root, ATK_ROLE_DIALOG, "Settings"), children(root)[children(root).size() - 2]);
}

// A screen reader finds each of the field's characters where it is painted (to show it magnified,
// to point at it): left to right in every language, inside the field, through the painted layout;
// those scrolled out of a long command lie beyond the field's edge.
TEST_F(Accessible, TheCommandFieldsCharactersLieWherePainted) {
    struct Box {
        int x, y, w, h;
    };
    auto char_box = [](AtkObject* obj, int k) {
        Box b{};
        atk_text_get_character_extents(ATK_TEXT(obj), k, &b.x, &b.y, &b.w, &b.h, ATK_XY_WINDOW);
        return b;
    };
    struct Case {
        const char* lang;
        std::string command;
    };
    const std::string longest = "konqueror --new-tab --select --profile=filemanagement-" + std::string(60, 'x') + " %s";
    for (const Case& c : {Case{"en", "nemo %s"}, Case{"ar", "nemo %s"}, Case{"en", longest}}) {
        I18n::instance().set_language(c.lang);
        SettingsStore::instance().mutable_get().file_manager_command = c.command;
        f.app.m_overlay = App::Overlay::None;
        f.draw();
        f.click(Act::AppMenu);
        f.click(Act::EditFileManager); // the caret at the end: a long command scrolls to it
        f.draw();
        AtkObject* field = find(root, ATK_ROLE_ENTRY, tr("File manager command"));
        ASSERT_TRUE(field) << c.lang;
        Box fb{};
        atk_component_get_extents(ATK_COMPONENT(field), &fb.x, &fb.y, &fb.w, &fb.h, ATK_XY_WINDOW);
        const int n = atk_text_get_character_count(ATK_TEXT(field));
        ASSERT_EQ(n, static_cast<int>(c.command.size()));
        const bool scrolled = c.command == longest;
        const TextExtent* painted = nullptr;
        for (const TextExtent& t : f.app.painter().texts())
            if (t.text.find(scrolled ? "%s" : "nemo") != std::string::npos && t.rect.y > fb.y && t.rect.y < fb.y + fb.h) painted = &t;
        ASSERT_TRUE(painted) << c.lang;
        for (int k = 0; k < n; ++k) {
            const Box b = char_box(field, k);
            EXPECT_GT(b.w, 4) << c.lang << " " << k;
            EXPECT_GE(b.y, fb.y) << k;
            EXPECT_LE(b.y + b.h, fb.y + fb.h) << k;
            if (k > 0) {
                const Box before = char_box(field, k - 1);
                EXPECT_NEAR(b.x, before.x + before.w, 1) << c.lang << " " << k;
            }
            const bool inside = b.x >= fb.x && b.x + b.w <= fb.x + fb.w;
            EXPECT_TRUE(inside || scrolled) << c.lang << " " << k;
        }
        const Box last = char_box(field, n - 1);
        // The painted line ends where its last character does.
        EXPECT_NEAR(last.x + last.w, painted->rect.x + painted->rect.w, 1.5) << c.lang;
        if (scrolled) {
            EXPECT_LT(char_box(field, 0).x, fb.x) << "the start is scrolled out";
        } else {
            EXPECT_NEAR(char_box(field, 0).x, painted->rect.x, 1) << c.lang;
        }
        // The other way round: the character under a point.
        const Box third = char_box(field, n - 3);
        EXPECT_EQ(atk_text_get_offset_at_point(ATK_TEXT(field), third.x + third.w / 2, third.y + third.h / 2, ATK_XY_WINDOW),
                  n - 3);
        EXPECT_EQ(char_box(field, n + 5).h, -1) << "past the end";
        f.app.on_key(GDK_KEY_Escape, GdkModifierType(0));
        f.draw();
    }
}

} // namespace

namespace {

// Settings' two "Automatic" choices belong to different groups, each labelled by its heading, so
// a screen reader tells them apart and says "1 of 3".
TEST_F(Accessible, RadioButtonsComeInLabelledGroups) {
    f.click(Act::AppMenu);
    f.draw();
    std::vector<AtkObject*> automatic;
    std::function<void(AtkObject*)> collect = [&](AtkObject* obj) {
        for (AtkObject* c : children(obj)) {
            if (atk_object_get_role(c) == ATK_ROLE_RADIO_BUTTON && name_of(c) == "Automatic") automatic.push_back(c);
            collect(c);
        }
    };
    collect(root);
    ASSERT_EQ(automatic.size(), 2u);
    struct Want {
        size_t members;
        const char* label;
    } const want[] = {{3, "Appearance"}, {1 + I18n::available().size(), "Language"}};
    for (size_t k = 0; k < 2; ++k) {
        AtkRelationSet* set = atk_object_ref_relation_set(automatic[k]);
        AtkRelation* group = atk_relation_set_get_relation_by_type(set, ATK_RELATION_MEMBER_OF);
        AtkRelation* label = atk_relation_set_get_relation_by_type(set, ATK_RELATION_LABELLED_BY);
        ASSERT_TRUE(group && label) << k;
        EXPECT_EQ(atk_relation_get_target(group)->len, want[k].members) << k;
        EXPECT_EQ(name_of(ATK_OBJECT(g_ptr_array_index(atk_relation_get_target(label), 0))), want[k].label);
        g_object_unref(set);
    }
}

} // namespace

namespace {

// Opening a page and the selection commands, which leave the focus where it was, are said once
// through the notification: the page's name, the new selection.
TEST_F(Accessible, PagesAndSelectionCommandsAreAnnounced) {
    Announcements heard(root);
    f.click(Act::SelectCategory, 0);
    f.draw();
    f.click(Act::SelectAllSafe);
    f.draw();
    f.draw();
    EXPECT_EQ(heard.said, (std::vector<std::string>{"alpha", "1 item selected"})) << "each said once";
    f.click(Act::SelectNone);
    f.draw();
    EXPECT_EQ(heard.said.back(), "0 items selected");
    f.app.on_key(GDK_KEY_a, GDK_CONTROL_MASK);
    f.draw();
    ASSERT_EQ(heard.said.size(), 4u);
    EXPECT_NE(heard.said.back(), "0 items selected");
    EXPECT_NE(heard.said.back().find(" selected"), std::string::npos) << heard.said.back();
}

// Choosing an appearance is said once, by its name, whether it changes the palette or not.
TEST_F(Accessible, TheChosenAppearanceIsAnnounced) {
    f.click(Act::AppMenu);
    f.draw();
    Announcements heard(root);
    for (const choice::Theme& theme : choice::kThemes) {
        f.click(Act::SettingsTheme, theme.index);
        f.draw();
        f.draw();
    }
    EXPECT_EQ(heard.said,
              (std::vector<std::string>{"Appearance: Automatic", "Appearance: Light", "Appearance: Dark"}));
    I18n::instance().set_language("de");
    f.click(Act::SettingsTheme, choice::kThemes[2].index);
    f.draw();
    EXPECT_EQ(heard.said.back(), "Erscheinungsbild: Dunkel");
}

} // namespace
