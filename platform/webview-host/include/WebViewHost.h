// A small desktop web-view host over GTK 3 and WebKitGTK 4.1: one window
// with one web view, a custom secure and CORS-enabled URI scheme, and a
// command bridge (one script-message handler with reply; a document-start
// script gives the page its in-shell marker and `invoke`). Every call of
// this class runs on the GTK main thread; post() is the one entry from
// other threads.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kor::webview {

struct WindowSpec {
    std::string label = "main";
    std::string title;
    std::string url;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    bool decorated = true;
    bool resizable = true;
    // A page origin besides the scheme's that the window may show (the
    // development server), and the content security policy that its pages
    // get as a meta element, since its server, not the host, answers them.
    std::string extra_origin;
    std::string extra_origin_policy;
};

struct SchemeResponse {
    int status = 200;
    std::string content_type;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};
using SchemeHandler = std::function<SchemeResponse(const std::string& path)>;

// The answer to one bridge call: a JSON value, or a plain error text. It
// may be given from any thread, once.
class Reply {
public:
    virtual ~Reply() = default;
    virtual void resolve(const std::string& json) = 0;
    virtual void reject(const std::string& text) = 0;
};

struct BridgeCall {
    std::string command;
    std::string args_json; // the argument object as JSON text
    std::string origin;    // of the page that called
    std::string window_label;
};
using CommandHandler = std::function<void(const BridgeCall& call, std::shared_ptr<Reply> reply)>;

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Before run(): the page scheme, the bridge, the window-event listener
    // (a close request, already cancelled) and the hook run once after the
    // window shows.
    void register_scheme(const std::string& scheme, SchemeHandler handler);
    void set_command_handler(CommandHandler handler);
    void on_close_request(std::function<void()> listener);
    void on_page_loaded(std::function<void()> listener);
    void on_window_shown(std::function<void()> listener);
    void set_setup_hook(std::function<void()> hook);

    // Creates the window and runs the main loop until quit(); returns its code.
    int run(const WindowSpec& spec);
    void quit(int code);
    // Runs work on the main thread.
    static void post(std::function<void()> work);

    // Window operations of the window "main".
    void minimize();
    void unminimize();
    void toggle_maximize();
    bool is_maximized() const;
    bool is_focused() const;
    void show_and_focus();
    void start_dragging();
    void request_close();

    // Calls an async function body in the page; done gets (ok, JSON of the
    // result or the error text).
    void call_page_function(const std::string& body, std::function<void(bool, std::string)> done);

    std::optional<std::string> open_file_dialog(const std::vector<FileFilter>& filters);
    std::optional<std::string> save_file_dialog(const std::string& default_path,
                                                const std::vector<FileFilter>& filters);
    // The system's default handler for a URI (or a folder's file:// URI);
    // empty on success, else the system's error text.
    std::string open_uri(const std::string& uri);

    std::string page_origin() const;

    // The GTK objects, for the window system's other uses: the GtkWindow,
    // the WebKitWebView and the vertical GtkBox that holds a menu bar above
    // the view. Null before run() and after the window is gone.
    void* native_window() const;
    void* native_view() const;
    void* native_box() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

} // namespace kor::webview
