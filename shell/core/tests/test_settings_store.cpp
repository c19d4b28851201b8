/*
 * Checks SettingsStore against real files in a temporary folder: what it reads from a missing, odd
 * or broken settings.json, what a save writes, which errors it gives and where it looks for its
 * folders. Paths, preferences and the workspace session share that one JSON file, so several tests
 * save one group and then check that the others survived. Two tests change the environment or the
 * working folder of the whole process and put it back, so they must not run beside other tests in
 * the same process.
 */
#include "SettingsStore.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace kor::shell {
namespace {

using nlohmann::json;
using test::read_file;
using test::TempDir;
using test::write_file;

// Members are built in this order, and base depends on dir, while store and file depend on base.
// The base folder is not created here, which the first test relies on; write_file or a save brings
// it into being.
class SettingsStoreTest : public ::testing::Test {
protected:
    TempDir dir;
    std::filesystem::path base = dir.path() / "config" / "com.kor.desktop";
    SettingsStore store{StoreLocation{base, std::nullopt}};
    std::filesystem::path file = base / "settings.json";
};

TEST_F(SettingsStoreTest, NoFileGivesDefaultsAndCreatesNothing)
{
    const PathSettings paths = store.read_path_settings();
    EXPECT_EQ(paths.projects_root, (base / "projects").string());
    EXPECT_EQ(paths.scratch_dir, (base / "scratch").string());
    EXPECT_EQ(paths.trash_dir, (base / "trash").string());
    const UserPreferences prefs = store.read_user_preferences();
    EXPECT_EQ(encode(prefs),
              R"({"theme":"dark","palette":"field","language":"zh","tour_completed":false})");
    // A session that was never saved is no error and no value, unlike a stored one that does not
    // decode.
    const auto session = store.read_workspace_session();
    EXPECT_FALSE(session.err);
    EXPECT_FALSE(session.value.has_value());
    // Reading must leave the disk alone, so even the folder may not appear.
    EXPECT_FALSE(std::filesystem::exists(base));
}

// Each row: the stored file, then what the reads give.
struct ReadRow {
    const char* name;
    std::string text;
    // The three folders count only together: with trash_dir missing, the stored "/p" is dropped as
    // well and the default projects folder is expected.
    bool stored_paths; // false: the three folder defaults
    const char* theme;
    const char* language;
    bool tour;
};

TEST_F(SettingsStoreTest, ReadsTable)
{
    // Left without its closing brace so that rows can add more keys before ending the object.
    const std::string full = R"({"projects_root":"/p","scratch_dir":"/s","trash_dir":"/t")";
    // A text that is not one clean JSON object gives defaults for everything, even where it holds
    // a valid theme. In a readable object the groups stand alone: the "allowed words" row has no
    // folders, yet its preferences count. The JSON library skips a byte-order mark by itself, so
    // refusing it takes a check in the store.
    const std::vector<ReadRow> rows = {
        {"all folders", full + "}", true, "dark", "zh", false},
        {"no trash_dir", R"({"projects_root":"/p","scratch_dir":"/s"})", false, "dark", "zh",
         false},
        {"folder of the wrong type", R"({"projects_root":"/p","scratch_dir":"/s","trash_dir":3})",
         false, "dark", "zh", false},
        {"duplicate folder key", full + R"(,"trash_dir":"/u"})", false, "dark", "zh", false},
        {"stored materials_dir ignored", full + R"(,"materials_dir":"/m"})", true, "dark", "zh",
         false},
        {"byte-order mark", "\xEF\xBB\xBF" + full + R"(,"theme":"light"})", false, "dark", "zh",
         false},
        {"array top level", R"([{"theme":"light"}])", false, "dark", "zh", false},
        {"broken JSON", R"({"theme":"light")", false, "dark", "zh", false},
        {"text after the object", full + R"(,"theme":"light"} x)", false, "dark", "zh", false},
        {"no case folding", R"({"theme":"Light","language":"de"})", false, "dark", "zh", false},
        {"allowed words", R"({"theme":"light","language":"fr","tour_completed":true})", false,
         "light", "fr", true},
        {"tour as a string", R"({"tour_completed":"true"})", false, "dark", "zh", false},
        {"not UTF-8", "{\"theme\":\"l\xFFght\"}", false, "dark", "zh", false},
    };
    for (const ReadRow& row : rows) {
        SCOPED_TRACE(row.name);
        write_file(file, row.text);
        // The same store serves all rows, so it has to read the file again on each call and may
        // not keep an earlier result.
        const PathSettings paths = store.read_path_settings();
        EXPECT_EQ(paths.projects_root, row.stored_paths ? "/p" : (base / "projects").string());
        EXPECT_EQ(paths.trash_dir, row.stored_paths ? "/t" : (base / "trash").string());
        // Stays empty even in the row that stores "/m".
        EXPECT_EQ(paths.materials_dir, "");
        const UserPreferences prefs = store.read_user_preferences();
        EXPECT_EQ(prefs.theme, row.theme);
        EXPECT_EQ(prefs.language, row.language);
        EXPECT_EQ(prefs.tour_completed, row.tour);
        EXPECT_EQ(read_file(file), row.text) << "a read never writes";
    }
}

TEST_F(SettingsStoreTest, WritesSortedIndentedWithoutTrailingNewlineAndKeepsUnknownKeys)
{
    write_file(file, R"({"zeta":{"b":1,"a":[]},"materials_dir":"/m","alpha":{}})");
    // The palette is left out and "de" is not an allowed language, so both end up as the defaults
    // "field" and "zh" in the file, while the theme and the tour flag are taken as given.
    ASSERT_FALSE(
        store.store_user_preferences({std::string("light"), std::nullopt, std::string("de"), true})
            .err);
    ASSERT_FALSE(store.store_workspace_session({{{"p1", "One"}, {"p2", "Two"}}, "p2"}));
    // This save drops the stored materials_dir and does not write the "/ignored" passed in. The
    // root moves from the default to "/p", which asks for a restart.
    const auto saved = store.store_path_settings({"/p", "/s", "/ignored", "/t"});
    ASSERT_FALSE(saved.err);
    EXPECT_TRUE(saved.value.needs_restart);
    // Compared as raw text, because parsing would hide the order, the two-space indent and a
    // trailing newline. Sorting also reaches into unknown keys: zeta was written with b before a.
    EXPECT_EQ(read_file(file), R"({
  "alpha": {},
  "language": "zh",
  "palette": "field",
  "projects_root": "/p",
  "scratch_dir": "/s",
  "theme": "light",
  "tour_completed": true,
  "trash_dir": "/t",
  "workspace_session": {
    "activeKey": "p2",
    "projects": [
      {
        "projectId": "p1",
        "title": "One"
      },
      {
        "projectId": "p2",
        "title": "Two"
      }
    ]
  },
  "zeta": {
    "a": [],
    "b": 1
  }
})");
    const auto session = store.read_workspace_session();
    ASSERT_TRUE(session.value);
    // The encoded form keeps its own field order, projects before activeKey, unlike the sorted
    // file.
    EXPECT_EQ(
        encode(*session.value),
        R"({"projects":[{"projectId":"p1","title":"One"},{"projectId":"p2","title":"Two"}],"activeKey":"p2"})");
}

TEST_F(SettingsStoreTest, MaterialsDirSurvivesPreferenceSavesAndGoesWithAPathSave)
{
    write_file(file, R"({"materials_dir":"/m"})");
    // An update with no fields set still writes the file, so this proves that the key is carried
    // over and not merely left untouched.
    ASSERT_FALSE(store.store_user_preferences({}).err);
    EXPECT_NE(read_file(file).find("materials_dir"), std::string::npos);
    ASSERT_FALSE(store.store_path_settings({"/p", "/s", "", "/t"}).err);
    EXPECT_EQ(read_file(file).find("materials_dir"), std::string::npos);
}

TEST_F(SettingsStoreTest, BrokenFileIsReplacedByTheKeysOfTheSave)
{
    // Valid JSON but not an object, so there are no keys to keep and the save starts from nothing.
    write_file(file, "[1,2]");
    const auto prefs = store.store_user_preferences(
        {std::nullopt, std::string("brand"), std::nullopt, std::nullopt});
    ASSERT_FALSE(prefs.err);
    EXPECT_EQ(encode(prefs.value),
              R"({"theme":"dark","palette":"brand","language":"zh","tour_completed":false})");
    const json doc = json::parse(read_file(file));
    // The four preference keys and nothing else: the save does not write the default folders into
    // the file.
    EXPECT_EQ(doc.size(), 4u);
}

TEST_F(SettingsStoreTest, NeedsRestartOnlyWhenTheProjectsRootChanges)
{
    // With no file these are the defaults. Saving the same root must not ask for a restart, so the
    // comparison uses the root in effect and not the presence of the key.
    const PathSettings current = store.read_path_settings();
    auto same =
        store.store_path_settings({current.projects_root, "/other-scratch", "", current.trash_dir});
    ASSERT_FALSE(same.err);
    EXPECT_FALSE(same.value.needs_restart) << "same effective root, file had no path keys";
    // An empty root differs from the default and is stored as it is, not replaced. The last save
    // repeats it with another scratch folder, which alone needs no restart.
    auto empty = store.store_path_settings({"", "/s", "", "/t"});
    EXPECT_TRUE(empty.value.needs_restart);
    EXPECT_EQ(store.read_path_settings().projects_root, "") << "an empty root is kept";
    auto again = store.store_path_settings({"", "/s2", "", "/t"});
    EXPECT_FALSE(again.value.needs_restart);
}

TEST_F(SettingsStoreTest, WorkspaceSessionThatDoesNotDecodeIsAnError)
{
    // A key that is present but null is an error, whereas a missing key only means that no session
    // was saved. The texts are compared whole.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {R"({"workspace_session":{"projects":[]}})", "missing field `activeKey`"},
        {R"({"workspace_session":{"activeKey":"home"}})", "missing field `projects`"},
        {R"({"workspace_session":null})", "invalid type: null, expected struct WorkspaceSession"},
        {R"({"workspace_session":{"activeKey":"home","projects":[{"projectId":"a"}]}})",
         "missing field `title`"},
        {R"({"workspace_session":{"activeKey":"home","projects":[7]}})",
         "invalid type: integer `7`, expected struct WorkspaceProjectTab"},
    };
    for (const auto& [text, message] : rows) {
        SCOPED_TRACE(text);
        write_file(file, text);
        const auto session = store.read_workspace_session();
        EXPECT_EQ(session.err.text(), message);
        // A session that does not decode stays on disk as it was.
        EXPECT_EQ(read_file(file), text);
    }
}

TEST_F(SettingsStoreTest, WriteFailuresGiveTheStoreTexts)
{
    // A regular file in place of the parent folder makes creating the folder fail whoever runs the
    // test, which a permission bit would not do for root.
    write_file(dir.path() / "blocker", "a file where the folder should be");
    SettingsStore blocked{StoreLocation{dir.path() / "blocker" / "com.kor.desktop", std::nullopt}};
    const auto r = blocked.store_user_preferences({});
    // Only the start of the text is checked, since the rest comes from the system; rfind with
    // position 0 matches at the beginning alone.
    EXPECT_EQ(r.err.text().rfind("cannot create dir: ", 0), 0u) << r.err.text();

    // The folder can be created this time, but a file cannot be renamed over a folder, so the
    // failure comes from the write step.
    std::filesystem::create_directories(file); // the settings file is a folder
    const auto w = store.store_user_preferences({});
    EXPECT_EQ(w.err.text().rfind("write error: ", 0), 0u) << w.err.text();
}

// A save replaces the file through a rename: a reader holding the old file
// keeps reading it whole, and no temporary file is left beside it.
TEST_F(SettingsStoreTest, SaveReplacesTheFileWhole)
{
    write_file(file, R"({"keep":"me","theme":"light"})");
    // Opened before the save and read after it. Writing into the same file would show the new
    // text, or part of it, through this stream.
    std::ifstream old_reader(file, std::ios::binary);
    ASSERT_FALSE(store.store_user_preferences({std::string("system"), {}, {}, {}}).err);
    const std::string old_text(std::istreambuf_iterator<char>(old_reader), {});
    EXPECT_EQ(old_text, R"({"keep":"me","theme":"light"})");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(base))
        ++entries;
    // Only settings.json itself may be left in the folder.
    EXPECT_EQ(entries, 1u);
    EXPECT_EQ(json::parse(read_file(file)).at("keep"), "me");
}

TEST(SettingsLocation, BaseFolderFollowsXdgThenHomeThenWorkingFolder)
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // The values are copied because setenv and unsetenv may invalidate the pointers that getenv
    // returned.
    const std::string saved_xdg = xdg ? xdg : "", saved_home = home ? home : "";
    ::setenv("XDG_CONFIG_HOME", "/x/cfg", 1);
    EXPECT_EQ(StoreLocation::user_base_folder("com.kor.desktop"), "/x/cfg/com.kor.desktop");
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    ::setenv("HOME", "/h", 1);
    // A relative XDG_CONFIG_HOME is passed over as if it were unset, and .config below HOME takes
    // its place.
    EXPECT_EQ(StoreLocation::user_base_folder("com.kor.desktop"), "/h/.config/com.kor.desktop");
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("HOME");
    // With neither variable the base is the working folder itself, without the application's name
    // added.
    EXPECT_EQ(StoreLocation::user_base_folder("com.kor.desktop"), ".");
    SettingsStore here{StoreLocation{".", std::nullopt}};
    EXPECT_EQ(here.settings_file_path(), "./settings.json");
    EXPECT_EQ(here.default_path_settings().projects_root, "./projects");
    // A variable that was unset at the start has been unset again above, so only one that had a
    // value needs restoring.
    if (xdg)
        ::setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
    if (home)
        ::setenv("HOME", saved_home.c_str(), 1);
}

TEST_F(SettingsStoreTest, MaterialsFolderFromResourcesElseUpTheWorkingFolder)
{
    const auto resources = dir.path() / "res";
    std::filesystem::create_directories(resources / "materials");
    SettingsStore with_resources{StoreLocation{base, resources}};
    // The materials folder inside the given resources folder is the answer here.
    EXPECT_EQ(with_resources.resolve_materials_dir(), resources / "materials");

    // The fixture's store has no resources folder, so the search climbs from the working folder:
    // from c through b and a to the temporary folder, where desktop/runtime-assets/materials lies.
    const auto deep = dir.path() / "a" / "b" / "c";
    std::filesystem::create_directories(deep);
    std::filesystem::create_directories(dir.path() / "desktop" / "runtime-assets" / "materials");
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(deep);
    const auto found = store.resolve_materials_dir();
    // Restored before any check, because a failing ASSERT leaves the test at once and would strand
    // later tests in a folder that is about to be removed.
    std::filesystem::current_path(cwd);
    ASSERT_TRUE(found);
    // Both sides are made canonical, since the temporary folder may be reached through a symbolic
    // link that the working folder's path has already resolved.
    EXPECT_EQ(std::filesystem::canonical(*found),
              std::filesystem::canonical(dir.path() / "desktop" / "runtime-assets" / "materials"));
}

} // namespace
} // namespace kor::shell
