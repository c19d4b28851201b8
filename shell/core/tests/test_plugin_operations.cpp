/*
 * Drives PluginOperations through run, which takes a "plugin|command" name, JSON argument text and
 * a reply callback, and checks both the replies and what reaches the desktop behind it.
 * FakeDesktop stands in for the window system: its queries give fixed answers, while dialogs,
 * menus, trays and page messages are recorded for the checks. Resource ids answered by one call
 * are fed into later ones, so the order of calls inside a test matters. Replies in the row tables
 * are compared as whole strings, so rewording an error or changing how a number is printed breaks
 * rows here.
 */
#include "PluginOperations.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

namespace kor::shell {
namespace {

using nlohmann::json;

// Records what the window system was asked; answers from fixed state.
class FakeDesktop : public Desktop {
public:
    // Fields not set here keep whatever WindowState gives them, and the theme and is_closable rows
    // below rely on that.
    WindowState window() const override
    {
        WindowState w;
        w.title = "Ombrelix";
        // A scale other than 1 shows up any unwanted conversion: window|inner_size is expected
        // back as 2400 by 1600, not divided to 1200 by 800.
        w.scale = 2;
        w.inner_size = {2400, 1600};
        w.maximized = true;
        return w;
    }
    std::vector<Monitor> monitors() const override
    {
        // The two monitors touch at x = 1920 and share no point, so a point lies on at most one of
        // them. Only the primary has a work area smaller than itself, 1040 high against 1080.
        return {{"primary", {0, 0}, {1920, 1080}, {0, 0}, {1920, 1040}, 1},
                {"side", {1920, 0}, {1280, 1024}, {1920, 0}, {1280, 1024}, 1}};
    }
    // An index into monitors(): 1 is "side", so that a mix-up of the current and the primary
    // monitor shows in the name checks.
    std::optional<std::size_t> current_monitor() const override { return 1; }
    Point cursor() const override { return {5, 6}; }
    // The webview starts 48 below the top of the window, and 48 + 1552 gives the window's inner
    // height of 1600.
    Point webview_position() const override { return {0, 48}; }
    Extent webview_size() const override { return {2400, 1552}; }
    std::string framework_version() const override { return "2.44.0"; }
    Result<Image> decode_image(const std::vector<std::uint8_t>& bytes) const override
    {
        // Takes exactly four bytes as one RGBA pixel and refuses any other length, so both
        // outcomes of decoding can be tested without an image file.
        if (bytes.size() != 4)
            return {{}, Error::make("the image does not decode")};
        return {Image{1, 1, bytes}, {}};
    }
    void show_message(const MessageDialog& d, std::function<void(bool)> answered) override
    {
        // The dialog is recorded before the answer goes out, and the answer is given inside this
        // call. The fixture's run needs that, because its reply callback writes to a local
        // variable.
        dialogs.push_back(d);
        answered(answer);
    }
    // Keeps a copy of the menu and drops the position, so the tests can count popups but not check
    // where they open.
    void popup_menu(const MenuNode& menu, std::optional<Point>) override { popups.push_back(menu); }
    void set_window_menu(const MenuNode* menu) override
    {
        // Null takes the bar away. The copy is a snapshot: a later change to a menu shows here
        // only if the operations call this again, which is how the tests prove a redraw.
        bar = menu ? std::optional<MenuNode>(*menu) : std::nullopt;
    }
    // Showing a tray again under the same rid overwrites its state, so the map holds the latest
    // state of each tray and its size is the number of trays on show.
    void show_tray(int rid, const TrayState& tray) override { trays[rid] = tray; }
    void remove_tray(int rid) override { trays.erase(rid); }
    void send_to_page(long long callback, const std::string& message) override
    {
        // Messages stay in sending order, each with the callback id it was addressed to, so the
        // tests can check the receiver as well as the text.
        sent.emplace_back(callback, message);
    }

    // The reply given to each dialog; a test may change it between two calls.
    bool answer = true;
    std::vector<MessageDialog> dialogs;
    std::vector<MenuNode> popups;
    std::optional<MenuNode> bar;
    std::map<int, TrayState> trays;
    std::vector<std::pair<long long, std::string>> sent;
};

// The test framework builds a new fixture for each test, so resource ids, trays, menus and
// listeners never carry over from one test to the next. Within one test they all live in the same
// ops object.
class PluginOperationsTest : public ::testing::Test {
protected:
    CommandReply run(const std::string& op, const std::string& args)
    {
        // Starting from a failed reply makes an operation that never calls back fail with "no
        // answer". The callback holds a reference to this local, so it must run before ops.run
        // returns.
        CommandReply out{false, "no answer"};
        ops.run(op, json::parse(args), [&out](CommandReply r) { out = std::move(r); });
        return out;
    }
    // For calls that must succeed. A refused call is recorded as a test failure and reads as JSON
    // null, so a check for a null answer cannot hide it.
    json ok(const std::string& op, const std::string& args)
    {
        const CommandReply r = run(op, args);
        EXPECT_TRUE(r.ok) << op << " " << args << ": " << r.value;
        return r.ok ? json::parse(r.value) : json();
    }
    // The value is the exact dumped text. Object keys therefore stand in alphabetical order and
    // floating-point numbers keep their fraction, as in {"height":1600.0,"width":2400.0}.
    struct Row {
        const char* op;
        std::string args;
        bool ok;
        std::string value; // JSON answer or error text
    };
    void check(const std::vector<Row>& rows)
    {
        // Rows run in order on the same ops object, so a row sees what earlier rows and calls left
        // behind. A mismatch does not stop the loop, and the message names the operation and its
        // arguments.
        for (const Row& row : rows) {
            const CommandReply r = run(row.op, row.args);
            EXPECT_EQ(r.ok, row.ok) << row.op << " " << row.args << ": " << r.value;
            EXPECT_EQ(r.value, row.value) << row.op << " " << row.args;
        }
    }

    test::TempDir dir;
    // Stands in for the process environment, so results do not depend on the machine running the
    // test. The relative XDG_RUNTIME_DIR serves the row that expects no path for directory 22.
    std::map<std::string, std::string> env = {{"HOME", "/home/u"},
                                              {"XDG_RUNTIME_DIR", "relative/run"}};
    FakeDesktop desktop;
    // Declared after env and desktop because it is given both: members are built in this order and
    // destroyed in reverse. The lookup reads env at the time of the call, so a test may still
    // change a variable after ops exists.
    PluginOperations ops{{"com.kor.desktop", "Ombrelix", "0.2.124", "main", "Ombrelix",
                          [this](const std::string& name) -> std::optional<std::string> {
                              const auto it = env.find(name);
                              // A missing variable is nullopt, which keeps it apart from one set
                              // to an empty string. The optional is spelled out because nullopt
                              // and a plain string have no common type for the two arms.
                              return it == env.end() ? std::nullopt
                                                     : std::optional<std::string>(it->second);
                          },
                          "/opt/ombrelix", "/home/u/bin"},
                         desktop};
};

// The answer depends on the full name, not on the part before the bar: window|cursor_position is
// served here while window|minimize is not, and dialog|ask is served while dialog|open is not.
TEST_F(PluginOperationsTest, ServesEveryAdmittedOperationNotServedByTheProgram)
{
    for (const char* op :
         {"menu|popup", "tray|new", "image|rgba", "path|join", "dialog|ask", "app|bundle_type",
          "window|cursor_position", "webview|webview_size", "event|emit", "resources|close"})
        EXPECT_TRUE(PluginOperations::serves(op)) << op;
    for (const char* op : {"window|minimize", "window|close", "dialog|open", "shell|open",
                           "updater|check", "process|exit"})
        EXPECT_FALSE(PluginOperations::serves(op)) << op;
}

TEST_F(PluginOperationsTest, PathsResolveXdgFoldersAndLexicalForms)
{
    // One entry is relative to $HOME and one is absolute. With HOME set to /home/u, the first must
    // come out as /home/u/Docs and the second unchanged as /srv/music.
    test::write_file(dir.path() / "user-dirs.dirs",
                     "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\nXDG_MUSIC_DIR=\"/srv/music\"\n");
    // Moves the configuration folder to the temporary one, which is where user-dirs.dirs is then
    // looked up. It has to be set before the rows run.
    env["XDG_CONFIG_HOME"] = dir.path().string();
    // Dumping the path through JSON adds the quotes and escapes that the answer will carry, so the
    // texts can be compared directly.
    const std::string config = json(dir.path().string()).dump();
    const std::string app_config = json((dir.path() / "com.kor.desktop").string()).dump();
    // Folders without a variable or an entry in user-dirs.dirs fall back below HOME, as with
    // /home/u/.cache, or give "unknown path". The forms from join onward are worked out from the
    // text alone: "a", "b/../c" and "d.txt" give a/c/d.txt, since ".." cancels "b", and an empty
    // list gives ".". A leading dot starts a name and not an extension, so .profile has none.
    check({
        {"path|resolve_directory", R"({"directory":21})", true, R"("/home/u")"},
        {"path|resolve_directory", R"({"directory":3})", true, config},
        {"path|resolve_directory", R"({"directory":13})", true, app_config},
        {"path|resolve_directory", R"({"directory":6,"path":"a/b"})", true,
         R"("/home/u/Docs/a/b")"},
        {"path|resolve_directory", R"({"directory":1})", true, R"("/srv/music")"},
        {"path|resolve_directory", R"({"directory":2})", true, R"("/home/u/.cache")"},
        {"path|resolve_directory", R"({"directory":17})", true,
         R"("/home/u/.local/share/com.kor.desktop/logs")"},
        {"path|resolve_directory", R"({"directory":11})", true, R"("/opt/ombrelix")"},
        {"path|resolve_directory", R"({"directory":18})", true, R"("/home/u/Desktop")"},
        // A relative XDG variable does not count; no user folder is no path.
        {"path|resolve_directory", R"({"directory":22})", false, "unknown path"},
        {"path|resolve_directory", R"({"directory":7})", false, "unknown path"},
        {"path|resolve_directory", R"({"directory":0})", false,
         "invalid args `directory` for command `resolve_directory`: unknown base directory 0"},
        {"path|resolve_directory", R"({"directory":"home"})", false,
         "invalid args `directory` for command `resolve_directory`: invalid type: \"home\", "
         "expected an integer"},
        {"path|resolve_directory", R"({"directory":21,"path":"../etc"})", false,
         "invalid args `path` for command `resolve_directory`: cannot traverse directory, rewrite "
         "the path without the use of `../`"},
        {"path|join", R"({"paths":["a","b/../c","d.txt"]})", true, R"("a/c/d.txt")"},
        {"path|join", R"({"paths":[]})", true, R"(".")"},
        {"path|join", R"({"paths":["a",3]})", false,
         "invalid args `paths` for command `join`: invalid type: 3, expected a string"},
        {"path|normalize", R"({"path":"/a/./b/../c"})", true, R"("/a/c")"},
        {"path|dirname", R"({"path":"/a/b.txt"})", true, R"("/a")"},
        {"path|dirname", R"({"path":"/"})", false, "Couldn't get the parent directory"},
        {"path|extname", R"({"path":"/a/b.tar.gz"})", true, R"("gz")"},
        {"path|extname", R"({"path":"/a/.profile"})", false,
         "Couldn't get the extension of the file"},
        {"path|basename", R"({"path":"/a/b.txt"})", true, R"("b.txt")"},
        {"path|basename", R"({"path":"/a/b.txt","ext":".txt"})", true, R"("b")"},
        {"path|basename", R"({"path":"/"})", false, "Couldn't get the basename"},
        {"path|is_absolute", R"({"path":"/a"})", true, "true"},
        {"path|is_absolute", R"({"path":"a"})", true, "false"},
        {"path|dirname", "{}", false,
         "invalid args `path` for command `dirname`: command dirname missing required key path"},
    });
    // Resolving relative parts starts at the working folder of the process, so the expected value
    // is built at run time and cannot be a fixed row.
    const json resolved = ok("path|resolve", R"({"paths":["x","y"]})");
    EXPECT_EQ(resolved, (std::filesystem::current_path() / "x/y").string());
}

TEST_F(PluginOperationsTest, ImagesHoldRgbaUnderTheirRid)
{
    // Two pixels by one, four bytes each, make the eight values. The answer is the bare resource
    // id that the other image operations take.
    const json rid = ok("image|new", R"({"rgba":[1,2,3,4,5,6,7,8],"width":2,"height":1})");
    EXPECT_EQ(ok("image|size", json{{"rid", rid}}.dump()), json({{"width", 2}, {"height", 1}}));
    EXPECT_EQ(ok("image|rgba", json{{"rid", rid}}.dump()), json({1, 2, 3, 4, 5, 6, 7, 8}));
    // These four bytes go through the fake decoder, which turns them into a 1 x 1 image.
    const json decoded = ok("image|from_bytes", R"({"bytes":[9,9,9,255]})");
    EXPECT_EQ(ok("image|size", json{{"rid", decoded}}.dump()), json({{"width", 1}, {"height", 1}}));
    // A zero width is refused for itself: the empty data would match 0 x 1 x 4 = 0 bytes, so the
    // length check alone would let it through.
    check({
        {"image|new", R"({"rgba":[1,2,3],"width":1,"height":1})", false,
         "the RGBA data holds 3 bytes, expected 4 (1 x 1 x 4)"},
        {"image|new", R"({"rgba":[],"width":0,"height":1})", false,
         "image size 0 x 1 is not a positive size"},
        {"image|new", R"({"rgba":[256,0,0,0],"width":1,"height":1})", false,
         "invalid args `rgba` for command `new`: invalid value: 256, expected a byte"},
        {"image|from_bytes", R"({"bytes":[1,2]})", false, "the image does not decode"},
        {"image|from_path", R"({"path":"/nonexistent/x.png"})", false,
         "failed to read image file /nonexistent/x.png"},
        {"image|size", R"({"rid":99})", false, "resource id 99 is invalid"},
    });
    // Closing answers null and gives up the id. After that, reading the image and closing it a
    // second time fail with the same text as an id that was never handed out.
    EXPECT_TRUE(ok("resources|close", json{{"rid", rid}}.dump()).is_null());
    check({{"image|rgba", json{{"rid", rid}}.dump(), false,
            "resource id " + rid.dump() + " is invalid"},
           {"resources|close", json{{"rid", rid}}.dump(), false,
            "resource id " + rid.dump() + " is invalid"}});
}

TEST_F(PluginOperationsTest, MenusBuildTreesAndDeliverChoices)
{
    // The answer is a pair of resource id and menu id. The handler is written in channel form, and
    // its 7 is the callback id that the choice must reach further down.
    const json item = ok("menu|new", R"({"kind":"MenuItem","options":{"id":"save","text":"Save",
        "accelerator":"CmdOrCtrl+S"},"handler":"__CHANNEL__:7"})");
    const json check_item =
        ok("menu|new", R"({"kind":"Check","options":{"text":"Grid","checked":true}})");
    const json sep = ok("menu|new", R"({"kind":"Predefined","options":{"item":"Separator"}})");
    // Items are passed as pairs of resource id and kind. The JSON library reads a braced list of
    // pairs as an object only if each pair starts with a string, so the numeric id keeps this an
    // array.
    const json sub =
        ok("menu|new", json{{"kind", "Submenu"},
                            {"options", {{"text", "File"}, {"items", {{item[0], "MenuItem"}}}}}}
                           .dump());
    const json menu = ok("menu|new", R"({"kind":"Menu"})");
    const int menu_rid = menu[0];
    EXPECT_EQ(item[1], "save");
    // Turns the answer of menu|new into the {"rid": N} argument that the other menu operations
    // take.
    const auto rid = [](const json& made) { return json{{"rid", made[0]}}; };
    json args = rid(menu);
    args["kind"] = "Menu";
    args["items"] = {{sub[0], "Submenu"}, {check_item[0], "Check"}};
    ok("menu|append", args.dump());
    // The arguments are reused, with new items and a position added. The menu held submenu and
    // check item, so inserting at 1 gives submenu, separator, check item.
    args["items"] = {{sep[0], "Predefined"}};
    args["position"] = 1;
    ok("menu|insert", args.dump());
    EXPECT_EQ(ok("menu|items", rid(menu).dump()).size(), 3u);
    // The lookup by id goes through the submenu that holds the item and answers with id, name and
    // kind.
    EXPECT_EQ(ok("menu|get", json{{"rid", sub[0]}, {"id", "save"}}.dump()),
              json({item[0], "save", "MenuItem"}));
    // Setting the window's menu answers with the one it replaces. None was set before, hence null;
    // the set_as_app_menu call below gets this menu back.
    EXPECT_TRUE(ok("menu|set_as_window_menu", rid(menu).dump()).is_null());
    ASSERT_TRUE(desktop.bar);
    // The bar must be the menu just set, with its whole tree: the item inside the submenu keeps
    // its accelerator, and the separator sits between the two appended entries.
    EXPECT_EQ(desktop.bar->rid, menu_rid);
    ASSERT_EQ(desktop.bar->items.size(), 3u);
    EXPECT_EQ(desktop.bar->items[0].items[0].accelerator, "CmdOrCtrl+S");
    EXPECT_EQ(desktop.bar->items[1].predefined, "Separator");
    // A change redraws the bar; a choice goes to the item's handler.
    ok("menu|set_text", json{{"rid", item[0]}, {"text", "Save all"}}.dump());
    // The item lies inside a submenu of the bar, so a change to it has to reach the menu at the
    // top before the redraw.
    EXPECT_EQ(desktop.bar->items[0].items[0].text, "Save all");
    ops.menu_item_activated(item[0]);
    ASSERT_EQ(desktop.sent.size(), 1u);
    // The message is JSON text, so the id arrives with its quotes.
    EXPECT_EQ(desktop.sent[0], std::make_pair(7LL, std::string("\"save\"")));
    // Choosing a check item flips its state: it was created checked and must now read false.
    ops.menu_item_activated(check_item[0]);
    EXPECT_EQ(ok("menu|is_checked", rid(check_item).dump()), false);
    ok("menu|popup", json{{"rid", menu[0]}, {"at", {{"x", 10}, {"y", 20}}}}.dump());
    EXPECT_EQ(desktop.popups.size(), 1u);
    // Position 1 is the separator, which is answered as id, name and kind. A position past the end
    // answers null here, whereas menu|insert treats it as an error.
    EXPECT_EQ(ok("menu|remove_at", json{{"rid", menu[0]}, {"position", 1}}.dump()),
              json({sep[0], sep[1], "Predefined"}));
    EXPECT_TRUE(ok("menu|remove_at", json{{"rid", menu[0]}, {"position", 9}}.dump()).is_null());
    const json standard = ok("menu|create_default", "{}");
    EXPECT_EQ(ok("menu|set_as_app_menu", json{{"rid", standard[0]}}.dump()),
              json({menu[0], menu[1], "Menu"}));
    EXPECT_EQ(desktop.bar->items.size(), 5u);
    // Removing the separator left two items, and the refused append in the fourth row must not add
    // one. That is why the insert at 7 reports a menu of 2 items.
    check({
        {"menu|new", R"({"kind":"Widget"})", false,
         "invalid args `kind` for command `new`: unknown menu kind `Widget`"},
        {"menu|new", R"({"kind":"MenuItem","options":{"text":"x","accelerator":"Hyper+"}})", false,
         "invalid args `accelerator` for command `new`: invalid accelerator `Hyper+`"},
        {"menu|new", R"({"kind":"Predefined","options":{"item":"Teleport"}})", false,
         "invalid args `item` for command `new`: unknown predefined item \"Teleport\""},
        {"menu|append", json{{"rid", menu[0]}, {"items", {{standard[0], "Menu"}}}}.dump(), false,
         "a Menu cannot be an item of another menu"},
        {"menu|insert",
         json{{"rid", menu[0]}, {"items", {{item[0], "MenuItem"}}}, {"position", 7}}.dump(), false,
         "position 7 is out of range: the menu holds 2 items"},
        {"menu|is_checked", rid(item).dump(), false, "a MenuItem has no is_checked operation"},
        {"menu|text", json{{"rid", item[0]}, {"kind", "Check"}}.dump(), false,
         "resource id " + item[0].dump() + " is a MenuItem, not a Check"},
        {"menu|text", R"({"rid":999})", false, "resource id 999 is invalid"},
        {"menu|text", json{{"rid", sub[0]}}.dump(), true, R"("File")"},
        {"menu|set_checked", json{{"rid", sub[0]}, {"checked", true}}.dump(), false,
         "a Submenu has no set_checked operation"},
        {"menu|text", json{{"rid", menu[0]}}.dump(), false, "a Menu has no text operation"},
        {"menu|set_as_window_menu", json{{"rid", menu[0]}, {"window", "other"}}.dump(), false,
         "window not found"},
        {"menu|set_as_app_menu", rid(item).dump(), false, "only a Menu can be the window's menu"},
        {"menu|set_enabled", json{{"rid", item[0]}, {"enabled", "no"}}.dump(), false,
         "invalid args `enabled` for command `set_enabled`: invalid type: \"no\", expected a "
         "boolean"},
    });
}

TEST_F(PluginOperationsTest, TraysShowTheirStateAndReportClicks)
{
    const json icon = ok("image|new", R"({"rgba":[0,0,0,255],"width":1,"height":1})");
    const json menu = ok("menu|new", R"({"kind":"Menu"})");
    // The icon is given by its resource id and the menu as a pair of id and kind. The handler is a
    // plain number here, where the menu test used the channel form.
    const json tray = ok("tray|new", json{{"options",
                                           {{"id", "main-tray"},
                                            {"icon", icon},
                                            {"tooltip", "Ombrelix"},
                                            {"menu", {menu[0], "Menu"}}}},
                                          {"handler", 4}}
                                         .dump());
    EXPECT_EQ(tray[1], "main-tray");
    const int rid = tray[0];
    // Checked before the lookups below, because operator[] on a map would add an empty tray for a
    // missing id and so hide the error.
    ASSERT_TRUE(desktop.trays.count(rid));
    EXPECT_EQ(desktop.trays[rid].tooltip, "Ombrelix");
    ASSERT_TRUE(desktop.trays[rid].icon);
    EXPECT_TRUE(desktop.trays[rid].menu);
    EXPECT_EQ(ok("tray|get_by_id", R"({"id":"main-tray"})"), rid);
    EXPECT_TRUE(ok("tray|get_by_id", R"({"id":"none"})").is_null());
    // The fake holds copies, so each setter in this block passes only if the operation shows the
    // tray again with the changed state.
    ok("tray|set_visible", json{{"rid", rid}, {"visible", false}}.dump());
    EXPECT_FALSE(desktop.trays[rid].visible);
    ok("tray|set_title", json{{"rid", rid}, {"title", "Runs"}}.dump());
    EXPECT_EQ(desktop.trays[rid].title, "Runs");
    ok("tray|set_show_menu_on_left_click", json{{"rid", rid}, {"onLeft", false}}.dump());
    EXPECT_FALSE(desktop.trays[rid].menu_on_left_click);
    // A null menu takes the menu off the tray; it is a valid value and not a missing argument.
    ok("tray|set_menu", json{{"rid", rid}, {"menu", nullptr}}.dump());
    EXPECT_FALSE(desktop.trays[rid].menu);
    // The click goes out as one message, and the page can tell trays apart by the id inside it.
    ops.tray_clicked(rid, "Left");
    ASSERT_EQ(desktop.sent.size(), 1u);
    EXPECT_EQ(json::parse(desktop.sent[0].second)["id"], "main-tray");
    // An id in use, an unknown icon or tray, a missing key and a relative folder are each refused.
    // In the second row the tray itself is new and only its icon is unknown, so the count below
    // shows whether a half-made tray stays.
    check({
        {"tray|new", R"({"options":{"id":"main-tray"}})", false,
         "a tray with id `main-tray` already exists"},
        {"tray|new", R"({"options":{"icon":999}})", false, "resource id 999 is invalid"},
        {"tray|set_icon", json{{"rid", rid}, {"icon", 999}}.dump(), false,
         "resource id 999 is invalid"},
        {"tray|set_visible", json{{"rid", rid}}.dump(), false,
         "invalid args `visible` for command `set_visible`: command set_visible missing required "
         "key visible"},
        {"tray|set_temp_dir_path", json{{"rid", rid}, {"path", "tmp"}}.dump(), false,
         "invalid args `path` for command `set_temp_dir_path`: the folder must be an absolute "
         "path, got `tmp`"},
        {"tray|set_tooltip", R"({"rid":999,"tooltip":"x"})", false, "resource id 999 is invalid"},
        {"tray|remove_by_id", R"({"id":"none"})", false, "no tray with id `none`"},
    });
    // A failed new leaves no tray behind.
    EXPECT_EQ(desktop.trays.size(), 1u);
    // Removal by name must also take the tray off the desktop, where the fake keeps it under its
    // resource id.
    ok("tray|remove_by_id", R"({"id":"main-tray"})");
    EXPECT_TRUE(desktop.trays.empty());
}

TEST_F(PluginOperationsTest, MessageDialogsCheckTheirArgumentsAndAnswer)
{
    // A message has nothing to choose, so it answers null although the fake replies true. The ask
    // and confirm calls pass the fake's reply on.
    EXPECT_TRUE(ok("dialog|message", R"({"message":"Saved","kind":"warning"})").is_null());
    EXPECT_EQ(ok("dialog|ask", R"({"message":"Delete?","title":"Ombrelix"})"), true);
    desktop.answer = false;
    EXPECT_EQ(ok("dialog|confirm", R"({"message":"Run?","okButtonLabel":"Run"})"), false);
    ASSERT_EQ(desktop.dialogs.size(), 3u);
    EXPECT_EQ(desktop.dialogs[0].kind, "warning");
    // An empty cancel label stands for no second button. Ask falls back to Yes and No; confirm
    // takes the given "Run" and keeps "Cancel", so each label has its own default.
    EXPECT_EQ(desktop.dialogs[0].cancel_label, "");
    EXPECT_EQ(desktop.dialogs[1].ok_label, "Yes");
    EXPECT_EQ(desktop.dialogs[1].cancel_label, "No");
    EXPECT_EQ(desktop.dialogs[2].ok_label, "Run");
    EXPECT_EQ(desktop.dialogs[2].cancel_label, "Cancel");
    check({
        {"dialog|message", "{}", false,
         "invalid args `message` for command `message`: command message missing required key "
         "message"},
        {"dialog|ask", R"({"message":"x","kind":"fatal"})", false,
         "invalid args `kind` for command `ask`: unknown variant `fatal`, expected one of `info`, "
         "`warning`, `error`"},
        {"dialog|confirm", R"({"message":"x","title":5})", false,
         "invalid args `title` for command `confirm`: invalid type: 5, expected a string"},
    });
    // Still three dialogs: the rows above were refused before anything was shown to the user.
    EXPECT_EQ(desktop.dialogs.size(), 3u);
}

TEST_F(PluginOperationsTest, AppWindowWebviewAndEventAnswers)
{
    // The point (2000, 10) lies on "side", since 1920 <= 2000 < 1920 + 1280, while x = -5 is on no
    // monitor and gives null, not an error. A label other than "main" fails, with separate texts
    // for window and webview, and calls without a label still answer.
    check({
        {"app|name", "{}", true, R"("Ombrelix")"},
        {"app|version", "{}", true, R"("0.2.124")"},
        {"app|identifier", "{}", true, R"("com.kor.desktop")"},
        {"app|framework_version", "{}", true, R"("2.44.0")"},
        {"app|bundle_type", "{}", true, "null"},
        {"app|register_listener", R"({"event":"backButton","handler":3})", true, "null"},
        {"app|register_listener", R"({"event":"backButton","handler":"__CHANNEL__:5"})", true,
         "null"},
        {"app|register_listener", R"({"event":"backButton","handler":"__CHANNEL__:x"})", false,
         "invalid args `handler` for command `register_listener`: invalid value: "
         "\"__CHANNEL__:x\", expected a callback id or a channel"},
        {"app|register_listener", R"({"event":"backButton"})", false,
         "invalid args `handler` for command `register_listener`: command register_listener "
         "missing required key handler"},
        {"window|get_all_windows", "{}", true, R"(["main"])"},
        {"window|scale_factor", R"({"label":"main"})", true, "2.0"},
        {"window|inner_size", "{}", true, R"({"height":1600.0,"width":2400.0})"},
        {"window|is_maximized", R"({"label":"main"})", true, "true"},
        {"window|is_closable", R"({"label":"main"})", true, "true"},
        {"window|title", R"({"label":"main"})", true, R"("Ombrelix")"},
        {"window|theme", R"({"label":"main"})", true, R"("light")"},
        {"window|is_focused", R"({"label":"other"})", false, "window not found"},
        {"window|cursor_position", "{}", true, R"({"x":5.0,"y":6.0})"},
        {"window|monitor_from_point", R"({"x":2000,"y":10})", true,
         R"({"name":"side","position":{"x":1920.0,"y":0.0},"scaleFactor":1.0,"size":{"height":1024.0,"width":1280.0},"workArea":{"position":{"x":1920.0,"y":0.0},"size":{"height":1024.0,"width":1280.0}}})"},
        {"window|monitor_from_point", R"({"x":-5,"y":10})", true, "null"},
        {"window|monitor_from_point", R"({"x":"a","y":10})", false,
         "invalid args `x` for command `monitor_from_point`: invalid type: \"a\", expected a "
         "number"},
        {"webview|get_all_webviews", "{}", true, R"([{"label":"main","windowLabel":"main"}])"},
        {"webview|webview_position", R"({"label":"main"})", true, R"({"x":0.0,"y":48.0})"},
        {"webview|webview_size", R"({"label":"x"})", false, "webview not found"},
        {"webview|internal_toggle_devtools", "{}", true, "null"},
        {"event|emit", R"({"event":"bad name!"})", false,
         "invalid args `event` for command `emit`: only alphanumeric, '-', '/', ':', '_' "
         "permitted for event names, got `bad name!`"},
        {"event|emit_to", R"({"event":"x"})", false,
         "invalid args `target` for command `emit_to`: command emit_to missing required key "
         "target"},
    });
    EXPECT_EQ(ok("window|primary_monitor", "{}")["name"], "primary");
    EXPECT_EQ(ok("window|current_monitor", "{}")["name"], "side");
    EXPECT_EQ(ok("window|available_monitors", "{}").size(), 2u);
    // Listeners get emitted events until they stop listening.
    const json id =
        ok("event|listen", R"({"event":"job:done","target":{"kind":"Any"},"handler":9})");
    ok("event|emit", R"({"event":"job:done","payload":{"n":1}})");
    ok("event|emit", R"({"event":"job:other"})");
    // Two events were emitted but only job:done has a listener. An event nobody listens to still
    // succeeds and sends nothing.
    ASSERT_EQ(desktop.sent.size(), 1u);
    EXPECT_EQ(desktop.sent[0].first, 9);
    EXPECT_EQ(json::parse(desktop.sent[0].second)["payload"]["n"], 1);
    // Stopping needs the event name and the id that event|listen answered. The emit after it must
    // leave the count at one.
    ok("event|unlisten", json{{"event", "job:done"}, {"eventId", id}}.dump());
    ok("event|emit_to", R"({"target":{"kind":"Any"},"event":"job:done"})");
    EXPECT_EQ(desktop.sent.size(), 1u);
}

} // namespace
} // namespace kor::shell
