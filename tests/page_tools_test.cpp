// SPDX-License-Identifier: GPL-3.0-or-later
// A category page explains itself: while the overview's age filter is on, the page says how much
// of it the filter counts, marks those entries and offers to select them; a legend tells what each
// level and "kept" mean; an entry holding hard-linked files carries a mark whose tooltip says what
// that means for what is freed; the search takes typing, Control+F and Escape.
#include "fixture.h"
#include "format.h"
#include "frame.h"
#include "i18n.h"
#include "settings.h"

#include <gtest/gtest.h>

namespace {

using Act = App::Act;

// The description screen readers get for the entry's row.
std::string row_told(const Frame& f, const std::string& name) {
    for (const App::HitTarget& t : f.app.painter().targets())
        if (t.act == Act::ToggleItem && t.text == name) return t.description;
    return "no row " + name;
}

class PageTools : public testing::Test {
  protected:
    TempHome home;
    Frame f{1100, 1500}; // every row in view
    const time_t now = time(nullptr);

    void SetUp() override {
        I18n::instance().set_language("en");
        SettingsStore::instance().mutable_get() = Settings{};
    }
    Item aged(const std::string& name, int64_t size, int days, SafetyLevel level = SafetyLevel::Caution) {
        Item it = test_item(name, size, level);
        it.modified = days < 0 ? 0 : now - days * 86400L;
        it.age_reference = it.modified;
        return it;
    }
};

TEST_F(PageTools, TheAgeFilterMarksWhatItCountsAndOffersToSelectIt) {
    struct Row {
        Item item;
        bool marked;   // older than the filter's 180 days
        bool selected; // by "Select them"
    };
    Item project = aged("project-build", 600, 20);
    project.age_reference = now - 400 * 86400L; // its project's own age counts
    Item kept = aged("kept-newest", 500, 300, SafetyLevel::Risky);
    kept.keep_hint = true;
    Item used = aged("in-use", 400, 300);
    used.in_use_by = "java (42)";
    const Row rows[] = {
        {aged("fresh", 1000, 10), false, false},
        {aged("old", 900, 200), true, true},
        {aged("older-risky", 800, 400, SafetyLevel::Risky), true, false},
        {aged("unknown-age", 700, -1), false, false},
        {project, true, true},
        {kept, true, false},
        {used, true, false},
    };
    std::vector<Item> items;
    int64_t old_size = 0;
    int old_count = 0;
    for (const Row& r : rows) {
        items.push_back(r.item);
        if (r.marked) old_size += r.item.size, ++old_count;
    }
    f.app.shared()->cats = {scanned(test_def("cat", GroupKind::Java, SafetyLevel::Caution), items)};
    f.app.m_selection = "cat";
    f.draw();
    for (const Row& r : rows) EXPECT_EQ(row_told(f, r.item.name).find("older than"), std::string::npos) << "filter off";
    EXPECT_EQ(f.find(Act::SelectOlder), nullptr);

    f.app.m_older_than = 180;
    f.draw();
    EXPECT_TRUE(was_painted(f, "The age filter is on: " + std::to_string(old_count) + " entries here are older than 180 days (" +
                               fmt::bytes(old_size) + "); they are marked."));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.item.name);
        EXPECT_EQ(row_told(f, r.item.name).find("older than 180 days") != std::string::npos, r.marked);
    }
    EXPECT_TRUE(was_painted(f, "older than 180 days")) << "the mark is painted on the rows";
    f.click(Act::SelectOlder, 180);
    for (size_t k = 0; k < std::size(rows); ++k)
        EXPECT_EQ(f.app.shared()->cats[0].items[k].selected, rows[k].selected) << rows[k].item.name;
}

TEST_F(PageTools, TheLegendAndTheHardLinkMarkSayWhatTheyMean) {
    Item linked = test_item("linked", 3000);
    auto links = std::make_shared<hardlinks::Linked>();
    links->bytes = 2048;
    linked.linked = links;
    f.app.shared()->cats = {scanned(test_def("cat", GroupKind::Java), {linked, test_item("plain", 1000)})};
    f.app.m_selection = "cat";
    f.draw();
    std::map<std::string, std::string> tips;
    for (const App::HitTarget& t : f.app.painter().targets())
        if (t.key.rfind("legend:", 0) == 0 || t.key.rfind("link:", 0) == 0) tips[t.key] = t.tip;
    for (const char* level : {"Safe", "Caution", "Risky", "kept", "hard links"})
        EXPECT_EQ(tips.count(std::string("legend:") + level), 1u) << level;
    EXPECT_NE(tips["legend:Risky"].find("may be lost"), std::string::npos);
    const std::string says = "Holds files that also have hard links elsewhere (" + fmt::bytes(2048) +
                             "): deleting it frees them only when every link goes.";
    EXPECT_EQ(tips["link:/tmp/items/linked"], says);
    EXPECT_EQ(tips.count("link:/tmp/items/plain"), 0u);
    EXPECT_NE(row_told(f, "linked").find(says), std::string::npos);
    // The mark's tooltip is what the pointer finds over it; a click there still ticks the row.
    for (const App::HitTarget& t : f.app.painter().targets())
        if (t.key == "link:/tmp/items/linked") {
            const double x = t.rect.x + t.rect.w / 2, y = t.rect.y + t.rect.h / 2;
            EXPECT_EQ(f.app.painter().tip_at(x, y), says);
            EXPECT_EQ(f.app.hit_test(x, y).act, Act::ToggleItem);
        }
}

TEST_F(PageTools, TheSearchTakesTypingControlFAndEscape) {
    f.app.shared()->cats = {scanned(test_def("cat", GroupKind::Java), {test_item("gradle", 2), test_item("maven", 1)})};
    f.app.m_selection = "cat";
    f.draw();
    f.app.on_key(GDK_KEY_f, GDK_CONTROL_MASK);
    f.draw();
    ASSERT_NE(f.app.focused_target(), nullptr);
    EXPECT_EQ(f.app.focused_target()->act, Act::SearchPage);
    // In the field a space is text, not a tick.
    for (guint key : {GDK_KEY_m, GDK_KEY_a, GDK_KEY_space, GDK_KEY_BackSpace, GDK_KEY_v})
        f.app.on_key(key, GdkModifierType(0));
    f.draw();
    EXPECT_EQ(f.app.focused_target()->value, "mav");
    EXPECT_EQ(f.app.frame().listed, 1u);
    EXPECT_TRUE(was_painted(f, "Found: 1 of 2"));
    // A search that finds nothing says so; Escape brings every entry back.
    f.app.on_key(GDK_KEY_x, GdkModifierType(0));
    f.draw();
    EXPECT_TRUE(was_painted(f, "Nothing here matches the search"));
    f.app.on_key(GDK_KEY_Escape, GdkModifierType(0));
    f.draw();
    EXPECT_EQ(f.app.frame().listed, 2u);
    // Another page starts without the search.
    f.app.on_key(GDK_KEY_g, GdkModifierType(0));
    f.app.m_selection.clear();
    f.draw();
    f.app.m_selection = "cat";
    f.draw();
    EXPECT_EQ(f.app.frame().listed, 2u);
    // A letter typed on an entry is the entry's (its own keys), not the start of a search.
    f.click(Act::ToggleItem, 0);
    f.app.on_key(GDK_KEY_q, GdkModifierType(0));
    EXPECT_EQ(f.app.m_page_view.search, "");
}

} // namespace
