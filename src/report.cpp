// SPDX-License-Identifier: GPL-3.0-or-later
// Sections: Command line · Scan · Tables · JSON · The program
#include "report.h"

#include "age.h"
#include "build_config.h"
#include "cli_options.h"
#include "cli_run.h"
#include "deletion_guard.h"
#include "evidence.h"
#include "format.h"
#include "frame_model.h"
#include "hardlinks.h"
#include "i18n.h"
#include "inside.h"
#include "keep_list.h"
#include "settings.h"
#include "strutil.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>

namespace report {

namespace {

// Runs the command-line report: it reads the arguments, scans the chosen categories and prints
// tables or one JSON document, with an optional comparison with an earlier scan. run() wraps
// run_checked(), which applies language and projects root first, loads the history, scans, marks
// what the user keeps, records, compares and then filters by age. That order matters, because each
// step works on the same list of categories that the next one reads. Tables and JSON both take
// their sums from frame_model::summarize(), whose category views are matched with the scanned
// categories by position.
const char kName[] = "vornix-report";

} // namespace

// =============================================================================
// Command line
// =============================================================================

namespace {

// A date written YYYY-MM-DD, at the end of that day in local time.
bool end_of_day(const std::string& text, time_t& when) {
    struct tm tm {};
    // strptime() also takes fields without leading zeros, so the length is checked first: 2026-2-3
    // has 8 characters and is refused. The test after it refuses text that the format did not use
    // up.
    const char* end = text.size() == 10 ? strptime(text.c_str(), "%Y-%m-%d", &tm) : nullptr;
    if (!end || *end != '\0') return false;
    // Kept because mktime() rewrites the fields when it normalises them: day 30 of month 1, which
    // is February counted from 0, becomes day 2 of month 2 in 2026, and the comparison at the end
    // notices it.
    const int day = tm.tm_mday, month = tm.tm_mon;
    tm.tm_hour = 23;
    tm.tm_min = 59;
    tm.tm_sec = 59;
    // Lets mktime() work out whether daylight saving time holds on that day. The 0 left by the
    // initialiser would claim standard time and shift a summer date by an hour.
    tm.tm_isdst = -1;
    when = mktime(&tm);
    return when != -1 && tm.tm_mday == day && tm.tm_mon == month; // 2026-02-30 does not exist
}

bool take_compare(const std::string& value, Options& options, std::string& error) {
    // Needed for the call alone: the option is checked here but stored as text, and
    // compared_with() reads it again once the history is loaded.
    time_t when = 0;
    if (value != "last" && !cli_options::is_days(value) && !end_of_day(value, when)) {
        error = "--compare needs last, a number of days from 0 to " + std::to_string(cli_options::kMaxDays) +
                " or a date YYYY-MM-DD: '" + value + "'";
        return false;
    }
    options.compare = value;
    return true;
}

bool take_value(const std::string& name, const std::string& value, Options& options, std::string& error) {
    if (name == "--compare") return take_compare(value, options, error);
    if (name == "--category") return cli_options::category(value, options.categories, error);
    if (name == "--projects-root") return cli_options::projects_root(value, options.projects_root, error);
    if (name == "--timeout") return cli_options::timeout(value, options.timeout, error);
    if (name == "--older-than") return cli_options::older_than(value, options.older_than_days, error);
    // What no line above has claimed is taken as the language, so a new option with a value needs
    // a line here as well as its name in the grammar of parse().
    return cli_options::language(value, options.language, error);
}

// Combinations that cannot give what they ask for.
bool consistent(const Options& options, std::string& error) {
    // The result is read off the error text, so that text has to be empty on entry.
    if (options.history && (options.record || !options.compare.empty()))
        error = "--history lists the recorded scans; it does not scan, so it takes no --record or --compare";
    else if (options.record && !options.categories.empty())
        error = "--record keeps whole scans only: leave out --category";
    return error.empty();
}

} // namespace

bool parse(const std::vector<std::string>& args, Options& options, std::string& error) {
    const cli_options::Grammar grammar{
        options.help, options.version,
        [&](const std::string& arg) {
            // The assignment is also the return value: it sets the option and reports the argument
            // as known.
            if (arg == "--inside") return options.inside = true;
            if (arg != "--json" && arg != "--record" && arg != "--history") return false;
            (arg == "--json" ? options.json : arg == "--record" ? options.record : options.history) = true;
            return true;
        },
        {"--category", "--projects-root", "--language", "--timeout", "--older-than", "--compare"},
        [&](const std::string& name, const std::string& value, std::string& e) {
            return take_value(name, value, options, e);
        }};
    // Help and version skip the check of combinations, so that --help together with --history and
    // --record still shows the help.
    return cli_options::read(args, grammar, error) &&
           (options.help || options.version || consistent(options, error));
}

std::string help_text() {
    // The option names repeat those in parse() and have to be changed along with them. The
    // language codes are put in from cli_options, so that list follows by itself.
    return std::string("Usage: ") + kName +
           " [--json] [--inside] [--category ID]... [--projects-root DIR] [--older-than DAYS]\n"
           "                     [--language CODE] [--timeout SECONDS] [--record] [--compare WHEN]\n"
           "       " + kName + " --history [--json] [--language CODE]\n"
           "\n"
           "Scans the places where software development leaves disk space behind, exactly as the\n"
           "Vornix window does, and prints what it found: a table per group, or one JSON document.\n"
           "It never deletes anything and never changes the settings; with --record it keeps the\n"
           "scan in its history of scans.\n"
           "\n"
           "Options:\n"
           "  --json               print one JSON document instead of the tables\n"
           "  --inside             list each item in the tables with its largest contents (the JSON\n"
           "                       always holds them)\n"
           "  --category ID        scan only this category; repeat it for more\n"
           "  --projects-root DIR  look for project folders (node_modules, build, venv ...) below DIR,\n"
           "                       an existing absolute folder; default: the setting, else the home\n"
           "  --older-than DAYS    list only what has been untouched for more than DAYS days (for a\n"
           "                       project folder: the project's newest change outside it)\n"
           "  --language CODE      language of the tables; default: the setting, else the desktop's;\n"
           "                       one of: " +
           cli_options::joined(cli_options::language_codes()) +
           "\n"
           "  --timeout SECONDS    stop after this long and print what was measured until then\n"
           "  --record             keep this scan in the history of scans (only a complete scan of\n"
           "                       every category is kept); without it nothing is written\n"
           "  --compare WHEN       add the change since a recorded scan: last, the newest one at\n"
           "                       least DAYS days old, or the last one on or before a date YYYY-MM-DD\n"
           "                       (a category's change is that of the whole category)\n"
           "  --history            list the recorded scans and exit\n"
           "  -h, --help           show this help and exit\n"
           "      --version        show the version and exit\n"
           "\n"
           "The history is kept in $XDG_STATE_HOME/Vornix/history (else ~/.local/state/Vornix/history).\n"
           "Progress goes to standard error when that is a terminal. Ctrl+C stops the scan and prints\n"
           "what was finished. A place that takes longer than its limit is marked as not measured.\n"
           "Exit status: 0 done, 1 internal failure, 2 bad usage, 124 something took too long,\n"
           "130 interrupted.\n";
}

// =============================================================================
// Scan
// =============================================================================

std::vector<CategoryDef> chosen(const std::vector<std::string>& ids) {
    // The result follows the catalog's order, not that of the command line, and an id given twice
    // selects its category once. No ids at all selects everything; an id that the catalog does not
    // hold selects nothing.
    std::vector<CategoryDef> defs;
    for (const CategoryDef& def : catalog::all())
        if (ids.empty() || std::find(ids.begin(), ids.end(), def.id) != ids.end()) defs.push_back(def);
    return defs;
}

Scanned scan_all(const std::vector<CategoryDef>& defs, const std::atomic<bool>& cancel,
                 const std::atomic<bool>* out_of_time, const Progress& progress) {
    be_nice();
    Scanned done;
    scan::Callbacks cb;
    // The scan counts turns from 0 while the progress shown starts at 1: of 40 categories the
    // first is reported as 1 of 40. Without a progress function the callback stays unset.
    if (progress) cb.turn = [&](size_t i) { progress(i + 1, defs.size(), defs[i]); };
    // Each finished category is moved out of the scan into the result, in the order in which it is
    // published. The index is not used, so positions in the result need not be positions in the
    // definitions when a scan ends early.
    cb.publish = [&](size_t, CatState& cs) {
        cs.did_scan = true;
        done.cats.push_back(std::move(cs));
        return true;
    };
    const scan::Outcome outcome = scan::run(defs, cancel, cb, out_of_time);
    done.interrupted = outcome.interrupted;
    done.timed_out = outcome.timed_out;
    return done;
}

Progress terminal_progress(std::ostream& err) {
    // Holds the stream by reference, so the stream has to outlive the returned function. The title
    // is translated at each call and so follows the language set by then.
    return [&err](size_t k, size_t n, const CategoryDef& def) {
        cli_run::progress_line(err, k, n, tr(def.title));
    };
}

void keep_older(std::vector<CatState>& cats, int days, time_t now) {
    // A category that loses all its items stays in the list. The amounts in the tables and the
    // JSON are summed up afterwards and so cover just what is left.
    for (CatState& c : cats)
        c.items.erase(std::remove_if(c.items.begin(), c.items.end(),
                                     [&](const Item& it) { return !age::older_than(it, days, now); }),
                      c.items.end());
}

// =============================================================================
// Tables
// =============================================================================

namespace {

// Filled by position in tables_of() and tables(), so the order of the fields is part of its use: a
// string field moved or inserted would still compile and land in the wrong column.
struct Row {
    std::string title, amount, safe;
    std::string change; // since the compared scan; empty without one
    std::vector<std::string> notes; // printed below the row
    std::vector<std::string> items; // with --inside: each item and what is inside it, below the notes
};

struct Table {
    std::string title;
    std::vector<Row> rows;
};

using cli_run::columns;
using cli_run::padded;

// A category's or the total's count and size; a size that is only a lower bound says so.
std::string amount_of(int64_t count, int64_t bytes, bool complete) {
    // The count is passed twice: as a number it selects the plural form, as formatted text it is
    // printed. The temporary strings behind the pointers live until the whole call is over.
    return I18n::instance().trnf(complete ? "%s items · %s" : "%s items · at least %s", count,
                                 fmt::count(count).c_str(), fmt::bytes(bytes).c_str());
}

// One line per reason that lowered the level of some of the category's items, with how many.
std::vector<std::string> lowered(const CatState& c) {
    // A list rather than a map, so that the reasons come out in the order in which they were first
    // met. If one item has the reason "x" and another has "x" and "y", the lines say 2 for "x" and
    // 1 for "y", so the counts can add up to more than the number of items.
    std::vector<std::pair<std::string, int64_t>> counts;
    for (const Item& it : c.items)
        for (const Evidence& e : it.evidence) {
            if (!e.lowers) continue;
            // Reasons are grouped by their finished text: two pieces of evidence that read the
            // same share one line.
            const std::string text = evidence::text(e);
            auto known = std::find_if(counts.begin(), counts.end(), [&](const auto& n) { return n.first == text; });
            if (known == counts.end()) counts.emplace_back(text, 1);
            else ++known->second;
        }
    std::vector<std::string> lines;
    for (const auto& [text, n] : counts)
        lines.push_back(I18n::instance().trnf("%s items rated lower: %s", n, fmt::count(n).c_str(), text.c_str()));
    return lines;
}

// The items that may go: what the user keeps is not deleted, so it frees nothing.
void collect(const CatState& c, std::vector<const Item*>& items) {
    // Stores pointers into the category's own items, so they hold only as long as that list is
    // neither changed nor moved.
    for (const Item& it : c.items)
        if (!it.kept_by_user) items.push_back(&it);
}

std::vector<const Item*> items_of(const std::vector<CatState>& cats) {
    // Puts the items of all categories into one list, so that what they free is worked out for
    // them together. Adding up the figures of single categories would treat a link from one
    // category to another as a link outside.
    std::vector<const Item*> items;
    for (const CatState& c : cats) collect(c, items);
    return items;
}

// What deleting all of these frees where hard links outside them keep files; none where it is
// their size.
std::vector<std::string> frees_note(const std::vector<const Item*>& items, int64_t size) {
    // The size has to describe the same items as the list. If one of them counted what the user
    // keeps and the other did not, the two figures would differ and the note would blame hard
    // links for it.
    const int64_t frees = hardlinks::frees(items);
    if (frees == size) return {};
    return {I18n::instance().trf("Deleting all of it frees %s: some files also have hard links elsewhere.",
                                 fmt::bytes(frees).c_str())};
}

// What is printed below a category's row: that its sizes hold only what was measured in time,
// the reasons that lowered levels, what the user keeps of it, then what deleting it all frees
// where that is less.
std::vector<std::string> notes_of(const CatState& c, const frame_model::CategoryView& view) {
    std::vector<std::string> notes;
    if (c.timed_out) notes.push_back(tr("not measured — took too long"));
    if (!c.def.reclaim_command.empty())
        notes.push_back(I18n::instance().trf("Never deleted here: %s reclaims it", c.def.reclaim_command.c_str()));
    const std::vector<std::string> lower = lowered(c);
    notes.insert(notes.end(), lower.begin(), lower.end());
    // Told on a line of its own because collect() leaves these items out of what deleting would
    // free.
    if (view.kept_count > 0) notes.push_back(I18n::instance().trf("%s kept by you", fmt::bytes(view.kept_size).c_str()));
    std::vector<const Item*> items;
    collect(c, items);
    const std::vector<std::string> frees = frees_note(items, view.size);
    notes.insert(notes.end(), frees.begin(), frees.end());
    return notes;
}

// The groups of the window's sidebar once the scan is over: each with its categories that hold
// items, largest first.
// The category's change since the compared scan, as the change column shows it.
std::string change_of(const history::Comparison* since, const std::string& id) {
    // Without a comparison the text is empty and the column is not printed at all. With one, a
    // category that the comparison does not know is shown as a change of 0.
    if (!since) return "";
    const history::CategoryChange* c = since->category(id);
    return fmt::bytes_change(c ? c->change() : 0);
}

// Lines of names and texts after them, the texts lined up after the longest name.
void add_aligned(const std::vector<std::pair<std::string, std::string>>& lines, const std::string& indent,
                 std::vector<std::string>& out) {
    size_t width = 0;
    for (const auto& l : lines)
        if (!l.second.empty()) width = std::max(width, columns(l.first));
    for (const auto& [name, text] : lines)
        out.push_back(indent + (text.empty() ? name : padded(name, width, false) + "   " + text));
}

// With --inside: each item of the category with its size, and below it its largest children
// with size, share of the item and age, then what the others add up to.
std::vector<std::string> items_inside(const CatState& c) {
    std::vector<std::string> out;
    for (const Item& it : c.items) {
        // A negative size means that there is no measured one, and a dash stands in its place.
        out.push_back("    " + it.name + "   " + (it.size >= 0 ? fmt::bytes(it.size) : std::string("—")));
        // An item without a list of its contents gets just its own line.
        if (!it.largest) continue;
        std::vector<std::pair<std::string, std::string>> lines;
        for (const inside::Child& child : it.largest->top())
            lines.emplace_back(child.name, inside::line_of(child, it.size));
        // The closing line has no second text, so add_aligned() prints it as it is, without
        // padding.
        if (it.largest->rest_count() > 0) lines.emplace_back(inside::rest_text(*it.largest), "");
        add_aligned(lines, "      ", out);
    }
    return out;
}

std::vector<Table> tables_of(const frame_model::Summary& summary, const std::vector<CatState>& cats,
                             const history::Comparison* since, bool inside) {
    std::vector<Table> out;
    for (const frame_model::GroupView& g : summary.groups) {
        Table t{tr(catalog::group_title(g.group)), {}};
        for (int i : g.categories) {
            const frame_model::CategoryView& c = summary.categories[static_cast<size_t>(i)];
            // The same index serves the views and the scanned categories. Sorting or filtering one
            // of the two lists alone would put notes and items below the wrong category.
            const CatState& cs = cats[static_cast<size_t>(i)];
            t.rows.push_back({tr(c.def.title), amount_of(static_cast<int64_t>(c.item_count), c.size, c.complete()),
                              fmt::bytes(c.safe_size), change_of(since, c.def.id), notes_of(cs, c),
                              inside ? items_inside(cs) : std::vector<std::string>{}});
        }
        out.push_back(std::move(t));
    }
    return out;
}

} // namespace

std::string tables(const std::vector<CatState>& cats, int older_than_days, const history::Comparison* since,
                   bool inside) {
    // A negative number of days means that the option was not given; 0 is a real limit and gets
    // its heading.
    const std::string head =
        older_than_days < 0 ? ""
                            : I18n::instance().trnf("Only what was untouched for more than %s days", older_than_days,
                                                    fmt::count(older_than_days).c_str()) +
                                  "\n\n";
    const frame_model::Summary summary = frame_model::summarize(cats);
    const std::vector<Table> groups = tables_of(summary, cats, since, inside);
    // The reason for an empty result depends on the filter: with an age limit something may well
    // have been found, but nothing old enough.
    if (groups.empty())
        return head + tr(older_than_days < 0 ? "No developer leftovers were found on this machine."
                                             : "Nothing was untouched for that long.") +
               "\n";
    const frame_model::Totals& t = summary.totals;
    // The closing line is a row like the others, so its widths count for the columns too. One
    // incomplete category is enough to turn the total into "at least".
    Row sum{tr("Storage to reclaim"), amount_of(t.item_count, t.reclaimable, summary.incomplete == 0),
            fmt::bytes(t.safe), since ? fmt::bytes_change(since->change()) : "",
            frees_note(items_of(cats), t.reclaimable), {}};
    if (t.kept_count > 0) {
        // Both lines are put at the front, so the one inserted last is printed first: found in
        // total, then kept by you, then the note about hard links.
        sum.notes.insert(sum.notes.begin(), I18n::instance().trf("%s kept by you", fmt::bytes(t.kept()).c_str()));
        sum.notes.insert(sum.notes.begin(), I18n::instance().trf("%s found in total", fmt::bytes(t.found).c_str()));
    }
    const std::string safe_head = tr("safe to delete");
    const std::string change_head = since ? I18n::instance().trf("since %s", fmt::date(since->before_time).c_str()) : "";
    // The widths are taken over all groups before anything is printed, so that the columns line up
    // from one table to the next and with the total.
    size_t w1 = columns(sum.title), w2 = columns(sum.amount), w3 = std::max(columns(sum.safe), columns(safe_head));
    size_t w4 = std::max(columns(sum.change), columns(change_head));
    for (const Table& t : groups) {
        w1 = std::max(w1, columns(t.title));
        for (const Row& r : t.rows) {
            // The 2 is the indent that the row gets when it is printed: a title of 10 columns
            // needs 12, whereas a group's title starts at the edge.
            w1 = std::max(w1, 2 + columns(r.title));
            w2 = std::max(w2, columns(r.amount));
            w3 = std::max(w3, columns(r.safe));
            w4 = std::max(w4, columns(r.change));
        }
    }
    // Group headings, rows and the total all go through here, which keeps them in the same
    // columns. Spaces at the end are cut off, as an empty last cell would otherwise leave its
    // padding behind.
    auto line = [&](const std::string& a, const std::string& b, const std::string& c, const std::string& d) {
        std::string l = padded(a, w1, false) + "   " + padded(b, w2, true) + "   " + padded(c, w3, true);
        if (since) l += "   " + padded(d, w4, true);
        while (!l.empty() && l.back() == ' ') l.pop_back();
        return l + "\n";
    };
    std::string out = head;
    for (const Table& t : groups) {
        // The heading passes an empty amount, so that the two column heads stand above their own
        // figures.
        out += line(t.title, "", safe_head, change_head);
        for (const Row& r : t.rows) {
            out += line("  " + r.title, r.amount, r.safe, r.change);
            for (const std::string& note : r.notes) out += "    " + note + "\n";
            for (const std::string& item : r.items) out += item + "\n";
        }
        out += "\n";
    }
    out += line(sum.title, sum.amount, sum.safe, sum.change);
    for (const std::string& note : sum.notes) out += "  " + note + "\n";
    return out;
}

// =============================================================================
// JSON
// =============================================================================

using Json = nlohmann::ordered_json;

// Names and paths keep the bytes the file system gave, so that nothing is lost or replaced.
Json bytes_value(const std::string& bytes) {
    // JSON text has to be valid UTF-8, and the library throws when it is asked to write a string
    // that is not. Such bytes go out as an object instead: the single byte 0xFF becomes
    // {"bytes_b64": "/w=="}, from which a reader can restore the name exactly.
    if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) return bytes;
    gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    Json value = {{"bytes_b64", b64}};
    // GLib allocated the text, so GLib has to free it; the JSON value holds its own copy by then.
    g_free(b64);
    return value;
}

namespace {

// The largest children of a folder item: each with its path, size and newest change, then
// how many others there are and what they hold together.
void add_largest(Json& item, const Item& it) {
    // Both keys are written for every item. One without a list of contents gets an empty array and
    // zeros, so that a reader need not test whether the keys exist.
    Json largest = Json::array();
    if (it.largest)
        for (const inside::Child& c : it.largest->top())
            largest.push_back({{"path", bytes_value(su::join_path(it.path, c.name))},
                               {"name", bytes_value(c.name)},
                               {"size", c.bytes},
                               {"modified", static_cast<int64_t>(c.newest)}});
    item["largest"] = std::move(largest);
    item["largest_rest"] = {{"count", it.largest ? it.largest->rest_count() : 0},
                            {"size", it.largest ? it.largest->rest_bytes() : 0}};
}

Json item_json(const Item& it) {
    // Evidence is written in the language of the report, while the safety level further down is a
    // key. A program that reads the document should go by the key.
    Json evidence = Json::array();
    for (const Evidence& e : it.evidence) evidence.push_back(evidence::text(e));
    Json companions = Json::array();
    for (const std::string& c : it.companions) companions.push_back(bytes_value(c));
    // The keys come out in the order given here, because the JSON type keeps insertion order. The
    // size is passed on as it is, also when it is negative for lack of a measurement, and an empty
    // holder or pin becomes null.
    return {{"path", bytes_value(it.path)},
            {"name", bytes_value(it.name)},
            {"detail", bytes_value(it.detail)},
            {"size", it.size},
            // Less than size where files inside also have hard links outside.
            {"frees", hardlinks::frees({&it})},
            {"modified", static_cast<int64_t>(it.modified)},
            {"age_reference", static_cast<int64_t>(it.age_reference)},
            {"safety", catalog::safety_key(it.safety)},
            {"keep", it.keep_hint},
            {"kept_by_user", it.kept_by_user},
            {"timed_out", it.timed_out},
            {"current_version", it.current_version},
            {"pinned_by", it.pinned_by.empty() ? Json(nullptr) : Json(bytes_value(it.pinned_by))},
            {"companions", std::move(companions)},
            {"evidence", std::move(evidence)},
            {"in_use_by", it.in_use_by.empty() ? Json(nullptr) : Json(bytes_value(it.in_use_by))},
            {"in_use_known", it.in_use_known}};
}

// Each folder the category lists and what put it there: the default place, a variable of the
// environment or a key of a tool's settings file; then the settings that were not followed.
Json places_json(const CategoryDef& d) {
    Json places = Json::array();
    // Two fields tell the three origins apart: no setting means the default place, a setting
    // without a file means the environment, and a setting with a file means a tool's settings
    // file.
    const bool moved = !d.relocated_by.empty();
    places.push_back({{"path", bytes_value(d.path)},
                      {"from", !moved ? "default" : d.relocated_in.empty() ? "environment" : "settings file"},
                      {"setting", moved ? Json(d.relocated_by) : Json(nullptr)},
                      {"file", d.relocated_in.empty() ? Json(nullptr) : Json(bytes_value(d.relocated_in))}});
    // Further folders have no setting of their own recorded and are written as default places.
    for (const std::string& p : d.also_at)
        places.push_back({{"path", bytes_value(p)}, {"from", "default"}, {"setting", nullptr}, {"file", nullptr}});
    return places;
}

Json ignored_json(const CategoryDef& d) {
    // The array is present even when it is empty. File and value go through bytes_value(), since
    // they may hold bytes that are not valid text.
    Json ignored = Json::array();
    for (const IgnoredSetting& i : d.ignored)
        ignored.push_back({{"setting", bytes_value(i.variable)},
                           {"file", i.file.empty() ? Json(nullptr) : Json(bytes_value(i.file))},
                           {"value", bytes_value(i.value)},
                           {"reason", i.reason}});
    return ignored;
}

// What --compare adds: the change of each item, of each category and of the whole document.
struct Change {
    // Held by reference, so the comparison has to outlive this object; document() makes it as a
    // local and drops it on return.
    const history::Comparison& comparison;
    std::map<std::string, int64_t> before; // the earlier snapshot's items: path, size

    void add_to(Json& item, const Item& it) const {
        // Items are matched by path alone, so one that was renamed or moved since then counts as
        // new.
        const auto was = before.find(it.path);
        const bool is_new = was == before.end();
        item["new"] = is_new;
        // A missing measurement counts as 0 here: an item that had 500 bytes and is now at -1
        // shows a change of -500, not -501. A new item shows its whole size, or null when it is
        // smaller than kMinItemSize.
        if (!is_new) item["change"] = std::max<int64_t>(it.size, 0) - was->second;
        else item["change"] = it.size >= history::kMinItemSize ? Json(it.size) : Json(nullptr);
    }
    void add_to(Json& category, const std::string& id) const {
        const history::CategoryChange* c = comparison.category(id);
        // A category that the comparison does not hold gets zeros rather than missing keys.
        category["change"] = c ? c->change() : 0;
        category["cleaned"] = c ? c->cleaned : 0;
    }
};

Json category_json(const CatState& c, const frame_model::CategoryView& view, const Change* change) {
    Json items = Json::array();
    for (const Item& it : c.items) {
        // The item is put into the array first and then extended through back(), so the contents
        // and the change follow its basic keys in the output.
        items.push_back(item_json(it));
        add_largest(items.back(), it);
        if (change) change->add_to(items.back(), it);
    }
    Json out = {{"id", c.def.id},
            {"group", catalog::group_key(c.def.group)},
            {"group_title", tr(catalog::group_title(c.def.group))},
            {"title", tr(c.def.title)},
            {"safety", catalog::safety_key(c.def.safety)},
            {"path", bytes_value(c.def.path)},
            {"relocated_by", c.def.relocated_by.empty() ? Json(nullptr) : Json(c.def.relocated_by)},
            {"places", places_json(c.def)},
            {"ignored_settings", ignored_json(c.def)},
            {"level_reason", c.def.level_reason.empty() ? Json(nullptr) : Json(tr(c.def.level_reason.c_str()))},
            // A place only its tool reclaims: the command, and its items are never deleted here.
            {"reclaim_command", c.def.reclaim_command.empty() ? Json(nullptr) : Json(c.def.reclaim_command)},
            {"size", view.size},
            {"safe_size", view.safe_size},
            {"kept_size", view.kept_size},
            // False when the size is only a lower bound: the scan was cut short or something in it
            // took too long (then timed_out says which of the two).
            {"complete", view.complete()},
            {"timed_out", c.timed_out},
            {"items", std::move(items)}};
    // Called on the finished object, which places the change after the items. Without a comparison
    // these keys are left out, not set to null.
    if (change) change->add_to(out, c.def.id);
    return out;
}

std::string iso_local(time_t t) {
    struct tm tm {};
    // Uses a buffer of its own rather than the shared one behind localtime(), so another thread
    // cannot overwrite the result.
    localtime_r(&t, &tm);
    char buf[32];
    // Made of digits alone, so it reads the same in every language and sorts by time as text:
    // 2026-03-01 09:05 takes 16 characters and the closing null, which fits the buffer.
    strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
    return buf;
}

} // namespace

std::string json(const std::vector<CatState>& cats, bool complete, int older_than_days,
                 const history::Comparison* since, const history::Snapshot* base) {
    // Indented by two spaces per level and closed with a newline, like the output of the tables.
    return document(cats, complete, older_than_days, since, base).dump(2) + "\n";
}

Json document(const std::vector<CatState>& cats, bool complete, int older_than_days,
              const history::Comparison* since, const history::Snapshot* base) {
    const frame_model::Summary summary = frame_model::summarize(cats);
    std::unique_ptr<Change> change;
    // Both are needed: the comparison has the sums per category, the snapshot has the sizes of
    // single items. run_checked() passes a snapshot in either case, so there the comparison
    // decides.
    if (since && base) {
        change.reset(new Change{*since, {}});
        // Puts the items of all earlier categories into one map by path, so that each item of this
        // scan is found without searching through the snapshot again.
        for (const history::CategorySnap& c : base->categories)
            for (const history::ItemSnap& i : c.items) change->before[i.path] = i.size;
    }
    Json categories = Json::array();
    // Relies on the summary having one view for each category in the same order.
    for (size_t i = 0; i < cats.size(); ++i)
        categories.push_back(category_json(cats[i], summary.categories[i], change.get()));
    // Needs both: the scan ran to its end, and no category in it has a size that is only a lower
    // bound. A scan that finished but had one place take too long is therefore not complete.
    Json doc = {{"complete", complete && summary.incomplete == 0},
                {"language", I18n::instance().effective_language()},
                {"projects_root", bytes_value(catalog::projects_root())},
                {"older_than_days", older_than_days < 0 ? Json(nullptr) : Json(older_than_days)},
                {"total", summary.totals.reclaimable},
                {"safe_total", summary.totals.safe},
                {"found_total", summary.totals.found},
                {"kept_total", summary.totals.kept()},
                {"frees", hardlinks::frees(items_of(cats))},
                {"categories", std::move(categories)}};
    // Added last, so that a document without a comparison has the same keys in the same order up
    // to this point.
    if (change) {
        doc["compared_with"] = {{"time", static_cast<int64_t>(since->before_time)},
                                {"date", iso_local(since->before_time)}};
        doc["change"] = since->change();
        doc["cleaned"] = since->cleaned;
    }
    return doc;
}

// =============================================================================
// History
// =============================================================================

const history::Snapshot* compared_with(const std::vector<history::Snapshot>& past, const std::string& value,
                                       time_t now) {
    // The result points into the given list, or is null when nothing fits, so the list has to stay
    // alive and unchanged while it is used.
    if (value == "last") return history::choose(past, history::Base::Last, now);
    time_t when = 0;
    // A date stands for the end of its day, so a scan made during that day still counts as on or
    // before it.
    if (end_of_day(value, when)) return history::at_or_before(past, when);
    // Days are counted back from now in blocks of 24 hours: 7 means at least 604800 seconds ago,
    // whatever the time of day.
    return cli_options::is_days(value) ? history::at_or_before(past, now - std::stoi(value) * 24 * 60 * 60) : nullptr;
}

std::string history_text(const std::string& folder, const std::vector<history::Snapshot>& kept, bool as_json) {
    if (as_json) {
        Json list = Json::array();
        for (const history::Snapshot& s : kept)
            list.push_back({{"time", static_cast<int64_t>(s.time)},
                            {"date", iso_local(s.time)},
                            {"total", s.total()},
                            {"file", bytes_value(s.file)}});
        // An empty history still gives a whole document with an empty list; the sentence about it
        // below is for people.
        return Json{{"folder", bytes_value(folder)}, {"snapshots", std::move(list)}}.dump(2) + "\n";
    }
    if (kept.empty()) return std::string(tr("No scans recorded yet.")) + "\n";
    std::string out = I18n::instance().trf("Scans kept in %s", folder.c_str()) + "\n\n";
    std::vector<std::string> totals;
    size_t width = 0;
    for (const history::Snapshot& s : kept) {
        totals.push_back(fmt::bytes(s.total()));
        // A first pass formats the totals and finds the widest, so that the second can line them
        // up.
        width = std::max(width, columns(totals.back()));
    }
    // The scans are printed in the order of the list that was passed in.
    for (size_t i = 0; i < kept.size(); ++i) out += "  " + iso_local(kept[i].time) + "   " + padded(totals[i], width, true) + "\n";
    return out;
}

// =============================================================================
// The program
// =============================================================================

namespace {

// The earlier snapshot as far as it holds the categories of this scan, so that one left out by
// --category does not count as gone.
history::Snapshot limited_to(const history::Snapshot& base, const std::vector<CatState>& cats) {
    // Starts from a full copy so that the time and the other fields of the snapshot stay, and then
    // fills in just the categories that this scan has too.
    history::Snapshot out = base;
    out.categories.clear();
    for (const history::CategorySnap& c : base.categories)
        if (std::any_of(cats.begin(), cats.end(), [&](const CatState& s) { return s.def.id == c.id; }))
            out.categories.push_back(c);
    return out;
}

// Keeps a complete scan in the history; says why when it does not.
void record_scan(const Scanned& scanned, const HistoryAccess& where, std::ostream& err) {
    // An incomplete scan would look like a drop in size when a later one is compared with it. The
    // refusal is a message and does not change the exit status.
    if (!scanned.complete()) {
        err << kName << ": the scan was not complete, so it was not recorded\n";
        return;
    }
    // Read once, so that the snapshot and the call that records it carry the same time.
    const time_t now = where.now();
    history::record(where.folder, history::snapshot_of(scanned.cats, now), now, err);
}

int run_checked(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool err_is_terminal,
                const std::atomic<bool>& cancel, const HistoryAccess& where) {
    Options options;
    std::string error;
    // Bad usage ends here, before settings are read or anything is printed to the normal output.
    if (!parse(args, options, error)) {
        err << kName << ": " << error << "\nTry '" << kName << " --help' for more information.\n";
        return kUsage;
    }
    if (options.help) return cli_run::finish(kName, cli_run::emit(out, help_text()), err, kOk);
    if (options.version) return cli_run::finish(kName, cli_run::emit(out, std::string(kName) + " " + VORNIX_VERSION + "\n"), err, kOk);

    const Settings& settings = cli_run::fresh_settings();
    // The command line comes before the settings. Both values are set before the catalog is read
    // and before the first text is translated, and they apply to this run without being written
    // back.
    I18n::instance().set_language(options.language.empty() ? settings.language : options.language);
    catalog::set_projects_root(options.projects_root.empty() ? settings.projects_root : options.projects_root);

    // Loaded before the scan is recorded: with --record and --compare last together, loading later
    // would find this very scan and compare it with itself.
    const std::vector<history::Snapshot> past =
        options.history || !options.compare.empty() ? history::load(where.folder, err) : std::vector<history::Snapshot>{};
    if (options.history) return cli_run::finish(kName, cli_run::emit(out, history_text(where.folder, past, options.json)), err, kOk);
    const history::Snapshot* base = nullptr;
    // Checked before the scan, so that nobody waits for a long one just to learn that there is
    // nothing to compare with. The pointer leads into the list above, which lives until the end of
    // the function.
    if (!options.compare.empty() && !(base = compared_with(past, options.compare, where.now()))) {
        err << kName << ": no recorded scan to compare with (--compare " << options.compare
            << "); --record keeps one, --history lists them\n";
        return kFailure;
    }

    // A flag apart from the one for cancelling, so that the result can tell running out of time
    // from an interruption and each gets its own message and exit status.
    std::atomic<bool>& out_of_time = cli_run::out_of_time_flag();
    cli_run::Deadline deadline(options.timeout, out_of_time);
    Scanned scanned = scan_all(chosen(options.categories), cancel, &out_of_time,
                               err_is_terminal ? terminal_progress(err) : Progress());
    // Progress and results may share one terminal, so the progress line is removed before the
    // first other text.
    if (err_is_terminal) cli_run::clear_line(err);
    const keep_list::List kept(settings.kept_paths);
    // Has to run before anything is summed up or collected, because those steps read which items
    // the user keeps.
    for (CatState& cs : scanned.cats) keep_list::mark(cs, kept);
    if (options.record) record_scan(scanned, where, err);
    // The change is that of whole categories, measured before --older-than leaves items out.
    std::unique_ptr<history::Comparison> since;
    // Declared outside the block because the output further down still needs it. Without --compare
    // it stays empty and is not used, since there is no comparison then.
    history::Snapshot earlier;
    if (base) {
        // The earlier scan is cut down to the categories scanned now. With --category the others
        // would otherwise look as if all their contents had gone.
        earlier = limited_to(*base, scanned.cats);
        since.reset(new history::Comparison(
            history::compare(earlier, history::snapshot_of(scanned.cats, where.now()), history::load_deletions(where.folder, err))));
    }
    if (options.older_than_days >= 0) keep_older(scanned.cats, options.older_than_days, std::time(nullptr));

    // An interrupted or timed-out scan is printed too; the message about it follows on the error
    // stream and leaves the JSON document intact.
    const int write_error =
        cli_run::emit(out, options.json ? json(scanned.cats, scanned.complete(), options.older_than_days, since.get(), &earlier)
                                        : tables(scanned.cats, options.older_than_days, since.get(), options.inside));
    if (scanned.interrupted)
        err << kName << ": interrupted; the output holds only what was scanned until then\n";
    else if (scanned.timed_out)
        err << kName << ": some places took too long; they are marked as not measured\n";
    // An interruption outranks a timeout: if both happened, the status is that of the
    // interruption, in line with the message above.
    const int status = scanned.interrupted ? kInterrupted : scanned.timed_out ? kTimedOut : kOk;
    return cli_run::finish(kName, write_error, err, status);
}

} // namespace

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool err_is_terminal,
        const std::atomic<bool>& cancel) {
    // Supplies the real history folder and the system clock; the other overload takes both from
    // its caller, who can then use a different folder or a fixed time.
    return run(args, out, err, err_is_terminal, cancel, {history::default_folder(), [] { return std::time(nullptr); }});
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool err_is_terminal,
        const std::atomic<bool>& cancel, const HistoryAccess& where) {
    // Turns a standard exception from any step into a message and an exit status instead of ending
    // the process. Output written before it stays written.
    try {
        return run_checked(args, out, err, err_is_terminal, cancel, where);
    } catch (const std::exception& e) {
        err << kName << ": internal failure: " << e.what() << "\n";
        return kFailure;
    }
}

} // namespace report
