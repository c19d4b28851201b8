// The GTK/WebKitGTK side of the host. The bridge's page script posts
// {cmd, args} to the handler "ombrelix" and gets back an envelope
// {"ok":bool,"value":...}; the script turns a refusal into a rejection with
// the plain error text.
#include "WebViewHost.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <mutex>

namespace kor::webview {

namespace {

// Runs one GTK window with one WebKit view and carries calls between the page and the program.
// run() connects the signals to the static callbacks of Host::State, which receive a raw State
// pointer and use the listeners stored there, so the setters come before run() and the Host must
// outlive the main loop. A page call enters at on_message, goes to the command handler with a
// ScriptReply, and its answer returns to the main thread through post(). call_page_function()
// works the other way, and its result arrives in on_page_function. Once the window is destroyed
// the widget pointers are null and the window operations do nothing.
constexpr const char* kHandlerName = "ombrelix";

// The page's view of the shell: the marker, invoke and callbacks.
constexpr const char* kBridgeScript = R"JS((() => {
  const handler = window.webkit.messageHandlers.ombrelix;
  const callbacks = new Map();
  let nextCallback = 1;
  Object.defineProperty(window, "isTauri", { value: true });
  window.__TAURI_INTERNALS__ = Object.freeze({
    invoke(cmd, args = {}) {
      return handler.postMessage({ cmd: String(cmd), args: JSON.stringify(args ?? {}) }).then((text) => {
        const envelope = JSON.parse(text);
        if (!envelope.ok) throw envelope.value;
        return envelope.value;
      });
    },
    transformCallback(callback, once = false) {
      const id = nextCallback++;
      callbacks.set(id, (message) => { if (once) callbacks.delete(id); callback(message); });
      return id;
    },
  });
  Object.defineProperty(window, "__OMBRELIX_CALLBACK__", {
    value: (id, message) => { const cb = callbacks.get(id); if (cb) cb(message); },
  });
})();)JS";

// Puts the policy into the page as the first element of its head, before
// any script of the page runs.
constexpr const char* kPolicyScript = R"JS(((origin, policy) => {
  if (location.origin !== origin) return;
  const place = () => {
    if (!document.head || document.querySelector("meta[data-ombrelix-policy]")) return Boolean(document.head);
    const meta = document.createElement("meta");
    meta.httpEquiv = "Content-Security-Policy";
    meta.content = policy;
    meta.dataset.ombrelixPolicy = "";
    document.head.prepend(meta);
    return true;
  };
  if (!place()) new MutationObserver((_, observer) => { if (place()) observer.disconnect(); })
    .observe(document, { childList: true, subtree: true });
}))JS";

// Quotes a text as a JSON string, which also serves as a JavaScript literal when run() builds the
// policy script. For example, a"b becomes "a\"b", with the outer quotes included.
std::string json_string(const std::string& s)
{
    std::string out = "\"";
    // The bytes are read as unsigned: a UTF-8 byte such as 0xC3 would be negative as a signed char
    // and would be taken for a control character below 0x20.
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                // Bytes from 0x80 up pass unchanged, so UTF-8 text stays UTF-8.
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

// Cuts an address down to scheme, host and port. The text "null" stands for an address that is
// missing or has no "://", such as about:blank.
std::string origin_of(const char* uri)
{
    if (!uri)
        return "null";
    const std::string u = uri;
    const std::size_t scheme_end = u.find("://");
    if (scheme_end == std::string::npos)
        return "null";
    const std::size_t path = u.find('/', scheme_end + 3);
    return u.substr(0, path);
}

// The one context in which reply values are made; it lives as long as the
// program (a context per reply tore down a virtual machine each time, and
// that crashed while WebKit still held the reply's text).
JSCContext* reply_context()
{
    static JSCContext* context = jsc_context_new();
    return context;
}

// Answers a script message once, on the main thread.
class ScriptReply : public Reply {
public:
    // Takes its own reference, so the reply outlives the signal handler and a command can answer
    // later.
    explicit ScriptReply(WebKitScriptMessageReply* reply)
        : reply_(webkit_script_message_reply_ref(reply))
    {
    }
    ~ScriptReply() override
    {
        // The last shared_ptr is gone here, so no other thread can still be answering and the lock
        // is not needed for this test.
        if (reply_) {
            // Never answered: the page gets a refusal rather than a hang.
            finish(false, "\"the command ended without an answer\"");
        }
    }
    // The JSON goes into the envelope as it is, so it must be one valid JSON value; a bad one
    // makes JSON.parse fail in the page. A rejection is plain text and is quoted first.
    void resolve(const std::string& json) override { finish(true, json); }
    void reject(const std::string& text) override { finish(false, json_string(text)); }

private:
    void finish(bool ok, const std::string& value)
    {
        WebKitScriptMessageReply* reply = nullptr;
        {
            // The exchange under the lock lets one caller take the pointer. A second answer, or
            // one racing from another thread, finds null and is dropped.
            std::lock_guard<std::mutex> guard(lock_);
            reply = std::exchange(reply_, nullptr);
        }
        if (!reply)
            return;
        // resolve("42") gives {"ok":true,"value":42}, and reject("no") gives
        // {"ok":false,"value":"no"}.
        const std::string envelope =
            std::string("{\"ok\":") + (ok ? "true" : "false") + ",\"value\":" + value + "}";
        // The work captures the reply pointer and the text, not this object, because the
        // ScriptReply may be destroyed before the main loop gets to it. The reference taken in the
        // constructor passes to the work, which releases it after answering.
        Host::post([reply, envelope] {
            JSCValue* text = jsc_value_new_string(reply_context(), envelope.c_str());
            webkit_script_message_reply_return_value(reply, text);
            g_object_unref(text);
            webkit_script_message_reply_unref(reply);
        });
    }
    std::mutex lock_;
    WebKitScriptMessageReply* reply_;
};

gboolean run_posted(gpointer data)
{
    // Takes over the function that post() or run() allocated, so it is freed after its one call.
    std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(data));
    (*work)();
    // Removes the idle source; otherwise GLib would call again with the deleted function.
    return G_SOURCE_REMOVE;
}

// Extensions come without the dot: "png" becomes the pattern "*.png". An empty list adds no
// filter.
void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters)
{
    for (const FileFilter& f : filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const std::string& ext : f.extensions)
            gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
        // The chooser takes over the new filter's floating reference, so there is nothing to
        // release here.
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

// Runs a file chooser to its answer and frees it: the chosen path, if any.
std::optional<std::string> run_chooser(GtkFileChooserNative* dialog,
                                       const std::vector<FileFilter>& filters)
{
    add_filters(GTK_FILE_CHOOSER(dialog), filters);
    std::optional<std::string> chosen;
    // Blocks in a nested main loop, so signals and posted work keep running while the dialog is
    // open and may change the host's state before this returns.
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        // An accepted choice without a local path gives a null name; the result then stays empty,
        // the same as a cancelled dialog.
        if (name)
            chosen = name;
        g_free(name);
    }
    g_object_unref(dialog);
    return chosen;
}

// X's handler before ours: GDK's, which ends the program on any error.
XErrorHandler gdk_x_error_handler = nullptr;

// A window destroyed from outside (a window manager's or xdotool's
// XDestroyWindow) leaves requests in flight that name it; their errors
// are expected and ignored. Every other error goes to GDK's handler.
int ignore_gone_window_errors(Display* display, XErrorEvent* error)
{
    if (error->error_code == BadWindow || error->error_code == BadDrawable)
        return 0;
    // Xlib ignores the returned value; what counts is whether GDK's handler gets to see the error.
    return gdk_x_error_handler ? gdk_x_error_handler(display, error) : 0;
}

} // namespace

// What the GTK and WebKit callbacks share, used on the main thread without a lock. The callbacks
// hold its plain address, which stays the same because Host keeps it behind a unique_ptr.
struct Host::State {
    std::string scheme;
    SchemeHandler scheme_handler;
    CommandHandler command_handler;
    std::function<void()> close_listener;
    std::function<void()> loaded_listener;
    // Emptied when it is called, unlike the other listeners, which stay set.
    std::function<void()> shown_listener;
    std::function<void()> setup_hook;
    // Borrowed pointers to widgets that GTK owns. on_destroy sets the three to null together.
    GtkWidget* window = nullptr;
    GtkWidget* box = nullptr;
    WebKitWebView* view = nullptr;
    std::string label;
    std::string extra_origin;
    // Stays 0 when the window is destroyed without a quit(code), so run() then returns 0.
    int exit_code = 0;
    bool focused = false;
    // The last button press on the page, for start_dragging.
    int press_button = 0;
    // Position in root (screen) coordinates, as gtk_window_begin_move_drag expects.
    int press_x = 0, press_y = 0;
    guint32 press_time = 0;

    // Answers one request for the custom scheme, synchronously on the main thread, so a slow
    // handler holds up the window too.
    static void serve_scheme(WebKitURISchemeRequest* request, gpointer data)
    {
        auto* state = static_cast<State*>(data);
        const char* path = webkit_uri_scheme_request_get_path(request);
        // The handler is called without a test for being set, so register_scheme() needs a
        // callable one. A missing path reaches it as an empty string.
        const SchemeResponse answer = state->scheme_handler(path ? path : "");
        // g_bytes_new copies the body, so the stream does not depend on the local answer, which is
        // gone when this function returns.
        GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        WebKitURISchemeResponse* response =
            webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
        webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
        webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        // Appending rather than replacing keeps several headers of the same name, such as two
        // cookies.
        for (const auto& [name, value] : answer.headers)
            soup_message_headers_append(headers, name.c_str(), value.c_str());
        webkit_uri_scheme_response_set_http_headers(response, headers); // takes the headers
        webkit_uri_scheme_request_finish_with_response(request, response);
        // The request and the response hold their own references by now; these calls release the
        // local ones.
        g_object_unref(response);
        g_object_unref(stream);
        g_bytes_unref(bytes);
    }

    // Receives what the page's invoke() posted. The arguments arrive as a string of JSON, not as
    // an object, and go on to the command handler unparsed.
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                               WebKitScriptMessageReply* reply, gpointer data)
    {
        auto* state = static_cast<State*>(data);
        auto answer = std::make_shared<ScriptReply>(reply);
        JSCValue* cmd = jsc_value_object_get_property(value, "cmd");
        JSCValue* args = jsc_value_object_get_property(value, "args");
        // A value that is not a string gives null here; the call then carries an empty command, or
        // "{}" for the arguments.
        char* cmd_text = jsc_value_is_string(cmd) ? jsc_value_to_string(cmd) : nullptr;
        char* args_text = jsc_value_is_string(args) ? jsc_value_to_string(args) : nullptr;
        // The texts are copied into the call before they are freed below. The origin is read from
        // the view's current address, not from the message, so the page cannot choose it.
        BridgeCall call{cmd_text ? cmd_text : "", args_text ? args_text : "{}",
                        origin_of(webkit_web_view_get_uri(state->view)), state->label};
        g_free(cmd_text);
        g_free(args_text);
        g_object_unref(cmd);
        g_object_unref(args);
        // The handler may keep the shared reply and answer later. If it drops the last copy
        // without answering, the ScriptReply destructor sends a refusal.
        if (state->command_handler)
            state->command_handler(call, answer);
        else
            answer->reject("Command " + call.command + " not found");
        // TRUE tells WebKit that the message is handled and that the reply comes through the kept
        // reference.
        return TRUE;
    }

    // Reached by the user's close button and by request_close(). With no listener set, a close
    // request has no effect.
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data)
    {
        auto* state = static_cast<State*>(data);
        if (state->close_listener)
            state->close_listener();
        return TRUE; // the close is cancelled: the listener decides what happens
    }

    // The window destroyed by the window system: the program ends as after
    // a close (the page can no longer be asked).
    static void on_destroy(GtkWidget*, gpointer data)
    {
        auto* state = static_cast<State*>(data);
        // The pointers are cleared before the loop ends, so work that still runs on the way out
        // sees a window that is gone.
        state->window = nullptr; // the view goes with it
        state->box = nullptr;
        state->view = nullptr;
        // This can run twice, for the destroy event and then for the destroy signal, and
        // gtk_main_quit must not be called without a running loop.
        if (gtk_main_level() > 0)
            gtk_main_quit();
    }

    // The X window destroyed from outside (xdotool windowclose) while the
    // widget lives on: the same end.
    static gboolean on_destroy_event(GtkWidget* widget, GdkEvent*, gpointer data)
    {
        on_destroy(widget, data);
        // FALSE leaves the event to GTK's own handling as well.
        return FALSE;
    }

    // A drag asked for by the page arrives later as a command, when the GTK event is gone, so its
    // details are kept here.
    static gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer data)
    {
        auto* state = static_cast<State*>(data);
        state->press_button = static_cast<int>(event->button);
        state->press_x = static_cast<int>(event->x_root);
        state->press_y = static_cast<int>(event->y_root);
        state->press_time = event->time;
        // FALSE lets the press go on to the page.
        return FALSE;
    }

    // Connected to both focus-in and focus-out; the event's own flag tells them apart.
    static gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer data)
    {
        static_cast<State*>(data)->focused = event->in != 0;
        return FALSE;
    }

    static gboolean on_map(GtkWidget*, GdkEvent*, gpointer data)
    {
        auto* state = static_cast<State*>(data);
        // The exchange empties the field before the call, so a later map event, for instance after
        // the window was hidden, does not call the listener again.
        if (state->shown_listener)
            std::exchange(state->shown_listener, nullptr)();
        return FALSE;
    }

    static void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer data)
    {
        auto* state = static_cast<State*>(data);
        // Runs at the end of each load, so a reload calls the listener again.
        if (event == WEBKIT_LOAD_FINISHED && state->loaded_listener)
            state->loaded_listener();
    }

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer data)
    {
        auto* state = static_cast<State*>(data);
        // Other decisions, such as those about a response, get WebKit's default treatment.
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
            return FALSE;
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitURIRequest* request = webkit_navigation_action_get_request(
            webkit_navigation_policy_decision_get_navigation_action(nav));
        const std::string uri = webkit_uri_request_get_uri(request);
        // The window shows only the product's own pages.
        const bool extra =
            !state->extra_origin.empty() && origin_of(uri.c_str()) == state->extra_origin;
        if (uri.rfind(state->scheme + "://", 0) != 0 && uri != "about:blank" && !extra) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }

    static void on_page_function(GObject* source, GAsyncResult* result, gpointer data)
    {
        // Takes over the function allocated in call_page_function(), so both ways out of this
        // callback free it.
        std::unique_ptr<std::function<void(bool, std::string)>> done(
            static_cast<std::function<void(bool, std::string)>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        // No value means that the script threw or could not run; the error text then goes to the
        // caller with false.
        if (!value) {
            (*done)(false, error ? error->message : "page function failed");
            if (error)
                g_error_free(error);
            return;
        }
        // A result that has no JSON form gives null here and is reported as the text "null".
        char* json = jsc_value_to_json(value, 0);
        (*done)(true, json ? json : "null");
        g_free(json);
        g_object_unref(value);
    }
};

Host::Host() : state_(std::make_unique<State>()) {}
// Defined here because the unique_ptr must see the complete State to delete it, and the header
// just declares that type.
Host::~Host() = default;

// run() hands the scheme's name to WebKit, so a later call would change the navigation test but
// not the registration. One scheme is kept; a second call replaces the first.
void Host::register_scheme(const std::string& scheme, SchemeHandler handler)
{
    state_->scheme = scheme;
    state_->scheme_handler = std::move(handler);
}

void Host::set_command_handler(CommandHandler handler)
{
    state_->command_handler = std::move(handler);
}

void Host::on_close_request(std::function<void()> listener)
{
    state_->close_listener = std::move(listener);
}

void Host::on_page_loaded(std::function<void()> listener)
{
    state_->loaded_listener = std::move(listener);
}

void Host::on_window_shown(std::function<void()> listener)
{
    state_->shown_listener = std::move(listener);
}

void Host::set_setup_hook(std::function<void()> hook)
{
    state_->setup_hook = std::move(hook);
}

// May be called from any thread, since GLib locks its main context. The work waits until a main
// loop runs, and it may still be waiting when the program ends.
void Host::post(std::function<void()> work)
{
    // The default priority ranks above GTK's redraws, so a flood of posted work can delay drawing.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(work)),
                    nullptr);
}

int Host::run(const WindowSpec& spec)
{
    gtk_init(nullptr, nullptr);
    // The handler is installed after gtk_init, which sets GDK's own, so the value returned here is
    // GDK's handler. On other display types, such as Wayland, there is no Xlib error handler to
    // replace.
    if (GDK_IS_X11_DISPLAY(gdk_display_get_default()))
        gdk_x_error_handler = XSetErrorHandler(ignore_gone_window_errors);
    State& s = *state_;
    s.label = spec.label;

    WebKitWebContext* context = webkit_web_context_get_default();
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // The scheme is set up before the view exists, so the first page already loads with these
    // rights.
    webkit_security_manager_register_uri_scheme_as_secure(security, s.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, s.scheme.c_str());
    webkit_web_context_register_uri_scheme(context, s.scheme.c_str(), State::serve_scheme, &s,
                                           nullptr);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName,
                                                                           nullptr);
    // The signal's detail must match the registered name, and the bridge script spells the same
    // name when it looks up its handler.
    g_signal_connect(content,
                     (std::string("script-message-with-reply-received::") + kHandlerName).c_str(),
                     G_CALLBACK(State::on_message), &s);
    // Injected at document start, so the page's own scripts find invoke ready, and into the top
    // frame alone, so embedded frames do not get it.
    WebKitUserScript* script =
        webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    // on_decide_policy compares against this copy, so it has to be set before the first load.
    s.extra_origin = spec.extra_origin;
    if (!spec.extra_origin.empty()) {
        // kPolicyScript is a function in parentheses; the text added here calls it with two quoted
        // arguments, the origin and the policy.
        const std::string policy = std::string(kPolicyScript) + "(" +
                                   json_string(spec.extra_origin) + ", " +
                                   json_string(spec.extra_origin_policy) + ");";
        WebKitUserScript* placed =
            webkit_user_script_new(policy.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, placed);
        webkit_user_script_unref(placed);
    }

    // Context and content manager are given at construction, because a WebKit view cannot change
    // them afterwards.
    s.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                          "user-content-manager", content, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(s.view);
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_webgl(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    g_signal_connect(s.view, "load-changed", G_CALLBACK(State::on_load), &s);
    g_signal_connect(s.view, "decide-policy", G_CALLBACK(State::on_decide_policy), &s);
    g_signal_connect(s.view, "button-press-event", G_CALLBACK(State::on_press), &s);

    s.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(s.window), spec.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(s.window), spec.width, spec.height);
    GdkGeometry hints{};
    hints.min_width = spec.min_width;
    hints.min_height = spec.min_height;
    // The flag makes GTK read the two minimum fields and ignore the zeros in the rest.
    gtk_window_set_geometry_hints(GTK_WINDOW(s.window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_decorated(GTK_WINDOW(s.window), spec.decorated);
    gtk_window_set_resizable(GTK_WINDOW(s.window), spec.resizable);
    s.box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // Packed at the end of the box, so a menu bar that is packed at the start later lands above
    // the view.
    gtk_box_pack_end(GTK_BOX(s.box), GTK_WIDGET(s.view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(s.window), s.box);
    g_signal_connect(s.window, "delete-event", G_CALLBACK(State::on_delete), &s);
    g_signal_connect(s.window, "destroy", G_CALLBACK(State::on_destroy), &s);
    g_signal_connect(s.window, "destroy-event", G_CALLBACK(State::on_destroy_event), &s);
    g_signal_connect(s.window, "map-event", G_CALLBACK(State::on_map), &s);
    g_signal_connect(s.window, "focus-in-event", G_CALLBACK(State::on_focus), &s);
    g_signal_connect(s.window, "focus-out-event", G_CALLBACK(State::on_focus), &s);

    // Loading starts after the signals are connected, so the first navigation goes through
    // on_decide_policy and its end reaches on_load.
    webkit_web_view_load_uri(s.view, spec.url.c_str());
    gtk_widget_show_all(s.window);
    // The idle priority ranks below GTK's layout and drawing, which lets the window appear first.
    // The queued function is a copy, and State keeps its own.
    if (s.setup_hook) {
        // After the first frame: the hook blocks the loop while it runs.
        g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, run_posted,
                        new std::function<void()>(s.setup_hook), nullptr);
    }
    // Blocks until quit() or on_destroy ends the loop. Until then the callbacks rely on this Host
    // being alive.
    gtk_main();
    return s.exit_code;
}

void Host::quit(int code)
{
    state_->exit_code = code;
    gtk_main_quit();
}

// This and the other window operations do nothing once the window is gone, so late commands from
// the page do no harm.
void Host::minimize()
{
    if (!state_->window)
        return;
    gtk_window_iconify(GTK_WINDOW(state_->window));
}

void Host::unminimize()
{
    if (!state_->window)
        return;
    gtk_window_deiconify(GTK_WINDOW(state_->window));
}

void Host::toggle_maximize()
{
    if (!state_->window)
        return;
    if (is_maximized())
        gtk_window_unmaximize(GTK_WINDOW(state_->window));
    else
        gtk_window_maximize(GTK_WINDOW(state_->window));
}

// False as well when there is no window.
bool Host::is_maximized() const
{
    return state_->window && gtk_window_is_maximized(GTK_WINDOW(state_->window));
}

bool Host::is_focused() const
{
    return state_->focused;
}

void Host::show_and_focus()
{
    if (!state_->window)
        return;
    gtk_widget_show(state_->window);
    gtk_window_present(GTK_WINDOW(state_->window));
}

// Hands the pointer to the window manager for a move, using the last press that on_press saw.
// Without a recorded press it falls back to button 1 and the current time.
void Host::start_dragging()
{
    const State& s = *state_;
    if (!s.window)
        return;
    gtk_window_begin_move_drag(GTK_WINDOW(s.window), s.press_button ? s.press_button : 1, s.press_x,
                               s.press_y, s.press_time ? s.press_time : GDK_CURRENT_TIME);
}

// Sends a delete event, so it ends in on_delete and the close listener decides; nothing is
// destroyed here.
void Host::request_close()
{
    if (!state_->window)
        return;
    gtk_window_close(GTK_WINDOW(state_->window));
}

// The body is the inside of an async function, so it needs a return statement to hand back a
// value. done runs later from the main loop, except when the view is gone, where it runs before
// this method returns.
void Host::call_page_function(const std::string& body, std::function<void(bool, std::string)> done)
{
    if (!state_->view) {
        done(false, "the window is gone");
        return;
    }
    // The length is passed explicitly, so the body does not depend on a terminating zero.
    // on_page_function frees the function allocated here.
    webkit_web_view_call_async_javascript_function(
        state_->view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr,
        nullptr, State::on_page_function,
        new std::function<void(bool, std::string)>(std::move(done)));
}

// Blocks until the user answers; an empty result means that nothing was chosen. Without a window
// the dialog has no parent.
std::optional<std::string> Host::open_file_dialog(const std::vector<FileFilter>& filters)
{
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        nullptr, GTK_WINDOW(state_->window), GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    return run_chooser(dialog, filters);
}

std::optional<std::string> Host::save_file_dialog(const std::string& default_path,
                                                  const std::vector<FileFilter>& filters)
{
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        nullptr, GTK_WINDOW(state_->window), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    // Asks before an existing file is chosen, so the caller receives a name that the user has
    // confirmed.
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
    if (!default_path.empty())
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), default_path.c_str());
    return run_chooser(dialog, filters);
}

std::string Host::open_uri(const std::string& uri)
{
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error))
        return {};
    std::string text = error ? error->message : "the system shell refused the address";
    if (error)
        g_error_free(error);
    return text;
}

// An empty string means that there is no view, while "null" means that the view shows an address
// without an origin.
std::string Host::page_origin() const
{
    return state_->view ? origin_of(webkit_web_view_get_uri(state_->view)) : std::string();
}

// The pointers are borrowed: the caller casts them back to the GTK type, holds no reference, and
// should fetch them again rather than keep them, since they turn null with the window.
void* Host::native_window() const
{
    return state_->window;
}

void* Host::native_view() const
{
    return state_->view;
}

void* Host::native_box() const
{
    return state_->box;
}

} // namespace kor::webview
