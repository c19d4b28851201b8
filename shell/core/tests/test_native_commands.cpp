#include "NativeCommands.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

namespace kor::shell {
namespace {

using nlohmann::json;
using test::TempDir;
using test::write_file;

class NativeCommandsTest : public ::testing::Test {
protected:
    NativeCommands commands()
    {
        return NativeCommands(store, {[this] { return supervisor.get(); },
                                      [this](const std::string& folder) {
                                          opened.push_back(folder);
                                          return refuse ? Error::make("no file manager") : Error();
                                      }});
    }
    CommandReply run(const std::string& name, const std::string& args)
    {
        return commands().run(name, json::parse(args));
    }

    TempDir dir;
    SettingsStore store{StoreLocation{dir.path(), std::nullopt}};
    std::unique_ptr<BackendSupervisor> supervisor;
    std::vector<std::string> opened;
    bool refuse = false;
};

TEST_F(NativeCommandsTest, FramesTable)
{
    write_file(dir.path() / "a-file", "x");
    const std::string folder = dir.path().string();
    const std::string file = (dir.path() / "a-file").string();
    struct Row {
        const char* command;
        std::string args;
        bool ok;
        std::string value;
    };
    const std::vector<Row> rows = {
        {"x", "{}", false, "Command x not found"},
        {"Get_path_settings", "{}", false, "Command Get_path_settings not found"},
        {"get_workspace_session", "{}", true, "null"},
        {"set_user_preferences", "{}", false,
         "invalid args `preferences` for command `set_user_preferences`: command "
         "set_user_preferences missing "
         "required key preferences"},
        {"set_user_preferences", R"({"preferences":{"theme":3}})", false,
         "invalid args `preferences` for command `set_user_preferences`: invalid type for field "
         "`theme`: integer "
         "`3`, expected a string"},
        {"set_user_preferences", R"({"preferences":[]})", false,
         "invalid args `preferences` for command `set_user_preferences`: invalid type: sequence, "
         "expected struct "
         "UserPreferencesUpdate"},
        {"set_user_preferences", R"({"preferences":{}})", true,
         R"({"theme":"dark","palette":"field","language":"zh","tour_completed":false})"},
        {"set_user_preferences", R"({"preferences":{"theme":"Light","language":"en","x":1}})", true,
         R"({"theme":"dark","palette":"field","language":"en","tour_completed":false})"},
        {"set_user_preferences", R"({"preferences":{"theme":null,"tour_completed":true}})", true,
         R"({"theme":"dark","palette":"field","language":"en","tour_completed":true})"},
        {"save_path_settings", R"({"settings":{"projects_root":"/p","scratch_dir":"/s"}})", false,
         "invalid args `settings` for command `save_path_settings`: missing field `trash_dir`"},
        {"save_path_settings",
         R"({"settings":{"projects_root":"/p","scratch_dir":"/s","trash_dir":"/t"}})", true,
         R"({"ok":true,"needs_restart":true})"},
        {"save_path_settings",
         R"({"settings":{"projects_root":"/p","scratch_dir":"/s2","trash_dir":"/t"}})", true,
         R"({"ok":true,"needs_restart":false})"},
        {"get_path_settings", "{}", true,
         R"({"projects_root":"/p","scratch_dir":"/s2","materials_dir":"","trash_dir":"/t"})"},
        {"save_workspace_session", R"({"session":{"projects":[{"projectId":"a","title":"A"}]}})",
         false,
         "invalid args `session` for command `save_workspace_session`: missing field `activeKey`"},
        {"save_workspace_session",
         R"({"session":{"projects":[{"projectId":"a","title":"A"}],"activeKey":"a"}})", true,
         "null"},
        {"get_workspace_session", "{}", true,
         R"({"projects":[{"projectId":"a","title":"A"}],"activeKey":"a"})"},
        {"open_project_folder", "{}", false,
         "invalid args `path` for command `open_project_folder`: command open_project_folder "
         "missing required key path"},
        {"open_project_folder", R"({"path":7})", false,
         "invalid args `path` for command `open_project_folder`: invalid type: 7, expected a "
         "string"},
        {"open_project_folder", "{\"path\":" + json(file).dump() + "}", false,
         "project folder does not exist"},
        {"open_artifacts_folder", R"({"path":"/nowhere/at/all"})", false,
         "artifacts folder does not exist"},
        {"open_case_library_folder", R"({"path":""})", false, "case library folder does not exist"},
        {"open_case_library_folder", "{\"path\":" + json(folder).dump() + "}", true, "null"},
        {"get_app_config", "{}", false,
         "state not managed for command `get_app_config`: the backend supervisor has not started"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.command) + " " + row.args);
        const CommandReply reply = run(row.command, row.args);
        EXPECT_EQ(reply.ok, row.ok);
        EXPECT_EQ(reply.value, row.value);
    }
    EXPECT_EQ(opened, std::vector<std::string>{folder});
    refuse = true;
    EXPECT_EQ(run("open_project_folder", "{\"path\":" + json(folder).dump() + "}").value,
              "no file manager");
}

TEST_F(NativeCommandsTest, AppConfigFromTheManagedSupervisor)
{
    supervisor =
        std::make_unique<BackendSupervisor>(BackendSession{"http://127.0.0.1:5005", "ab"}, 0);
    const CommandReply reply = run("get_app_config", "{}");
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.value, R"({"baseUrl":"http://127.0.0.1:5005","sessionToken":"ab"})");
}

TEST(NativeCommandNames, TwelveAndTwoAsync)
{
    int count = 0;
    for (const char* name :
         {"get_app_config", "get_path_settings", "save_path_settings", "get_user_preferences",
          "set_user_preferences", "get_workspace_session", "save_workspace_session",
          "open_artifacts_folder", "open_project_folder", "open_case_library_folder",
          "apply_file_delta", "restart_app"})
        count += NativeCommands::is_command(name);
    EXPECT_EQ(count, 12);
    EXPECT_TRUE(NativeCommands::is_async("restart_app"));
    EXPECT_TRUE(NativeCommands::is_async("apply_file_delta"));
    EXPECT_FALSE(NativeCommands::is_async("get_app_config"));
    EXPECT_FALSE(NativeCommands::is_command("plugin:window|close"));
}

} // namespace
} // namespace kor::shell
