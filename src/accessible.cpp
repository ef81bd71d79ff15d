// SPDX-License-Identifier: GPL-3.0-or-later
// Sections: Nodes · Node type (object, component, action, text) · The tree · Canvas
#include "accessible.h"

#include "focus.h"
#include "i18n.h"

#include <gtk/gtk-a11y.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <string>

// =============================================================================
// Nodes
// =============================================================================

namespace {

// Turns the controls drawn in one frame into ATK objects that assistive technology can read, focus
// and click. AccessibleTree::update stores the frame's targets and Impl::sync compares them with
// the objects kept from the frame before, reusing those whose identity matches and signalling what
// changed. The ATK callbacks do no layout of their own: they answer from the Node behind each
// object, and requests to focus or click go out through the Host. Nothing is built until a root is
// attached, either the canvas's accessible, which GTK makes on demand, or a standalone one.
// Clients may hold an object longer than the tree does, so a Node whose tree is null has to answer
// as defunct.
enum class Kind { Control, Section, Notification, Root };

// What one ATK object stands for. Controls and texts carry the target of the last frame;
// a part of the window (a section) carries its controls; the notification carries the last
// announcement.
struct Node {
    AccessibleTree::Impl* tree = nullptr; // null once the object left the window: defunct
    Kind kind = Kind::Control;
    HitTarget target;
    // Set for controls too: extents uses it to find the part a control lies in, and the heading
    // level depends on it.
    Section section = Section::Page;
    std::vector<AtkObject*> children; // a section's controls, in reading order (not referenced)
    bool focused = false;             // as last announced
    bool showing = false;             // the notification, once it announced something
};

// The AtkObject has to come first, since GObject code casts between the two pointers. The Node is
// held by pointer because GObject allocates the instance as raw memory and runs no C++
// constructors; vx_node_init makes it and vx_node_finalize deletes it.
struct VxNode {
    AtkObject parent;
    Node* node;
};

struct VxNodeClass {
    AtkObjectClass parent_class;
};

GType vx_node_get_type();

Node* node_of(gpointer obj) { return reinterpret_cast<VxNode*>(obj)->node; }

AtkRole atk_role_of(Role role) {
    switch (role) {
    case Role::Button: return ATK_ROLE_PUSH_BUTTON;
    case Role::ToggleButton: return ATK_ROLE_TOGGLE_BUTTON;
    case Role::CheckBox: return ATK_ROLE_CHECK_BOX;
    case Role::RadioButton: return ATK_ROLE_RADIO_BUTTON;
    case Role::ListItem: return ATK_ROLE_LIST_ITEM;
    case Role::Link: return ATK_ROLE_LINK;
    case Role::TextField: return ATK_ROLE_ENTRY;
    case Role::Dialog: return ATK_ROLE_DIALOG;
    case Role::Alert: return ATK_ROLE_ALERT;
    case Role::Heading: return ATK_ROLE_HEADING;
    case Role::Label: return ATK_ROLE_LABEL;
    case Role::Status: return ATK_ROLE_STATUSBAR;
    case Role::Menu: return ATK_ROLE_MENU;
    case Role::MenuItem: return ATK_ROLE_MENU_ITEM;
    case Role::RadioMenuItem: return ATK_ROLE_RADIO_MENU_ITEM;
    }
    return ATK_ROLE_UNKNOWN;
}

bool checkable(Role role) {
    return role == Role::CheckBox || role == Role::RadioButton || role == Role::ToggleButton ||
           role == Role::RadioMenuItem;
}

// The keys that do what a control's click does, as ATK writes them.
const char* keybinding_of(Act act) {
    switch (act) {
    case Act::Clean: return "Delete";
    case Act::SelectAll: return "<Control>a";
    case Act::SearchPage: return "<Control>f";
    case Act::Rescan: return "F5";
    case Act::KeepItem: return "k";
    default: return "";
    }
}

// Characters [start, end) of a UTF-8 text; end -1 or past the end means to its end.
std::string utf8_slice(const std::string& s, int start, int end) {
    // ATK counts in characters while std::string counts in bytes, so both ends are clamped as
    // characters and only then turned into byte pointers. For "héllo" with 1 and 3 the slice is
    // "él", which is three bytes. An end before the start is raised to the start and gives an
    // empty text.
    const long n = g_utf8_strlen(s.c_str(), -1);
    long a = std::clamp<long>(start, 0, n), b = end < 0 ? n : std::clamp<long>(end, a, n);
    const char* p = g_utf8_offset_to_pointer(s.c_str(), a);
    const char* q = g_utf8_offset_to_pointer(s.c_str(), b);
    return std::string(p, q);
}

long utf8_length(const std::string& s) { return g_utf8_strlen(s.c_str(), -1); }

} // namespace

// =============================================================================
// The tree's state
// =============================================================================

struct AccessibleTree::Impl {
    std::shared_ptr<Host> host; // idles hold it weakly: they may outlive the tree
    AtkObject* root = nullptr;  // the canvas's accessible (not referenced) or own_root
    AtkObject* own_root = nullptr;
    GtkWidget* canvas = nullptr; // weak
    std::vector<HitTarget> last;
    std::map<std::string, AtkObject*> controls; // by identity, referenced
    AtkObject* sections[5] = {};                // referenced, made on first use
    AtkObject* notification = nullptr;          // referenced: the newest announcement, in the tree
    std::deque<AtkObject*> said_before;         // referenced: the last few earlier ones, out of the tree
    std::vector<std::string> queued;            // to announce with the next sync, in order
    std::string last_said;
    std::vector<AtkObject*> top;                // the root's children as announced
    std::string status;
    bool synced = false;
    bool overlay_open = false; // the other parts are covered and do not show
    RectF overlay_card;        // the open overlay's card (window coordinates), empty when unknown

    ~Impl();
    AtkObject* new_node(Kind kind, AtkObject* parent);
    AtkObject* section_node(Section s);
    void sync(bool quiet);
    std::vector<AtkObject*> carets; // text fields whose caret moved in the frame being synced
    void update_control(AtkObject* obj, const HitTarget& t, bool fresh, std::vector<AtkObject*>& refocus);
    void update_section(AtkObject* obj, const std::vector<HitTarget>& targets);
    void set_children(AtkObject* parent, std::vector<AtkObject*>& have, const std::vector<AtkObject*>& want,
                      bool quiet);
    void announce(const std::string& text);
    AtkObject* new_notification(const std::string& text);
    void forget_root();
    bool text_field(const Node* n) const { return n->kind == Kind::Control && n->target.role == Role::TextField; }
    void extents(const Node* n, AtkCoordType type, int* x, int* y, int* w, int* h) const;
    // A rectangle of the frame (window coordinates) as ATK asks for it: scaled, and from the
    // screen's, the window's or (for a control) its part's corner.
    void place(const Node* n, RectF r, AtkCoordType type, int* x, int* y, int* w, int* h) const;
    RectF rect_of(const Node* n) const;
};

namespace {

// =============================================================================
// Node type
// =============================================================================

void node_component_init(AtkComponentIface* iface);
void node_action_init(AtkActionIface* iface);
void node_text_init(AtkTextIface* iface);
void node_editable_text_init(AtkEditableTextIface* iface);

G_DEFINE_TYPE_WITH_CODE(VxNode, vx_node, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, node_component_init)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, node_action_init)
                                G_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, node_text_init)
                                    G_IMPLEMENT_INTERFACE(ATK_TYPE_EDITABLE_TEXT, node_editable_text_init))

void vx_node_init(VxNode* self) { self->node = new Node(); }

// The Node goes before the parent's finalize runs, while the instance is still whole enough to
// read the pointer from.
void vx_node_finalize(GObject* obj) {
    delete node_of(obj);
    G_OBJECT_CLASS(vx_node_parent_class)->finalize(obj);
}

// A part's controls, or (for the tree's own root) the parts.
const std::vector<AtkObject*>& children_of(const Node* n);

// The tree is checked before children_of, which follows it for a root node.
gint node_n_children(AtkObject* obj) {
    const Node* n = node_of(obj);
    return n->tree ? static_cast<gint>(children_of(n).size()) : 0;
}

// ATK expects a new reference that the caller releases, hence the g_object_ref on a pointer that
// is only borrowed in the list.
AtkObject* node_ref_child(AtkObject* obj, gint i) {
    const Node* n = node_of(obj);
    if (!n->tree || i < 0 || static_cast<size_t>(i) >= children_of(n).size()) return nullptr;
    return ATK_OBJECT(g_object_ref(children_of(n)[static_cast<size_t>(i)]));
}

gint node_index_in_parent(AtkObject* obj) {
    const Node* n = node_of(obj);
    AtkObject* parent = atk_object_get_parent(obj);
    if (!n->tree || !parent) return -1;
    // The parent is compared with the root first because the root may be the canvas's accessible,
    // which is not a VxNode and has no Node to read.
    const std::vector<AtkObject*>& siblings =
        parent == n->tree->root ? n->tree->top : node_of(parent)->children;
    auto it = std::find(siblings.begin(), siblings.end(), obj);
    // A section without controls is not listed in `top`, so it has a parent and yet gets -1 here.
    return it == siblings.end() ? -1 : static_cast<gint>(it - siblings.begin());
}

AtkStateSet* node_ref_state_set(AtkObject* obj) {
    AtkStateSet* set = atk_state_set_new();
    const Node* n = node_of(obj);
    if (!n->tree) {
        atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
        return set;
    }
    if (n->kind == Kind::Notification) {
        if (n->showing) atk_state_set_add_state(set, ATK_STATE_SHOWING), atk_state_set_add_state(set, ATK_STATE_VISIBLE);
        return set;
    }
    atk_state_set_add_state(set, ATK_STATE_VISIBLE);
    atk_state_set_add_state(set, ATK_STATE_ENABLED);
    atk_state_set_add_state(set, ATK_STATE_SENSITIVE);
    if (n->kind != Kind::Control) {
        // Under an open overlay the window's other parts do not show.
        if (n->section == Section::Overlay || !n->tree || !n->tree->overlay_open) atk_state_set_add_state(set, ATK_STATE_SHOWING);
        if (n->section == Section::Overlay) atk_state_set_add_state(set, ATK_STATE_MODAL);
        return set;
    }
    const HitTarget& t = n->target;
    if (!t.state.sensitive) {
        atk_state_set_remove_state(set, ATK_STATE_ENABLED);
        atk_state_set_remove_state(set, ATK_STATE_SENSITIVE);
    }
    if (t.state.showing) atk_state_set_add_state(set, ATK_STATE_SHOWING);
    if (focus::focusable(t)) atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
    if (n->focused) atk_state_set_add_state(set, ATK_STATE_FOCUSED);
    if (checkable(t.role)) {
        atk_state_set_add_state(set, ATK_STATE_CHECKABLE);
        if (t.state.checked) atk_state_set_add_state(set, ATK_STATE_CHECKED);
    }
    if (t.role == Role::ListItem) {
        atk_state_set_add_state(set, ATK_STATE_SELECTABLE);
        if (t.state.selected) atk_state_set_add_state(set, ATK_STATE_SELECTED);
    }
    if (t.role == Role::TextField) {
        atk_state_set_add_state(set, ATK_STATE_EDITABLE);
        atk_state_set_add_state(set, ATK_STATE_SINGLE_LINE);
    }
    if (t.act == Act::UntouchedMenu || t.act == Act::ShowKept)
        atk_state_set_add_state(set, ATK_STATE_HAS_POPUP); // opens the menu of ages, the card of kept paths
    return set;
}

// ATK frees an attribute set with g_free, so the struct and both strings have to come from GLib's
// allocator and not from new. Appending to a null set starts the list.
AtkAttributeSet* add_attribute(AtkAttributeSet* set, const char* name, const char* value) {
    auto* a = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
    a->name = g_strdup(name);
    a->value = g_strdup(value);
    return g_slist_append(set, a);
}

AtkAttributeSet* node_get_attributes(AtkObject* obj) {
    const Node* n = node_of(obj);
    AtkAttributeSet* set = nullptr;
    if (!n->tree || n->kind != Kind::Control) return set;
    if (n->target.role == Role::Heading) set = add_attribute(set, "level", n->section == Section::Page ? "1" : "2");
    if (n->target.act == Act::EditFileManager) set = add_attribute(set, "placeholder-text", "nemo %s");
    if (n->target.act == Act::SearchPage) set = add_attribute(set, "placeholder-text", tr("Search by name or path"));
    if (n->target.role == Role::Status) set = add_attribute(set, "container-live", "polite");
    return set;
}

// A radio button belongs to the run of choices of its kind in its part of the window (the
// appearances, the languages) and is labelled by the heading above them, so that a screen reader
// says the group's name and "2 of 3".
AtkRelationSet* node_ref_relation_set(AtkObject* obj) {
    AtkRelationSet* set = atk_relation_set_new();
    const Node* n = node_of(obj);
    if (!n->tree || n->kind != Kind::Control || n->target.role != Role::RadioButton) return set;
    AtkObject* part = n->tree->sections[static_cast<int>(n->section)];
    if (!part) return set;
    std::vector<AtkObject*> members;
    AtkObject* heading = nullptr;
    for (AtkObject* child : node_of(part)->children) {
        const Node* c = node_of(child);
        if (c->kind != Kind::Control) continue;
        if (c->target.role == Role::Heading && members.empty()) heading = child;
        if (c->target.role == Role::RadioButton && c->target.act == n->target.act) members.push_back(child);
    }
    if (!members.empty()) {
        AtkRelation* group = atk_relation_new(members.data(), static_cast<gint>(members.size()), ATK_RELATION_MEMBER_OF);
        atk_relation_set_add(set, group);
        g_object_unref(group);
    }
    if (heading) {
        AtkRelation* label = atk_relation_new(&heading, 1, ATK_RELATION_LABELLED_BY);
        atk_relation_set_add(set, label);
        g_object_unref(label);
    }
    return set;
}

void vx_node_class_init(VxNodeClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = vx_node_finalize;
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_n_children = node_n_children;
    atk->ref_child = node_ref_child;
    atk->get_index_in_parent = node_index_in_parent;
    atk->ref_state_set = node_ref_state_set;
    atk->get_attributes = node_get_attributes;
    atk->ref_relation_set = node_ref_relation_set;
}

// ---- Component: where it is on the screen ----

void component_get_extents(AtkComponent* c, gint* x, gint* y, gint* w, gint* h, AtkCoordType type) {
    const Node* n = node_of(c);
    if (!n->tree) {
        *x = *y = *w = *h = -1;
        return;
    }
    n->tree->extents(n, type, x, y, w, h);
}

// Only asks the host to move the focus. The FOCUSED state and its signal follow from a later
// update, once the targets report the new focus, so TRUE means the request was passed on.
gboolean component_grab_focus(AtkComponent* c) {
    const Node* n = node_of(c);
    if (!n->tree || n->kind != Kind::Control || !focus::focusable(n->target) || !n->tree->host->focus) return FALSE;
    n->tree->host->focus(n->target.id());
    return TRUE;
}

AtkLayer component_get_layer(AtkComponent*) { return ATK_LAYER_WIDGET; }

void node_component_init(AtkComponentIface* iface) {
    iface->get_extents = component_get_extents;
    iface->grab_focus = component_grab_focus;
    iface->get_layer = component_get_layer;
}

// ---- Action: what a click does ----

bool acts(const Node* n) { return n->tree && n->kind == Kind::Control && n->target.act != Act::None; }

// A control has one action or none, so the other action callbacks accept index 0 alone.
gint action_n_actions(AtkAction* a) { return acts(node_of(a)) ? 1 : 0; }

// The names are constants that the caller must not free. A text field is activated, not clicked,
// and so is a list item.
const gchar* action_name(AtkAction* a, gint i) {
    const Node* n = node_of(a);
    if (!acts(n) || i != 0) return nullptr;
    switch (n->target.role) {
    case Role::CheckBox: return "toggle";
    case Role::ListItem:
    case Role::TextField: return "activate";
    default: return "click";
    }
}

const gchar* action_keybinding(AtkAction* a, gint i) {
    const Node* n = node_of(a);
    return acts(n) && i == 0 ? keybinding_of(n->target.act) : nullptr;
}

// What a click needs once it runs from the main loop. It holds no node and no tree, because both
// may be gone by then; the id is a copy and the host is held weakly.
struct Pending {
    std::weak_ptr<AccessibleTree::Host> host;
    ControlId id;
};

// Locking gives a strong reference for the length of the call, so the host stays alive even if the
// click destroys the tree. If the tree went earlier, the lock fails and the click is dropped. The
// Pending is deleted either way, and G_SOURCE_REMOVE keeps the idle from running again.
gboolean run_pending(gpointer data) {
    auto* p = static_cast<Pending*>(data);
    if (auto host = p->host.lock())
        if (host->activate) host->activate(p->id);
    delete p;
    return G_SOURCE_REMOVE;
}

// An insensitive control still lists its action but refuses to do it. TRUE means that the click
// was queued, not that it has run.
gboolean action_do(AtkAction* a, gint i) {
    const Node* n = node_of(a);
    if (!acts(n) || i != 0 || !n->target.state.sensitive) return FALSE;
    // As GTK's own buttons do: the click runs from the main loop once the request has returned,
    // since it may open a chooser that runs a loop of its own.
    g_idle_add(run_pending, new Pending{n->tree->host, n->target.id()});
    return TRUE;
}

void node_action_init(AtkActionIface* iface) {
    iface->get_n_actions = action_n_actions;
    iface->get_name = action_name;
    iface->get_keybinding = action_keybinding;
    iface->do_action = action_do;
}

// ---- Text: a field's content, a text's words ----

std::string text_of(AtkText* t) {
    const Node* n = node_of(t);
    if (!n->tree) return "";
    // A field's text is what was typed into it; its label is the accessible name. For other
    // controls the text is the label itself.
    if (n->kind == Kind::Control) return n->target.role == Role::TextField ? n->target.value : n->target.text;
    // Sections and the notification have no target, so their name serves as their text. That lets
    // a reader fetch an announcement through the text interface as well.
    const char* name = atk_object_get_name(ATK_OBJECT(t));
    return name ? name : "";
}

// Returns a copy that the caller frees with g_free, as ATK's get_text requires.
gchar* text_get_text(AtkText* t, gint start, gint end) { return g_strdup(utf8_slice(text_of(t), start, end).c_str()); }

gint text_count(AtkText* t) { return static_cast<gint>(utf8_length(text_of(t))); }

// A negative caret means that the target has none; it is reported as offset 0.
gint text_caret(AtkText* t) {
    const Node* n = node_of(t);
    return n->tree && n->kind == Kind::Control && n->target.caret >= 0 ? n->target.caret : 0;
}

// Past the end of the text the slice is empty and the answer is 0.
gunichar text_char_at(AtkText* t, gint offset) {
    const std::string s = utf8_slice(text_of(t), offset, offset + 1);
    return s.empty() ? 0 : g_utf8_get_char(s.c_str());
}

// A word is a run of characters between white space; a line, a sentence or a paragraph is
// the whole text (every text here is one line).
gchar* text_string_at(AtkText* t, gint offset, AtkTextGranularity granularity, gint* start, gint* end) {
    const std::string s = text_of(t);
    const gint n = static_cast<gint>(utf8_length(s));
    offset = std::clamp(offset, 0, n);
    gint a = 0, b = n;
    if (granularity == ATK_TEXT_GRANULARITY_CHAR) {
        a = offset, b = std::min(offset + 1, n);
    } else if (granularity == ATK_TEXT_GRANULARITY_WORD) {
        // Goes back to the start of the word, then forward over the word and over the white space
        // after it, so that stepping from one end to the next start misses nothing. In "free 12
        // GB" offset 6 is the "2": the start goes back to 5, the end runs to 7 and over the space
        // to 8, and the result is "12 ".
        auto space = [&](gint i) { return g_unichar_isspace(text_char_at(t, i)) != 0; };
        a = offset;
        while (a > 0 && !space(a - 1)) --a;
        b = offset;
        while (b < n && !space(b)) ++b;
        while (b < n && space(b)) ++b;
    }
    *start = a;
    *end = b;
    return g_strdup(utf8_slice(s, a, b).c_str());
}

// Where a field's character is painted, through the layout it is painted with; -1 elsewhere.
void text_character_extents(AtkText* t, gint offset, gint* x, gint* y, gint* w, gint* h, AtkCoordType coords) {
    const Node* n = node_of(t);
    *x = *y = *w = *h = -1;
    if (!n->tree || !n->tree->text_field(n)) return;
    const std::vector<RectF>& chars = n->target.chars;
    if (offset < 0 || static_cast<size_t>(offset) >= chars.size()) return;
    n->tree->place(n, chars[static_cast<size_t>(offset)], coords, x, y, w, h);
}

gint text_offset_at_point(AtkText* t, gint x, gint y, AtkCoordType coords) {
    const Node* n = node_of(t);
    if (!n->tree || !n->tree->text_field(n)) return -1;
    const std::vector<RectF>& chars = n->target.chars;
    for (size_t k = 0; k + 1 < chars.size(); ++k) { // the last is the place after the text
        gint cx, cy, cw, ch;
        n->tree->place(n, chars[k], coords, &cx, &cy, &cw, &ch);
        if (x >= cx && x < cx + cw && y >= cy && y < cy + ch) return static_cast<gint>(k);
    }
    return -1;
}

void node_text_init(AtkTextIface* iface) {
    iface->get_character_extents = text_character_extents;
    iface->get_offset_at_point = text_offset_at_point;
    iface->get_text = text_get_text;
    iface->get_character_count = text_count;
    iface->get_caret_offset = text_caret;
    iface->get_character_at_offset = text_char_at;
    iface->get_string_at_offset = text_string_at;
}

// ---- EditableText: a text field takes text from a screen reader or a test tool ----

// Hands the field's new content to the window; anything but a text field takes none.
void text_set(AtkEditableText* t, const std::string& text) {
    const Node* n = node_of(t);
    if (!n->tree || !n->tree->text_field(n) || !n->tree->host->set_text) return;
    n->tree->host->set_text(n->target.id(), text);
}

void editable_set_contents(AtkEditableText* t, const gchar* text) { text_set(t, text ? text : ""); }

void editable_insert(AtkEditableText* t, const gchar* text, gint length, gint* position) {
    const std::string now = text_of(ATK_TEXT(t));
    const gint n = static_cast<gint>(utf8_length(now));
    const gint at = position ? std::clamp(*position, 0, n) : n;
    const std::string added = text ? std::string(text, length < 0 ? std::strlen(text) : static_cast<size_t>(length)) : "";
    text_set(t, utf8_slice(now, 0, at) + added + utf8_slice(now, at, n));
    if (position) *position = at + static_cast<gint>(utf8_length(added));
}

void editable_delete(AtkEditableText* t, gint start, gint end) {
    const std::string now = text_of(ATK_TEXT(t));
    const gint n = static_cast<gint>(utf8_length(now));
    if (end < 0 || end > n) end = n;
    start = std::clamp(start, 0, end);
    text_set(t, utf8_slice(now, 0, start) + utf8_slice(now, end, n));
}

void node_editable_text_init(AtkEditableTextIface* iface) {
    iface->set_text_contents = editable_set_contents;
    iface->insert_text = editable_insert;
    iface->delete_text = editable_delete;
}

// What keeps one object for one control from frame to frame: the part of the window it is in,
// its action and role, and what it stands for.
std::string identity(const HitTarget& t) {
    // A target without a key is known by its index. The marks "#" and "=" keep the two apart:
    // index 3 ends in "#3" and the key "3" ends in "=3". With an index, an object belongs to a
    // place, so what moves to another index gets another object; with a key it keeps its object
    // wherever it moves.
    return std::to_string(static_cast<int>(t.section)) + "/" + std::to_string(static_cast<int>(t.act)) + "/" +
           std::to_string(static_cast<int>(t.role)) + "/" + (t.key.empty() ? "#" + std::to_string(t.index) : "=" + t.key);
}

// Setting a name makes ATK send a property change, so an equal one is left alone; otherwise each
// frame would send one for each control. A name never set is null and is written even if the new
// one is empty.
void set_name(AtkObject* obj, const std::string& name) {
    const char* now = atk_object_get_name(obj);
    if (!now || name != now) atk_object_set_name(obj, name.c_str());
}

void set_description(AtkObject* obj, const std::string& text) {
    const char* now = atk_object_get_description(obj);
    if (!now || text != now) atk_object_set_description(obj, text.c_str());
}

void set_role(AtkObject* obj, AtkRole role) {
    if (atk_object_get_role(obj) != role) atk_object_set_role(obj, role);
}

// A text field's content changed from `was` to `now`: the characters removed and inserted
// between the part they share at the start and the part they share at the end.
void emit_text_change(AtkObject* obj, const std::string& was, const std::string& now) {
    // Lengths and positions are in characters, as the signals need them. From "abc" to "abXc" the
    // shared start is 2 and the shared end 1, so nothing is removed and "X" is inserted at 2.
    const long a = utf8_length(was), b = utf8_length(now);
    long head = 0;
    while (head < a && head < b && utf8_slice(was, head, head + 1) == utf8_slice(now, head, head + 1)) ++head;
    long tail = 0;
    // The shared end may not reach into the shared start. From "aa" to "aaa" the start takes 2
    // characters, the limit for the end is then 0, and one "a" is inserted at 2; without the limit
    // the same characters would count twice and the lengths would go below zero.
    while (tail < a - head && tail < b - head &&
           utf8_slice(was, a - tail - 1, a - tail) == utf8_slice(now, b - tail - 1, b - tail))
        ++tail;
    // The removal goes out before the insertion, and both use `head`: once the old characters are
    // gone, the new ones start at the same place.
    if (a - head - tail > 0)
        g_signal_emit_by_name(obj, "text-remove", static_cast<gint>(head), static_cast<gint>(a - head - tail),
                              utf8_slice(was, head, a - tail).c_str());
    if (b - head - tail > 0)
        g_signal_emit_by_name(obj, "text-insert", static_cast<gint>(head), static_cast<gint>(b - head - tail),
                              utf8_slice(now, head, b - tail).c_str());
}

} // namespace

// =============================================================================
// The tree
// =============================================================================

namespace {

// A root node has no list of its own and shares the tree's `top`. It follows the tree pointer, so
// callers check first that it is not null.
const std::vector<AtkObject*>& children_of(const Node* n) { return n->kind == Kind::Root ? n->tree->top : n->children; }

} // namespace

AccessibleTree::Impl::~Impl() {
    forget_root();
    for (auto& entry : controls) {
        node_of(entry.second)->tree = nullptr;
        g_object_unref(entry.second);
    }
    for (AtkObject* s : sections)
        if (s) node_of(s)->tree = nullptr, g_object_unref(s);
    if (notification) node_of(notification)->tree = nullptr, g_object_unref(notification);
    for (AtkObject* before : said_before) node_of(before)->tree = nullptr, g_object_unref(before);
    if (own_root) node_of(own_root)->tree = nullptr, g_object_unref(own_root);
}

// The caller gets the only reference and has to store it in a member that the destructor releases.
// The tree pointer is set before the parent, so the node is not taken for a defunct one by whoever
// hears of the new parent.
AtkObject* AccessibleTree::Impl::new_node(Kind kind, AtkObject* parent) {
    AtkObject* obj = ATK_OBJECT(g_object_new(vx_node_get_type(), nullptr));
    Node* n = node_of(obj);
    n->tree = this;
    n->kind = kind;
    if (parent) atk_object_set_parent(obj, parent);
    return obj;
}

AtkObject* AccessibleTree::Impl::section_node(Section s) {
    // A reference into the array, so the object made below is stored in its slot at once. A
    // section is made once and then stays for the life of the tree, even while it has no controls.
    AtkObject*& obj = sections[static_cast<int>(s)];
    if (!obj) {
        obj = new_node(Kind::Section, root);
        node_of(obj)->section = s;
        // Indexed by the value of Section, so the order here must follow that enum, and a new
        // section needs an entry here and a larger size in the arrays of 5. For an overlay this is
        // only the start; update_section sets the role of the dialog shown.
        static const AtkRole roles[] = {ATK_ROLE_TOOL_BAR, ATK_ROLE_LIST, ATK_ROLE_PANEL, ATK_ROLE_PANEL, ATK_ROLE_DIALOG};
        atk_object_set_role(obj, roles[static_cast<int>(s)]);
    }
    return obj;
}

RectF AccessibleTree::Impl::rect_of(const Node* n) const {
    if (n->kind == Kind::Control) return n->target.state.showing ? n->target.rect : n->target.bounds;
    // An overlay is its card, title and margins included.
    if (n->section == Section::Overlay && !overlay_card.empty()) return overlay_card;
    // A part of the window spans its controls.
    bool any = false;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (AtkObject* child : n->children) {
        const Node* c = node_of(child);
        if (c->kind != Kind::Control || !c->target.state.showing) continue;
        const RectF& r = c->target.rect;
        if (!any) x0 = r.x, y0 = r.y, x1 = r.x + r.w, y1 = r.y + r.h, any = true;
        x0 = std::min(x0, r.x), y0 = std::min(y0, r.y), x1 = std::max(x1, r.x + r.w), y1 = std::max(y1, r.y + r.h);
    }
    return any ? RectF{x0, y0, x1 - x0, y1 - y0} : RectF{};
}

void AccessibleTree::Impl::extents(const Node* n, AtkCoordType type, int* x, int* y, int* w, int* h) const {
    place(n, rect_of(n), type, x, y, w, h);
}

void AccessibleTree::Impl::place(const Node* n, RectF r, AtkCoordType type, int* x, int* y, int* w, int* h) const {
    const float k = host->scale ? static_cast<float>(host->scale()) : 1.0f;
    r = RectF{r.x * k, r.y * k, r.w * k, r.h * k};
    int ox = 0, oy = 0;
    if (type == ATK_XY_PARENT) {
        // A control lies in its part of the window; a part in the canvas, whose corner is the origin.
        AtkObject* part = n->kind == Kind::Control ? sections[static_cast<int>(n->section)] : nullptr;
        if (part) {
            const RectF p = rect_of(node_of(part));
            ox = -static_cast<int>(p.x * k), oy = -static_cast<int>(p.y * k);
        }
    } else if (host->origin) {
        host->origin(type == ATK_XY_SCREEN, ox, oy);
    }
    *x = ox + static_cast<int>(r.x);
    *y = oy + static_cast<int>(r.y);
    *w = static_cast<int>(r.w);
    *h = static_cast<int>(r.h);
}

void AccessibleTree::Impl::update_control(AtkObject* obj, const HitTarget& t, bool fresh,
                                          std::vector<AtkObject*>& refocus) {
    Node* n = node_of(obj);
    const HitTarget was = n->target;
    n->target = t;
    n->section = t.section;
    set_role(obj, atk_role_of(t.role));
    set_name(obj, t.text);
    set_description(obj, t.description);
    const bool focused = t.state.focused && host->has_focus && host->has_focus();
    if (focused != n->focused) refocus.push_back(obj);
    if (fresh) return;
    struct Change {
        bool before, now;
        AtkStateType state;
    };
    const Change changes[] = {
        {was.state.checked, t.state.checked, ATK_STATE_CHECKED},
        {was.state.sensitive, t.state.sensitive, ATK_STATE_SENSITIVE},
        {was.state.sensitive, t.state.sensitive, ATK_STATE_ENABLED},
        {was.state.selected, t.state.selected, ATK_STATE_SELECTED},
        {was.state.showing, t.state.showing, ATK_STATE_SHOWING},
    };
    for (const Change& c : changes)
        if (c.before != c.now) atk_object_notify_state_change(obj, c.state, c.now);
    if (t.role == Role::TextField) {
        if (was.value != t.value) emit_text_change(obj, was.value, t.value);
        // After the focus events of this frame: a field tabbed into is announced before its caret.
        if (was.caret != t.caret && t.caret >= 0) carets.push_back(obj);
    }
}

void AccessibleTree::Impl::update_section(AtkObject* obj, const std::vector<HitTarget>& targets) {
    const Section s = node_of(obj)->section;
    std::string name, description;
    AtkRole role = atk_object_get_role(obj);
    if (s == Section::Overlay) overlay_card = RectF{};
    for (const HitTarget& t : targets) {
        if (s == Section::Overlay && focus::names_overlay(t) && t.section == s) {
            name = t.text, description = t.description, role = atk_role_of(t.role);
            const bool whole = t.bounds.x == t.rect.x && t.bounds.y == t.rect.y && t.bounds.w == t.rect.w &&
                               t.bounds.h == t.rect.h;
            overlay_card = whole ? RectF{} : t.bounds;
        } else if (s == Section::Page && t.section == Section::Sidebar && t.role == Role::ListItem && t.state.selected) {
            name = t.text; // the page is named after the sidebar row that opened it
        }
    }
    if (s == Section::Sidebar) name = tr("Categories");
    // What an open alert tells that it did not know when it opened (what goes, once the checks
    // of a confirmation are done) is said when it comes.
    const char* was_name = atk_object_get_name(obj);
    const char* was = atk_object_get_description(obj);
    const bool grown = s == Section::Overlay && role == ATK_ROLE_ALERT && was_name && name == was_name && was &&
                       description != was && !description.empty();
    set_role(obj, role);
    set_name(obj, name);
    set_description(obj, description);
    if (grown && synced) queued.push_back(description);
}

// Turns `have` into `want` one signal at a time, with `have` always equal to what clients have
// been told so far. It relies on no object being in `want` twice. From [A, B, C] to [C, A]: B is
// removed at 1, C is removed at 1 and added at 0, and A is then in its place.
void AccessibleTree::Impl::set_children(AtkObject* parent, std::vector<AtkObject*>& have,
                                        const std::vector<AtkObject*>& want, bool quiet) {
    // With nobody listening yet, the list is simply taken over.
    if (quiet) {
        have = want;
        return;
    }
    // Those that went first, from the end, at their places in the list as it stands; then each
    // place in order: one in its place stays, one from further down moves up, a new one comes.
    for (size_t i = have.size(); i-- > 0;) {
        if (std::find(want.begin(), want.end(), have[i]) != want.end()) continue;
        AtkObject* gone = have[i];
        have.erase(have.begin() + static_cast<long>(i));
        g_signal_emit_by_name(parent, "children-changed::remove", static_cast<gint>(i), gone);
    }
    for (size_t i = 0; i < want.size(); ++i) {
        if (i < have.size() && have[i] == want[i]) continue;
        // The search starts at i because the places before it are settled already.
        auto it = std::find(have.begin() + static_cast<long>(std::min(i, have.size())), have.end(), want[i]);
        if (it != have.end()) {
            const gint from = static_cast<gint>(it - have.begin());
            have.erase(it);
            g_signal_emit_by_name(parent, "children-changed::remove", from, want[i]);
        }
        have.insert(have.begin() + static_cast<long>(i), want[i]);
        g_signal_emit_by_name(parent, "children-changed::add", static_cast<gint>(i), want[i]);
    }
}

AtkObject* AccessibleTree::Impl::new_notification(const std::string& text) {
    AtkObject* obj = new_node(Kind::Notification, root);
    atk_object_set_role(obj, ATK_ROLE_NOTIFICATION);
    set_name(obj, text);
    return obj;
}

// Each announcement is an object of its own: a screen reader reads the name when it comes to the
// event, and by then a second announcement (the end of a deletion just after its start) must not
// have renamed the first. The earlier ones leave the tree but stay readable for a while.
void AccessibleTree::Impl::announce(const std::string& text) {
    constexpr size_t kKeptAnnouncements = 8;
    AtkObject* was = notification;
    notification = new_notification(text);
    node_of(notification)->showing = true;
    auto at = std::find(top.begin(), top.end(), was);
    if (at != top.end()) {
        const gint i = static_cast<gint>(at - top.begin());
        *at = notification;
        g_signal_emit_by_name(root, "children-changed::remove", i, was);
        g_signal_emit_by_name(root, "children-changed::add", i, notification);
    }
    node_of(was)->showing = false;
    said_before.push_back(was);
    if (said_before.size() > kKeptAnnouncements) {
        node_of(said_before.front())->tree = nullptr;
        g_object_unref(said_before.front());
        said_before.pop_front();
    }
    atk_object_notify_state_change(notification, ATK_STATE_SHOWING, TRUE);
    last_said = text;
}

void AccessibleTree::Impl::sync(bool quiet) {
    if (!root) return;
    if (!notification) notification = new_notification("");
    std::vector<AtkObject*> want[5];
    std::map<std::string, AtkObject*> kept;
    std::vector<AtkObject*> refocus;
    std::string status;
    for (const HitTarget& t : last) {
        // An overlay's backdrop is the overlay itself.
        if (t.section == Section::Overlay && focus::names_overlay(t)) continue;
        if (t.role == Role::Status && t.key == "status") status = t.text;
        std::string id = identity(t);
        while (kept.count(id)) id += "+"; // never one object twice in a frame
        auto it = controls.find(id);
        const bool fresh = it == controls.end();
        AtkObject* obj = fresh ? new_node(Kind::Control, section_node(t.section)) : it->second;
        if (!fresh) controls.erase(it);
        kept.emplace(id, obj);
        update_control(obj, t, fresh, refocus);
        want[static_cast<int>(t.section)].push_back(obj);
    }
    const bool covered = !want[static_cast<int>(Section::Overlay)].empty() ||
                         std::any_of(last.begin(), last.end(), [](const HitTarget& t) { return t.state.covered; });
    if (covered != overlay_open) {
        overlay_open = covered;
        for (int s = 0; s < 5; ++s)
            if (static_cast<Section>(s) != Section::Overlay && sections[s] && !quiet)
                atk_object_notify_state_change(sections[s], ATK_STATE_SHOWING, !covered);
    }
    std::vector<AtkObject*> parts;
    for (int s = 0; s < 5; ++s) {
        AtkObject* part = section_node(static_cast<Section>(s));
        update_section(part, last);
        set_children(part, node_of(part)->children, want[s], quiet);
        if (!want[s].empty()) parts.push_back(part);
    }
    parts.push_back(notification);
    set_children(root, top, parts, quiet);
    // What is left in `controls` left the window.
    for (auto& entry : controls) {
        Node* n = node_of(entry.second);
        n->tree = nullptr;
        if (!quiet) atk_object_notify_state_change(entry.second, ATK_STATE_DEFUNCT, TRUE);
        g_object_unref(entry.second);
    }
    controls = std::move(kept);
    // The focus leaves one control before it comes to the next.
    std::stable_partition(refocus.begin(), refocus.end(), [](AtkObject* o) { return node_of(o)->focused; });
    for (AtkObject* obj : refocus) {
        Node* n = node_of(obj);
        n->focused = !n->focused;
        if (!quiet) atk_object_notify_state_change(obj, ATK_STATE_FOCUSED, n->focused);
    }
    for (AtkObject* obj : carets) {
        const Node* n = node_of(obj);
        if (n->tree && !quiet) g_signal_emit_by_name(obj, "text-caret-moved", n->target.caret);
    }
    carets.clear();
    // A new status is said, unless it was just said another way ("Deleting …" when it began).
    if (!status.empty() && status != this->status) {
        const bool just_said = queued.empty() ? status == last_said : status == queued.back();
        if (synced && !just_said) queued.push_back(status);
        this->status = status;
    }
    if (!quiet)
        for (const std::string& text : queued) announce(text);
    queued.clear();
    synced = true;
}

AccessibleTree::AccessibleTree(Host host) : m(std::make_unique<Impl>()) {
    m->host = std::make_shared<Host>(std::move(host));
}

AccessibleTree::~AccessibleTree() = default;

void AccessibleTree::say(const std::string& text) {
    if (!text.empty()) m->queued.push_back(text);
}

void AccessibleTree::update(const std::vector<HitTarget>& targets) {
    // Without a root, sync returns at once, so a frame costs only this copy while no assistive
    // technology is in use.
    m->last = targets;
    m->sync(false);
}

// May come again after detach: parts that exist already are moved under the new root, and the
// controls keep their objects. The root has to be set before sync, which does nothing without one
// and gives it as parent to the parts it makes. The tree takes no reference on it.
void AccessibleTree::attach(AtkObject* root) {
    m->root = root;
    for (AtkObject* s : m->sections)
        if (s) atk_object_set_parent(s, root);
    if (m->notification) atk_object_set_parent(m->notification, root);
    // Filled without signals: whoever made the root asks for its children next.
    m->sync(true);
}

// The sections, controls and last targets stay, so a later attach starts from them. Until then
// updates are stored but signal nothing.
void AccessibleTree::detach() {
    m->root = nullptr;
    m->top.clear();
}

AtkObject* AccessibleTree::root() const { return m->root; }

// Gives a root of the tree's own where there is no canvas accessible to hang it from. It is made
// and attached on the first call; later calls return the same object without attaching it again.
// The tree keeps the reference.
AtkObject* AccessibleTree::standalone_root() {
    if (!m->own_root) {
        m->own_root = m->new_node(Kind::Root, nullptr);
        atk_object_set_role(m->own_root, ATK_ROLE_PANEL);
        attach(m->own_root);
    }
    return m->own_root;
}

int AccessibleTree::child_count() const { return static_cast<int>(m->top.size()); }

// Returns a new reference for the caller, or null outside the list, which after detach is every
// index.
AtkObject* AccessibleTree::ref_child(int i) const {
    if (i < 0 || static_cast<size_t>(i) >= m->top.size()) return nullptr;
    return ATK_OBJECT(g_object_ref(m->top[static_cast<size_t>(i)]));
}

// =============================================================================
// Canvas
// =============================================================================
//
// A drawing area with an accessible object of its own type: GTK makes it when assistive
// technology first asks for it, and it hands its children over to the tree.

namespace {

// Ties a canvas to its tree: accessible_canvas_new stores the pointer under this key and the
// accessible reads it when it is made.
constexpr char kTreeKey[] = "vornix-accessible-tree";

// The tree is not owned. It is cleared from both sides, by widget_unset when the widget goes and
// by forget_root when the tree goes, and the callbacks take null as having no children.
struct VxCanvasAccessible {
    GtkWidgetAccessible parent;
    AccessibleTree* tree;
};

struct VxCanvasAccessibleClass {
    GtkWidgetAccessibleClass parent_class;
};

GType vx_canvas_accessible_get_type();

G_DEFINE_TYPE(VxCanvasAccessible, vx_canvas_accessible, GTK_TYPE_WIDGET_ACCESSIBLE)

AccessibleTree* tree_of(AtkObject* obj) { return reinterpret_cast<VxCanvasAccessible*>(obj)->tree; }

void vx_canvas_accessible_init(VxCanvasAccessible* self) { self->tree = nullptr; }

void canvas_accessible_initialize(AtkObject* obj, gpointer widget) {
    // The parent class goes first, since it ties the accessible to its widget; role and children
    // build on that.
    ATK_OBJECT_CLASS(vx_canvas_accessible_parent_class)->initialize(obj, widget);
    atk_object_set_role(obj, ATK_ROLE_PANEL);
    auto* tree = static_cast<AccessibleTree*>(g_object_get_data(G_OBJECT(widget), kTreeKey));
    reinterpret_cast<VxCanvasAccessible*>(obj)->tree = tree;
    // This is where the tree comes to life, filled from the last frame. The pointer is stored
    // before it, so the callbacks already work while attach runs.
    if (tree) tree->attach(obj);
}

gint canvas_accessible_n_children(AtkObject* obj) { return tree_of(obj) ? tree_of(obj)->child_count() : 0; }

AtkObject* canvas_accessible_ref_child(AtkObject* obj, gint i) {
    return tree_of(obj) ? tree_of(obj)->ref_child(i) : nullptr;
}

// Runs when the widget goes away while clients may still hold the accessible. The tree is detached
// before the pointer is cleared, as it is reached through that pointer.
void canvas_accessible_widget_unset(GtkAccessible* accessible) {
    if (AccessibleTree* tree = tree_of(ATK_OBJECT(accessible))) tree->detach();
    reinterpret_cast<VxCanvasAccessible*>(accessible)->tree = nullptr;
    GTK_ACCESSIBLE_CLASS(vx_canvas_accessible_parent_class)->widget_unset(accessible);
}

void vx_canvas_accessible_class_init(VxCanvasAccessibleClass* klass) {
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->initialize = canvas_accessible_initialize;
    atk->get_n_children = canvas_accessible_n_children;
    atk->ref_child = canvas_accessible_ref_child;
    GTK_ACCESSIBLE_CLASS(klass)->widget_unset = canvas_accessible_widget_unset;
}

struct VxCanvas {
    GtkDrawingArea parent;
};

struct VxCanvasClass {
    GtkDrawingAreaClass parent_class;
};

GType vx_canvas_get_type();

G_DEFINE_TYPE(VxCanvas, vx_canvas, GTK_TYPE_DRAWING_AREA)

void vx_canvas_init(VxCanvas*) {}

void vx_canvas_class_init(VxCanvasClass* klass) {
    // GTK then makes this accessible by itself when one is first asked for, so a canvas that is
    // never asked has none.
    gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), vx_canvas_accessible_get_type());
}

} // namespace

// Defined down here because it needs the canvas types. It serves the destructor and cuts the ways
// from the canvas back into the tree.
void AccessibleTree::Impl::forget_root() {
    // The canvas's accessible may outlive the tree; it must not reach back into it.
    if (root && root != own_root && G_TYPE_CHECK_INSTANCE_TYPE(root, vx_canvas_accessible_get_type()))
        reinterpret_cast<VxCanvasAccessible*>(root)->tree = nullptr;
    // Null if the canvas was destroyed first, since the weak pointer clears it. Removing the key
    // keeps an accessible made later from finding a tree that is gone; removing the weak pointer
    // keeps GObject from writing into freed memory when the canvas dies.
    if (canvas) {
        g_object_set_data(G_OBJECT(canvas), kTreeKey, nullptr);
        g_object_remove_weak_pointer(G_OBJECT(canvas), reinterpret_cast<gpointer*>(&canvas));
    }
    root = nullptr;
}

// The key is set before the canvas is handed out because the accessible reads it only once, when
// it is made. The canvas does not own the tree, and the tree holds the canvas weakly, so either
// may go first. Like any new widget it comes with a floating reference, which the container it is
// added to takes over.
GtkWidget* accessible_canvas_new(AccessibleTree& tree) {
    GtkWidget* canvas = GTK_WIDGET(g_object_new(vx_canvas_get_type(), nullptr));
    g_object_set_data(G_OBJECT(canvas), kTreeKey, &tree);
    tree.m->canvas = canvas;
    g_object_add_weak_pointer(G_OBJECT(canvas), reinterpret_cast<gpointer*>(&tree.m->canvas));
    return canvas;
}
