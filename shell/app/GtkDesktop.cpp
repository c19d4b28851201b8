// GTK forms of the plugin operations' window-system side. Sizes and
// positions leave here in physical pixels (GTK's logical ones times the
// window's scale). Menus are built afresh from each snapshot.
#include "GtkDesktop.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

namespace kor::shell {

namespace {

// Reads the state of the host's window, monitors and pointer into plain values, and builds
// dialogs, menus and tray icons from plain descriptions. Calls fetch the widgets from the host
// anew and deal with a missing window. Clicks travel back through operations_: a menu item copies
// that pointer when it is built, so it has to be set before the menus, while a tray reads it at
// the click. Predefined items skip operations_ and act on the host or the view through
// run_predefined. The open popup, the menu bar and the trays are kept between calls, so that the
// next call can replace them.
GtkWindow* window_of(const webview::Host& host)
{
    return static_cast<GtkWindow*>(host.native_window());
}

// Adds each unreffed GdkPixbuf of the image (RGBA, 8 bits).
GdkPixbuf* pixbuf_of(const Image& image)
{
    // Copies the pixels, so the pixbuf does not depend on the image after this call. The caller
    // owns the returned pixbuf and must unref it.
    GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
    // Rows are taken as width * 4 bytes without padding, the layout that decode_image produces.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                                  image.height, image.width * 4);
    g_bytes_unref(bytes);
    return pixbuf;
}

// "CmdOrCtrl+Shift+S" as GTK's "<Control><Shift>s".
std::string gtk_accelerator(const std::string& text)
{
    std::string out;
    std::size_t start = 0;
    // Each turn takes the part before one plus sign. In "CmdOrCtrl+Shift+S" the first plus is at 9
    // and gives "cmdorctrl", the next at 15 gives "shift", and "S" is left over as the key.
    for (std::size_t plus; (plus = text.find('+', start)) != std::string::npos; start = plus + 1) {
        std::string m = text.substr(start, plus - start);
        for (char& c : m)
            c = static_cast<char>(g_ascii_tolower(c));
        // Names that are not listed count as Control, which is how "cmdorctrl", "ctrl" and
        // "control" come out the same.
        out += m == "shift"                  ? "<Shift>"
               : m == "alt" || m == "option" ? "<Alt>"
               : m == "super" || m == "meta" ? "<Super>"
               : m == "altgr"                ? "<Mod5>"
                                             : "<Control>";
    }
    std::string key = text.substr(start);
    // A single letter is lowered so that it does not suggest Shift by itself; longer names such as
    // "F5" keep their case, which GTK's key names depend on.
    if (key.size() == 1)
        key[0] = static_cast<char>(g_ascii_tolower(key[0]));
    return out + key;
}

// The data of one menu item's handler, allocated in build_item and freed by free_activation when
// the signal connection goes away with the item.
struct Activation {
    PluginOperations* operations;
    int rid;
};

void on_item_activate(GtkMenuItem*, gpointer data)
{
    const auto* a = static_cast<Activation*>(data);
    if (a->operations)
        a->operations->menu_item_activated(a->rid);
}

void free_activation(gpointer data, GClosure*)
{
    delete static_cast<Activation*>(data);
}

void run_action(GtkMenuItem*, gpointer data)
{
    (*static_cast<std::function<void()>*>(data))();
}

// GLib calls this when the connection is released, so the function lives as long as the item can
// be activated.
void free_action(gpointer data, GClosure*)
{
    delete static_cast<std::function<void()>*>(data);
}

// Each monitor is scaled by its own factor: at scale 2, a logical width of 1920 is reported as
// 3840.
Monitor monitor_of(GdkMonitor* m)
{
    GdkRectangle area, work;
    gdk_monitor_get_geometry(m, &area);
    gdk_monitor_get_workarea(m, &work);
    const double s = gdk_monitor_get_scale_factor(m);
    const char* model = gdk_monitor_get_model(m);
    // The model may be null, and a std::string must not be built from a null pointer.
    return {model ? model : "",
            {area.x * s, area.y * s},
            {area.width * s, area.height * s},
            {work.x * s, work.y * s},
            {work.width * s, work.height * s},
            s};
}

// The display's monitors, the primary one first.
std::vector<GdkMonitor*> ordered_monitors()
{
    GdkDisplay* display = gdk_display_get_default();
    std::vector<GdkMonitor*> out;
    // There may be no primary monitor; the list then keeps the display's order.
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    if (primary)
        out.push_back(primary);
    // Skips the primary monitor, which is already at the front, so it is not listed twice.
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
        if (GdkMonitor* m = gdk_display_get_monitor(display, i); m != primary)
            out.push_back(m);
    return out;
}

} // namespace

// GTK 3 marks GtkStatusIcon as deprecated; the pair of macros silences the warnings for this
// stretch alone.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
struct GtkDesktop::Tray {
    // Icon and menu belong to the Tray, whose destructor releases both. The signal handlers get
    // the Tray's address, so it has to live as long as the icon.
    GtkStatusIcon* icon = nullptr;
    GtkWidget* menu = nullptr;
    bool menu_on_left_click = true;
    int rid = 0;
    // Back pointer for reaching operations_ at the time of a click; the desktop must outlive its
    // trays.
    GtkDesktop* owner = nullptr;

    ~Tray()
    {
        if (menu)
            gtk_widget_destroy(menu);
        if (icon)
            g_object_unref(icon);
    }
    // Opens the menu at the icon's position. Button and time come from the event behind it, which
    // GTK uses to grab the pointer. Without a menu nothing happens.
    void pop(guint button, guint32 time)
    {
        if (menu)
            gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, gtk_status_icon_position_menu, icon,
                           button, time);
    }
    static void on_activate(GtkStatusIcon*, gpointer data)
    {
        auto* t = static_cast<Tray*>(data);
        // The click is reported before the menu opens, and also when the menu does not open on a
        // left click.
        if (t->owner->operations_)
            t->owner->operations_->tray_clicked(t->rid, "Left");
        if (t->menu_on_left_click)
            t->pop(1, gtk_get_current_event_time());
    }
    static void on_popup(GtkStatusIcon*, guint button, guint time, gpointer data)
    {
        auto* t = static_cast<Tray*>(data);
        if (t->owner->operations_)
            t->owner->operations_->tray_clicked(t->rid, "Right");
        // A right click opens the menu whatever menu_on_left_click says.
        t->pop(button, time);
    }
};
G_GNUC_END_IGNORE_DEPRECATIONS

GtkDesktop::GtkDesktop(webview::Host& host) : host_(host) {}

GtkDesktop::~GtkDesktop()
{
    // Cleared while the rest of the object still exists, because the trays point back to it.
    trays_.clear();
    if (popup_)
        gtk_widget_destroy(static_cast<GtkWidget*>(popup_));
}

// Logical pixels times this factor give physical ones. Without a window it is 1 and not 0, so
// popup_menu can divide by it.
double GtkDesktop::scale() const
{
    GtkWindow* w = window_of(host_);
    return w ? gtk_widget_get_scale_factor(GTK_WIDGET(w)) : 1.0;
}

WindowState GtkDesktop::window() const
{
    WindowState s;
    GtkWindow* w = window_of(host_);
    // Without a window the caller gets the default values of WindowState.
    if (!w)
        return s;
    const double k = scale();
    s.scale = k;
    const char* title = gtk_window_get_title(w);
    s.title = title ? title : "";
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(w, &x, &y);
    gtk_window_get_size(w, &width, &height);
    // First values from GTK's own record, for a window that has no GdkWindow yet. At scale 2, a
    // logical position of 100 becomes 200.
    s.outer_position = {x * k, y * k};
    s.inner_size = {width * k, height * k};
    s.outer_size = s.inner_size;
    s.inner_position = s.outer_position;
    // Once the window is realized, GDK tells the content from the frame: the origin is where the
    // content starts, while the frame extents include the window manager's decorations.
    if (GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w))) {
        gdk_window_get_origin(g, &x, &y);
        s.inner_position = {x * k, y * k};
        GdkRectangle frame;
        gdk_window_get_frame_extents(g, &frame);
        s.outer_position = {frame.x * k, frame.y * k};
        s.outer_size = {frame.width * k, frame.height * k};
        // A set of flags, so the window can be maximized and above the others at the same time.
        const GdkWindowState state = gdk_window_get_state(g);
        s.fullscreen = state & GDK_WINDOW_STATE_FULLSCREEN;
        s.minimized = state & GDK_WINDOW_STATE_ICONIFIED;
        s.maximized = state & GDK_WINDOW_STATE_MAXIMIZED;
        s.always_on_top = state & GDK_WINDOW_STATE_ABOVE;
    }
    s.focused = host_.is_focused();
    s.decorated = gtk_window_get_decorated(w);
    s.resizable = gtk_window_get_resizable(w);
    s.visible = gtk_widget_get_visible(GTK_WIDGET(w));
    gboolean dark = FALSE;
    gchar* theme = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark,
                 "gtk-theme-name", &theme, nullptr);
    // Dark if the application setting asks for it or if the theme's name contains "dark" in small
    // letters, as in "Adwaita-dark".
    s.theme = dark || (theme && std::strstr(theme, "dark")) ? "dark" : "light";
    // g_object_get returned a copy of the theme name, which has to be freed here.
    g_free(theme);
    return s;
}

std::vector<Monitor> GtkDesktop::monitors() const
{
    std::vector<Monitor> out;
    for (GdkMonitor* m : ordered_monitors())
        out.push_back(monitor_of(m));
    return out;
}

// The index counts in the order of monitors(), since both use ordered_monitors(), so 0 is the
// primary monitor where there is one. Empty before the window is realized.
std::optional<std::size_t> GtkDesktop::current_monitor() const
{
    GtkWindow* w = window_of(host_);
    GdkWindow* g = w ? gtk_widget_get_window(GTK_WIDGET(w)) : nullptr;
    if (!g)
        return std::nullopt;
    GdkMonitor* current = gdk_display_get_monitor_at_window(gdk_display_get_default(), g);
    const std::vector<GdkMonitor*> all = ordered_monitors();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i] == current)
            return i;
    return std::nullopt;
}

// The position is in screen coordinates, scaled by the window's factor; without a pointer device
// it stays at 0, 0.
Point GtkDesktop::cursor() const
{
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    int x = 0, y = 0;
    if (pointer)
        gdk_device_get_position(pointer, nullptr, &x, &y);
    return {x * scale(), y * scale()};
}

// The view's offset within the window. If a menu bar pushes the view down by 25 logical pixels, y
// is 50 at scale 2.
Point GtkDesktop::webview_position() const
{
    auto* view = static_cast<GtkWidget*>(host_.native_view());
    GtkWindow* w = window_of(host_);
    int x = 0, y = 0;
    if (view && w)
        gtk_widget_translate_coordinates(view, GTK_WIDGET(w), 0, 0, &x, &y);
    return {x * scale(), y * scale()};
}

Extent GtkDesktop::webview_size() const
{
    auto* view = static_cast<GtkWidget*>(host_.native_view());
    if (!view)
        return {};
    return {gtk_widget_get_allocated_width(view) * scale(),
            gtk_widget_get_allocated_height(view) * scale()};
}

// Asks the loaded library at run time, so this can differ from the version that the program was
// built against.
std::string GtkDesktop::framework_version() const
{
    return std::to_string(webkit_get_major_version()) + "." +
           std::to_string(webkit_get_minor_version()) + "." +
           std::to_string(webkit_get_micro_version());
}

Result<Image> GtkDesktop::decode_image(const std::vector<std::uint8_t>& bytes) const
{
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* error = nullptr;
    // Closing is part of decoding: the loader may finish the image, or find that the data ends too
    // early, just then.
    const bool read = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error) &&
                      gdk_pixbuf_loader_close(loader, &error);
    // This pixbuf belongs to the loader, so it must not be unreffed here or used after the loader
    // is released.
    GdkPixbuf* decoded = read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (!decoded) {
        std::string text = std::string("the image does not decode: ") +
                           (error ? error->message : "unknown image format");
        if (error)
            g_error_free(error);
        if (!read)
            gdk_pixbuf_loader_close(loader, nullptr);
        g_object_unref(loader);
        return {{}, Error::make(text)};
    }
    // Makes a new pixbuf with four channels, even if the source has alpha already, so the loader
    // can go right after. FALSE means that no colour is turned transparent.
    GdkPixbuf* rgba = gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0);
    g_object_unref(loader);
    Image image{gdk_pixbuf_get_width(rgba), gdk_pixbuf_get_height(rgba), {}};
    // A row in memory may be longer than its pixels. Copying row by row drops the padding: an
    // image 3 pixels wide gives 12 bytes a row, and row 2 starts at byte 24 of the result.
    const int stride = gdk_pixbuf_get_rowstride(rgba);
    const guint8* pixels = gdk_pixbuf_read_pixels(rgba);
    for (int row = 0; row < image.height; ++row)
        image.rgba.insert(image.rgba.end(), pixels + row * stride,
                          pixels + row * stride + image.width * 4);
    g_object_unref(rgba);
    return {std::move(image), {}};
}

// Returns at once; the answer comes later through the callback, on the main thread.
void GtkDesktop::show_message(const MessageDialog& d, std::function<void(bool)> answered)
{
    const GtkMessageType type = d.kind == "error"     ? GTK_MESSAGE_ERROR
                                : d.kind == "warning" ? GTK_MESSAGE_WARNING
                                                      : GTK_MESSAGE_INFO;
    // The message goes in as an argument of "%s", so a percent sign in it is shown and not read as
    // a format.
    GtkWidget* dialog = gtk_message_dialog_new(
        window_of(host_), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
        GTK_BUTTONS_NONE, "%s", d.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), d.title.c_str());
    // Without a cancel label the dialog has the OK button alone.
    if (!d.cancel_label.empty())
        gtk_dialog_add_button(GTK_DIALOG(dialog), d.cancel_label.c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), d.ok_label.c_str(), GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    // Responses other than OK, such as closing the dialog, count as false. The callback lives on
    // the heap with the signal connection and is deleted with it.
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
            (*static_cast<std::function<void(bool)>*>(data))(response == GTK_RESPONSE_OK);
            gtk_widget_destroy(GTK_WIDGET(self));
        }),
        new std::function<void(bool)>(std::move(answered)),
        [](gpointer data, GClosure*) { delete static_cast<std::function<void(bool)>*>(data); },
        GConnectFlags(0));
    gtk_widget_show_all(dialog);
}

// Carries out the items that need no round trip through the plugin operations. An unknown name
// does nothing.
void GtkDesktop::run_predefined(const std::string& item)
{
    static const std::map<std::string, const char*> editing = {
        {"Copy", WEBKIT_EDITING_COMMAND_COPY},   {"Cut", WEBKIT_EDITING_COMMAND_CUT},
        {"Paste", WEBKIT_EDITING_COMMAND_PASTE}, {"SelectAll", WEBKIT_EDITING_COMMAND_SELECT_ALL},
        {"Undo", WEBKIT_EDITING_COMMAND_UNDO},   {"Redo", WEBKIT_EDITING_COMMAND_REDO}};
    // Editing commands act on the page's selection and focus, so they need the view; without one
    // the name matches nothing further down.
    if (const auto it = editing.find(item); it != editing.end() && host_.native_view())
        return webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(host_.native_view()),
                                                       it->second);
    if (item == "Minimize")
        return host_.minimize();
    if (item == "Maximize")
        return host_.toggle_maximize();
    // One item toggles both ways, based on the state that GDK reports now.
    if (item == "Fullscreen" && window_of(host_)) {
        const bool full = window().fullscreen;
        return full ? gtk_window_unfullscreen(window_of(host_))
                    : gtk_window_fullscreen(window_of(host_));
    }
    // Both go through the close request, so the close listener has its say before the program
    // ends.
    if (item == "CloseWindow" || item == "Quit")
        return host_.request_close();
    // Hide, HideOthers, ShowAll, Services and About have no Linux form here.
}

// Returns a new widget with a floating reference, which the menu shell takes over in build_menu.
void* GtkDesktop::build_item(const MenuNode& node)
{
    if (node.predefined == "Separator")
        return gtk_separator_menu_item_new();
    GtkWidget* item = node.kind == "Check" ? gtk_check_menu_item_new_with_label(node.text.c_str())
                                           : gtk_menu_item_new_with_label(node.text.c_str());
    // Set before the handler is connected below: changing the mark emits "activate", which would
    // otherwise report a click that nobody made.
    if (node.kind == "Check")
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), node.checked);
    gtk_widget_set_sensitive(item, node.enabled);
    if (!node.accelerator.empty()) {
        guint key = 0;
        GdkModifierType mods{};
        // A text that GTK cannot parse leaves the key at 0. The result is used for the label
        // beside the item's text; no key is bound here.
        gtk_accelerator_parse(gtk_accelerator(node.accelerator).c_str(), &key, &mods);
        if (GtkWidget* label = gtk_bin_get_child(GTK_BIN(item)); GTK_IS_ACCEL_LABEL(label))
            gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
    }
    // Builds the nested menu by calling back into build_menu, to whatever depth the snapshot has.
    // The item that opens it gets no handler of its own.
    if (node.kind == "Submenu") {
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item),
                                  static_cast<GtkWidget*>(build_menu(node, false)));
    } else if (!node.predefined.empty()) {
        // The name is copied into the function, since the node belongs to the caller's snapshot
        // and may be gone at the time of the click. The desktop itself is captured by pointer and
        // must still exist then.
        g_signal_connect_data(
            item, "activate", G_CALLBACK(run_action),
            new std::function<void()>([this, name = node.predefined] { run_predefined(name); }),
            free_action, GConnectFlags(0));
    } else {
        // The item reports its rid, which is how the receiver tells which one was activated.
        g_signal_connect_data(item, "activate", G_CALLBACK(on_item_activate),
                              new Activation{operations_, node.rid}, free_activation,
                              GConnectFlags(0));
    }
    return item;
}

void* GtkDesktop::build_menu(const MenuNode& menu, bool bar)
{
    GtkWidget* shell = bar ? gtk_menu_bar_new() : gtk_menu_new();
    for (const MenuNode& child : menu.items)
        gtk_menu_shell_append(GTK_MENU_SHELL(shell), static_cast<GtkWidget*>(build_item(child)));
    // For a popup menu GTK shows the items but not the menu itself, so it does not open yet; a
    // menu bar becomes visible as a whole.
    gtk_widget_show_all(shell);
    return shell;
}

void GtkDesktop::popup_menu(const MenuNode& menu, std::optional<Point> at)
{
    // The last popup is kept after it closes and is destroyed here, when the next one replaces it,
    // or else in the destructor.
    if (popup_)
        gtk_widget_destroy(static_cast<GtkWidget*>(popup_));
    auto* shown = static_cast<GtkWidget*>(build_menu(menu, false));
    popup_ = shown;
    GtkWindow* w = window_of(host_);
    if (w)
        gtk_menu_attach_to_widget(GTK_MENU(shown), GTK_WIDGET(w), nullptr);
    GdkWindow* g = w ? gtk_widget_get_window(GTK_WIDGET(w)) : nullptr;
    if (at && g) {
        // The point comes in physical pixels and GTK wants logical ones: at scale 2, x = 300
        // becomes 150. The fraction is cut off.
        const GdkRectangle rect{static_cast<int>(at->x / scale()),
                                static_cast<int>(at->y / scale()), 1, 1};
        // Both anchors are the top left corner, so the menu opens to the right of the point and
        // below it, unless GTK has to move it to fit the screen.
        gtk_menu_popup_at_rect(GTK_MENU(shown), g, &rect, GDK_GRAVITY_NORTH_WEST,
                               GDK_GRAVITY_NORTH_WEST, nullptr);
    } else {
        gtk_menu_popup_at_pointer(GTK_MENU(shown), nullptr);
    }
}

void GtkDesktop::set_window_menu(const MenuNode* menu)
{
    auto* box = static_cast<GtkWidget*>(host_.native_box());
    if (menu_bar_)
        gtk_widget_destroy(static_cast<GtkWidget*>(menu_bar_));
    menu_bar_ = nullptr;
    // A null menu means that the bar is removed and not replaced.
    if (!menu || !box)
        return;
    auto* bar = static_cast<GtkWidget*>(build_menu(*menu, true));
    // Packed at the start of the box, above the view that the host packed at the end, and without
    // expanding, so the view keeps the remaining height.
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    menu_bar_ = bar;
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
void GtkDesktop::show_tray(int rid, const TrayState& state)
{
    // The first call for a rid leaves an empty slot here, which is filled below; later calls
    // update the same icon instead of adding another.
    std::unique_ptr<Tray>& tray = trays_[rid];
    if (!tray) {
        tray = std::make_unique<Tray>();
        tray->rid = rid;
        tray->owner = this;
        tray->icon = gtk_status_icon_new();
        // The handlers get the address of the heap object, which does not change when the
        // container of trays does.
        g_signal_connect(tray->icon, "activate", G_CALLBACK(Tray::on_activate), tray.get());
        g_signal_connect(tray->icon, "popup-menu", G_CALLBACK(Tray::on_popup), tray.get());
    }
    if (state.icon) {
        GdkPixbuf* pixbuf = pixbuf_of(*state.icon);
        gtk_status_icon_set_from_pixbuf(tray->icon, pixbuf);
        // The status icon holds its own reference, so the one from pixbuf_of is released.
        g_object_unref(pixbuf);
    } else {
        gtk_status_icon_set_from_icon_name(tray->icon, "application-x-executable");
    }
    // Null removes the tooltip, where an empty string would set an empty text.
    gtk_status_icon_set_tooltip_text(tray->icon,
                                     state.tooltip.empty() ? nullptr : state.tooltip.c_str());
    gtk_status_icon_set_title(tray->icon, state.title.c_str());
    gtk_status_icon_set_name(tray->icon, state.id.c_str());
    gtk_status_icon_set_visible(tray->icon, state.visible);
    tray->menu_on_left_click = state.menu_on_left_click;
    // The old menu goes first, since the new one is built from scratch. Without a menu in the
    // state the pointer becomes null and pop() does nothing.
    if (tray->menu)
        gtk_widget_destroy(tray->menu);
    tray->menu = state.menu ? static_cast<GtkWidget*>(build_menu(*state.menu, false)) : nullptr;
}
G_GNUC_END_IGNORE_DEPRECATIONS

void GtkDesktop::remove_tray(int rid)
{
    // Erasing runs the Tray destructor, which removes the icon and its menu. An unknown rid has no
    // effect.
    trays_.erase(rid);
}

// Calls a callback that the page registered through transformCallback. The message is inserted as
// script text, so it must be valid JSON: callback 7 with {"a":1} runs deliver(7, {"a":1}). A page
// without the bridge ignores the call, and the result is dropped.
void GtkDesktop::send_to_page(long long callback, const std::string& message)
{
    host_.call_page_function("const deliver = window.__OMBRELIX_CALLBACK__; if (deliver) deliver(" +
                                 std::to_string(callback) + ", " + message + "); return null;",
                             [](bool, std::string) {});
}

} // namespace kor::shell
