/*
 * Checks the application's fixed configuration values, its version parser, its command permission
 * table and its two address filters against literal expectations. Each test builds its own
 * objects, so the tests share no state and can run in any order. The table tests loop over rows
 * that pair an input with the expected verdict and stream the input into the failure message, so a
 * failure names its row.
 */
#include "AppConfiguration.h"
#include "CommandPermissions.h"

#include <gtest/gtest.h>

namespace kor::shell {
namespace {

// Every expected value is a literal, so a change of version or window size has to be repeated
// here. The version is pinned twice, as text and in parts: "0.2.124" must parse to 0, 2 and 124.
TEST(AppConfiguration, FixedValues)
{
    const auto context = build_app_context();
    // Stops the test on an error, since the checks below read the value.
    ASSERT_FALSE(context.err) << context.err.text();
    const AppConfiguration& c = context.value;
    EXPECT_EQ(c.version, "0.2.124");
    EXPECT_EQ(c.semver.major, 0);
    EXPECT_EQ(c.semver.minor, 2);
    EXPECT_EQ(c.semver.patch, 124);
    EXPECT_EQ(c.identifier, "com.kor.desktop");
    EXPECT_EQ(c.window.label, "main");
    EXPECT_EQ(c.window.width, 1200);
    EXPECT_EQ(c.window.height, 800);
    EXPECT_EQ(c.window.min_width, 800);
    EXPECT_EQ(c.window.min_height, 600);
    EXPECT_FALSE(c.window.decorations);
    EXPECT_FALSE(c.window.centred);
    // Only the sizes of the policies are compared; an edit that changes a policy's size needs its
    // number changed here as well.
    EXPECT_EQ(c.production_policy.size(), 302u);
    EXPECT_EQ(c.development_policy.size(), 342u);
    EXPECT_EQ(page_origin(), "ombrelix://localhost");
}

// A version has exactly three numeric parts. A lone 0 is a valid part but a leading zero is not,
// so "0.2.124" passes and "01.2.3" fails; "1..2" fails on its empty middle part.
TEST(AppConfiguration, SemanticVersionTable)
{
    const std::vector<std::pair<std::string, bool>> rows = {
        {"0.2.124", true},  {"1.0.0", true},  {"1.0", false}, {"01.2.3", false},
        {"1.2.3.4", false}, {"1.2.x", false}, {"", false},    {"1..2", false},
    };
    for (const auto& [text, ok] : rows)
        EXPECT_EQ(!parse_semantic_version(text).err, ok) << text;
}

// The pointers are borrowed: a row must not outlive the strings behind it, which matters for
// origin, taken from a local string below.
struct PermissionRow {
    const char* operation;
    const char* window;
    const char* origin;
    bool allowed;
};

TEST(CommandPermissions, AllowedAndRefusedTable)
{
    const CommandPermissions table = CommandPermissions::product_table();
    // The total covers operations that no row below names: allowing one more changes 104 even if
    // its row is forgotten.
    EXPECT_EQ(table.allowed().size(), 104u);
    EXPECT_EQ(table.allowed().at("plugin:dialog|open").size(), 2u);
    EXPECT_EQ(table.allowed().at("plugin:dialog|save").size(), 2u);
    EXPECT_EQ(table.allowed().at("plugin:dialog|message").size(), 1u);
    // Kept in a local declared before the rows, because they store its c_str() and would otherwise
    // point at freed text.
    const std::string self = page_origin();
    // The first twelve rows are allowed. The next five have the right window and origin but an
    // operation outside the table. The last three take the allowed minimize and spoil one thing,
    // first the window, then the origin.
    const std::vector<PermissionRow> rows = {
        {"plugin:window|minimize", "main", self.c_str(), true},
        {"plugin:window|toggle_maximize", "main", self.c_str(), true},
        {"plugin:window|close", "main", self.c_str(), true},
        {"plugin:window|start_dragging", "main", self.c_str(), true},
        {"plugin:window|is_maximized", "main", self.c_str(), true},
        {"plugin:event|listen", "main", self.c_str(), true},
        {"plugin:dialog|open", "main", self.c_str(), true},
        {"plugin:dialog|confirm", "main", self.c_str(), true},
        {"plugin:process|restart", "main", self.c_str(), true},
        {"plugin:process|exit", "main", self.c_str(), true},
        {"plugin:updater|download_and_install", "main", self.c_str(), true},
        {"plugin:shell|open", "main", self.c_str(), true},
        {"plugin:window|maximize", "main", self.c_str(), false},
        {"plugin:window|unmaximize", "main", self.c_str(), false},
        {"plugin:window|set_size", "main", self.c_str(), false},
        {"plugin:webview|create_webview", "main", self.c_str(), false},
        {"plugin:shell|execute", "main", self.c_str(), false},
        {"plugin:window|minimize", "other", self.c_str(), false},
        {"plugin:window|minimize", "main", "https://example.com", false},
        {"plugin:window|minimize", "main", "http://localhost:9988", false},
    };
    for (const PermissionRow& row : rows) {
        // An empty text means allowed. The row's window fills both the second and the third
        // argument, so no row tries two different values there.
        const std::string refusal = table.check(row.operation, row.window, row.window, row.origin);
        EXPECT_EQ(refusal.empty(), row.allowed)
            << row.operation << " " << row.window << " " << row.origin;
        if (!row.allowed) {
            // The text names only the operation, so a wrong window or origin reads the same as an
            // unknown operation.
            EXPECT_EQ(refusal, std::string("Command ") + row.operation + " not allowed by ACL");
        }
    }
}

TEST(CommandPermissions, DevelopmentOriginIsLocalOnlyInADevelopmentRun)
{
    const CommandPermissions development =
        CommandPermissions::product_table("http://localhost:9988");
    const CommandPermissions production = CommandPermissions::product_table();
    const std::string op = "plugin:window|minimize";
    EXPECT_EQ(development.check(op, "main", "main", "http://localhost:9988"), "");
    EXPECT_EQ(development.check(op, "main", "main", page_origin()), "");
    EXPECT_NE(development.check(op, "main", "main", "http://localhost:9989"), "");
    EXPECT_NE(development.check(op, "main", "main", "http://127.0.0.1:9988"), "");
    EXPECT_NE(production.check(op, "main", "main", "http://localhost:9988"), "");
}

TEST(AppConfiguration, DevelopmentOriginOnLoopbackOnly)
{
    const std::vector<std::pair<const char*, const char*>> rows = {
        {"http://localhost:9988/", "http://localhost:9988"},
        {"http://127.0.0.1:5173/app/", "http://127.0.0.1:5173"},
        {"http://[::1]:9988/", "http://[::1]:9988"},
        {"http://example.com:9988/", nullptr},
        {"http://user@127.0.0.1:9988/", nullptr},
        {"https://localhost:9988/", nullptr},
        {"http://localhost/", nullptr},
    };
    for (const auto& [url, origin] : rows) {
        const Result<std::string> got = development_origin(url);
        if (origin)
            EXPECT_EQ(got.value, origin) << url;
        else
            EXPECT_TRUE(got.err) << url;
    }
    // The message quotes the address as it was given, with its final slash, not the shortened
    // origin.
    EXPECT_EQ(development_origin("http://example.com:1/").err.text(),
              "development address \"http://example.com:1/\" is not on the loopback interface");
}

TEST(CommandPermissions, ShellOpenPattern)
{
    const std::vector<std::pair<const char*, bool>> rows = {
        {"https://ombrelix.example/docs", true},
        {"http://host", true},
        {"mailto:someone@x", true},
        {"tel:12345", true},
        {"/home/user/projects", false},
        {"file:///etc/passwd", false},
        {"https://", false},
        {"javascript:alert(1)", false},
        {"ftp://host/x", false},
    };
    for (const auto& [target, ok] : rows)
        EXPECT_EQ(shell_open_target_allowed(target), ok) << target;
}

} // namespace
} // namespace kor::shell
