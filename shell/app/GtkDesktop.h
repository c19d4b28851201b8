// The window system's side of the plugin operations on GTK 3: window and
// monitor queries, message dialogs, menus (GtkMenu and a GtkMenuBar above
// the page), trays as GTK status icons and decoding images with
// gdk-pixbuf. No StatusNotifier library is installed on the build
// machines, so the tray is the X11 system-tray icon.
#pragma once

#include "PluginOperations.h"
#include "WebViewHost.h"

#include <map>
#include <memory>

namespace kor::shell {

class GtkDesktop : public Desktop {
public:
    explicit GtkDesktop(webview::Host& host);
    ~GtkDesktop() override;

    // Where menu choices and tray clicks go; set before the first menu.
    void set_operations(PluginOperations* operations) { operations_ = operations; }

    WindowState window() const override;
    std::vector<Monitor> monitors() const override;
    std::optional<std::size_t> current_monitor() const override;
    Point cursor() const override;
    Point webview_position() const override;
    Extent webview_size() const override;
    std::string framework_version() const override;
    Result<Image> decode_image(const std::vector<std::uint8_t>& bytes) const override;
    void show_message(const MessageDialog& dialog, std::function<void(bool)> answered) override;
    void popup_menu(const MenuNode& menu, std::optional<Point> at) override;
    void set_window_menu(const MenuNode* menu) override;
    void show_tray(int rid, const TrayState& tray) override;
    void remove_tray(int rid) override;
    void send_to_page(long long callback, const std::string& message) override;

    struct Tray;

private:
    void* build_menu(const MenuNode& menu, bool bar);
    void* build_item(const MenuNode& node);
    void run_predefined(const std::string& item);
    double scale() const;

    webview::Host& host_;
    PluginOperations* operations_ = nullptr;
    void* menu_bar_ = nullptr;
    void* popup_ = nullptr;
    std::map<int, std::unique_ptr<Tray>> trays_;
};

} // namespace kor::shell
