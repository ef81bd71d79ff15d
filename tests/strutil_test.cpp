// SPDX-License-Identifier: GPL-3.0-or-later
#include "strutil.h"

#include <gtest/gtest.h>

namespace {

// Pins the exact results of the path, prefix and UTF-8 helpers in su, edge cases first of all, by
// comparing them with literal expectations. The path tests feed small tables of input and wanted
// output to one function in a loop and stream the input into the message, so a failing row names
// itself. The inputs are plain text: no test here creates a file or directory.
struct Case {
    std::string in;
    std::string want;
};

TEST(StringUtil, BasenameAndParent) {
    const Case base[] = {{"/home/u/proj/", "proj"}, {"/home/u/proj", "proj"}, {"file", "file"}, {"/", "/"},
                         {"", ""},     {"/home", "home"},     {"a/b//", "b"}, {"//", ""}};
    for (const Case& c : base) EXPECT_EQ(su::basename_of(c.in), c.want) << c.in;
    // Only one separator goes with the last component, so "/a//b" gives "/a/". "file" and "/" have
    // no parent and give "".
    const Case parent[] = {{"/home/u/proj/", "/home/u"}, {"/home", "/"}, {"file", ""}, {"/", ""}, {"", ""},
                           {"/a//b", "/a/"},           {"a/b", "a"},   {"///", "/"}};
    for (const Case& c : parent) EXPECT_EQ(su::parent_of(c.in), c.want) << c.in;
}

TEST(StringUtil, PrefixSuffixAndLower) {
    EXPECT_TRUE(su::starts_with("abc", ""));
    EXPECT_TRUE(su::starts_with("abc", "ab"));
    EXPECT_FALSE(su::starts_with("ab", "abc"));
    EXPECT_TRUE(su::ends_with("abc", ""));
    EXPECT_TRUE(su::ends_with("abc", "bc"));
    EXPECT_FALSE(su::ends_with("bc", "abc"));
    EXPECT_FALSE(su::ends_with("abc", "ab"));
    EXPECT_EQ(su::lower_ascii("AbC-Z\xC3\x84"), "abc-z\xC3\x84"); // bytes above 0x7F stay
}

TEST(StringUtil, JoinAndExtension) {
    EXPECT_EQ(su::join_path("/a", "b"), "/a/b");
    EXPECT_EQ(su::join_path("/a/", "b"), "/a/b");
    EXPECT_EQ(su::join_path("", "b"), "b");
    EXPECT_EQ(su::join_path("/a", ""), "/a");
    // A slash is added only when the left part lacks one; a leading slash on the right stays,
    // hence the double one.
    EXPECT_EQ(su::join_path("/a", "/b"), "/a//b");
    // A leading dot starts no extension, and only the text after the last dot counts, in lower
    // case.
    const Case ext[] = {{"Archive.TAR", "tar"}, {".profile", ""}, {"name.", ""}, {"noext", ""},
                        {"a.b.Gz", "gz"},       {"", ""}};
    for (const Case& c : ext) EXPECT_EQ(su::extension_of(c.in), c.want) << c.in;
}

TEST(StringUtil, TruncateUtf8NeverSplitsACharacter) {
    const std::string ae = "a\xC3\xA9";
    // The limit counts bytes: the accented letter fills bytes 2 and 3, so a limit of 2 falls back
    // to 1.
    EXPECT_EQ(su::truncate_utf8(ae, 2), "a");
    EXPECT_EQ(su::truncate_utf8(ae, 3), ae);
    EXPECT_EQ(su::truncate_utf8(ae, 0), "");
    EXPECT_EQ(su::truncate_utf8("\xE2\x82\xAC", 2), ""); // a three-byte euro sign does not fit
    EXPECT_EQ(su::truncate_utf8("abc", 10), "abc");
}

TEST(StringUtil, Utf8ValidityAndSanitizing) {
    struct V {
        std::string in;
        bool valid;
        std::string sanitized;
    };
    // Each byte that fits no sequence becomes its own U+FFFD (EF BF BD): the cut-off E2 82 yields
    // two, while C3 before "(" yields one and keeps the "(".
    const V cases[] = {
        {"", true, ""},
        {"plain", true, "plain"},
        {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"a\xFF" "b", false, "a\xEF\xBF\xBD" "b"},
        {"a\xC3", false, "a\xEF\xBF\xBD"},
        {"\xE2\x82", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\x80x", false, "\xEF\xBF\xBDx"},
        {"\xC3(", false, "\xEF\xBF\xBD("},
        {"\xC0\xAF", true, "\xC0\xAF"},         // overlong, accepted: the check is structural
        {"\xED\xA0\x80", true, "\xED\xA0\x80"}, // surrogate, accepted as well
        {"\xF8\x88\x80\x80\x80", false,
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const V& c : cases) {
        EXPECT_EQ(su::is_valid_utf8(c.in), c.valid) << testing::PrintToString(c.in);
        EXPECT_EQ(su::sanitize_utf8(c.in), c.sanitized) << testing::PrintToString(c.in);
        EXPECT_TRUE(su::is_valid_utf8(su::sanitize_utf8(c.in)));
    }
}

} // namespace
