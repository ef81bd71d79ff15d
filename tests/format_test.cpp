// SPDX-License-Identifier: GPL-3.0-or-later
#include "fixture.h"
#include "format.h"
#include "i18n.h"
#include "language_scope.h"

#include <climits>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// One expected text per language, in the order of kLangs.
const char* const kLangs[] = {"en", "de", "fr", "pt"};
// One input with its expected text per language, where want[l] belongs to kLangs[l]. A language
// added to kLangs also needs a wider array here and in the count arrays of the tests below, and a
// higher bound in the loops that stop at 4.
struct Case {
    int64_t in;
    const char* want[4];
};

// A macro, so that the literal ends right after the last escape: a hex escape takes every hex
// digit that follows it, and "\xAF023" in one literal would read as a single oversized escape.
// Joining "1" NNBSP "023 B" keeps the digits apart.
#define NNBSP "\xE2\x80\xAF" // the French group separator, U+202F

// The scope sits in the outer loop, so one language stays set while all its cases run.
template <typename F> void run_cases(const char* what, const std::vector<Case>& cases, F format) {
    for (int l = 0; l < 4; ++l) {
        LanguageScope scope(kLangs[l]);
        for (const Case& c : cases)
            EXPECT_EQ(format(c.in), c.want[l]) << what << "(" << c.in << ") in " << kLangs[l];
    }
}

TEST(Format, Bytes) {
    // The unit is chosen before rounding: 1048575 is one byte short of 1 MB and stays in KB, where
    // it rounds up to 1,024. Negative sizes print as zero, and INT64_MAX, just under 2^63, divided
    // by 2^50 gives 8,192 PB.
    const std::vector<Case> cases = {
        {0, {"0 B", "0 B", "0 B", "0 B"}},
        {-5, {"0 B", "0 B", "0 B", "0 B"}},
        {INT64_MIN, {"0 B", "0 B", "0 B", "0 B"}},
        {999, {"999 B", "999 B", "999 B", "999 B"}},
        // Four digits are grouped like any other number.
        {1023, {"1,023 B", "1.023 B", "1" NNBSP "023 B", "1023 B"}},
        {1024, {"1 KB", "1 KB", "1 KB", "1 KB"}},
        {1536, {"2 KB", "2 KB", "2 KB", "2 KB"}}, // no decimals for KB
        {1048575, {"1,024 KB", "1.024 KB", "1" NNBSP "024 KB", "1024 KB"}},
        {1048576, {"1.00 MB", "1,00 MB", "1,00 MB", "1,00 MB"}},
        {1572864, {"1.50 MB", "1,50 MB", "1,50 MB", "1,50 MB"}},
        {1073741823, {"1,024.00 MB", "1.024,00 MB", "1" NNBSP "024,00 MB", "1024,00 MB"}},
        {1288490188, {"1.20 GB", "1,20 GB", "1,20 GB", "1,20 GB"}},
        {1099511627776, {"1.00 TB", "1,00 TB", "1,00 TB", "1,00 TB"}},
        {1125899906842624, {"1.00 PB", "1,00 PB", "1,00 PB", "1,00 PB"}},
        // PB is the largest unit: 1024 PB stay PB.
        {1152921504606846976, {"1,024.00 PB", "1.024,00 PB", "1" NNBSP "024,00 PB", "1024,00 PB"}},
        {INT64_MAX, {"8,192.00 PB", "8.192,00 PB", "8" NNBSP "192,00 PB", "8192,00 PB"}},
    };
    run_cases("bytes", cases, fmt::bytes);
}

TEST(Format, BytesShort) {
    // One decimal from MB upwards, where bytes has two; B and KB have none in either.
    const std::vector<Case> cases = {
        {0, {"0 B", "0 B", "0 B", "0 B"}},
        {1536, {"2 KB", "2 KB", "2 KB", "2 KB"}},
        {1572864, {"1.5 MB", "1,5 MB", "1,5 MB", "1,5 MB"}},
        {1288490188, {"1.2 GB", "1,2 GB", "1,2 GB", "1,2 GB"}},
        {1152921504606846976, {"1,024.0 PB", "1.024,0 PB", "1" NNBSP "024,0 PB", "1024,0 PB"}},
    };
    run_cases("bytes_short", cases, fmt::bytes_short);
}

TEST(Format, Count) {
    // The sign is no digit for the grouping: -999 gets no separator, -1234 gets one. INT64_MIN has
    // no positive int64_t counterpart, so negating it to format its digits would overflow.
    const std::vector<Case> cases = {
        {0, {"0", "0", "0", "0"}},
        {999, {"999", "999", "999", "999"}},
        {1000, {"1,000", "1.000", "1" NNBSP "000", "1000"}},
        {100000, {"100,000", "100.000", "100" NNBSP "000", "100000"}},
        {1234567, {"1,234,567", "1.234.567", "1" NNBSP "234" NNBSP "567", "1234567"}},
        {-1234, {"-1,234", "-1.234", "-1" NNBSP "234", "-1234"}},
        {-999, {"-999", "-999", "-999", "-999"}},
        {INT64_MIN,
         {"-9,223,372,036,854,775,808", "-9.223.372.036.854.775.808",
          "-9" NNBSP "223" NNBSP "372" NNBSP "036" NNBSP "854" NNBSP "775" NNBSP "808",
          "-9223372036854775808"}},
    };
    run_cases("count", cases, fmt::count);
}

TEST(Format, Files) {
    struct FileCase {
        int64_t n;
        const char* number[4]; // the count as each language writes it
    };
    const FileCase cases[] = {{0, {"0", "0", "0", "0"}},
                              {2, {"2", "2", "2", "2"}},
                              {1234, {"1,234", "1.234", "1" NNBSP "234", "1234"}},
                              {-1, {"-1", "-1", "-1", "-1"}}};
    for (int l = 0; l < 4; ++l) {
        LanguageScope scope(kLangs[l]);
        // Both sides take their words from the same catalog, so this would also hold with a
        // translation missing; the literal texts after the loop pin real wording.
        EXPECT_EQ(fmt::files(1), fill(I18n::instance().trn("%s files", 1), {"1"})) << kLangs[l];
        for (const FileCase& c : cases)
            EXPECT_EQ(fmt::files(c.n), fill(I18n::instance().trn("%s files", c.n), {c.number[l]}))
                << kLangs[l] << c.n;
    }
    EXPECT_EQ(fmt::files(1), "1 file");
    EXPECT_EQ(fmt::files(0), "0 files");
    EXPECT_EQ(fmt::files(1234), "1,234 files");
    // Holds to the end of the test, so the English checks have to come before it.
    LanguageScope de("de");
    EXPECT_EQ(fmt::files(1), "1 Datei");
    EXPECT_EQ(fmt::files(2), "2 Dateien");
}

// The number keeps the neutral "." in every language; only the unit is translated.
TEST(Format, Seconds) {
    struct SecondsCase {
        double in;
        const char* number;
    };
    // 1.25 is exact in binary, a true tie that goes to the even digit, 1.2, while 1.26 rounds up.
    // Negative times print as zero, and 59.96 becomes 60.0 without turning into a minute.
    const SecondsCase cases[] = {{0, "0.0"},    {-3, "0.0"},        {1.25, "1.2"},
                                 {1.26, "1.3"}, {1234.5, "1234.5"}, {59.96, "60.0"}};
    for (const char* lang : kLangs) {
        LanguageScope scope(lang);
        for (const SecondsCase& c : cases)
            EXPECT_EQ(fmt::seconds(c.in), std::string(c.number) + " " + I18n::instance().tr("s"))
                << lang << c.in;
    }
    EXPECT_EQ(fmt::seconds(1.5), "1.5 s");
}

// Ages against a fixed "now": the thresholds and the rounding between them.
TEST(Format, Relative) {
    const time_t now = 1700000000;
    struct AgeCase {
        int64_t age;
        const char* key; // the template, or a whole text when it has no "%s"
        int64_t n;       // the count that chooses the template's form
        const char* number[4];
    };
    // Pairs on both sides of each threshold. 2699 s is 44.98 min, so 45 min; one second more
    // changes to hours, and 0.75 h rounds to 1. A month is a twelfth of 365.25 days, 2629800 s, so
    // 28927800 s is exactly 11 months and already counts as a year.
    const AgeCase cases[] = {
        {0, "just now", 0, {}},
        {44, "just now", 0, {}},
        {-3600, "just now", 0, {}}, // a time stamp in the future
        {45, "%s min ago", 1, {"1", "1", "1", "1"}},
        {89, "%s min ago", 1, {"1", "1", "1", "1"}},
        {90, "%s min ago", 2, {"2", "2", "2", "2"}}, // halves away from zero
        {2699, "%s min ago", 45, {"45", "45", "45", "45"}},
        {2700, "%s h ago", 1, {"1", "1", "1", "1"}},
        {79199, "%s h ago", 22, {"22", "22", "22", "22"}},
        {79200, "%s d ago", 1, {"1", "1", "1", "1"}},
        {518399, "%s d ago", 6, {"6", "6", "6", "6"}},
        {518400, "%s w ago", 1, {"1", "1", "1", "1"}},
        {2419199, "%s w ago", 4, {"4", "4", "4", "4"}},
        {2419200, "%s mo ago", 1, {"1", "1", "1", "1"}},
        {28927799, "%s mo ago", 11, {"11", "11", "11", "11"}},
        {28927800, "%s y ago", 1, {"1", "1", "1", "1"}},
        {31557600LL * 1234, "%s y ago", 1234, {"1,234", "1.234", "1" NNBSP "234", "1234"}},
    };
    for (int l = 0; l < 4; ++l) {
        LanguageScope scope(kLangs[l]);
        const I18n& t = I18n::instance();
        for (const AgeCase& c : cases) {
            // An entry with {} for its numbers has null pointers there, which marks a whole text
            // without a count.
            std::string want = c.number[0] ? fill(t.trn(c.key, c.n), {c.number[l]}) : t.tr(c.key);
            EXPECT_EQ(fmt::relative(now - c.age, now), want) << kLangs[l] << " age " << c.age;
        }
        // Time 0 stands for no known time and gives an empty text, not an age of decades.
        EXPECT_EQ(fmt::relative(0, now), "") << kLangs[l];
    }
    EXPECT_EQ(fmt::relative(now - 45, now), "1 min ago");
    EXPECT_EQ(fmt::relative(now - 79199, now), "22 h ago");
    EXPECT_EQ(fmt::relative(now - 518400, now), "1 w ago");
    // The age exceeds INT64_MAX by the 54 years between 1970 and now; an age capped at INT64_MAX
    // would end in 045 instead of 099.
    EXPECT_EQ(fmt::relative(INT64_MIN, now), "292,271,023,099 y ago"); // no overflow
    // Without a second argument the age is taken against the current time. Three days lie far from
    // any rounding limit, so a second passing between the two clock readings changes nothing.
    EXPECT_EQ(fmt::relative(std::time(nullptr) - 3 * 86400), "3 d ago");
}

TEST(Format, Date) {
    // TZ and tzset act on the whole process, so they are set inside the function given to
    // in_child. It returns its mismatches as text, and an empty string means that every date
    // matched.
    std::string r = in_child([] {
        setenv("TZ", "UTC0", 1);
        tzset();
        const time_t noon = 1709640000; // 2024-03-05 12:00 UTC
        struct DateCase {
            const char* lang;
            const char* want;
        };
        // Day, month and two-digit year all differ, so a swapped order shows. The unknown language
        // "xx" gets the English form.
        const DateCase cases[] = {{"en", "03/05/24"}, {"de", "05.03.24"}, {"fr", "05/03/24"},
                                  {"pt", "05/03/24"}, {"nl", "05-03-24"}, {"hu", "24-03-05"},
                                  {"ja", "24/03/05"}, {"xx", "03/05/24"}};
        std::string err;
        for (const DateCase& c : cases) {
            LanguageScope scope(c.lang);
            std::string got = fmt::date(noon);
            if (got != c.want) err += std::string(c.lang) + ": " + got + " ";
            if (!fmt::date(0).empty()) err += "0 is not empty ";
        }
        return err;
    });
    EXPECT_EQ(r, "");
}

} // namespace
