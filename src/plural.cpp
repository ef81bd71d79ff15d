// SPDX-License-Identifier: GPL-3.0-or-later
#include "plural.h"

#include <cstring>

namespace plural {

namespace {

using Rule = Form (*)(int64_t n);

// Finds the plural form of a number by looking up the language's row in one constant table and
// calling the rule stored there. Each rule is a pure function of a number that form_of() has made
// non-negative, and the row also lists the forms which that rule can need. single_number() derives
// its answer by trying the rule on numbers.
Form one_other(int64_t n) { return n == 1 ? Form::One : Form::Other; }
// French and Brazilian Portuguese treat 0 like 1.
Form zero_one_other(int64_t n) { return n == 0 || n == 1 ? Form::One : Form::Other; }
Form only_other(int64_t) { return Form::Other; }

Form arabic(int64_t n) {
    // One and two are tested on the whole number, the rest on its last two digits: 103 is few, 111
    // is many, while 100, 101 and 102 fall through to other.
    const int64_t r = n % 100;
    if (n == 0) return Form::Zero;
    if (n == 1) return Form::One;
    if (n == 2) return Form::Two;
    if (r >= 3 && r <= 10) return Form::Few;
    if (r >= 11) return Form::Many;
    return Form::Other;
}

Form czech(int64_t n) {
    if (n == 1) return Form::One;
    return n >= 2 && n <= 4 ? Form::Few : Form::Other;
}

Form hebrew(int64_t n) {
    if (n == 1) return Form::One;
    return n == 2 ? Form::Two : Form::Other;
}

bool few_slavic(int64_t n) {
    const int64_t d = n % 10, r = n % 100;
    // The teens are the exception: 22 to 24 are few, 12 to 14 are not.
    return d >= 2 && d <= 4 && !(r >= 12 && r <= 14);
}

Form polish(int64_t n) {
    if (n == 1) return Form::One;
    return few_slavic(n) ? Form::Few : Form::Many;
}

Form russian(int64_t n) {
    // Unlike in Polish, 21 is "one" here; 11 is not.
    if (n % 10 == 1 && n % 100 != 11) return Form::One;
    return few_slavic(n) ? Form::Few : Form::Many;
}

Form romanian(int64_t n) {
    const int64_t r = n % 100;
    if (n == 1) return Form::One;
    // 119 is few, but 101 and 120 are other.
    return n == 0 || (r >= 2 && r <= 19) ? Form::Few : Form::Other;
}

struct Language {
    const char* code;
    Rule rule;
    unsigned forms;
};

constexpr unsigned bit(Form f) { return 1u << static_cast<int>(f); }
constexpr unsigned kOneOther = bit(Form::One) | bit(Form::Other);

const Language kLanguages[] = {
    {"ar", arabic, bit(Form::Zero) | bit(Form::One) | bit(Form::Two) | bit(Form::Few) | bit(Form::Many) |
                       bit(Form::Other)},
    {"cs", czech, kOneOther | bit(Form::Few)},
    {"da", one_other, kOneOther},
    {"de", one_other, kOneOther},
    {"el", one_other, kOneOther},
    {"en", one_other, kOneOther},
    {"es", one_other, kOneOther},
    {"fi", one_other, kOneOther},
    {"fr", zero_one_other, kOneOther},
    {"he", hebrew, kOneOther | bit(Form::Two)},
    {"hu", one_other, kOneOther},
    {"it", one_other, kOneOther},
    {"ja", only_other, bit(Form::Other)},
    {"ko", only_other, bit(Form::Other)},
    {"nl", one_other, kOneOther},
    // Polish and Russian use "other" for fractions only; it stays as the fallback form.
    {"pl", polish, kOneOther | bit(Form::Few) | bit(Form::Many)},
    {"pt", zero_one_other, kOneOther},
    {"ro", romanian, kOneOther | bit(Form::Few)},
    {"ru", russian, kOneOther | bit(Form::Few) | bit(Form::Many)},
    {"sv", one_other, kOneOther},
    {"tr", one_other, kOneOther},
    {"zh", only_other, bit(Form::Other)},
};

const Language& language_of(const char* code) {
    for (const Language& l : kLanguages)
        if (code && std::strcmp(l.code, code) == 0) return l;
    // The index is the position of "en" in the table: a language added above it moves it.
    return kLanguages[5]; // English
}

} // namespace

Form form_of(const char* code, int64_t n) {
    if (n < 0) n = -n;
    return language_of(code).rule(n);
}

unsigned forms_used(const char* code) { return language_of(code).forms; }

bool single_number(const char* code, Form f) {
    // Every rule repeats with the last two digits from 100 on: the first 200 numbers tell.
    int numbers = 0;
    // Stops at the second match, which already settles the answer.
    for (int64_t n = 0; n < 200 && numbers < 2; ++n) numbers += form_of(code, n) == f;
    return numbers == 1;
}

const char* form_name(Form f) {
    static const char* const kNames[kFormCount] = {"zero", "one", "two", "few", "many", "other"};
    // The names follow the order of Form.
    return kNames[static_cast<int>(f)];
}

} // namespace plural
