// SPDX-License-Identifier: GPL-3.0-or-later
#include "build_scripts.h"

#include "strutil.h"

#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

namespace build_scripts {

namespace {

using nlohmann::json;

// Bundlers that write dist/ when the command names no other folder.
const char* const kDistByDefault[] = {"vite",  "webpack", "webpack-cli", "parcel", "tsup",    "vue-cli-service",
                                      "ng",    "microbundle", "unbuild", "pkgroll", "rspack", "rsbuild"};

// Exceptions are off, so text that isn't valid JSON gives a discarded value. It fails the
// is_object() test each caller makes before reading a key. Comments in the text are skipped.
json parsed(const std::string& text) { return json::parse(text, nullptr, false, true); }

// Strips quotes from each end on its own, not as pairs: words are split at blanks, so a quoted
// phrase leaves a quote on one end only.
std::string unquoted(std::string t) {
    while (!t.empty() && (t.front() == '"' || t.front() == '\'')) t.erase(0, 1);
    while (!t.empty() && (t.back() == '"' || t.back() == '\'')) t.pop_back();
    return t;
}

// "dist", "./dist", "dist/", "dist/index.js" and "--outDir=dist" name the folder.
bool names(std::string token, const std::string& folder) {
    token = unquoted(token);
    const size_t eq = token.find('=');
    // The value may carry its own quotes: `--outDir="./dist/"` becomes `"./dist/` after the cut,
    // then `./dist/`, and matches as `dist/`.
    if (eq != std::string::npos) token = unquoted(token.substr(eq + 1));
    if (su::starts_with(token, "./")) token.erase(0, 2);
    // The slash keeps "dist-old" from counting as "dist".
    return token == folder || su::starts_with(token, folder + "/");
}

// The commands of a script line, each split into its words.
std::vector<std::vector<std::string>> commands_of(const std::string& script) {
    std::string line = script;
    for (const char* sep : {"&&", "||", ";", "|"})
        for (size_t at; (at = line.find(sep)) != std::string::npos;) line.replace(at, std::string(sep).size(), "\n");
    std::vector<std::vector<std::string>> out;
    std::istringstream lines(line);
    for (std::string command; std::getline(lines, command);) {
        std::istringstream words(command);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (!w.empty()) out.push_back(std::move(w));
    }
    return out;
}

// The program a command runs, past variables, runners and wrappers ("npx vite build").
size_t program_at(const std::vector<std::string>& w) {
    // "NODE_ENV=production npx vite build" gives 2. The result is w.size() when every word is
    // skipped, so callers must check it before indexing.
    size_t k = 0;
    while (k < w.size() && (w[k].find('=') != std::string::npos || w[k] == "npx" || w[k] == "cross-env" ||
                            w[k] == "exec" || w[k] == "pnpm" || w[k] == "yarn" || w[k] == "bunx"))
        ++k;
    return k;
}

std::string out_dir_of(const std::string& tsconfig) {
    const json t = parsed(tsconfig);
    if (!t.is_object() || !t.contains("compilerOptions") || !t["compilerOptions"].is_object()) return "";
    // An absent outDir comes back as null, which ends as "" like any value that isn't a string.
    const json& dir = t["compilerOptions"].value("outDir", json());
    return dir.is_string() ? dir.get<std::string>() : "";
}

// Whether the command, or the script it runs ("npm run build:web"), writes the folder.
bool command_writes(const json& scripts, const std::vector<std::string>& w, const std::string& tsconfig,
                    const std::string& folder, int depth);

bool script_writes(const json& scripts, const std::string& name, const std::string& tsconfig,
                   const std::string& folder, int depth) {
    // Each script that runs another adds one to the depth. Depths 0 to 4 are read, so a script
    // that calls itself ends in false instead of recursing forever.
    if (depth > 4 || !scripts.contains(name) || !scripts[name].is_string()) return false;
    for (const std::vector<std::string>& w : commands_of(scripts[name].get<std::string>()))
        if (command_writes(scripts, w, tsconfig, folder, depth)) return true;
    return false;
}

bool command_writes(const json& scripts, const std::vector<std::string>& w, const std::string& tsconfig,
                    const std::string& folder, int depth) {
    for (const std::string& word : w)
        if (names(word, folder)) return true;
    const size_t at = program_at(w);
    if (at >= w.size()) return false;
    // A path such as "node_modules/.bin/vite" is reduced to "vite".
    const std::string program = su::basename_of(w[at]);
    // In "npm run build:web" the script is the third word, in "npm test" the second. "pnpm run
    // build:web" arrives here as "run", because program_at skips pnpm.
    if ((program == "npm" || program == "run") && at + 1 < w.size())
        return script_writes(scripts, w[at + 1] == "run" && at + 2 < w.size() ? w[at + 2] : w[at + 1], tsconfig,
                             folder, depth + 1);
    // "yarn build" leaves "build" as the program, which is looked up as a script before any
    // bundler is considered.
    if (scripts.contains(program)) return script_writes(scripts, program, tsconfig, folder, depth + 1);
    // No word named the folder if this point is reached, so an output option here points to
    // another place and rules out the defaults below.
    bool elsewhere = false;
    for (size_t k = at + 1; k < w.size(); ++k)
        elsewhere = elsewhere || su::starts_with(w[k], "--out") || su::starts_with(w[k], "--dist-dir") || w[k] == "-o" ||
                    w[k] == "-d";
    if (program == "tsc") return !elsewhere && names(out_dir_of(tsconfig), folder);
    if (folder != "dist" || elsewhere) return false;
    for (const char* bundler : kDistByDefault)
        if (program == bundler) return true;
    return false;
}

} // namespace

bool writes(const std::string& package_json, const std::string& tsconfig, const std::string& folder) {
    const json p = parsed(package_json);
    if (!p.is_object() || !p.contains("scripts") || !p["scripts"].is_object()) return false;
    // Without a "build" script the answer is false.
    return script_writes(p["scripts"], "build", tsconfig, folder, 0);
}

} // namespace build_scripts
