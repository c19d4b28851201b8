// The plugin operations that the permission table admits, apart from the
// window actions, file dialogs, process, shell open and updater that the
// program serves itself. Arguments are decoded and answered here; what
// needs the window system goes through Desktop. Images, menu items and
// trays live in one resource table under increasing ids (rids); events for
// the page go to its callbacks (the handler ids that the page passes).
#pragma once

#include "Error.h"
#include "NativeCommands.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kor::shell {

namespace detail {
class PluginArgs;
}
struct MenuEntry;

struct Point {
    double x = 0;
    double y = 0;
};

struct Extent {
    double width = 0;
    double height = 0;
};

// Physical pixels throughout.
struct Monitor {
    std::string name;
    Point position;
    Extent size;
    Point work_position;
    Extent work_size;
    double scale = 1;
};

struct WindowState {
    std::string title;
    Point inner_position, outer_position;
    Extent inner_size, outer_size;
    double scale = 1;
    bool fullscreen = false, minimized = false, maximized = false, focused = false;
    bool decorated = false, resizable = true, visible = true, always_on_top = false;
    std::string theme = "light";
};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// A menu as the window system draws it; rid names the item on activation.
struct MenuNode {
    int rid = 0;
    std::string kind; // Menu, Submenu, MenuItem, Check, Icon, Predefined
    std::string text;
    std::string predefined; // the predefined item's name (Separator, Copy, ...)
    std::string accelerator;
    bool enabled = true;
    bool checked = false;
    std::shared_ptr<const Image> icon;
    std::vector<MenuNode> items;
};

struct TrayState {
    std::string id;
    std::shared_ptr<const Image> icon;
    std::optional<MenuNode> menu;
    std::string tooltip;
    std::string title;
    bool visible = true;
    bool menu_on_left_click = true;
};

struct MessageDialog {
    std::string title;
    std::string message;
    std::string kind = "info"; // info, warning or error
    std::string ok_label;
    std::string cancel_label; // empty: a message with one button
};

// The window system's side. Every call runs on the main thread.
class Desktop {
public:
    virtual ~Desktop() = default;
    virtual WindowState window() const = 0;
    // The first monitor is the primary one.
    virtual std::vector<Monitor> monitors() const = 0;
    virtual std::optional<std::size_t> current_monitor() const = 0;
    virtual Point cursor() const = 0;
    virtual Point webview_position() const = 0;
    virtual Extent webview_size() const = 0;
    virtual std::string framework_version() const = 0;
    virtual Result<Image> decode_image(const std::vector<std::uint8_t>& bytes) const = 0;
    // answered(true) for OK or Yes, answered(false) otherwise.
    virtual void show_message(const MessageDialog& dialog, std::function<void(bool)> answered) = 0;
    virtual void popup_menu(const MenuNode& menu, std::optional<Point> at) = 0;
    // The menu bar above the page; null removes it.
    virtual void set_window_menu(const MenuNode* menu) = 0;
    virtual void show_tray(int rid, const TrayState& tray) = 0;
    virtual void remove_tray(int rid) = 0;
    // Hands message (JSON) to the page callback with this id.
    virtual void send_to_page(long long callback, const std::string& message) = 0;
};

class PluginOperations {
public:
    using Done = std::function<void(CommandReply)>;

    struct Context {
        std::string identifier;
        std::string product_name;
        std::string version;
        std::string window_label;
        std::string window_title;
        // XDG variables and HOME; the resource folder of the program.
        std::function<std::optional<std::string>(const std::string&)> environment;
        std::string resource_folder;
        std::string executable_folder;
    };

    PluginOperations(Context context, Desktop& desktop);
    ~PluginOperations();

    // True when this class answers the operation ("area|name").
    static bool serves(const std::string& operation);
    // Runs one operation; done is called once, maybe later (dialogs).
    void run(const std::string& operation, const nlohmann::json& args, Done done);

    // From the window system: a menu item was chosen; a tray was clicked.
    void menu_item_activated(int rid);
    void tray_clicked(int rid, const std::string& button);

    struct Resources;

private:
    Result<std::string> app(const std::string& name, const nlohmann::json& args);
    Result<std::string> event(const std::string& name, const nlohmann::json& args);
    Result<std::string> image(const std::string& name, const nlohmann::json& args);
    Result<std::string> menu(const std::string& name, const nlohmann::json& args);
    Result<std::string> path(const std::string& name, const nlohmann::json& args) const;
    Result<std::string> tray(const std::string& name, const nlohmann::json& args);
    Result<std::string> webview(const std::string& name, const nlohmann::json& args) const;
    Result<std::string> window(const std::string& name, const nlohmann::json& args) const;
    Result<std::string> resources(const std::string& name, const nlohmann::json& args);
    void dialog(const std::string& name, const nlohmann::json& args, const Done& done);
    Result<int> new_menu_item(const detail::PluginArgs& a, const nlohmann::json& args);
    Result<int> default_menu();
    std::optional<Result<std::string>> container(const std::string& name,
                                                 const detail::PluginArgs& a, MenuEntry& menu);
    Result<std::string> item_property(const std::string& name, const detail::PluginArgs& a,
                                      MenuEntry& item);
    void redraw();
    Error set_tray(int rid, const std::string& name, const nlohmann::json& args);

    Context context_;
    Desktop& desktop_;
    std::unique_ptr<Resources> resources_;
};

} // namespace kor::shell
