// SPDX-License-Identifier: GPL-3.0-or-later
// Plural categories of the interface languages: which form of a counted text a number takes
// (for example one, few or many in Russian) and which forms each language has at all.
// Integers only; pure functions, safe on any thread. Also compiled into the table generator.
#pragma once

#include <cstdint>

namespace plural {

enum class Form : int { Zero = 0, One, Two, Few, Many, Other };
constexpr int kFormCount = 6;

// The form `n` takes in the language with this two-letter code; unknown codes count like English.
Form form_of(const char* code, int64_t n);
// The forms the language uses, as a bit set over Form (bit k for Form k); Other is always in it.
unsigned forms_used(const char* code);
// Whether the form stands for one number alone in that language (English "one" is 1; Russian
// "one" is 1, 21, 31 …; French "one" is 0 and 1). Only such a form may say its number in words.
bool single_number(const char* code, Form f);
// "zero", "one", "two", "few", "many", "other".
const char* form_name(Form f);

} // namespace plural
