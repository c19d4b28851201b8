// Dispatch of the plugin operations, and the small areas: application
// information, events, images, message dialogs, the window and web-view
// queries and the resource handles. Menus and trays are in PluginMenus.cpp,
// paths in PluginPaths.cpp.
#include "PluginOperations.h"
#include "detail/plugin_args.h"
#include "detail/plugin_resources.h"

#include <fstream>
#include <iterator>
#include <set>

namespace kor::shell {

namespace {

using detail::json_answer;
using detail::PluginArgs;
using detail::refusal;
using nlohmann::json;

constexpr const char* kWindowNotFound = "window not found";
constexpr const char* kWebviewNotFound = "webview not found";

json point(const Point& p)
{
    return {{"x", p.x}, {"y", p.y}};
}

json extent(const Extent& e)
{
    return {{"width", e.width}, {"height", e.height}};
}

json monitor(const Monitor& m)
{
    return {{"name", m.name},
            {"position", point(m.position)},
            {"size", extent(m.size)},
            {"workArea", {{"position", point(m.work_position)}, {"size", extent(m.work_size)}}},
            {"scaleFactor", m.scale}};
}

// An optional "label" must name the one window (or its web view).
Error check_label(const PluginArgs& a, const std::string& label, const char* missing)
{
    const auto given = a.optional_text("label");
    if (given.err)
        return given.err;
    return given.value && *given.value != label ? Error::make(missing) : Error();
}

// Event names: letters, digits and - / : _ only.
bool valid_event_name(const std::string& name)
{
    if (name.empty())
        return false;
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '-' && c != '/' && c != ':' && c != '_')
            return false;
    return true;
}

Result<std::string> event_name(const PluginArgs& a)
{
    Result<std::string> name = a.text("event");
    if (!name.err && !valid_event_name(name.value))
        return refusal(a.invalid("event", "only alphanumeric, '-', '/', ':', '_' permitted for "
                                          "event names, got `" +
                                              name.value + "`"));
    return name;
}

Result<std::vector<std::uint8_t>> byte_array(const PluginArgs& a, const char* key)
{
    const Result<json> items = a.array(key);
    if (items.err)
        return {{}, items.err};
    std::vector<std::uint8_t> bytes;
    bytes.reserve(items.value.size());
    for (const json& b : items.value) {
        if (!b.is_number_integer() || b.get<long long>() < 0 || b.get<long long>() > 255)
            return {{}, a.invalid(key, "invalid value: " + b.dump() + ", expected a byte")};
        bytes.push_back(static_cast<std::uint8_t>(b.get<int>()));
    }
    return {std::move(bytes), {}};
}

const std::set<std::string>& served_operations()
{
    static const std::set<std::string> ops = {"app|bundle_type",
                                              "app|identifier",
                                              "app|name",
                                              "app|version",
                                              "app|framework_version",
                                              "app|register_listener",
                                              "app|remove_listener",
                                              "event|emit",
                                              "event|emit_to",
                                              "event|listen",
                                              "event|unlisten",
                                              "dialog|message",
                                              "dialog|ask",
                                              "dialog|confirm",
                                              "webview|get_all_webviews",
                                              "webview|webview_position",
                                              "webview|webview_size",
                                              "webview|internal_toggle_devtools",
                                              "resources|close"};
    return ops;
}

bool in_area(const std::string& op, const char* area)
{
    return op.rfind(std::string(area) + "|", 0) == 0;
}

} // namespace

PluginOperations::PluginOperations(Context context, Desktop& desktop)
    : context_(std::move(context)), desktop_(desktop), resources_(std::make_unique<Resources>())
{
}

PluginOperations::~PluginOperations() = default;

bool PluginOperations::serves(const std::string& operation)
{
    // The window actions (minimize, toggle maximize, close, start dragging)
    // and the internal maximize toggle are the program's own.
    static const std::set<std::string> window_actions = {
        "window|minimize", "window|toggle_maximize", "window|close", "window|start_dragging",
        "window|internal_toggle_maximize"};
    if (in_area(operation, "window"))
        return !window_actions.count(operation);
    return served_operations().count(operation) || in_area(operation, "image") ||
           in_area(operation, "menu") || in_area(operation, "path") || in_area(operation, "tray");
}

void PluginOperations::run(const std::string& operation, const json& args, Done done)
{
    const std::size_t bar = operation.find('|');
    const std::string area = operation.substr(0, bar);
    const std::string name = bar == std::string::npos ? "" : operation.substr(bar + 1);
    if (area == "dialog")
        return dialog(name, args, done);
    Result<std::string> answer = area == "app"         ? app(name, args)
                                 : area == "event"     ? event(name, args)
                                 : area == "image"     ? image(name, args)
                                 : area == "menu"      ? menu(name, args)
                                 : area == "path"      ? path(name, args)
                                 : area == "tray"      ? tray(name, args)
                                 : area == "webview"   ? webview(name, args)
                                 : area == "window"    ? window(name, args)
                                 : area == "resources" ? resources(name, args)
                                                       : refusal(Error::make(""));
    done(answer.err ? CommandReply{false, answer.err.text()} : CommandReply{true, answer.value});
}

Result<std::string> PluginOperations::app(const std::string& name, const json& args)
{
    const PluginArgs a(args, name);
    if (name == "identifier")
        return json_answer(context_.identifier);
    if (name == "name")
        return json_answer(context_.product_name);
    if (name == "version")
        return json_answer(context_.version);
    if (name == "framework_version")
        return json_answer(desktop_.framework_version());
    if (name == "bundle_type")
        // Installed by the Debian package under /usr; otherwise no bundle.
        return json_answer(context_.executable_folder.rfind("/usr/", 0) == 0 ? json("deb")
                                                                             : json());
    const Result<std::string> event = a.text("event");
    if (event.err)
        return refusal(event.err);
    if (name == "register_listener") {
        const Result<long long> handler = a.callback("handler");
        if (handler.err)
            return refusal(handler.err);
        resources_->app_listeners[handler.value] = event.value;
        return json_answer(nullptr);
    }
    const Result<long long> id = a.integer("id");
    if (id.err)
        return refusal(id.err);
    resources_->app_listeners.erase(id.value);
    return json_answer(nullptr);
}

Result<std::string> PluginOperations::event(const std::string& name, const json& args)
{
    const PluginArgs a(args, name);
    const Result<std::string> event = event_name(a);
    if (event.err)
        return refusal(event.err);
    Resources& r = *resources_;
    if (name == "listen") {
        const Result<long long> handler = a.callback("handler");
        if (handler.err)
            return refusal(handler.err);
        const long long id = r.next_listener++;
        r.listeners[id] = {event.value, handler.value};
        return json_answer(id);
    }
    if (name == "unlisten") {
        const Result<long long> id = a.integer("eventId");
        if (id.err)
            return refusal(id.err);
        r.listeners.erase(id.value);
        return json_answer(nullptr);
    }
    // emit and emit_to: the one page is every target's page.
    if (name == "emit_to") {
        const bool has_target = args.is_object() && args.contains("target");
        if (!has_target)
            return refusal(a.invalid("target", NativeCommands::missing_key(name, "target")));
    }
    const json payload = args.is_object() ? args.value("payload", json()) : json();
    for (const auto& [id, listener] : r.listeners)
        if (listener.event == event.value)
            desktop_.send_to_page(
                listener.handler,
                json{{"event", event.value}, {"id", id}, {"payload", payload}}.dump());
    return json_answer(nullptr);
}

Result<std::string> PluginOperations::image(const std::string& name, const json& args)
{
    const PluginArgs a(args, name);
    Resources& r = *resources_;
    const auto store = [&r](Image image) {
        const int rid = r.add_rid();
        r.images[rid] = std::make_shared<const Image>(std::move(image));
        return json_answer(rid);
    };
    if (name == "new") {
        const auto rgba = byte_array(a, "rgba");
        const auto width = a.integer("width");
        const auto height = a.integer("height");
        for (const Error* e : {&rgba.err, &width.err, &height.err})
            if (*e)
                return refusal(*e);
        if (width.value <= 0 || height.value <= 0 || width.value > 65535 || height.value > 65535)
            return refusal(Error::make("image size " + std::to_string(width.value) + " x " +
                                       std::to_string(height.value) + " is not a positive size"));
        const auto expected = static_cast<std::size_t>(width.value * height.value * 4);
        if (rgba.value.size() != expected)
            return refusal(Error::make("the RGBA data holds " + std::to_string(rgba.value.size()) +
                                       " bytes, expected " + std::to_string(expected) + " (" +
                                       std::to_string(width.value) + " x " +
                                       std::to_string(height.value) + " x 4)"));
        return store({static_cast<int>(width.value), static_cast<int>(height.value), rgba.value});
    }
    if (name == "from_bytes" || name == "from_path") {
        std::vector<std::uint8_t> bytes;
        if (name == "from_bytes") {
            auto given = byte_array(a, "bytes");
            if (given.err)
                return refusal(given.err);
            bytes = std::move(given.value);
        } else {
            const auto file = a.text("path");
            if (file.err)
                return refusal(file.err);
            std::ifstream in(file.value, std::ios::binary);
            if (!in)
                return refusal(Error::make("failed to read image file " + file.value));
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        Result<Image> decoded = desktop_.decode_image(bytes);
        return decoded.err ? refusal(decoded.err) : store(std::move(decoded.value));
    }
    const auto rid = a.integer("rid");
    if (rid.err)
        return refusal(rid.err);
    const auto it = r.images.find(static_cast<int>(rid.value));
    if (it == r.images.end())
        return refusal(Error::make("resource id " + std::to_string(rid.value) + " is invalid"));
    if (name == "size")
        return json_answer({{"width", it->second->width}, {"height", it->second->height}});
    return json_answer(it->second->rgba);
}

void PluginOperations::dialog(const std::string& name, const json& args, const Done& done)
{
    const PluginArgs a(args, name);
    const auto reject = [&done](const Error& e) { done({false, e.text()}); };
    MessageDialog d;
    const auto message = a.text("message");
    if (message.err)
        return reject(message.err);
    d.message = message.value;
    const auto title = a.optional_text("title");
    const auto kind = a.optional_text("kind");
    const char* ok_key = name == "ask" ? "yesButtonLabel" : "okButtonLabel";
    const char* cancel_key = name == "ask" ? "noButtonLabel" : "cancelButtonLabel";
    const auto ok_label = a.optional_text(ok_key);
    const auto cancel_label = a.optional_text(cancel_key);
    for (const Error* e : {&title.err, &kind.err, &ok_label.err, &cancel_label.err})
        if (*e)
            return reject(*e);
    d.title = title.value.value_or(context_.window_title);
    d.kind = kind.value.value_or("info");
    if (d.kind != "info" && d.kind != "warning" && d.kind != "error")
        return reject(a.invalid("kind", "unknown variant `" + d.kind +
                                            "`, expected one of `info`, `warning`, `error`"));
    const bool two_buttons = name != "message";
    d.ok_label = ok_label.value.value_or(name == "ask" ? "Yes" : "OK");
    if (two_buttons)
        d.cancel_label = cancel_label.value.value_or(name == "ask" ? "No" : "Cancel");
    desktop_.show_message(d, [done, two_buttons](bool yes) {
        done({true, two_buttons ? json(yes).dump() : "null"});
    });
}

Result<std::string> PluginOperations::window(const std::string& name, const json& args) const
{
    const PluginArgs a(args, name);
    if (name == "get_all_windows")
        return json_answer(json::array({context_.window_label}));
    if (const Error e = check_label(a, context_.window_label, kWindowNotFound))
        return refusal(e);
    const WindowState w = desktop_.window();
    const std::map<std::string, json> answers = {
        {"scale_factor", w.scale},
        {"inner_position", point(w.inner_position)},
        {"outer_position", point(w.outer_position)},
        {"inner_size", extent(w.inner_size)},
        {"outer_size", extent(w.outer_size)},
        {"is_fullscreen", w.fullscreen},
        {"is_minimized", w.minimized},
        {"is_maximized", w.maximized},
        {"is_focused", w.focused},
        {"is_decorated", w.decorated},
        {"is_resizable", w.resizable},
        {"is_maximizable", w.resizable},
        {"is_minimizable", true},
        {"is_closable", true},
        {"is_visible", w.visible},
        {"is_enabled", true},
        {"title", w.title},
        {"theme", w.theme},
        {"is_always_on_top", w.always_on_top},
        {"cursor_position", point(desktop_.cursor())},
    };
    if (const auto it = answers.find(name); it != answers.end())
        return json_answer(it->second);
    const std::vector<Monitor> monitors = desktop_.monitors();
    if (name == "available_monitors") {
        json all = json::array();
        for (const Monitor& m : monitors)
            all.push_back(monitor(m));
        return json_answer(all);
    }
    if (name == "primary_monitor")
        return json_answer(monitors.empty() ? json() : monitor(monitors.front()));
    if (name == "current_monitor") {
        const auto index = desktop_.current_monitor();
        return json_answer(index && *index < monitors.size() ? monitor(monitors[*index]) : json());
    }
    // monitor_from_point: the monitor whose area holds (x, y).
    const auto x = a.number("x");
    const auto y = a.number("y");
    if (x.err || y.err)
        return refusal(x.err ? x.err : y.err);
    for (const Monitor& m : monitors)
        if (x.value >= m.position.x && x.value < m.position.x + m.size.width &&
            y.value >= m.position.y && y.value < m.position.y + m.size.height)
            return json_answer(monitor(m));
    return json_answer(nullptr);
}

Result<std::string> PluginOperations::webview(const std::string& name, const json& args) const
{
    const PluginArgs a(args, name);
    if (name == "get_all_webviews")
        return json_answer(json::array(
            {{{"label", context_.window_label}, {"windowLabel", context_.window_label}}}));
    if (const Error e = check_label(a, context_.window_label, kWebviewNotFound))
        return refusal(e);
    if (name == "webview_position")
        return json_answer(point(desktop_.webview_position()));
    if (name == "webview_size")
        return json_answer(extent(desktop_.webview_size()));
    // internal_toggle_devtools: the developer tools are off in this product.
    return json_answer(nullptr);
}

Result<std::string> PluginOperations::resources(const std::string& name, const json& args)
{
    const PluginArgs a(args, name);
    const auto rid = a.integer("rid");
    if (rid.err)
        return refusal(rid.err);
    Resources& r = *resources_;
    const int id = static_cast<int>(rid.value);
    if (!r.holds(id))
        return refusal(Error::make("resource id " + std::to_string(id) + " is invalid"));
    if (r.trays.erase(id))
        desktop_.remove_tray(id);
    r.images.erase(id);
    r.menus.erase(id);
    return json_answer(nullptr);
}

} // namespace kor::shell
