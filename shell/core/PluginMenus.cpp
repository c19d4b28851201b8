// The menu and tray areas. Menu items are records in the resource table
// that hold their children by rid; the window menu, a popup and each tray
// get a snapshot tree (MenuNode) and are drawn again after every change.
#include "PluginOperations.h"
#include "detail/plugin_args.h"
#include "detail/plugin_resources.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace kor::shell {

namespace {

using detail::json_answer;
using detail::PluginArgs;
using detail::refusal;
using nlohmann::json;

const std::set<std::string> kKinds = {"Menu", "Submenu", "MenuItem", "Predefined", "Check", "Icon"};
const std::set<std::string> kPredefined = {
    "Separator", "Copy",        "Cut",      "Paste",      "SelectAll", "Undo",
    "Redo",      "Minimize",    "Maximize", "Fullscreen", "Hide",      "HideOthers",
    "ShowAll",   "CloseWindow", "Quit",     "About",      "Services"};
const std::set<std::string> kModifiers = {"ctrl", "control", "cmdorctrl", "commandorcontrol",
                                          "cmd",  "command", "super",     "meta",
                                          "alt",  "option",  "shift",     "altgr"};

std::string invalid_rid(long long rid)
{
    return "resource id " + std::to_string(rid) + " is invalid";
}

// "Modifier+...+Key": known modifiers, then one key.
bool valid_accelerator(const std::string& text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t plus; (plus = text.find('+', start)) != std::string::npos; start = plus + 1)
        parts.push_back(text.substr(start, plus - start));
    parts.push_back(text.substr(start));
    if (parts.back().empty())
        return false;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        std::string m = parts[i];
        std::transform(m.begin(), m.end(), m.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (!kModifiers.count(m))
            return false;
    }
    return true;
}

bool is_container(const std::string& kind)
{
    return kind == "Menu" || kind == "Submenu";
}

const char* predefined_text(const std::string& item)
{
    static const std::map<std::string, const char*> texts = {{"Copy", "Copy"},
                                                             {"Cut", "Cut"},
                                                             {"Paste", "Paste"},
                                                             {"SelectAll", "Select All"},
                                                             {"Undo", "Undo"},
                                                             {"Redo", "Redo"},
                                                             {"Minimize", "Minimize"},
                                                             {"Maximize", "Maximize"},
                                                             {"Fullscreen", "Toggle Full Screen"},
                                                             {"Hide", "Hide"},
                                                             {"HideOthers", "Hide Others"},
                                                             {"ShowAll", "Show All"},
                                                             {"CloseWindow", "Close Window"},
                                                             {"Quit", "Quit"},
                                                             {"About", "About"},
                                                             {"Services", "Services"}};
    const auto it = texts.find(item);
    return it == texts.end() ? "" : it->second;
}

// The predefined item's name: "Copy" or {"About": {...}}.
std::optional<std::string> predefined_name(const json& item)
{
    if (item.is_string())
        return item.get<std::string>();
    if (item.is_object() && item.size() == 1)
        return item.begin().key();
    return std::nullopt;
}

} // namespace

// ---- helpers on the table, file-local but needing Resources ----
namespace {

using Resources = PluginOperations::Resources;

Result<MenuEntry*> find_item(Resources& r, const PluginArgs& a, const char* rid_key = "rid")
{
    const auto rid = a.integer(rid_key);
    if (rid.err)
        return {nullptr, rid.err};
    const auto it = r.menus.find(static_cast<int>(rid.value));
    if (it == r.menus.end())
        return {nullptr, Error::make(invalid_rid(rid.value))};
    return {&it->second, {}};
}

// [rid, kind] of an existing item that may be put into a menu.
Result<int> item_pair(Resources& r, const json& pair, const PluginArgs& a, const char* key)
{
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number_integer() ||
        !pair[1].is_string())
        return {0, a.invalid(key, "invalid value: " + pair.dump() + ", expected [rid, kind]")};
    const int rid = pair[0].get<int>();
    const auto it = r.menus.find(rid);
    if (it == r.menus.end())
        return {0, Error::make(invalid_rid(rid))};
    if (it->second.kind == "Menu")
        return {0, Error::make("a Menu cannot be an item of another menu")};
    return {rid, {}};
}

Result<std::vector<int>> item_list(Resources& r, const json& items, const PluginArgs& a,
                                   const char* key)
{
    std::vector<int> rids;
    for (const json& pair : items) {
        const Result<int> rid = item_pair(r, pair, a, key);
        if (rid.err)
            return {{}, rid.err};
        rids.push_back(rid.value);
    }
    return {rids, {}};
}

MenuNode snapshot(const Resources& r, int rid, int depth = 0)
{
    const MenuEntry& e = r.menus.at(rid);
    MenuNode node{rid, e.kind, e.text, e.predefined, e.accelerator, e.enabled, e.checked, {}, {}};
    if (e.icon && r.images.count(*e.icon))
        node.icon = r.images.at(*e.icon);
    if (depth < 16)
        for (const int child : e.items)
            if (r.menus.count(child))
                node.items.push_back(snapshot(r, child, depth + 1));
    return node;
}

json item_triple(const Resources& r, int rid)
{
    const MenuEntry& e = r.menus.at(rid);
    return json::array({rid, e.id, e.kind});
}

} // namespace

// The window menu and every tray drawn again from the table.
void PluginOperations::redraw()
{
    Resources& r = *resources_;
    if (r.app_menu && r.menus.count(*r.app_menu)) {
        const MenuNode bar = snapshot(r, *r.app_menu);
        desktop_.set_window_menu(&bar);
    }
    for (auto& [rid, tray] : r.trays) {
        tray.state.icon =
            tray.icon && r.images.count(*tray.icon) ? r.images.at(*tray.icon) : nullptr;
        tray.state.menu = tray.menu && r.menus.count(*tray.menu)
                              ? std::optional<MenuNode>(snapshot(r, *tray.menu))
                              : std::nullopt;
        desktop_.show_tray(rid, tray.state);
    }
}

Result<std::string> PluginOperations::menu(const std::string& name, const json& args)
{
    const PluginArgs a(args, name);
    Resources& r = *resources_;
    if (name == "new" || name == "create_default") {
        Result<int> made = name == "new" ? new_menu_item(a, args) : default_menu();
        if (made.err)
            return refusal(made.err);
        return json_answer(json::array({made.value, r.menus.at(made.value).id}));
    }
    Result<MenuEntry*> found = find_item(r, a);
    if (found.err)
        return refusal(found.err);
    MenuEntry& item = *found.value;
    const int rid = static_cast<int>(a.integer("rid").value);
    const auto kind = a.optional_text("kind");
    if (kind.err)
        return refusal(kind.err);
    if (kind.value && *kind.value != item.kind)
        return refusal("resource id " + std::to_string(rid) + " is a " + item.kind + ", not a " +
                       *kind.value);
    if (name == "set_as_app_menu" || name == "set_as_window_menu") {
        const auto window = a.optional_text("window");
        if (window.err)
            return refusal(window.err);
        if (window.value && *window.value != context_.window_label)
            return refusal("window not found");
        if (item.kind != "Menu")
            return refusal("only a Menu can be the window's menu");
        const auto previous = std::exchange(r.app_menu, rid);
        redraw();
        return json_answer(previous && r.menus.count(*previous) ? item_triple(r, *previous)
                                                                : json());
    }
    std::optional<Result<std::string>> answered;
    if (is_container(item.kind))
        answered = container(name, a, item);
    const Result<std::string> answer = answered ? *answered : item_property(name, a, item);
    if (!answer.err && name != "popup")
        redraw();
    return answer;
}

Result<int> PluginOperations::new_menu_item(const PluginArgs& a, const json& args)
{
    Resources& r = *resources_;
    const auto kind = a.text("kind");
    if (kind.err)
        return {0, kind.err};
    if (!kKinds.count(kind.value))
        return {0, a.invalid("kind", "unknown menu kind `" + kind.value + "`")};
    const json empty = json::object();
    const json& options =
        args.contains("options") && args["options"].is_object() ? args["options"] : empty;
    const PluginArgs o(options, a.operation());
    MenuEntry e;
    e.kind = kind.value;
    const auto id = o.optional_text("id");
    const auto text = o.optional_text("text");
    const auto enabled = o.optional_flag("enabled");
    const auto checked = o.optional_flag("checked");
    const auto accelerator = o.optional_text("accelerator");
    const auto icon = o.optional_integer("icon");
    const auto handler = a.optional_callback("handler");
    for (const Error* err : {&id.err, &text.err, &enabled.err, &checked.err, &accelerator.err,
                             &icon.err, &handler.err})
        if (*err)
            return {0, *err};
    if (accelerator.value && !valid_accelerator(*accelerator.value))
        return {0, o.invalid("accelerator", "invalid accelerator `" + *accelerator.value + "`")};
    if (icon.value && !r.images.count(static_cast<int>(*icon.value)))
        return {0, Error::make(invalid_rid(*icon.value))};
    if (e.kind == "Predefined") {
        const auto item = predefined_name(options.value("item", json()));
        if (!item || !kPredefined.count(*item))
            return {0, o.invalid("item", "unknown predefined item " +
                                             options.value("item", json()).dump())};
        e.predefined = *item;
    }
    e.text = text.value.value_or(predefined_text(e.predefined));
    e.enabled = enabled.value.value_or(true);
    e.checked = e.kind == "Check" && checked.value.value_or(false);
    e.accelerator = accelerator.value.value_or("");
    if (e.kind == "Icon" && icon.value)
        e.icon = static_cast<int>(*icon.value);
    e.handler = handler.value.value_or(0);
    if (is_container(e.kind) && options.contains("items")) {
        if (!options["items"].is_array())
            return {0, o.invalid("items", "invalid type: " + options["items"].dump() +
                                              ", expected a sequence")};
        Result<std::vector<int>> items = item_list(r, options["items"], o, "items");
        if (items.err)
            return {0, items.err};
        e.items = std::move(items.value);
    }
    const int rid = r.add_rid();
    e.id = id.value.value_or(std::to_string(rid));
    r.menus[rid] = std::move(e);
    return {rid, {}};
}

// The default menu of a Linux window: File, Edit, View, Window, Help.
Result<int> PluginOperations::default_menu()
{
    Resources& r = *resources_;
    const auto add = [&r](MenuEntry e) {
        const int rid = r.add_rid();
        e.id = std::to_string(rid);
        r.menus[rid] = std::move(e);
        return rid;
    };
    const auto predefined = [&add](const char* item) {
        return add({"Predefined", "", predefined_text(item), item, "", true, false, {}, {}, 0});
    };
    const auto submenu = [&add](const char* text, std::vector<int> items) {
        return add({"Submenu", "", text, "", "", true, false, {}, std::move(items), 0});
    };
    const std::vector<int> bar = {
        submenu("File", {predefined("CloseWindow"), predefined("Quit")}),
        submenu("Edit",
                {predefined("Undo"), predefined("Redo"), predefined("Separator"), predefined("Cut"),
                 predefined("Copy"), predefined("Paste"), predefined("SelectAll")}),
        submenu("View", {predefined("Fullscreen")}),
        submenu("Window", {predefined("Minimize"), predefined("Maximize"), predefined("Separator"),
                           predefined("CloseWindow")}),
        submenu("Help", {predefined("About")})};
    return {add({"Menu", "", "", "", "", true, false, {}, bar, 0}), {}};
}

// append, prepend, insert, remove, remove_at, items, get, popup and the two
// macOS-only roles; nothing for any other name (a property operation).
std::optional<Result<std::string>> PluginOperations::container(const std::string& name,
                                                               const PluginArgs& a, MenuEntry& menu)
{
    Resources& r = *resources_;
    if (name == "append" || name == "prepend" || name == "insert") {
        const auto items = a.array("items");
        if (items.err)
            return refusal(items.err);
        Result<std::vector<int>> rids = item_list(r, items.value, a, "items");
        if (rids.err)
            return refusal(rids.err);
        std::size_t at = name == "append" ? menu.items.size() : 0;
        if (name == "insert") {
            const auto position = a.integer("position");
            if (position.err)
                return refusal(position.err);
            if (position.value < 0 || static_cast<std::size_t>(position.value) > menu.items.size())
                return refusal("position " + std::to_string(position.value) +
                               " is out of range: the menu holds " +
                               std::to_string(menu.items.size()) + " items");
            at = static_cast<std::size_t>(position.value);
        }
        menu.items.insert(menu.items.begin() + static_cast<std::ptrdiff_t>(at), rids.value.begin(),
                          rids.value.end());
        return json_answer(nullptr);
    }
    if (name == "remove") {
        if (!a.has("item"))
            return refusal(a.invalid("item", NativeCommands::missing_key(name, "item")));
        const Result<int> rid = item_pair(r, a.raw("item"), a, "item");
        if (rid.err)
            return refusal(rid.err);
        const auto it = std::find(menu.items.begin(), menu.items.end(), rid.value);
        if (it == menu.items.end())
            return refusal("item " + std::to_string(rid.value) + " is not in the menu");
        menu.items.erase(it);
        return json_answer(nullptr);
    }
    if (name == "remove_at") {
        const auto position = a.integer("position");
        if (position.err)
            return refusal(position.err);
        if (position.value < 0 || static_cast<std::size_t>(position.value) >= menu.items.size())
            return json_answer(nullptr);
        const int rid = menu.items[static_cast<std::size_t>(position.value)];
        menu.items.erase(menu.items.begin() + static_cast<std::ptrdiff_t>(position.value));
        return json_answer(r.menus.count(rid) ? item_triple(r, rid) : json());
    }
    if (name == "items") {
        json all = json::array();
        for (const int rid : menu.items)
            if (r.menus.count(rid))
                all.push_back(item_triple(r, rid));
        return json_answer(all);
    }
    if (name == "get") {
        const auto id = a.text("id");
        if (id.err)
            return refusal(id.err);
        for (const int rid : menu.items)
            if (r.menus.count(rid) && r.menus.at(rid).id == id.value)
                return json_answer(item_triple(r, rid));
        return json_answer(nullptr);
    }
    if (name == "popup") {
        const auto window = a.optional_text("window");
        if (window.err)
            return refusal(window.err);
        if (window.value && *window.value != context_.window_label)
            return refusal("window not found");
        std::optional<Point> at;
        const json where = a.raw("at");
        if (!where.is_null()) {
            if (!where.is_object() || !where.value("x", json()).is_number() ||
                !where.value("y", json()).is_number())
                return refusal(a.invalid("at", "invalid value: " + where.dump() +
                                                   ", expected a position {x, y}"));
            at = Point{where["x"].get<double>(), where["y"].get<double>()};
        }
        desktop_.popup_menu(snapshot(r, static_cast<int>(a.integer("rid").value)), at);
        return json_answer(nullptr);
    }
    if (name == "set_as_windows_menu_for_nsapp" || name == "set_as_help_menu_for_nsapp")
        return json_answer(nullptr); // roles of macOS menus: nothing to do on Linux
    return std::nullopt;
}

// text, set_text, is_enabled, set_enabled, set_accelerator, is_checked,
// set_checked, set_icon.
Result<std::string> PluginOperations::item_property(const std::string& name, const PluginArgs& a,
                                                    MenuEntry& item)
{
    const auto refuse = [&item, &name] {
        return refusal("a " + item.kind + " has no " + name + " operation");
    };
    const bool has_text = item.kind != "Menu" && item.predefined != "Separator";
    if (name == "text")
        return has_text ? json_answer(item.text) : refuse();
    if (name == "is_enabled")
        return has_text ? json_answer(item.enabled) : refuse();
    if (name == "is_checked")
        return item.kind == "Check" ? json_answer(item.checked) : refuse();
    if (name == "set_text") {
        const auto text = a.text("text");
        if (text.err)
            return refusal(text.err);
        if (!has_text)
            return refuse();
        item.text = text.value;
        return json_answer(nullptr);
    }
    if (name == "set_enabled" || name == "set_checked") {
        const auto on = a.flag(name == "set_enabled" ? "enabled" : "checked");
        if (on.err)
            return refusal(on.err);
        if (name == "set_checked" && item.kind != "Check")
            return refuse();
        if (!has_text)
            return refuse();
        (name == "set_enabled" ? item.enabled : item.checked) = on.value;
        return json_answer(nullptr);
    }
    if (name == "set_accelerator") {
        const auto accelerator = a.optional_text("accelerator");
        if (accelerator.err)
            return refusal(accelerator.err);
        if (item.kind == "Menu" || item.kind == "Submenu" || item.kind == "Predefined")
            return refuse();
        if (accelerator.value && !valid_accelerator(*accelerator.value))
            return refusal(
                a.invalid("accelerator", "invalid accelerator `" + *accelerator.value + "`"));
        item.accelerator = accelerator.value.value_or("");
        return json_answer(nullptr);
    }
    if (name == "set_icon") {
        const auto icon = a.optional_integer("icon");
        if (icon.err)
            return refusal(icon.err);
        if (item.kind != "Icon")
            return refuse();
        if (icon.value && !resources_->images.count(static_cast<int>(*icon.value)))
            return refusal(invalid_rid(*icon.value));
        item.icon = icon.value ? std::optional<int>(static_cast<int>(*icon.value)) : std::nullopt;
        return json_answer(nullptr);
    }
    return refuse();
}

void PluginOperations::menu_item_activated(int rid)
{
    Resources& r = *resources_;
    const auto it = r.menus.find(rid);
    if (it == r.menus.end())
        return;
    MenuEntry& item = it->second;
    if (item.kind == "Check") {
        item.checked = !item.checked;
        redraw();
    }
    if (item.handler)
        desktop_.send_to_page(item.handler, json(item.id).dump());
}

Result<std::string> PluginOperations::tray(const std::string& name, const json& args)
{
    const PluginArgs a(args, name);
    Resources& r = *resources_;
    if (name == "new") {
        const json options = a.raw("options").is_object() ? a.raw("options") : json::object();
        const PluginArgs o(options, name);
        const auto id = o.optional_text("id");
        const auto handler = a.optional_callback("handler");
        if (id.err || handler.err)
            return refusal(id.err ? id.err : handler.err);
        for (const auto& [rid, t] : r.trays)
            if (id.value && t.state.id == *id.value)
                return refusal("a tray with id `" + *id.value + "` already exists");
        const int rid = r.add_rid();
        TrayEntry& t = r.trays[rid];
        t.state.id = id.value.value_or(std::to_string(rid));
        t.handler = handler.value.value_or(0);
        for (const auto& [key, setter] : std::vector<std::pair<const char*, const char*>>{
                 {"icon", "set_icon"},
                 {"menu", "set_menu"},
                 {"tooltip", "set_tooltip"},
                 {"title", "set_title"},
                 {"tempDirPath", "set_temp_dir_path"},
                 {"menuOnLeftClick", "set_show_menu_on_left_click"},
                 {"showMenuOnLeftClick", "set_show_menu_on_left_click"}}) {
            if (!options.contains(key))
                continue;
            const char* field = std::string(setter) == "set_show_menu_on_left_click" ? "onLeft"
                                : std::string(setter) == "set_temp_dir_path"         ? "path"
                                                                                     : key;
            const Error e = set_tray(rid, setter, json{{field, options[key]}});
            if (e) {
                r.trays.erase(rid);
                return refusal(e);
            }
        }
        redraw();
        return json_answer(json::array({rid, t.state.id}));
    }
    if (name == "get_by_id" || name == "remove_by_id") {
        const auto id = a.text("id");
        if (id.err)
            return refusal(id.err);
        for (const auto& [rid, t] : r.trays)
            if (t.state.id == id.value) {
                if (name == "get_by_id")
                    return json_answer(rid);
                const int gone = rid; // rid names the entry that erase frees
                r.trays.erase(gone);
                desktop_.remove_tray(gone);
                return json_answer(nullptr);
            }
        return name == "get_by_id" ? json_answer(nullptr)
                                   : refusal("no tray with id `" + id.value + "`");
    }
    const auto rid = a.integer("rid");
    if (rid.err)
        return refusal(rid.err);
    if (!r.trays.count(static_cast<int>(rid.value)))
        return refusal(invalid_rid(rid.value));
    const Error e = set_tray(static_cast<int>(rid.value), name, args);
    if (e)
        return refusal(e);
    redraw();
    return json_answer(nullptr);
}

// One tray setter; the tray is drawn by the caller.
Error PluginOperations::set_tray(int rid, const std::string& name, const json& args)
{
    const PluginArgs a(args, name);
    Resources& r = *resources_;
    TrayEntry& t = r.trays.at(rid);
    if (name == "set_icon") {
        const auto icon = a.optional_integer("icon");
        if (icon.err)
            return icon.err;
        if (icon.value && !r.images.count(static_cast<int>(*icon.value)))
            return Error::make(invalid_rid(*icon.value));
        t.icon = icon.value ? std::optional<int>(static_cast<int>(*icon.value)) : std::nullopt;
        return {};
    }
    if (name == "set_menu") {
        const json menu = a.raw("menu");
        if (menu.is_null()) {
            t.menu.reset();
            return {};
        }
        if (!menu.is_array() || menu.size() != 2 || !menu[0].is_number_integer())
            return a.invalid("menu", "invalid value: " + menu.dump() + ", expected [rid, kind]");
        const int menu_rid = menu[0].get<int>();
        if (!r.menus.count(menu_rid))
            return Error::make(invalid_rid(menu_rid));
        if (!is_container(r.menus.at(menu_rid).kind))
            return Error::make("a tray's menu must be a Menu or a Submenu");
        t.menu = menu_rid;
        return {};
    }
    if (name == "set_tooltip" || name == "set_title") {
        const auto text = a.optional_text(name == "set_tooltip" ? "tooltip" : "title");
        if (text.err)
            return text.err;
        (name == "set_tooltip" ? t.state.tooltip : t.state.title) = text.value.value_or("");
        return {};
    }
    if (name == "set_temp_dir_path") {
        const auto path = a.optional_text("path");
        if (path.err)
            return path.err;
        if (path.value && !path.value->empty() && (*path.value)[0] != '/')
            return a.invalid("path",
                             "the folder must be an absolute path, got `" + *path.value + "`");
        t.temp_dir = path.value.value_or("");
        return {};
    }
    const char* key = name == "set_visible"            ? "visible"
                      : name == "set_icon_as_template" ? "asTemplate"
                                                       : "onLeft";
    const auto on = a.flag(key);
    if (on.err)
        return on.err;
    if (name == "set_visible")
        t.state.visible = on.value;
    else if (name == "set_show_menu_on_left_click")
        t.state.menu_on_left_click = on.value;
    // set_icon_as_template: a macOS look; nothing changes here.
    return {};
}

void PluginOperations::tray_clicked(int rid, const std::string& button)
{
    const auto it = resources_->trays.find(rid);
    if (it == resources_->trays.end() || !it->second.handler)
        return;
    desktop_.send_to_page(it->second.handler, json{{"type", "Click"},
                                                   {"id", it->second.state.id},
                                                   {"button", button},
                                                   {"buttonState", "Up"}}
                                                  .dump());
}

} // namespace kor::shell
