// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalog.h"
#include "fixture.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Titles, glyphs and colours are compared as exact values, so rewording or recolouring a group
// means changing this table too. The last three rows pin the fallback: _Count and numbers cast
// from -1 and 99 give an empty title, Glyph::Box and #FF599E, the colour that Projects also has.
TEST(CatalogMetadata, Groups) {
    struct G {
        GroupKind g;
        const char* title;
        Glyph glyph;
        const char* color;
    };
    const G cases[] = {
        {GroupKind::Ides, "IDEs & editors", Glyph::Code, "#FF5B54"},
        {GroupKind::Android, "Android", Glyph::Phone, "#FF8A2B"},
        {GroupKind::Java, "Java & Gradle", Glyph::Cube, "#FFB020"},
        {GroupKind::JavaScript, "JavaScript & Node", Glyph::Box, "#FF3D91"},
        {GroupKind::Python, "Python", Glyph::Snake, "#FF7EB0"},
        {GroupKind::OtherLangs, "Rust, Go & others", Glyph::Gear, "#FF9C6B"},
        {GroupKind::Projects, "Your projects", Glyph::Folder, "#FF599E"},
        {GroupKind::Logs, "Logs", Glyph::Doc, "#FFD93D"},
        {GroupKind::AiData, "AI & data", Glyph::Spark, "#A66CFF"},
        {GroupKind::_Count, "", Glyph::Box, "#FF599E"},
        {static_cast<GroupKind>(-1), "", Glyph::Box, "#FF599E"},
        {static_cast<GroupKind>(99), "", Glyph::Box, "#FF599E"},
    };
    for (const G& c : cases) {
        // The fallback rows share one title, glyph and colour, so a failure among them can be told
        // apart by this number alone.
        SCOPED_TRACE(static_cast<int>(c.g));
        EXPECT_STREQ(catalog::group_title(c.g), c.title);
        EXPECT_EQ(catalog::group_glyph(c.g), c.glyph);
        EXPECT_STREQ(catalog::group_color(c.g), c.color);
    }
}

// The lookups must cope with numbers on both sides of the enum: 3, one past Risky, and -7 give
// empty strings and the grey #888888, not a null pointer, which EXPECT_STREQ would tell apart from
// "".
TEST(CatalogMetadata, Safety) {
    struct S {
        SafetyLevel s;
        const char* title;
        const char* explanation;
        const char* color;
    };
    const S cases[] = {
        {SafetyLevel::Safe, "Safe", "Recreated automatically on the next build or launch.", "#34A853"},
        {SafetyLevel::Caution, "Caution", "Recreated or downloaded again when needed — costs time, not data.",
         "#F5A623"},
        {SafetyLevel::Risky, "Risky", "May hold data that cannot be recreated.", "#E5484D"},
        {static_cast<SafetyLevel>(3), "", "", "#888888"},
        {static_cast<SafetyLevel>(-7), "", "", "#888888"},
    };
    for (const S& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.s));
        EXPECT_STREQ(catalog::safety_title(c.s), c.title);
        EXPECT_STREQ(catalog::safety_explanation(c.s), c.explanation);
        EXPECT_STREQ(catalog::safety_color(c.s), c.color);
    }
}

// Putting an enumerator in front of one of these shifts its number and fails here. A group added
// after AiData takes 8 + 1 = 9 and moves _Count to 10, so that line has to change with it.
TEST(CatalogMetadata, EnumNumbersAreFixed) {
    EXPECT_EQ(static_cast<int>(GroupKind::Logs), 7);
    EXPECT_EQ(static_cast<int>(GroupKind::AiData), 8);
    EXPECT_EQ(static_cast<int>(GroupKind::_Count), 9);
    EXPECT_EQ(static_cast<int>(SafetyLevel::Risky), 2);
    EXPECT_EQ(static_cast<int>(Glyph::Clock), 12);
    EXPECT_EQ(static_cast<int>(Glyph::Folder), 10);
    EXPECT_EQ(static_cast<int>(Glyph::Database), 16);
    EXPECT_EQ(static_cast<int>(ListingKind::Recursive), 3);
    EXPECT_EQ(static_cast<int>(ListingKind::NestedDirectories), 4);
}

// An empty root means "follow the home", not "no root". The setting is global to the process, so
// the test ends by setting it to "" and does not leave /srv/work behind for later tests.
TEST(CatalogMetadata, ProjectsRootFollowsTheHomeUntilSet) {
    TempHome home;
    catalog::set_projects_root("");
    EXPECT_EQ(catalog::projects_root(), home.path());
    catalog::set_projects_root("/srv/work");
    EXPECT_EQ(catalog::projects_root(), "/srv/work");
    catalog::set_projects_root("");
    EXPECT_EQ(catalog::projects_root(), home.path());
    // Dropping the user id and the environment cannot be undone for the tests that follow, hence
    // the child process.
    std::string r = in_child([] {
        unsetenv("HOME");
        unsetenv("SNAP_REAL_HOME");
        // Run by an ordinary user, this returns "" and the check passes without having looked at
        // the root. As root, setuid drops to a user for whom the password database offers no home
        // either.
        if (getuid() != 0 || setuid(54321) != 0) return std::string(); // a user without a password entry
        return catalog::projects_root().empty() ? std::string() : "root not empty: " + catalog::projects_root();
    });
    EXPECT_EQ(r, "");
}

} // namespace
