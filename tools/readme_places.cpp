// SPDX-License-Identifier: GPL-3.0-or-later
// Rewrites the README's table of places from the catalog:  readme_places README.md
#include "places_doc.h"

#include <fstream>
#include <iostream>
#include <sstream>

// Reads the whole README into memory, has places_doc::with_places build the new text and writes
// that back to the same path. An empty result returns 1 before the output stream is opened,
// because opening it truncates the file.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: readme_places README.md\n";
        return 2;
    }
    std::stringstream text;
    text << std::ifstream(argv[1], std::ios::binary).rdbuf();
    const std::string updated = places_doc::with_places(text.str());
    if (updated.empty()) {
        std::cerr << argv[1] << ": the markers " << places_doc::kBegin << " and " << places_doc::kEnd
                  << " are missing\n";
        return 1;
    }
    std::ofstream(argv[1], std::ios::binary) << updated;
    return 0;
}
