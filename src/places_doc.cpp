// SPDX-License-Identifier: GPL-3.0-or-later
#include "places_doc.h"

#include "catalog_rows.h"

namespace places_doc {

namespace {

using catalog::Base;
using catalog::Location;
using catalog::Row;

// Builds the README's tables of places from the catalog and puts them between two markers.
// markdown() goes through the groups and, for each, through the catalog's rows, turning a row into
// eight table cells with the small text builders here. Those builders return plain strings and use
// an empty string for "nothing to say", which cell() turns into a blank cell. with_places() cuts
// the given README at its markers and sets the fresh tables in between. No state is kept between
// calls.
std::string code(const std::string& text) { return "`" + text + "`"; }

std::string joined(const std::vector<std::string>& parts, const char* sep) {
    std::string out;
    // The separator goes in front of a part once something is already in the text: "a" and "b"
    // with ", " give "a, b", and an empty list gives an empty string.
    for (const std::string& p : parts) out += (out.empty() ? "" : sep) + p;
    return out;
}

// The caller appends the place's part with no separator. Home already ends in a slash; after the
// other folders the part has to bring its own.
std::string base_text(Base base) {
    switch (base) {
    case Base::Home: return "~/";
    case Base::Cache: return "~/.cache";
    case Base::Data: return "~/.local/share";
    case Base::Config: return "~/.config";
    case Base::Sdk: return "~/Android/Sdk";
    case Base::Projects: break;
    }
    return "";
}

// What below the place's folder becomes an entry.
std::string entries_below(const CategoryDef& d) {
    switch (d.listing) {
    case ListingKind::ChildDirectories:
    case ListingKind::ChildItems: return "/*";
    case ListingKind::NestedDirectories: {
        std::string out;
        for (int level = 1; level < d.nest_depth; ++level)
            out += level == d.nest_depth - 1 && !d.parent_prefix.empty() ? "/" + d.parent_prefix + "*" : "/*";
        return out + "/" + (d.names.empty() ? std::string("*") : joined(d.names, ","));
    }
    case ListingKind::SelfFolder:
    case ListingKind::Recursive: break;
    }
    return "";
}

std::vector<std::string> codes(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    for (const std::string& t : texts) out.push_back(code(t));
    return out;
}

std::string where_text(const Row& row) {
    const CategoryDef& d = row.def;
    // A recursive category is found by folder name, so its names stand here in place of a base and
    // a part.
    if (d.listing == ListingKind::Recursive) return joined(codes(d.names), ", ") + " in your projects";
    std::vector<std::string> places = {row.where.part};
    places.insert(places.end(), row.where.also_parts.begin(), row.where.also_parts.end());
    for (std::string& p : places) p = base_text(row.where.base) + p + entries_below(d);
    return joined(codes(places), ", ");
}

std::string file_text(catalog::SettingsFile file) {
    switch (file) {
    case catalog::SettingsFile::GoEnv: return "~/.config/go/env";
    case catalog::SettingsFile::Npmrc: return "~/.npmrc";
    case catalog::SettingsFile::PipConf: return "~/.config/pip/pip.conf";
    case catalog::SettingsFile::GradleProperties: return "~/.gradle/gradle.properties";
    case catalog::SettingsFile::Condarc: return "~/.condarc";
    case catalog::SettingsFile::ContainersStorage: return "~/.config/containers/storage.conf";
    // A variable of the environment has no file; moved_text() deals with that case before it asks
    // for one.
    case catalog::SettingsFile::Environment: break;
    }
    return "";
}

std::string moved_text(const Location& where) {
    std::vector<std::string> moves;
    for (const catalog::Relocation& m : where.moves) {
        const std::string first = !m.list_separator ? "" : m.every_entry ? " (every entry)" : " (first entry)";
        if (m.file == catalog::SettingsFile::Environment) {
            // A variable and its suffix read as one path, so they share one code span. A key of a
            // settings file is no path itself, so further down its suffix gets a span of its own
            // after a plus sign.
            moves.push_back(code("$" + m.var + m.suffix) + first);
            continue;
        }
        const std::string suffix = m.suffix.empty() ? "" : " + " + code(m.suffix);
        moves.push_back(code(m.var) + first + suffix + " in " + code(file_text(m.file)));
    }
    return joined(moves, ", ");
}

std::string kept_text(const CategoryDef& d) {
    // Without a newest entry to keep the cell stays blank, even when the category has a marker for
    // the one in use.
    if (!d.keep_newest) return "";
    std::string newest = d.newest_by == NewestBy::Time ? "the newest (last unpacked)" : "the newest";
    return d.current == CurrentMarker::None ? newest : newest + " and the one in use";
}

std::string notes_text(const CategoryDef& d) {
    std::vector<std::string> notes;
    if (!d.companion_suffixes.empty()) {
        std::vector<std::string> files;
        for (const std::string& s : d.companion_suffixes) files.push_back(code("NAME" + s));
        notes.push_back("with " + joined(files, " and ") + " beside it");
    }
    if (!d.left_out.empty()) notes.push_back("without " + code(joined(d.left_out, ", ")));
    if (!d.measured_elsewhere.empty()) notes.push_back(code(joined(d.measured_elsewhere, ", ")) + " counted as logs");
    if (d.versions_only) notes.push_back("build numbers only");
    if (!d.first_level.empty()) notes.push_back("only " + joined(codes(d.first_level), ", "));
    for (const auto& [name, patterns] : d.only_beside)
        notes.push_back(code(name) + " only beside " + joined(codes(patterns), " or "));
    if (!d.marked_by.empty())
        notes.push_back("and every folder holding " + joined(codes(d.marked_by), " or ") + " (but not " +
                        joined(codes(d.source_files), ", ") + ")");
    if (!d.detail_file.empty()) notes.push_back("each with the project its " + code(d.detail_file) + " names");
    if (!d.reclaim_command.empty()) notes.push_back("never deleted here: " + code(d.reclaim_command) + " reclaims it");
    return joined(notes, "; ");
}

// An empty text still yields one space between the bars, so that a row keeps its eight columns.
std::string cell(const std::string& text) { return text.empty() ? " " : " " + text + " "; }

} // namespace

std::string markdown() {
    std::string out;
    // Counts through the enumerators, so they must run from 0 without gaps up to _Count. Their
    // order is the order of the tables, and a group without rows still gets its heading.
    for (int g = 0; g < static_cast<int>(GroupKind::_Count); ++g) {
        const GroupKind group = static_cast<GroupKind>(g);
        std::string rows;
        for (const Row& row : catalog::rows()) {
            const CategoryDef& d = row.def;
            if (d.group != group) continue;
            rows += "|" + cell(d.title) + "|" + cell(where_text(row)) + "|" + cell(moved_text(row.where)) + "|" +
                    cell(catalog::safety_title(d.safety)) + "|" + cell(d.level_reason) + "|" + cell(kept_text(d)) +
                    "|" + cell(notes_text(d)) +
                    "|" + cell(code(d.id)) + "|\n";
        }
        out += std::string(out.empty() ? "" : "\n") + "#### " + catalog::group_title(group) + "\n\n" +
               "| Place | Where | Moved by | Level | Why | Kept | Notes | Id |\n|---|---|---|---|---|---|---|---|\n" + rows;
    }
    return out;
}

std::string with_places(const std::string& readme) {
    const size_t begin = readme.find(kBegin), end = readme.find(kEnd);
    // Without both markers in the right order there is no defined place for the tables; the empty
    // result tells the caller so.
    if (begin == std::string::npos || end == std::string::npos || end < begin) return "";
    const size_t body = begin + std::string(kBegin).size();
    // Both markers stay in the text, so the result can be passed in again later.
    return readme.substr(0, body) + "\n" + markdown() + readme.substr(end);
}

} // namespace places_doc
