// SPDX-License-Identifier: GPL-3.0-or-later
// What a stopped or timed-out scan says of its sizes, wherever they appear: the sidebar row, the
// category's page, the biggest consumers and the footer. "found so far" only while scanning,
// "not measured" where nothing was, "at least" where a part was.
#include "fixture.h"
#include "format.h"
#include "frame.h"
#include "i18n.h"
#include "settings.h"

#include <gtest/gtest.h>

namespace {

using Act = App::Act;

TEST(StoppedTexts, EachPlaceSaysWhatIsKnown) {
    TempHome home;
    I18n::instance().set_language("en");
    SettingsStore::instance().mutable_get() = Settings{};
    struct Case {
        const char* what;
        bool stopped, timed_out, scanning;
        int64_t size; // of its one entry; -1 not measured
        std::string row, page, biggest, footer;
    };
    const std::string mb = fmt::bytes(5 << 20);
    const Case cases[] = {
        {"measured in full", false, false, false, 5 << 20, mb, "1 entry · " + mb + " in total", mb,
         "found in total: " + mb},
        {"stopped, part measured", true, false, false, 5 << 20, "at least " + mb + " · stopped",
         "1 entry · at least " + mb + " · stopped", "at least " + mb, "found in total: at least " + mb},
        {"stopped, nothing measured", true, false, false, -1, "not measured · stopped",
         "1 entry · not measured · stopped", "", "found in total: at least 0 B"},
        {"timed out, nothing measured", false, true, false, -1, "not measured · timed out",
         "1 entry · not measured · timed out", "", "found in total: at least 0 B"},
        {"still scanning", false, false, true, 5 << 20, "", "", "", "found so far: " + mb},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Frame f;
        Item it = test_item("entry", c.size);
        it.size_known = c.size >= 0;
        CatState cs = scanned(test_def("cat", GroupKind::Java), {it});
        cs.stopped = c.stopped;
        cs.timed_out = c.timed_out;
        f.app.shared()->cats = {cs};
        f.app.m_scanning = c.scanning;
        f.draw();
        if (!c.row.empty()) {
            EXPECT_TRUE(was_painted(f, c.row)) << c.row;
        }
        if (!c.biggest.empty()) {
            EXPECT_TRUE(was_painted(f, c.biggest)) << c.biggest;
        }
        EXPECT_TRUE(was_painted(f, c.footer)) << c.footer;
        EXPECT_FALSE(!c.scanning && was_painted(f, "found so far: " + mb));
        if (c.page.empty()) continue;
        f.app.m_selection = "cat";
        f.draw();
        EXPECT_TRUE(was_painted(f, c.page)) << c.page;
    }
}

} // namespace
