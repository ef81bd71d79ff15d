// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-file reading and writing for tests of the configuration files, and
// repeatable pseudo-random bytes for feeding them garbage.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The same bytes for the same seed on every run.
inline std::string pseudo_random_bytes(size_t n, unsigned seed) {
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        out += static_cast<char>(seed >> 16);
    }
    return out;
}
