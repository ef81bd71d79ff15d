// SPDX-License-Identifier: GPL-3.0-or-later
// Sections: Command line · What it would delete · Deleting · What it tells · The program
#include "clean_run.h"

#include "build_config.h"
#include "catalog.h"
#include "cli_options.h"
#include "cli_run.h"
#include "deletion_lock.h"
#include "evidence.h"
#include "format.h"
#include "hardlinks.h"
#include "history.h"
#include "i18n.h"
#include "item_deletion.h"
#include "keep_list.h"
#include "paths.h"
#include "pre_checks.h"
#include "report.h"
#include "scan.h"
#include "strutil.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace clean_run {

namespace {

// The prefix of each message to standard error below, and the name that the help, `--version` and
// cli_run::finish() get.
const char kName[] = "vornix-clean";

} // namespace

// =============================================================================
// Command line
// =============================================================================

namespace {

// Accepts only the two exact words; anything else, "risky" or an empty value included, fills
// `error` and leaves the filter as it was.
bool take_level(const std::string& value, Options& options, std::string& error) {
    if (value != "safe" && value != "caution") {
        error = "--level needs safe or caution (Risky items are never deleted): '" + value + "'";
        return false;
    }
    // Assigned both ways rather than only switched on, so a "safe" that follows a "caution" takes
    // Caution items out again.
    options.filter.with_caution = value == "caution";
    return true;
}

// Sends a value to the parser of its option; each returns false with `error` filled when the value
// is no good. The last line takes whatever name is left, which is --language by the list in
// parse(), so a new option needs its own line above it as well as an entry in that list.
bool take_value(const std::string& name, const std::string& value, Options& options, std::string& error) {
    if (name == "--category") return cli_options::category(value, options.categories, error);
    if (name == "--projects-root") return cli_options::projects_root(value, options.projects_root, error);
    if (name == "--timeout") return cli_options::timeout(value, options.timeout, error);
    if (name == "--older-than") return cli_options::older_than(value, options.filter.older_than_days, error);
    if (name == "--min-size") return cli_options::size(value, options.filter.min_size, error);
    if (name == "--level") return take_level(value, options, error);
    return cli_options::language(value, options.language, error);
}

} // namespace

// Describes the command line to cli_options::read(): where help and version go, which switches
// stand alone and which options take a value. The lambdas write through references to `options`,
// so on false it may be partly filled and must not be used.
bool parse(const std::vector<std::string>& args, Options& options, std::string& error) {
    const cli_options::Grammar grammar{
        options.help,
        options.version,
        [&](const std::string& arg) {
            // False means that the argument is not one of these two switches, not that its value
            // is bad.
            if (arg != "--json" && arg != "--yes") return false;
            (arg == "--json" ? options.json : options.yes) = true;
            return true;
        },
        {"--category", "--projects-root", "--timeout", "--older-than", "--min-size", "--level", "--language"},
        [&](const std::string& name, const std::string& value, std::string& e) {
            return take_value(name, value, options, e);
        }};
    return cli_options::read(args, grammar, error);
}

// Plain English and not passed through tr(): run_checked() prints it before the settings are read
// and a language is set. The list of language codes is put in at run time, so it follows what the
// parser knows.
std::string help_text() {
    return std::string("Usage: ") + kName +
           " [--yes] [--json] [--category ID]... [--older-than DAYS] [--min-size SIZE]\n"
           "                    [--level safe|caution] [--projects-root DIR] [--language CODE]\n"
           "                    [--timeout SECONDS]\n"
           "\n"
           "Deletes what software development leaves on the disk, as the Vornix window does: the same\n"
           "scan, the same checks before each item, the same permanent deletion. By default it picks\n"
           "every Safe item that no running program uses and that you do not keep, and only lists\n"
           "it: nothing is deleted without --yes, or a \"y\" to its question on a terminal. Risky\n"
           "items, kept versions and what you keep are never deleted.\n"
           "\n"
           "Options:\n"
           "  --yes                delete without asking\n"
           "  --json               print one JSON document instead of the tables\n"
           "  --category ID        only this category; repeat it for more\n"
           "  --older-than DAYS    only what has been untouched for more than DAYS days\n"
           "  --min-size SIZE      only items of at least SIZE, such as 500M or 2G (K, M, G, T)\n"
           "  --level caution      Caution items too (recreated or downloaded again when needed)\n"
           "  --projects-root DIR  look for project folders below DIR, an existing absolute folder;\n"
           "                       default: the setting, else the home\n"
           "  --language CODE      language of the output; default: the setting, else the desktop's;\n"
           "                       one of: " +
           cli_options::joined(cli_options::language_codes()) +
           "\n"
           "  --timeout SECONDS    stop after this long: what is being deleted is finished, nothing\n"
           "                       else is started\n"
           "  -h, --help           show this help and exit\n"
           "      --version        show the version and exit\n"
           "\n"
           "Ctrl+C stops after the item being deleted and prints what went. Only one deletion runs in\n"
           "a home at a time: another waits for it. Progress goes to standard error on a terminal.\n"
           "Exit status: 0 done or nothing to do, 1 internal failure, 2 bad usage, 3 some items\n"
           "stayed, 124 the time ran out, 130 interrupted.\n";
}

// =============================================================================
// What it would delete
// =============================================================================

namespace {

using Json = nlohmann::ordered_json;

// Flattens the categories in table order. The pointers lead into the vectors of `cats`, which must
// outlive the result and must not be changed or reordered meanwhile; note_in_history() also
// compares these addresses.
std::vector<const Item*> items_of(const std::vector<CatState>& cats) {
    std::vector<const Item*> items;
    for (const CatState& c : cats)
        for (const Item& it : c.items) items.push_back(&it);
    return items;
}

// Adds up the sizes as measured, without regard to hard links; what deleting would free comes from
// hardlinks::frees().
int64_t size_of(const std::vector<const Item*>& items) {
    int64_t n = 0;
    // A negative size is not a measured amount and counts as nothing: 100, -1 and 50 give 150, not
    // 149.
    for (const Item* it : items) n += std::max<int64_t>(it->size, 0);
    return n;
}

// Joins the reasons on one line, as in "a; b"; without evidence the result is empty and the cell
// stays blank.
std::string evidence_line(const Item& it) {
    std::string line;
    for (const Evidence& e : it.evidence) line += (line.empty() ? "" : "; ") + evidence::text(e);
    return line;
}

// The columns of one category's table, each padded to its widest cell.
std::string table_of(const CatState& c, time_t now) {
    // Row 0 holds the headings, so they take part in the widths like any other row.
    std::vector<std::vector<std::string>> rows = {
        {tr("Path"), tr("Level"), tr("Size"), tr("Frees"), tr("Age")}};
    // Kept apart from the cells but in step with them: evidence[r] belongs to rows[r], heading
    // included. It is the last thing on a line and needs no width.
    std::vector<std::string> evidence = {tr("Evidence")};
    for (const Item& it : c.items) {
        // "Frees" is asked for this item alone, unlike the total in tables(), so the column need
        // not add up to that total. An item without an age reference shows a dash, not an age
        // counted from 1970.
        rows.push_back({it.path, tr(catalog::safety_title(it.safety)), fmt::bytes(it.size),
                        fmt::bytes(hardlinks::frees({&it})),
                        it.age_reference ? fmt::relative(it.age_reference, now) : "—"});
        evidence.push_back(evidence_line(it));
    }
    // One item with evidence is enough to give the whole table the column, its heading included.
    const bool has_evidence =
        std::any_of(c.items.begin(), c.items.end(), [](const Item& it) { return !it.evidence.empty(); });
    // Measured with cli_run::columns() and not size(): translated headings and paths may hold
    // characters of several bytes, and the dash for a missing age alone takes three bytes in
    // UTF-8.
    std::vector<size_t> width(rows[0].size(), 0);
    for (const auto& row : rows)
        for (size_t k = 0; k < row.size(); ++k) width[k] = std::max(width[k], cli_run::columns(row[k]));
    std::string out = std::string(tr(c.def.title)) + "\n";
    for (size_t r = 0; r < rows.size(); ++r) {
        // With this space and the one on either side of each cell, a line is indented by two and
        // the columns stand two apart. Cells 2 and 3, size and frees, are the ones aligned to the
        // right.
        std::string line = " ";
        // The path reads from the left, the amounts line up on the right.
        for (size_t k = 0; k < rows[r].size(); ++k)
            line += " " + cli_run::padded(rows[r][k], width[k], k >= 2 && k <= 3) + " ";
        // Project folders give reasons for their level; the other places have none to show.
        if (has_evidence) line += " " + evidence[r];
        while (!line.empty() && line.back() == ' ') line.pop_back();
        // Trailing blanks are gone by now, such as the padding after a short age or an empty
        // evidence cell.
        out += line + "\n";
    }
    return out;
}

std::string amount_of(const std::vector<const Item*>& items) {
    const int64_t n = static_cast<int64_t>(items.size());
    // `n` goes in twice: as a number to choose the plural form, and as formatted text for the
    // first %s.
    return I18n::instance().trnf("%s items · %s", n, fmt::count(n).c_str(),
                                 fmt::bytes(size_of(items)).c_str());
}

// A table for each chosen category, then one total. The freed amount is asked of all items
// together, so that hard links between items of different categories can be taken into account.
std::string tables(const std::vector<CatState>& chosen, time_t now) {
    std::string out;
    for (const CatState& c : chosen) out += table_of(c, now) + "\n";
    const std::vector<const Item*> items = items_of(chosen);
    return out +
           I18n::instance().trf("Total: %s, frees %s", amount_of(items).c_str(),
                                fmt::bytes(hardlinks::frees(items)).c_str()) +
           "\n";
}

// "y" or "yes" on the terminal; anything else, an empty line or the end of input keep everything.
bool confirmed(const Streams& io, const std::vector<const Item*>& items) {
    const int64_t n = static_cast<int64_t>(items.size());
    // Flushed because the question ends without a newline and the program now waits; it could
    // otherwise sit in the buffer unseen.
    io.out << I18n::instance().trnf("Delete %s items, freeing %s? [y/N]", n, fmt::count(n).c_str(),
                                    fmt::bytes(hardlinks::frees(items)).c_str())
           << " " << std::flush;
    std::string line;
    // `io.answer` must not be null here; run_checked() leaves before the question when it is.
    if (!std::getline(*io.answer, line)) {
        // No Enter was echoed at the end of input, so the next message would otherwise continue on
        // the line of the question.
        io.out << "\n";
        return false;
    }
    // Blanks around the answer do not matter, but case does: " yes " confirms, "Y" does not.
    line = su::trimmed(line);
    return line == "y" || line == "yes";
}

} // namespace

// =============================================================================
// Deleting
// =============================================================================

namespace {

// An item that could not be deleted, and why. The item belongs to the chosen categories, not to
// this struct.
struct Stayed {
    const Item* item;
    deletion::Reason reason;
};

// Each chosen item ends up in exactly one of the four lists. The pointers lead into the `chosen`
// given to delete_chosen(), which has to live as long as this. `freed` also counts what items in
// `stayed` gave up in part.
struct Outcome {
    std::vector<const Item*> deleted, gone, not_started;
    std::vector<Stayed> stayed;
    int64_t freed = 0;
    bool interrupted = false, timed_out = false;
};

// Whether nothing of the item is left: another deletion took it while this one waited.
bool already_gone(const Item& it) {
    // lstat, not stat: a symbolic link whose target is missing is still something to delete and
    // must not pass for gone.
    struct stat st;
    // Only ENOENT proves absence. Any other error, such as a folder that may not be read, counts
    // as still there, so that the item goes on to the deletion and gets a reason.
    if (lstat(to_scan_path(it.path).c_str(), &st) == 0 || errno != ENOENT) return false;
    // The companions must be gone too; with no companions the main path alone decides.
    return std::none_of(it.companions.begin(), it.companions.end(), [&](const std::string& c) {
        return lstat(to_scan_path(c).c_str(), &st) == 0 || errno != ENOENT;
    });
}

// What a failed item gave up all the same: it may have gone in part (a companion stayed).
int64_t freed_in_part(const Item& it, const CategoryDef& def) {
    // Measured on a copy, since the size from the scan is needed for the difference and the tables
    // and history still read the original.
    Item now = it;
    // A deletion may report failure and yet leave nothing behind; then the whole size counts, and
    // there is nothing to measure.
    if (already_gone(it)) return std::max<int64_t>(it.size, 0);
    scan::measure_again(now, def);
    // An item of 500 MB that now measures 200 MB gave up 300 MB. An unfinished or failed
    // measurement claims nothing, and one that grew meanwhile gives 0 rather than a negative
    // amount.
    return now.timed_out || now.size < 0 ? 0 : std::max<int64_t>(it.size - now.size, 0);
}

// Deletes the chosen items one by one under the home's deletion lock, each asked the window's
// checks just before; stops before the next item once `cancel` or `out_of_time` is set.
// The home's deletion lock, waited for until Ctrl+C or the time limit; then not held, and the
// deletion starts nothing.
deletion_lock::Lock lock_of(const std::string& home, std::ostream& err, const std::atomic<bool>& cancel,
                            const std::atomic<bool>& out_of_time) {
    // The first try does not wait, so the message below appears only when another deletion really
    // holds the lock.
    deletion_lock::Lock lock = deletion_lock::try_take(home);
    if (lock.state() != deletion_lock::State::Busy) return lock;
    err << tr("Waiting for another deletion in this home to end…") << "\n" << std::flush;
    // The wait ends on the same two flags that delete_chosen() looks at before its first item,
    // which is how an abandoned wait leads to no deletion.
    return deletion_lock::take(home, [&] { return cancel || out_of_time; });
}

// Sorts each item into one list of the outcome: not started, already gone, deleted or stayed. A
// failure does not end the loop; the next item is still tried.
Outcome delete_chosen(const std::vector<CatState>& chosen, const std::vector<std::string>& kept,
                      const std::string& home, const Streams& io, const std::atomic<bool>& cancel,
                      const std::atomic<bool>& out_of_time) {
    Outcome done;
    // Held by this variable until the function returns, so also while the leftovers of failed
    // items are measured.
    const deletion_lock::Lock lock = lock_of(home, io.err, cancel, out_of_time);
    // Built once for the whole run, after the wait for the lock, and given the kept paths again
    // although the selection has already been made with them.
    const pre_checks::Check check = pre_checks::keeping(kept, pre_checks::batch());
    const deletion::PreCheck pre_check = [&](const std::string& path) { return check(path, nullptr); };
    const size_t n = items_of(chosen).size();
    size_t k = 0;
    for (const CatState& c : chosen)
        for (const Item& it : c.items) {
            // Once set, a flag stays set, and the rest of the items run through here into
            // `not_started`. A Ctrl+C during the last item is therefore not recorded: nothing was
            // left unstarted, and the run ends as a finished one.
            done.interrupted = done.interrupted || cancel;
            // When both flags are found up at once, the interruption is the one told.
            done.timed_out = done.timed_out || (!done.interrupted && out_of_time);
            if (done.interrupted || done.timed_out) {
                done.not_started.push_back(&it);
                continue;
            }
            if (io.err_is_terminal) cli_run::progress_line(io.err, ++k, n, it.path);
            // Asked before the deletion so that an item taken by another one during the wait is
            // neither an error nor counted as freed here.
            if (already_gone(it)) {
                done.gone.push_back(&it);
                continue;
            }
            // One item per call, so that the flags are looked at between items and a stop never
            // has to wait for more than one.
            const deletion::DeleteResult result =
                item_deletion::delete_items({item_deletion::unit_of(it)}, pre_check);
            if (!result.deleted.empty()) {
                done.deleted.push_back(&it);
                continue;
            }
            // The first reason given for a path is the more exact one; the general error stands in
            // when there is none.
            done.stayed.push_back(
                {&it, result.failed_reasons.empty() ? result.error : result.failed_reasons.front()});
            done.freed += freed_in_part(it, c.def);
        }
    if (io.err_is_terminal) cli_run::clear_line(io.err);
    // Asked once for all deleted items together, as the total in tables() is, and added to the
    // partial amounts gathered in the loop.
    done.freed += hardlinks::frees(done.deleted);
    return done;
}

// So that a later comparison tells this cleaning from a tool's own.
void note_in_history(const std::vector<CatState>& chosen, const Outcome& done, const Access& access,
                     std::ostream& err) {
    // One time for the whole cleaning, taken after the deletion and used both in the entry and for
    // recording it.
    history::Deletion noted{access.now(), {}};
    for (const CatState& c : chosen)
        for (const Item& it : c.items)
            if (std::find(done.deleted.begin(), done.deleted.end(), &it) != done.deleted.end())
                noted.items.push_back({c.def.id, it.path, it.size});
    // A run that deleted nothing leaves the history untouched. Items that stayed, even if part of
    // them went, are not noted.
    if (!noted.items.empty()) history::record_deletion(access.history_folder, noted, noted.time, err);
}

} // namespace

// =============================================================================
// What it tells
// =============================================================================

namespace {

// The reason's key is the text to translate and its arguments fill the gaps; document() gives both
// raw as well, for scripts that should not depend on the language.
std::string reason_text(const deletion::Reason& r) {
    return I18n::instance().trv(r.key.c_str(), r.args);
}

// Empty for an empty list, heading included, so told() can join sections without asking first. The
// title comes in untranslated.
std::string section(const char* title, const std::vector<const Item*>& items) {
    if (items.empty()) return "";
    size_t width = 0;
    for (const Item* it : items) width = std::max(width, cli_run::columns(it->path));
    std::string out = std::string(tr(title)) + "\n";
    for (const Item* it : items)
        out += "  " + cli_run::padded(it->path, width, false) + "  " + fmt::bytes(it->size) + "\n";
    return out;
}

// The account for people after a deletion. Both stop messages can appear, when Ctrl+C came after
// the time had already run out.
std::string told(const Outcome& done) {
    std::string out = section("Deleted", done.deleted);
    if (!done.stayed.empty()) {
        out += std::string(tr("Not deleted")) + "\n";
        for (const Stayed& s : done.stayed) out += "  " + s.item->path + " — " + reason_text(s.reason) + "\n";
    }
    out += section("Already gone", done.gone) + section("Not started", done.not_started);
    if (done.interrupted)
        out += std::string(tr("Stopped: the items not yet started were left as they are.")) + "\n";
    if (done.timed_out)
        out += std::string(tr("The time ran out: the items not yet started were left as they are.")) + "\n";
    return out + I18n::instance().trf("%s freed", fmt::bytes(done.freed).c_str()) + "\n";
}

// Paths go through report::bytes_value() because a Linux file name may hold bytes that are not
// UTF-8, on which the JSON library's dump() throws by default.
Json paths_json(const std::vector<const Item*>& items) {
    Json list = Json::array();
    for (const Item* it : items) list.push_back(report::bytes_value(it->path));
    return list;
}

// The report's document of the chosen items, with what became of them.
std::string document(const std::vector<CatState>& chosen, const Options& options, const Outcome* done) {
    // A null `done` means that no deletion was attempted. The same keys are written either way,
    // with empty lists, 0 and false, so a script can read them without checking that they exist.
    Json doc = report::document(chosen, true, options.filter.older_than_days);
    doc["dry_run"] = done == nullptr;
    Json failed = Json::array();
    if (done)
        for (const Stayed& s : done->stayed)
            failed.push_back({{"path", report::bytes_value(s.item->path)},
                              {"reason", reason_text(s.reason)},
                              {"reason_key", s.reason.key},
                              {"reason_args", s.reason.args}});
    doc["deleted"] = done ? paths_json(done->deleted) : Json::array();
    doc["failed"] = std::move(failed);
    doc["already_gone"] = done ? paths_json(done->gone) : Json::array();
    doc["not_started"] = done ? paths_json(done->not_started) : Json::array();
    doc["freed"] = done ? done->freed : 0;
    doc["interrupted"] = done && done->interrupted;
    doc["timed_out"] = done && done->timed_out;
    return doc.dump(2) + "\n";
}

// The order decides: a run that was interrupted and also has items that stayed reports the
// interruption, and items that stayed show in the status only when the run reached its end.
int status_of(const Outcome& done) {
    return done.interrupted ? kInterrupted : done.timed_out ? kTimedOut : done.stayed.empty() ? kOk : kStayed;
}

} // namespace

// =============================================================================
// The program
// =============================================================================

namespace {

int usage(std::ostream& err, const std::string& error) {
    err << kName << ": " << error << "\nTry '" << kName << " --help' for more information.\n";
    return kUsage;
}

// Root cleaning another user's home by accident (sudo keeps HOME) must not happen.
bool home_is_ours(const Access& access, std::ostream& err) {
    // stat follows links, so a home that is a symbolic link is judged by the owner of the folder
    // it leads to.
    struct stat st;
    if (stat(access.home.c_str(), &st) != 0) {
        err << kName << ": cannot find the home folder '" << access.home << "'\n";
        return false;
    }
    if (st.st_uid == access.user) return true;
    err << kName << ": the home folder '" << access.home << "' belongs to another user (uid " << st.st_uid
        << "); run " << kName << " as that user\n";
    return false;
}

// What is left after the selection, and whether the scan was cut short; if it was, the list is
// incomplete and run_checked() drops it.
struct Scanned {
    std::vector<CatState> chosen;
    bool interrupted = false, timed_out = false;
};

// Scans the wanted categories, marks what the user keeps, then applies the filter. The marks must
// be set before select(), which is given no list of kept paths of its own.
Scanned scan_and_choose(const Options& options, const Streams& io, const std::atomic<bool>& cancel,
                        const std::vector<std::string>& kept, const Access& access) {
    // The same process-wide flag that the Deadline in run_checked() is given and that
    // delete_chosen() watches later.
    std::atomic<bool>& out_of_time = cli_run::out_of_time_flag();
    report::Scanned scanned =
        report::scan_all(report::chosen(options.categories), cancel, &out_of_time,
                         io.err_is_terminal ? report::terminal_progress(io.err) : report::Progress());
    if (io.err_is_terminal) cli_run::clear_line(io.err);
    const keep_list::List list(kept);
    for (CatState& cs : scanned.cats) keep_list::mark(cs, list);
    // Only `cats` is moved from; the two flags beside it are still good to read.
    return {clean_selection::select(std::move(scanned.cats), options.filter, access.now()),
            scanned.interrupted, scanned.timed_out};
}

// The whole run in order: options, settings, owner of the home, scan, listing, consent, deletion,
// history, account. Each early return before delete_chosen() leaves the disk's items alone.
int run_checked(const std::vector<std::string>& args, const Streams& io, const std::atomic<bool>& cancel,
                const Access& access) {
    Options options;
    std::string error;
    if (!parse(args, options, error)) return usage(io.err, error);
    if (options.help) return cli_run::finish(kName, cli_run::emit(io.out, help_text()), io.err, kOk);
    if (options.version)
        return cli_run::finish(kName, cli_run::emit(io.out, std::string(kName) + " " + VORNIX_VERSION + "\n"),
                               io.err, kOk);

    // Read only after help and version have been answered, so those two do not depend on the
    // settings.
    const Settings settings = cli_run::fresh_settings();
    // Set before the first tr() of the run; an option given on the command line wins over the
    // setting, here and for the projects folder below.
    I18n::instance().set_language(options.language.empty() ? settings.language : options.language);
    catalog::set_projects_root(options.projects_root.empty() ? settings.projects_root
                                                             : options.projects_root);
    if (!home_is_ours(access, io.err)) return kFailure;

    // Has to live until the end of the function: the one limit covers the scan, the question, the
    // wait for the lock and the deletion together.
    cli_run::Deadline deadline(options.timeout, cli_run::out_of_time_flag());
    const Scanned scanned = scan_and_choose(options, io, cancel, settings.kept_paths, access);
    // A partial scan is never acted on, not even with --yes.
    if (scanned.interrupted || scanned.timed_out) {
        io.err << kName
               << (scanned.interrupted ? ": interrupted during the scan"
                                       : ": the time ran out during the scan")
               << "; nothing was deleted\n";
        return scanned.interrupted ? kInterrupted : kTimedOut;
    }
    const std::vector<const Item*> items = items_of(scanned.chosen);
    // JSON never leads to the question, which would land in the middle of the document. Past this
    // point --json implies --yes and at least one item; `--json --yes` with nothing to delete
    // prints a document with "dry_run" true.
    if (options.json && (!options.yes || items.empty()))
        return cli_run::finish(kName, cli_run::emit(io.out, document(scanned.chosen, options, nullptr)),
                               io.err, kOk);
    if (!options.json) {
        const int write_error =
            cli_run::emit(io.out, items.empty() ? std::string(tr("Nothing to delete.")) + "\n"
                                                : tables(scanned.chosen, access.now()));
        // If the list could not be written, the run ends here even with --yes: nothing is deleted
        // that the user was not shown.
        if (write_error || items.empty()) return cli_run::finish(kName, write_error, io.err, kOk);
    }
    // clean_main passes no answer stream unless both input and output are terminals, so a script
    // or cron job without --yes ends here with its list.
    if (!options.yes && !io.answer) {
        const std::string dry =
            tr("Dry run: nothing was deleted. Run again with --yes to delete these items.");
        return cli_run::finish(kName, cli_run::emit(io.out, "\n" + dry + "\n"), io.err, kOk);
    }
    // Ctrl+C at the question ends with the status of an interruption; a plain no is a normal end
    // with status 0.
    if (!options.yes && !confirmed(io, items)) {
        if (cancel) return kInterrupted;
        return cli_run::finish(kName, cli_run::emit(io.out, std::string(tr("Nothing was deleted.")) + "\n"),
                               io.err, kOk);
    }
    const Outcome done = delete_chosen(scanned.chosen, settings.kept_paths, access.home, io, cancel,
                                       cli_run::out_of_time_flag());
    // Noted before the result is printed, so that a closed pipe or a full disk on the output does
    // not keep the deletion out of the history.
    if (settings.keep_history && !access.history_folder.empty())
        note_in_history(scanned.chosen, done, access, io.err);
    const int write_error =
        cli_run::emit(io.out, options.json ? document(scanned.chosen, options, &done) : "\n" + told(done));
    // finish() gets the failed write as well as the outcome's status, since either can be what the
    // caller has to learn.
    return cli_run::finish(kName, write_error, io.err, status_of(done));
}

} // namespace

// Takes the home, history folder, clock and user from `access`, so a caller can run it against a
// folder and time of its own. Exceptions derived from std::exception end here as a message and a
// failure status instead of ending the process.
int run(const std::vector<std::string>& args, const Streams& streams, const std::atomic<bool>& cancel,
        const Access& access) {
    try {
        return run_checked(args, streams, cancel, access);
    } catch (const std::exception& e) {
        streams.err << kName << ": internal failure: " << e.what() << "\n";
        return kFailure;
    }
}

// Fills in the real surroundings. The effective user is the one compared with the owner of the
// home: under sudo that is root, so a home that still belongs to the user is refused.
int run(const std::vector<std::string>& args, const Streams& streams, const std::atomic<bool>& cancel) {
    return run(args, streams, cancel,
               {real_home(), history::default_folder(), [] { return std::time(nullptr); }, geteuid()});
}

} // namespace clean_run
