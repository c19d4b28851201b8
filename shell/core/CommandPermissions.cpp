// The product's capability: the default sets of the core areas, the four
// window actions of the frameless window, and the dialog, process, shell
// and updater default sets (104 operations). The file dialogs are granted
// twice (by the dialog default set and again), so they hold two entries.
#include "CommandPermissions.h"
#include "AppConfiguration.h"

#include <regex>

namespace kor::shell {

namespace {

struct AreaGrant {
    const char* area;
    std::vector<const char*> operations;
};

const std::vector<AreaGrant>& capability_grants()
{
    static const std::vector<AreaGrant> grants = {
        {"app",
         {"bundle_type", "identifier", "name", "version", "framework_version", "register_listener",
          "remove_listener"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
        {"menu",
         {"new",
          "append",
          "prepend",
          "insert",
          "remove",
          "remove_at",
          "items",
          "get",
          "popup",
          "create_default",
          "set_as_app_menu",
          "set_as_window_menu",
          "text",
          "set_text",
          "is_enabled",
          "set_enabled",
          "set_accelerator",
          "set_as_windows_menu_for_nsapp",
          "set_as_help_menu_for_nsapp",
          "is_checked",
          "set_checked",
          "set_icon"}},
        {"path",
         {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
          "is_absolute"}},
        {"resources", {"close"}},
        {"tray",
         {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
          "set_visible", "set_temp_dir_path", "set_icon_as_template",
          "set_show_menu_on_left_click"}},
        {"webview",
         {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
        {"window", {"get_all_windows",    "scale_factor",
                    "inner_position",     "outer_position",
                    "inner_size",         "outer_size",
                    "is_fullscreen",      "is_minimized",
                    "is_maximized",       "is_focused",
                    "is_decorated",       "is_resizable",
                    "is_maximizable",     "is_minimizable",
                    "is_closable",        "is_visible",
                    "is_enabled",         "title",
                    "current_monitor",    "primary_monitor",
                    "monitor_from_point", "available_monitors",
                    "cursor_position",    "theme",
                    "is_always_on_top",   "internal_toggle_maximize"}},
        {"window", {"minimize", "toggle_maximize", "close", "start_dragging"}},
        {"dialog", {"message", "ask", "confirm", "open", "save"}},
        {"dialog", {"open", "save"}},
        {"process", {"exit", "restart"}},
        {"shell", {"open"}},
        {"updater", {"check", "download", "install", "download_and_install"}},
    };
    return grants;
}

bool matches(const std::vector<std::string>& patterns, const std::string& label)
{
    for (const std::string& p : patterns)
        if (p == label)
            return true;
    return false;
}

} // namespace

CommandPermissions CommandPermissions::product_table(std::string development_origin)
{
    CommandPermissions table;
    table.development_origin_ = std::move(development_origin);
    for (const AreaGrant& grant : capability_grants())
        for (const char* op : grant.operations)
            table.allowed_[std::string("plugin:") + grant.area + "|" + op].push_back(
                {true, {"main"}, {}});
    return table;
}

bool CommandPermissions::is_local_origin(const std::string& origin) const
{
    return origin == page_origin() ||
           (!development_origin_.empty() && origin == development_origin_);
}

std::string CommandPermissions::check(const std::string& operation, const std::string& window_label,
                                      const std::string& webview_label,
                                      const std::string& origin) const
{
    const auto it = allowed_.find(operation);
    if (it != allowed_.end())
        for (const GrantEntry& entry : it->second)
            if ((!entry.local_context || is_local_origin(origin)) &&
                (matches(entry.window_labels, window_label) ||
                 matches(entry.webview_labels, webview_label)))
                return {};
    return "Command " + operation + " not allowed by ACL";
}

bool shell_open_target_allowed(const std::string& target)
{
    static const std::regex pattern(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
    return std::regex_search(target, pattern);
}

} // namespace kor::shell
