// SPDX-License-Identifier: GPL-3.0-or-later
// The places tools keep outside the user's projects: containers' storage, conda's packages and
// environments wherever its settings put them, pipenv's environments with their projects, the
// caches of pre-commit, Terraform, npx and others, and the caches of sandboxed editors. Each with
// its level and the reason for it; container storage never selected, its page giving the command.
#include "app.h"
#include "catalog.h"
#include "deletion_guard.h"
#include "fixture.h"
#include "frame.h"
#include "i18n.h"
#include "report.h"
#include "scan.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <gtest/gtest.h>
#include <tuple>
#include <unistd.h>

namespace {

using Act = App::Act;

const std::atomic<bool>& never() {
    static const std::atomic<bool> flag{false};
    return flag;
}

int64_t du_bytes(const std::string& path) { return std::stoll(sh_out("du -sB1 -- " + shq(path))); }

const CategoryDef* offered(const std::string& id) {
    for (const CategoryDef& d : catalog::all())
        if (d.id == id) return &d;
    return nullptr;
}

CatState scanned_place(const std::string& id) {
    CatState cs;
    if (const CategoryDef* d = offered(id)) cs.def = *d;
    scan::scan_category(cs, never());
    cs.did_scan = true;
    return cs;
}

const Item* named(const CatState& cs, const std::string& name) {
    for (const Item& it : cs.items)
        if (it.name == name) return &it;
    return nullptr;
}

void write_text(const std::string& path, const std::string& text) {
    sh("mkdir -p " + shq(path.substr(0, path.rfind('/'))));
    std::ofstream(path, std::ios::binary) << text;
}

std::string names_of(const CatState& cs) {
    std::vector<std::string> names;
    for (const Item& it : cs.items) names.push_back(it.name);
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ",") + n;
    return out;
}

constexpr SafetyLevel S = SafetyLevel::Safe, C = SafetyLevel::Caution, R = SafetyLevel::Risky;

// A place as its tool leaves it: the folder made below the home and the item it is listed as.
struct Place {
    const char* id;
    GroupKind group;
    SafetyLevel level;
    const char* folder;
    const char* item;
};

const Place kPlaces[] = {
    {"vscodeCpptools", GroupKind::Ides, S, ".cache/vscode-cpptools/ipch/abc", "vscode-cpptools"},
    {"flatpakAppCaches", GroupKind::Ides, S, ".var/app/com.visualstudio.code/cache", "com.visualstudio.code/cache"},
    {"flatpakAppCaches", GroupKind::Ides, S, ".var/app/org.mozilla.firefox/cache", "org.mozilla.firefox/cache"},
    {"snapAppCaches", GroupKind::Ides, S, "snap/code/common/.cache", "code/common/.cache"},
    {"snapAppCaches", GroupKind::Ides, S, "snap/pycharm-community/common/.cache", "pycharm-community/common/.cache"},
    {"sdkmanArchives", GroupKind::Java, S, ".sdkman/archives", "archives"},
    {"sdkmanTmp", GroupKind::Java, S, ".sdkman/tmp", "tmp"},
    {"nvmCache", GroupKind::JavaScript, S, ".nvm/.cache/bin/node-v20.11.1-linux-x64", ".cache"},
    {"npxCache", GroupKind::JavaScript, S, ".npm/_npx/0123abcd/node_modules", "_npx"},
    {"pnpmCache", GroupKind::JavaScript, S, ".cache/pnpm/metadata", "pnpm"},
    {"prismaEngines", GroupKind::JavaScript, S, ".cache/prisma/master", "prisma"},
    {"condaPkgs", GroupKind::Python, C, "miniconda3/pkgs/numpy-1.26.4-py311", "numpy-1.26.4-py311"},
    {"condaEnvs", GroupKind::Python, R, "miniconda3/envs/ml/conda-meta", "ml"},
    {"pipenvVenvs", GroupKind::Python, C, ".local/share/virtualenvs/web-AbCd1234/lib", "web-AbCd1234"},
    {"preCommit", GroupKind::Python, S, ".cache/pre-commit/repo0123", "pre-commit"},
    {"terraformPlugins", GroupKind::OtherLangs, S, ".terraform.d/plugin-cache/registry.terraform.io", "plugin-cache"},
    {"podmanStorage", GroupKind::OtherLangs, R, ".local/share/containers/storage/overlay", "storage"},
    {"dockerRootless", GroupKind::OtherLangs, R, ".local/share/docker/overlay2", "docker"},
    {"huggingfaceXet", GroupKind::AiData, C, ".cache/huggingface/xet/chunks", "xet"},
};

std::string check_place(const Place& p, const std::string& h) {
    const CategoryDef* d = offered(p.id);
    if (!d) return std::string(p.id) + " not offered\n";
    std::string err;
    if (d->group != p.group || d->safety != p.level || d->level_reason.empty())
        err += std::string(p.id) + ": group, level or its reason\n";
    const CatState cs = scanned_place(p.id);
    const Item* it = named(cs, p.item);
    if (!it) return err + p.id + " lists " + names_of(cs) + ", not " + p.item + "\n";
    const std::string item_path = it->path;
    if (it->safety != p.level) err += std::string(p.item) + ": not at the place's level\n";
    if (it->size != du_bytes(item_path))
        err += std::string(p.item) + ": size " + std::to_string(it->size) + ", du " + std::to_string(du_bytes(item_path)) + "\n";
    if (item_path.rfind(h + "/", 0) != 0) err += item_path + " outside the home\n";
    // What is listed may go as far as the guard is concerned (~/snap is kept whole, not the caches in it).
    if (deletion_guard::is_protected(item_path)) err += item_path + " is kept by the guard\n";
    return err;
}

TEST(ToolPlaces, EachPlaceWhereItsToolLeavesItAndNowhereElse) {
    TempHome home;
    const std::string h = home.path();
    for (const Place& p : kPlaces) home.write_file(std::string(p.folder) + "/payload", 6000);
    // Sandboxed apps that are no development tools keep their caches.
    home.write_file(".var/app/org.gnome.Calculator/cache/x", 1000);
    home.write_file("snap/spotify/common/.cache/x", 1000);
    home.write_file("snap/code/123/.cache/x", 1000);
    EXPECT_EQ(in_child([&] {
                  std::string err;
                  for (const Place& p : kPlaces) err += check_place(p, h);
                  for (const char* id : {"flatpakAppCaches", "snapAppCaches"})
                      err += std::string(id) + ": " + names_of(scanned_place(id)) + "\n";
                  return err;
              }),
              "flatpakAppCaches: com.visualstudio.code/cache,org.mozilla.firefox/cache\n"
              "snapAppCaches: code/common/.cache,pycharm-community/common/.cache\n");
    TempHome empty;
    EXPECT_EQ(in_child([&] {
                  std::string err;
                  for (const Place& p : kPlaces)
                      if (offered(p.id)) err += std::string(p.id) + " offered in an empty home\n";
                  return err;
              }),
              "");
}

// The variables and settings files of these tools move their places.
TEST(ToolPlaces, EachVariableMovesItsPlace) {
    TempHome home;
    const std::string h = home.path();
    for (const char* dir : {"pc", "tf", "we", "xet", "hf/xet"}) home.mkdirs(dir);
    EXPECT_EQ(in_child([&] {
                  setenv("PRE_COMMIT_HOME", (h + "/pc").c_str(), 1);
                  setenv("TF_PLUGIN_CACHE_DIR", (h + "/tf").c_str(), 1);
                  setenv("WORKON_HOME", (h + "/we").c_str(), 1);
                  setenv("HF_XET_CACHE", (h + "/xet").c_str(), 1);
                  std::string err;
                  for (const auto& [id, path, by] :
                       std::vector<std::tuple<const char*, std::string, const char*>>{
                           {"preCommit", h + "/pc", "PRE_COMMIT_HOME"},
                           {"terraformPlugins", h + "/tf", "TF_PLUGIN_CACHE_DIR"},
                           {"pipenvVenvs", h + "/we", "WORKON_HOME"},
                           {"huggingfaceXet", h + "/xet", "HF_XET_CACHE"}}) {
                      const CategoryDef* d = offered(id);
                      if (!d || d->path != path || d->relocated_by != by) err += std::string(id) + " not moved\n";
                  }
                  return err;
              }),
              "");
    // XDG_DATA_HOME moves the containers' storage, as podman itself follows it, and so does the
    // rootless storage path of its storage.conf.
    home.mkdirs("data/containers/storage");
    home.mkdirs("big/podman");
    EXPECT_EQ(in_child([&] {
                  setenv("XDG_DATA_HOME", (h + "/data").c_str(), 1);
                  const CategoryDef* d = offered("podmanStorage");
                  return d && d->path == h + "/data/containers/storage" ? std::string() : std::string("not followed");
              }),
              "");
    write_text(h + "/.config/containers/storage.conf",
               "[storage]\ndriver = \"overlay\"\nrootless_storage_path = \"$HOME/big/podman\"\n");
    EXPECT_EQ(in_child([&] {
                  const CategoryDef* d = offered("podmanStorage");
                  if (!d) return std::string("not offered");
                  return d->path == h + "/big/podman" && d->relocated_by == "rootless_storage_path"
                             ? std::string()
                             : "at " + d->path + " by " + d->relocated_by;
              }),
              "");
}

// ---------------------------------------------------------------------------------------------
// Conda
// ---------------------------------------------------------------------------------------------

struct CondaCase {
    const char* what;
    std::string condarc;                                    // "" none
    std::vector<std::pair<const char*, std::string>> env;   // "$H" is the home
    std::vector<const char*> dirs;                          // made below the home, each with a package
    const char* pkgs_path;                                  // below the home
    const char* moved_by;
    const char* pkgs;                                       // every package listed, sorted
    const char* ignored;                                    // "VAR=reason" of a setting not followed, or ""
};

std::string with_home(std::string text, const std::string& h) {
    for (size_t at; (at = text.find("$H")) != std::string::npos;) text.replace(at, 2, h);
    return text;
}

TEST(ToolPlaces, CondaPackagesWhereverItsSettingsPutThem) {
    const CondaCase cases[] = {
        {"every installation's folder", "", {}, {".conda/pkgs/a-1", "miniconda3/pkgs/b-1", "miniforge3/pkgs/c-1"},
         ".conda/pkgs", "", "a-1,b-1,c-1", ""},
        {"only an installation's", "", {}, {"anaconda3/pkgs/d-1"}, "anaconda3/pkgs", "", "d-1", ""},
        {".condarc's list, every entry, the defaults still listed",
         "channels:\n  - defaults\npkgs_dirs:\n  - ~/cache/one   # the first\n  - \"$H/cache/two\"\n\nenvs_dirs: []\n",
         {}, {"cache/one/e-1", "cache/two/f-1", "mambaforge/pkgs/g-1"}, "cache/one", "pkgs_dirs", "e-1,f-1,g-1", ""},
        {".condarc in flow style", "pkgs_dirs: [~/flow/a, ~/flow/b]\n", {}, {"flow/a/h-1", "flow/b/i-1"}, "flow/a",
         "pkgs_dirs", "h-1,i-1", ""},
        {"CONDA_PKGS_DIRS before .condarc", "pkgs_dirs:\n  - ~/rc\n", {{"CONDA_PKGS_DIRS", "$H/v1,$H/v2"}},
         {"rc/j-1", "v1/k-1", "v2/l-1"}, "v1", "CONDA_PKGS_DIRS", "k-1,l-1", ""},
        {"an entry that is relative is not followed", "pkgs_dirs:\n  - relative/pkgs\n  - ~/ok\n", {},
         {"ok/m-1", "relative/pkgs/n-1"}, "ok", "pkgs_dirs", "m-1", "pkgs_dirs=relative"},
    };
    for (const CondaCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempHome home;
        const std::string h = home.path();
        for (const char* dir : c.dirs) home.write_file(std::string(dir) + "/info/index.json", 500);
        if (!c.condarc.empty()) write_text(h + "/.condarc", with_home(c.condarc, h));
        EXPECT_EQ(in_child([&] {
                      for (const auto& [var, value] : c.env) setenv(var, with_home(value, h).c_str(), 1);
                      if (chdir(h.c_str()) != 0) return std::string("chdir");
                      const CategoryDef* d = offered("condaPkgs");
                      if (!d) return std::string("not offered");
                      std::string err;
                      if (d->path != h + "/" + c.pkgs_path || d->relocated_by != c.moved_by)
                          err += "at " + d->path + " by '" + d->relocated_by + "'\n";
                      if (*c.moved_by && std::string(c.moved_by) == "pkgs_dirs" && d->relocated_in != h + "/.condarc")
                          err += "read from '" + d->relocated_in + "'\n";
                      std::string ignored;
                      for (const IgnoredSetting& i : d->ignored) ignored += i.variable + "=" + i.reason;
                      if (ignored != c.ignored) err += "ignored " + ignored + "\n";
                      const CatState cs = scanned_place("condaPkgs");
                      if (names_of(cs) != c.pkgs) err += "lists " + names_of(cs) + "\n";
                      for (const Item& it : cs.items)
                          if (it.safety != SafetyLevel::Caution) err += it.name + " not Caution\n";
                      return err;
                  }),
                  "");
    }
}

// Each environment is one Risky item, wherever .condarc keeps them; the one a running program
// works in (its CONDA_PREFIX) is in use, and so is a pipenv environment a shell of it activated,
// which shows its project's folder.
TEST(ToolPlaces, EnvironmentsAndTheOneInUse) {
    TempHome home;
    const std::string h = home.path();
    for (const char* env : {"miniconda3/envs/ml", "miniconda3/envs/web", ".conda/envs/old", "conda-envs/data"})
        home.write_file(std::string(env) + "/conda-meta/history", 400);
    write_text(h + "/.condarc", "envs_dirs:\n  - ~/conda-envs\n");
    const std::string pipenv = h + "/.local/share/virtualenvs/site-Xy12Ab34";
    home.write_file(".local/share/virtualenvs/site-Xy12Ab34/bin/python", 100);
    write_text(pipenv + "/.project", h + "/code/site");
    home.write_file(".local/share/virtualenvs/loose-Qq00Ww11/bin/python", 100);
    // Programs that run in an environment: what `conda activate` and `pipenv shell` leave them.
    auto runs_in = [](const char* var, const std::string& env) {
        return [var, env](int ready, int release) {
            if (dup2(release, 0) < 0 || dup2(ready, 1) < 0) _exit(2);
            std::string set = std::string(var) + "=" + env, path = "PATH=/usr/bin:/bin";
            char sh_name[] = "sh", flag[] = "-c", script[] = "printf 1; exec cat >/dev/null";
            char* argv[] = {sh_name, flag, script, nullptr};
            char* envp[] = {&path[0], &set[0], nullptr};
            execve("/bin/sh", argv, envp);
            _exit(2);
        };
    };
    Holder conda("conda-user", runs_in("CONDA_PREFIX", h + "/miniconda3/envs/ml"));
    Holder shell("pipenv-user", runs_in("VIRTUAL_ENV", pipenv));
    ASSERT_TRUE(conda.ready() && shell.ready());
    const std::string got = in_child([&] {
        std::string out;
        for (const char* id : {"condaEnvs", "pipenvVenvs"}) {
            const CatState cs = scanned_place(id);
            std::vector<std::string> lines;
            for (const Item& it : cs.items) {
                if (!it.in_use_known) return std::string("/proc could not tell");
                lines.push_back(it.name + " " + catalog::safety_title(it.safety) + (it.in_use_by.empty() ? "" : " in use") +
                                (it.detail == it.path ? "" : " for " + it.detail));
            }
            std::sort(lines.begin(), lines.end());
            for (const std::string& l : lines) out += l + "\n";
        }
        return out;
    });
    EXPECT_TRUE(conda.release());
    EXPECT_TRUE(shell.release());
    if (got == "/proc could not tell") GTEST_SKIP() << got;
    EXPECT_EQ(got, "data Risky\nml Risky in use\nold Risky\nweb Risky\n"
                   "loose-Qq00Ww11 Caution\nsite-Xy12Ab34 Caution in use for " + h + "/code/site\n");
}

// ---------------------------------------------------------------------------------------------
// Containers on screen
// ---------------------------------------------------------------------------------------------

class ContainersPage : public testing::Test {
protected:
    TempHome home;
    Frame f;
    std::vector<std::string> copied;

    void SetUp() override {
        I18n::instance().set_language("en");
        home.write_file(".local/share/containers/storage/overlay/l/abc", 9000);
        f.app.m_copy_text = [this](const std::string& text) { copied.push_back(text); };
    }
    void TearDown() override { I18n::instance().set_language("en"); }

    // The storage's category scanned into the window, its page open.
    void open_page() {
        CatState cs;
        for (const CategoryDef& d : catalog::all())
            if (d.id == "podmanStorage") cs.def = d;
        ASSERT_EQ(cs.def.id, "podmanStorage");
        scan::scan_category(cs, never());
        cs.did_scan = true;
        ASSERT_EQ(cs.items.size(), 1u);
        f.app.shared()->cats = {cs};
        f.app.m_selection = "podmanStorage";
        f.draw();
    }
    bool painted(const std::string& text) const {
        for (const TextExtent& t : f.app.painter().texts())
            if (t.text == text) return true;
        return false;
    }
    bool any_selected() { return f.app.shared()->cats[0].items[0].selected; }
};

TEST_F(ContainersPage, RiskyNeverSelectedAndTheCommandToCopy) {
    open_page();
    EXPECT_EQ(f.app.shared()->cats[0].items[0].safety, SafetyLevel::Risky);
    EXPECT_TRUE(painted("podman system prune"));
    EXPECT_TRUE(painted("Risky"));
    // The level's reason is there for the eye and for screen readers.
    const std::string reason = f.app.shared()->cats[0].def.level_reason;
    bool told = false;
    for (const HitTarget& t : f.app.painter().targets()) told = told || (t.key == "level-reason" && t.description == reason);
    EXPECT_TRUE(told);
    // Neither a click on the row, nor Space on it, nor any command that selects many ticks it.
    f.click(Act::ToggleItem, 0);
    EXPECT_FALSE(any_selected());
    const HitTarget* row = f.find(Act::ToggleItem, 0);
    ASSERT_TRUE(row);
    EXPECT_NE(row->role, Role::CheckBox);
    // The page offers nothing that selects.
    EXPECT_EQ(f.count(Act::SelectAllSafe) + f.count(Act::SelectNone) + f.count(Act::UntouchedMenu), 0);
    EXPECT_TRUE(f.find(Act::RevealCategory));
    f.app.on_key(GDK_KEY_a, GDK_CONTROL_MASK);
    f.draw();
    EXPECT_FALSE(any_selected());
    f.app.perform(Act::SelectAllSafe, 0);
    f.app.m_extend = true;
    f.app.perform(Act::ToggleItem, 0);
    f.app.m_extend = false;
    EXPECT_FALSE(any_selected());
    // A selection that reached it anyway deletes nothing.
    f.app.shared()->cats[0].items[0].selected = true;
    f.app.do_clean();
    EXPECT_TRUE(access((home.path() + "/.local/share/containers/storage/overlay/l/abc").c_str(), F_OK) == 0);
    // The button puts the command on the clipboard and says so until another page opens.
    f.draw();
    f.click(Act::CopyCommand);
    EXPECT_EQ(copied, std::vector<std::string>{"podman system prune"});
    f.draw();
    const HitTarget* button = f.find(Act::CopyCommand);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text, "Copied");
    f.app.perform(Act::SelectOverview, 0);
    f.draw();
    f.app.m_selection = "podmanStorage";
    f.draw();
    ASSERT_TRUE(f.find(Act::CopyCommand));
    EXPECT_EQ(f.find(Act::CopyCommand)->text, "Copy command");
}

// The button is a Tab stop like any other, and Return uses it.
TEST_F(ContainersPage, TheCommandIsCopiedFromTheKeyboard) {
    open_page();
    bool reached = false;
    for (size_t i = 0; i <= f.app.painter().targets().size() && !reached; ++i) {
        f.app.on_key(GDK_KEY_Tab, GdkModifierType(0));
        f.draw();
        const HitTarget* t = f.app.focused_target();
        reached = t && t->act == Act::CopyCommand;
    }
    ASSERT_TRUE(reached);
    f.app.on_key(GDK_KEY_Return, GdkModifierType(0));
    EXPECT_EQ(copied, std::vector<std::string>{"podman system prune"});
}

// vornix-report says it too: the command and the reason in JSON, the command below the table's row.
// No window here: the child that runs the report starts threads of its own.
TEST(ToolPlaces, TheReportNamesTheCommandAndTheReason) {
    TempHome home;
    home.write_file(".local/share/containers/storage/overlay/l/abc", 9000);
    auto run = [](const std::vector<std::string>& args) {
        static const std::atomic<bool> no{false};
        std::ostringstream out, err;
        report::run(args, out, err, false, no);
        return out.str();
    };
    EXPECT_EQ(in_child([&] {
                  const nlohmann::json doc = nlohmann::json::parse(
                      run({"--language", "en", "--json", "--category", "podmanStorage"}), nullptr, false);
                  if (!doc.is_object() || doc["categories"].size() != 1) return std::string("no category");
                  const nlohmann::json& c = doc["categories"][0];
                  std::string err;
                  if (c["reclaim_command"] != "podman system prune") err += "command " + c["reclaim_command"].dump() + "\n";
                  if (!c["level_reason"].is_string() || c["level_reason"].get<std::string>().empty()) err += "no reason\n";
                  if (c["safety"] != "risky") err += "level " + c["safety"].dump() + "\n";
                  const std::string table = run({"--language", "en", "--category", "podmanStorage"});
                  if (table.find("Never deleted here: podman system prune reclaims it") == std::string::npos)
                      err += "table:\n" + table;
                  return err;
              }),
              "");
}

// The note takes its own lines in every language: the rows start below it.
TEST_F(ContainersPage, TheNoteStandsAboveTheRowsInEveryLanguage) {
    open_page();
    for (const LanguageInfo& lang : I18n::available()) {
        SCOPED_TRACE(lang.code);
        I18n::instance().set_language(lang.code);
        f.draw();
        const HitTarget* button = f.find(Act::CopyCommand);
        const HitTarget* row = f.find(Act::ToggleItem, 0);
        ASSERT_TRUE(button && row);
        EXPECT_LT(button->rect.y + button->rect.h, row->rect.y);
    }
}

} // namespace
