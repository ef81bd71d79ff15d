// SPDX-License-Identifier: GPL-3.0-or-later
// The places a tool variable names where a Flatpak cannot see, and the card that names them with
// the command that grants each one, on the overview and on the page that found nothing.
#include "fixture.h"
#include "frame.h"
#include "i18n.h"
#include "sandbox_reach.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace {

TEST(SandboxReach, OnlyAbsolutePlacesOutsideTheHomeThatCannotBeFound) {
    const std::map<std::string, std::string> env = {
        {"ANDROID_HOME", "/opt/android-sdk"},     // outside the home, not there: unseen
        {"GRADLE_USER_HOME", "/data/gradle"},     // outside the home, there: seen
        {"CARGO_HOME", "/home/ada/.cargo-gone"},  // in the home, missing: simply missing
        {"GOPATH", "/srv/go:/home/ada/go"},       // a list: its first entry counts
        {"PIP_CACHE_DIR", "relative/pip"},        // not a place
        {"NUGET_PACKAGES", ""},                   // set to nothing
        {"CCACHE_DIR", "/home/ada-other/ccache"}, // beside the home, not in it
    };
    const std::set<std::string> existing = {"/data/gradle"};
    std::vector<std::string> names;
    for (const auto& [name, value] : env) names.push_back(name);
    names.push_back("UNSET_VARIABLE");
    const std::vector<sandbox_reach::Unseen> got = sandbox_reach::unseen(
        names, [&](const std::string& n) { return env.count(n) ? env.at(n) : std::string(); }, "/home/ada",
        [&](const std::string& p) { return existing.count(p) > 0; });
    std::map<std::string, std::string> found;
    for (const sandbox_reach::Unseen& u : got) found[u.variable] = u.path;
    EXPECT_EQ(found, (std::map<std::string, std::string>{{"ANDROID_HOME", "/opt/android-sdk"},
                                                         {"CCACHE_DIR", "/home/ada-other/ccache"},
                                                         {"GOPATH", "/srv/go"}}));
    const std::vector<std::string> all = sandbox_reach::place_variables();
    for (const char* name : {"ANDROID_HOME", "ANDROID_SDK_ROOT", "GRADLE_USER_HOME", "PIP_CACHE_DIR"})
        EXPECT_NE(std::find(all.begin(), all.end(), name), all.end()) << name;
}

TEST(SandboxReach, TheGrantCommandQuotesWhatTheShellWouldSplit) {
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/android-sdk", "flatpak override --user --filesystem=/opt/android-sdk org.example.Vornix"},
        {"/data/my sdk", "flatpak override --user --filesystem='/data/my sdk' org.example.Vornix"},
        {"/data/ada's", "flatpak override --user --filesystem='/data/ada'\\''s' org.example.Vornix"},
        {"/data/$HOME", "flatpak override --user --filesystem='/data/$HOME' org.example.Vornix"},
    };
    for (const auto& [path, want] : cases) EXPECT_EQ(sandbox_reach::grant_command(path), want) << path;
}

// The card's texts as the painter laid them out, and the screen reader's note for each place.
TEST(SandboxReach, TheWindowNamesEachPlaceAndItsCommand) {
    pin_test_fonts();
    TempHome home;
    I18n::instance().set_language("en");
    Frame f(1100, 720);
    f.app.m_unseen = {{"ANDROID_HOME", "/opt/android-sdk"}};
    for (const bool found_something : {true, false}) {
        SCOPED_TRACE(found_something ? "overview" : "nothing found");
        {
            auto shared = f.app.shared();
            shared->cats = found_something ? two_categories() : std::vector<CatState>{};
        }
        f.app.m_scroll = 1e6;
        f.draw();
        std::string shown;
        for (const TextExtent& t : f.app.painter().texts()) shown += t.text + "\n";
        EXPECT_NE(shown.find("Places this sandbox cannot see\n"), std::string::npos) << shown;
        EXPECT_NE(shown.find("flatpak override --user --filesystem=/opt/android-sdk org.example.Vornix\n"),
                  std::string::npos)
            << shown;
        const auto& targets = f.app.painter().targets();
        const bool noted = std::any_of(targets.begin(), targets.end(), [](const App::HitTarget& t) {
            return t.text.find("ANDROID_HOME points to /opt/android-sdk, which the Flatpak may not read.") == 0 &&
                   t.text.find("flatpak override --user --filesystem=/opt/android-sdk") != std::string::npos;
        });
        EXPECT_TRUE(noted) << "no note for the screen reader";
    }
}

} // namespace
