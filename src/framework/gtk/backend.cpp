// The display backend: GTK 3 windows with a WebKitGTK 4.1 web view each. All
// GTK and WebKit calls happen on the main thread; other threads queue work for
// it through post_to_main.

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "framework/app.h"
#include "framework/app_state.h"
#include "framework/gtk/backend_access.h"
#include "framework/page_serving.h"
#include "framework/shell.h"
#include "logging/log.h"
#include "platform/known_folders.h"
#include "platform/self_process.h"

namespace brelvix::framework {

namespace {

constexpr std::string_view kLogTarget = "brelvix_framework::window";
constexpr const char* kScheme = "app";
// Only URIs under this origin count as the built-in page; load URLs are built on it too.
constexpr std::string_view kOrigin = "app://localhost";
// Name of the script message handler the page posts commands to. The signal detail in make_window
// must use the same name.
constexpr const char* kHandlerName = "brelvix";

// One created window: its GTK widgets, its web view, the label commands are routed with, and a raw
// pointer back to the application.
struct NativeWindow {
  AppState* state = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  GtkWidget* box = nullptr;
  GtkWidget* menubar = nullptr;
  WebKitWebView* view = nullptr;
};

// Backend-wide state reached through AppState::native. The queue and the scheduled flag are shared
// with other threads under mutex; the other fields are used on the main thread.
struct Native {
  std::thread::id main_thread;
  WebKitWebContext* web_context = nullptr;
  std::vector<NativeWindow*> windows;
  // Windows not yet destroyed; when this drops to zero the main loop ends.
  int open_windows = 0;
  // The application lives until the process ends; the backend refers to it by pointer.
  std::shared_ptr<AppState> self;

  std::mutex mutex;
  std::deque<std::function<void()>> queue;
  // True while an idle drain is pending, so that many posts share one idle source.
  bool scheduled = false;
};

// Valid only after Builder::build has set state->native.
Native& native_of(AppState* state) { return *static_cast<Native*>(state->native); }

gboolean drain_queue(gpointer data) {
  Native& native = *static_cast<Native*>(data);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(native.mutex);
    // The queue is swapped out under the lock and run unlocked, so tasks may post more work
    // without deadlocking; that work runs in the next drain.
    batch.swap(native.queue);
    native.scheduled = false;
  }
  for (auto& task : batch) task();
  // The idle source is one-shot; post schedules a new one when more work arrives.
  return G_SOURCE_REMOVE;
}

void post(Native& native, std::function<void()> task) {
  std::lock_guard lock(native.mutex);
  native.queue.push_back(std::move(task));
  if (!native.scheduled) {
    native.scheduled = true;
    // Posted at default priority, which is ahead of the default idle priority g_idle_add would
    // use.
    g_idle_add_full(G_PRIORITY_DEFAULT, drain_queue, &native, nullptr);
  }
}

bool is_local_uri(std::string_view uri) {
  if (!uri.starts_with(kOrigin)) return false;
  std::string_view rest = uri.substr(kOrigin.size());
  return rest.empty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#';
}

// --- Page files under the framework's own origin --------------------------------

void serve_request(WebKitURISchemeRequest* request, gpointer data) {
  // The AppState registered as user data in serve_pages.
  AppState* state = static_cast<AppState*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::string raw_path = "/";
  // G_URI_FLAGS_ENCODED keeps percent escapes, so serve_page gets the raw path. A URI that cannot
  // be parsed falls back to "/".
  if (GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr)) {
    raw_path = g_uri_get_path(parsed);
    g_uri_unref(parsed);
  }
  Result<PageResponse> response = serve_page(state->context.pages, raw_path);
  if (!response) {
    // Every serve_page failure is reported to WebKit as not found, carrying serve_page's text.
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s", response.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The body moves to the heap so that GBytes can own it without a copy. The free function deletes
  // the vector when the last reference to the bytes goes.
  auto* body = new std::vector<std::uint8_t>(std::move(response->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(),
      [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* reply =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  std::string type = response->content_type;
  // Only HTML gets a charset: "text/html" becomes "text/html; charset=utf-8"; other types pass
  // unchanged.
  if (type == "text/html") type = "text/html; charset=utf-8";
  webkit_uri_scheme_response_set_content_type(reply, type.c_str());
  // The page's scripts also see the type (fetch, module loading).
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_http_headers(reply, headers);
  webkit_uri_scheme_request_finish_with_response(request, reply);
  // Only this function's own references are dropped here; the finished request keeps what it
  // holds.
  g_object_unref(reply);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// --- Navigation ---------------------------------------------------------------------

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer) {
  // Returning FALSE leaves response decisions to WebKit's default handling.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view target = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // A link that asks for a new window goes to the browser when it is a web
    // page, an e-mail address or a telephone number.
    if (shell::open_rule_matches(target)) {
      if (Result<void> opened = shell::open(target); !opened) {
        log::error(kLogTarget, "{}", opened.error());
      }
    }
    // A new-window request never opens a window in the application, whether or not it was handed
    // to the browser.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Ordinary navigation stays inside the built-in origin. Any other target, including a missing
  // URI (empty target), is refused.
  if (is_local_uri(target)) {
    webkit_policy_decision_use(decision);
  } else {
    log::debug(kLogTarget, "Navigation to {} refused", target);
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

// --- The command channel ----------------------------------------------------------

struct PendingReply {
  // A referenced reply and the JavaScript context the answer string is made in; both are released
  // together.
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

// Produces {"ok":true,"value":...} or {"ok":false,"error":...}. The replace handler turns invalid
// UTF-8 into replacement characters instead of throwing.
std::string envelope(bool ok, const Json& value) {
  Json body = Json::object();
  body["ok"] = ok;
  body[ok ? "value" : "error"] = value;
  return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Main thread only: it makes a JSC string value and returns it as the page's reply.
void answer_now(PendingReply* pending, const std::string& text) {
  JSCValue* value = jsc_value_new_string(pending->context, text.c_str());
  webkit_script_message_reply_return_value(pending->reply, value);
  g_object_unref(value);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  NativeWindow* window = static_cast<NativeWindow*>(data);
  AppState* state = window->state;
  Native& native = native_of(state);

  // These extra references keep the reply and its context alive past this handler, since the
  // answer may come later from another thread.
  auto* raw = new PendingReply{webkit_script_message_reply_ref(reply),
                               JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
  Native* native_ptr = &native;
  // Released on the main thread, whichever thread drops the last reference.
  std::shared_ptr<PendingReply> pending(raw, [native_ptr](PendingReply* p) {
    auto release = [p] {
      webkit_script_message_reply_unref(p->reply);
      g_object_unref(p->context);
      delete p;
    };
    // A release from another thread is posted, so the WebKit objects are always released on the
    // main thread.
    if (std::this_thread::get_id() == native_ptr->main_thread) {
      release();
    } else {
      post(*native_ptr, release);
    }
  });

  Json message;
  if (char* text = jsc_value_to_json(value, 0)) {
    // Parsing without exceptions gives a discarded value on bad JSON, which the check below
    // refuses like any non-object.
    message = Json::parse(text, nullptr, false);
    g_free(text);
  }
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
    answer_now(pending.get(), envelope(false, "invalid command message"));
    return TRUE;
  }
  std::string command = message["cmd"].get<std::string>();
  // Missing args become an empty object; args of any other JSON type pass through unchanged.
  Json args = message.contains("args") ? message["args"] : Json::object();

  // Replies may arrive on any thread. The envelope is built there, and only answering the page is
  // posted to the main thread; the capture keeps pending alive until then.
  auto on_reply = [native_ptr, pending](bool ok, Json result) {
    std::string text = envelope(ok, result);
    post(*native_ptr, [pending, text = std::move(text)] { answer_now(pending.get(), text); });
  };
  // Channel messages from any thread are posted in the same way and handed to backend.deliver on
  // the main thread.
  auto sink = [native_ptr, state](std::uint64_t id, std::uint64_t index, std::string json) {
    post(*native_ptr,
         [state, id, index, json = std::move(json)] { state->backend.deliver(id, index, json); });
  };
  Invoke invoke = Invoke::make(std::move(command), std::move(args), on_reply, sink);
  const char* uri = webkit_web_view_get_uri(window->view);
  // `local` comes from the view's current URI, not from the message, so only a page under the
  // built-in origin counts as local.
  bool local = uri != nullptr && is_local_uri(uri);
  // native.self is the shared state stored at the end of Builder::build.
  AppHandle app(native.self);
  route_command(app, invoke, window->label, local);
  // TRUE tells WebKit the message is taken; every path answers through pending, at once or later.
  return TRUE;
}

void delivered(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  // A failed delivery is only logged at debug level, and any result value is dropped.
  if (error) {
    log::debug(kLogTarget, "channel message not delivered: {}", error->message);
    g_error_free(error);
  }
  if (value) g_object_unref(value);
}

void deliver_to(NativeWindow* window, std::uint64_t id, std::uint64_t index,
                const std::string& json) {
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  // Ids and indexes travel as doubles, JavaScript's number type. The dict keys become the argument
  // names the function body uses.
  g_variant_dict_insert(&dict, "id", "d", static_cast<double>(id));
  g_variant_dict_insert(&dict, "index", "d", static_cast<double>(index));
  g_variant_dict_insert(&dict, "message", "s", json.c_str());
  GVariant* args = g_variant_dict_end(&dict);
  // The message travels as data and is parsed in the page; no code is built from it.
  webkit_web_view_call_async_javascript_function(
      window->view, "window.__brelvix_deliver(id, index, JSON.parse(message));", -1, args, nullptr,
      nullptr, nullptr, delivered, nullptr);
}

// --- Menu ---------------------------------------------------------------------------

struct MenuClick {
  AppState* state;
  std::string id;
};

// Builds GTK menu items recursively. Each item's "activate" routes its id to dispatch_menu_event.
void append_entries(GtkMenuShell* shell, const std::vector<MenuEntry>& entries, AppState* state) {
  for (const MenuEntry& entry : entries) {
    GtkWidget* widget = nullptr;
    if (entry.is_separator()) {
      widget = gtk_separator_menu_item_new();
    } else if (const MenuItem* item = entry.item()) {
      widget = gtk_menu_item_new_with_label(item->text.c_str());
      gtk_widget_set_sensitive(widget, item->enabled);
      // Each item owns a MenuClick, which the closure's destroy notify frees when the widget goes,
      // for example when apply_menu destroys the old bar.
      auto* click = new MenuClick{state, item->id};
      g_signal_connect_data(
          widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
            MenuClick* click = static_cast<MenuClick*>(data);
            // The callback has only a raw AppState, so the handle is rebuilt from native.self.
            AppHandle app(native_of(click->state).self);
            dispatch_menu_event(app, click->id);
          }),
          click, +[](gpointer data, GClosure*) { delete static_cast<MenuClick*>(data); },
          GConnectFlags(0));
    } else if (const Submenu* submenu = entry.submenu()) {
      widget = gtk_menu_item_new_with_label(submenu->text.c_str());
      gtk_widget_set_sensitive(widget, submenu->enabled);
      GtkWidget* menu = gtk_menu_new();
      append_entries(GTK_MENU_SHELL(menu), submenu->entries, state);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), menu);
    }
    gtk_menu_shell_append(shell, widget);
  }
}

void apply_menu(NativeWindow* window, const Menu& menu) {
  // Destroying the old bar also frees its items and their MenuClick data.
  if (window->menubar) gtk_widget_destroy(window->menubar);
  window->menubar = gtk_menu_bar_new();
  append_entries(GTK_MENU_SHELL(window->menubar), menu.entries, window->state);
  gtk_box_pack_start(GTK_BOX(window->box), window->menubar, FALSE, FALSE, 0);
  // The view was packed with pack_end; moving the bar to index 0 keeps it above the view.
  gtk_box_reorder_child(GTK_BOX(window->box), window->menubar, 0);
  gtk_widget_show_all(window->menubar);
}

// --- Message boxes ------------------------------------------------------------------

GtkWidget* make_message_dialog(const MessageBox& box) {
  // With no parent the dialog belongs to no window, and it is centred on the screen.
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GtkDialogFlags(0),
                             box.kind == MessageKind::Error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO,
                             GTK_BUTTONS_OK, "%s", box.text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), box.title.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  return dialog;
}

// --- Windows ------------------------------------------------------------------------

// The page is one small, mostly still view: WebKit's GPU paths show nothing
// more on it and cost start-up time and memory (GL set-up, shader compiling in
// the UI process). So the DMA-BUF renderer is off, unless the user's own
// environment says otherwise; it is read when the first view is made, and the
// web processes inherit it.
void choose_rendering() { g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE); }

// For the same reason each view paints without accelerated compositing.
void apply_view_settings(WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

// Web data is kept under LocalAppData/<identifier>/webview and webview-cache. Without that folder,
// the shared context keeps nothing on disk.
WebKitWebContext* make_web_context(const Context& context) {
  WebKitWebsiteDataManager* data = nullptr;
  if (std::optional<platform::Path> local =
          platform::known_folder(platform::KnownFolder::LocalAppData)) {
    platform::Path base = *local / context.config.identifier;
    data = webkit_website_data_manager_new("base-data-directory", (base / "webview").c_str(),
                                           "base-cache-directory", (base / "webview-cache").c_str(),
                                           nullptr);
  } else {
    data = webkit_website_data_manager_new_ephemeral();
  }
  WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data);
  // The web context keeps its own reference to the data manager.
  g_object_unref(data);
  return web_context;
}

// The page files under the framework's own origin, for the views of `web_context`.
void serve_pages(WebKitWebContext* web_context, AppState* state) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  // The AppState is passed without a destroy notify; it lives until the process ends.
  webkit_web_context_register_uri_scheme(web_context, kScheme, serve_request, state, nullptr);
}

// The window-manager functions GTK has no setting for are taken away through
// the native window's hints once it exists; with GDK_FUNC_ALL set, the other
// bits name the functions the window does not offer.
void offer_functions(GtkWidget* widget, const WindowConfig& config) {
  // For example, with only maximizable false, withheld is GDK_FUNC_MAXIMIZE, and the window gets
  // GDK_FUNC_ALL|GDK_FUNC_MAXIMIZE, which means every function but maximize.
  int withheld = (config.maximizable ? 0 : GDK_FUNC_MAXIMIZE) |
                 (config.minimizable ? 0 : GDK_FUNC_MINIMIZE) |
                 (config.closable ? 0 : GDK_FUNC_CLOSE);
  // With nothing withheld, no handler is connected and the default functions stay.
  if (withheld == 0) return;
  // The mask is set after "realize" because only then does the widget have a GdkWindow. The mask
  // travels in the user-data pointer.
  g_signal_connect_after(widget, "realize", G_CALLBACK(+[](GtkWidget* realized, gpointer data) {
                           gdk_window_set_functions(
                               gtk_widget_get_window(realized),
                               GdkWMFunction(GDK_FUNC_ALL | GPOINTER_TO_INT(data)));
                         }),
                         GINT_TO_POINTER(withheld));
}

NativeWindow* make_window(AppState* state, const WindowConfig& config) {
  Native& native = native_of(state);
  // Never freed; the pointer stays in native.windows for the rest of the process.
  auto* window = new NativeWindow{.state = state, .label = config.label};

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The signal detail is the handler name, so only messages posted to that handler reach
  // on_script_message.
  std::string signal = std::string("script-message-with-reply-received::") + kHandlerName;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_script_message), window);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName,
                                                                         nullptr);
  WebKitWebContext* web_context = native.web_context;
  // URI scheme registrations belong to one web context, so the ephemeral context registers the app
  // scheme again.
  if (config.incognito) {
    // A context of its own that keeps nothing on disk; it lives as long as the window.
    web_context = webkit_web_context_new_ephemeral();
    serve_pages(web_context, state);
  }
  window->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                              "user-content-manager", content, nullptr));
  // The view keeps its own reference to the content manager.
  g_object_unref(content);
  apply_view_settings(window->view);
  g_signal_connect(window->view, "decide-policy", G_CALLBACK(decide_policy), window);

  window->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gtk_window = GTK_WINDOW(window->window);
  gtk_window_set_title(
      gtk_window,
      (config.title.empty() ? state->context.config.product_name : config.title).c_str());
  gtk_window_set_resizable(gtk_window, config.resizable);
  gtk_window_set_decorated(gtk_window, config.decorations);
  gtk_window_set_deletable(gtk_window, config.closable);
  gtk_window_set_keep_above(gtk_window, config.always_on_top);
  gtk_window_set_focus_on_map(gtk_window, config.focus);
  offer_functions(window->window, config);
  if (config.maximized) gtk_window_maximize(gtk_window);
  if (config.fullscreen) gtk_window_fullscreen(gtk_window);
  if (config.center) gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
  if (const std::optional<Icon>& icon = state->context.default_window_icon;
      icon && icon->rgba.size() == std::size_t{icon->width} * icon->height * 4) {
    GBytes* bytes = g_bytes_new(icon->rgba.data(), icon->rgba.size());
    // 8-bit RGB with alpha, rows width*4 bytes apart, read from the GBytes, which the pixbuf
    // references.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(
        bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
        static_cast<int>(icon->height), static_cast<int>(icon->width * 4));
    gtk_window_set_icon(gtk_window, pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(bytes);
  }

  window->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // This is the view's size request, so width and height size the page area; a menu bar added
  // later sits above it.
  gtk_widget_set_size_request(GTK_WIDGET(window->view), static_cast<int>(config.width),
                              static_cast<int>(config.height));
  gtk_box_pack_end(GTK_BOX(window->box), GTK_WIDGET(window->view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window->window), window->box);

  g_signal_connect(window->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     Native& native = *static_cast<Native*>(data);
                     // The program ends with its last window.
                     if (--native.open_windows == 0) gtk_main_quit();
                   }),
                   &native);
  // A window counts from its creation, whether or not App::run shows it.
  ++native.open_windows;

  std::string url = std::string(kOrigin) + "/" + config.url;
  // Loading starts now; the window itself is shown only in App::run.
  webkit_web_view_load_uri(window->view, url.c_str());
  return window;
}

// Returns the window labelled "main", else the first created window, else nullptr. The menu and
// channel deliveries go to this window.
NativeWindow* main_window(AppState* state) {
  Native& native = native_of(state);
  for (NativeWindow* window : native.windows) {
    if (window->label == "main") return window;
  }
  return native.windows.empty() ? nullptr : native.windows.front();
}

}  // namespace

Result<App> Builder::build(Context context) {
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    // The message names the value of DISPLAY, or nothing when it is unset.
    return std::unexpected(
        fmt::format("failed to initialize GTK: cannot open display {}", display ? display : ""));
  }
  // The portable state is built first, so plug-ins, hooks and the handler are set up exactly as
  // for a detached app.
  std::shared_ptr<AppState> state = build_detached(std::move(context)).state();
  auto* native = new Native();  // lives as long as the process
  // This thread becomes the main thread: on_main_thread and the pending-reply release compare
  // against it, and App::run is meant to be called on it.
  native->main_thread = std::this_thread::get_id();
  state->native = native;

  // The hooks capture raw pointers; native->self keeps the state alive for the whole process.
  AppState* raw = state.get();
  state->backend.post_to_main = [native](std::function<void()> task) {
    post(*native, std::move(task));
  };
  state->backend.on_main_thread = [native] {
    return std::this_thread::get_id() == native->main_thread;
  };
  state->backend.apply_menu = [raw](const Menu& menu) {
    if (NativeWindow* window = main_window(raw)) apply_menu(window, menu);
  };
  state->backend.show_message = [](const MessageBox& box, std::function<void()> closed) {
    GtkWidget* dialog = make_message_dialog(box);
    auto* done = new std::function<void()>(std::move(closed));
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* dialog, gint, gpointer data) {
          // The dialog is destroyed before `closed` runs. The heap copy of `closed` is freed when
          // its closure goes with the dialog.
          gtk_widget_destroy(GTK_WIDGET(dialog));
          (*static_cast<std::function<void()>*>(data))();
        }),
        done, +[](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
        GConnectFlags(0));
    gtk_widget_show_all(dialog);
  };
  state->backend.show_message_blocking = [](const MessageBox& box) {
    GtkWidget* dialog = make_message_dialog(box);
    // gtk_dialog_run nests a main loop until the user answers, which is why it is used only on the
    // main thread.
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
  };
  state->backend.deliver = [raw](std::uint64_t id, std::uint64_t index, const std::string& json) {
    if (NativeWindow* window = main_window(raw)) deliver_to(window, id, index, json);
  };

  // Called before the first view exists, because the variable is read when that view is made.
  choose_rendering();
  native->web_context = make_web_context(state->context);
  serve_pages(native->web_context, raw);

  for (const WindowConfig& config : state->context.config.windows) {
    // A configuration with create false gets no window.
    if (config.create) native->windows.push_back(make_window(raw, config));
  }
  // From here, callbacks can rebuild an AppHandle from their raw AppState pointer.
  native->self = state;
  return App(std::move(state));
}

void App::run() {
  AppState* state = state_.get();
  Native& native = native_of(state);
  if (state->setup) {
    // A failing set-up hook ends the process with code 101 before any window is shown.
    if (Result<void> ready = state->setup(handle()); !ready) {
      std::fprintf(stderr, "Failed to setup app: %s\n", ready.error().c_str());
      platform::fast_exit(101);
    }
  }
  // Whatever the set-up queued (the menu) is in place before the windows appear,
  // so that they open centred at their final size.
  drain_queue(&native);
  for (std::size_t i = 0; i < native.windows.size(); ++i) {
    const WindowConfig* config = nullptr;
    for (const WindowConfig& c : state->context.config.windows) {
      // If several configurations share a label, the last one decides visibility.
      if (c.label == native.windows[i]->label) config = &c;
    }
    // Windows whose configuration has visible false stay hidden.
    if (config == nullptr || config->visible) gtk_widget_show_all(native.windows[i]->window);
  }
  gtk_main();
  // gtk_main returns after the last window is destroyed; the process then ends with code 0.
  platform::fast_exit(0);
}

namespace gtk {

// Returns the first window with the label, or nullptr when none exists. Meant for the main thread,
// like all GTK access.
GtkWidget* window_widget(const AppHandle& app, std::string_view label) {
  for (NativeWindow* window : native_of(app.state().get()).windows) {
    if (window->label == label) return window->window;
  }
  return nullptr;
}

WebKitWebView* web_view(const AppHandle& app, std::string_view label) {
  for (NativeWindow* window : native_of(app.state().get()).windows) {
    if (window->label == label) return window->view;
  }
  return nullptr;
}

// nullptr until a menu has been applied to that window.
GtkWidget* menu_bar(const AppHandle& app, std::string_view label) {
  for (NativeWindow* window : native_of(app.state().get()).windows) {
    if (window->label == label) return window->menubar;
  }
  return nullptr;
}

}  // namespace gtk

}  // namespace brelvix::framework
