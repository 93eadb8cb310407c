// Window tests: the real page in a real web view on a real (virtual) display.
// The event loop owns the main thread; the tests run on a thread of their own
// and reach the page and the widgets through the main queue.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "app/hooks.h"
#include "config/app_context.h"
#include "framework/app.h"
#include "framework/gtk/backend_access.h"
#include "framework/plugins.h"
#include "framework/runtime.h"
#include "support/log_capture.h"
#include "support/sandbox.h"

namespace brelvix::framework {
namespace {

// What the page hands back is compared by content, whatever its member order.
using Json = nlohmann::json;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The built page files; the Serving test compares what the page fetches against bytes read from
// this directory.
const fs::path kDist = fs::path(BRELVIX_BINARY_DIR) / "page-dist";

// State shared by the main-thread callbacks (command dispatch, menu events) and the test thread;
// frontend_log and menu_clicks are appended and copied under mutex.
struct World {
  // Set in main before run; every helper below dereferences it, so they may only be used once the
  // app has been built.
  std::optional<AppHandle> app;
  // File that the xdg-open script appends each argument it receives to, one per line.
  fs::path opened_record;
  // Fulfilled on the page's first command of any name; the setup thread waits on it before running
  // the tests.
  std::promise<void> first_command;
  // Guards first_command, since a second set_value on the same promise would throw.
  std::once_flag first_once;

  std::mutex mutex;
  std::vector<std::string> frontend_log;
  std::vector<std::pair<std::string, bool>> menu_clicks;  // id, on the main thread
  // Counts calls to the process plugin's restart; the progress test expects exactly one.
  int restarts = 0;
  // Recorded in main, which later calls run, so it identifies the thread the event loop and menu
  // callbacks run on.
  std::thread::id main_thread;
  // Stays -1 until main opens the listening socket; silent_port is then read back from it after
  // binding.
  int silent_server = -1;
  std::uint16_t silent_port = 0;
};

World& world() {
  // Allocated once and never deleted, so no destructor runs at exit while the detached test thread
  // or main-thread callbacks may still reach it.
  static World* instance = new World();
  return *instance;
}

std::string file_bytes(const fs::path& path) {
  // Binary mode and rdbuf copy the file byte for byte, which the logo comparison relies on.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Queues f on the main thread and blocks the caller until it has run; calling it from the main
// thread itself would wait forever on a task queued behind the wait.
template <class F>
auto on_main(F f) -> decltype(f()) {
  using R = decltype(f());
  // Held through a shared_ptr so the queued copy of the lambda keeps the promise alive
  // independently of this frame.
  auto promise = std::make_shared<std::promise<R>>();
  world().app->run_on_main([promise, f] {
    if constexpr (std::is_void_v<R>) {
      f();
      promise->set_value();
    } else {
      promise->set_value(f());
    }
  });
  return promise->get_future().get();
}

// Runs `body` as an async function in the page and returns its result as JSON.
Json eval(const std::string& body) {
  // The callback owns a heap copy of this shared_ptr, so the promise stays valid even after a
  // timed-out wait has returned.
  auto promise = std::make_shared<std::promise<Json>>();
  world().app->run_on_main([promise, body] {
    WebKitWebView* view = gtk::web_view(*world().app, "main");
    // The body is run as the body of an async function, so it may use await and must use return to
    // hand back a value.
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          // The heap shared_ptr allocated below; it is used exactly once and deleted at the end of
          // the callback.
          auto* p = static_cast<std::shared_ptr<std::promise<Json>>*>(data);
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(source), result, &error);
          // Script errors become an object with an __error key rather than an exception, so a
          // failing comparison prints the message.
          if (error) {
            (*p)->set_value(Json{{"__error", error->message}});
            g_error_free(error);
          } else {
            // An undefined result becomes JSON null; anything else is serialized and reparsed,
            // e.g. `return 1 + 1;` gives "2" and then the number 2.
            char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
            (*p)->set_value(json ? Json::parse(json) : Json());
            g_free(json);
            g_object_unref(value);
          }
          delete p;
        },
        new std::shared_ptr<std::promise<Json>>(promise));
  });
  auto future = promise->get_future();
  // After 30 s the caller gets an __error object instead of hanging the test thread.
  if (future.wait_for(30s) != std::future_status::ready) return Json{{"__error", "timeout"}};
  return future.get();
}

// Polls `body` (an expression) until it is true.
bool wait_in_page(const std::string& expression, std::chrono::milliseconds limit = 15s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    // Boolean() turns an absent element from optional chaining into false, and an __error reply
    // never equals true, so failures just keep polling.
    if (eval("return Boolean(" + expression + ");") == Json(true)) return true;
    // With the 15 s default this is at most about 300 polls, fewer when each eval is slow.
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

std::vector<std::string> frontend_log() {
  // Returns a copy under the lock, so callers can scan it while write_log keeps appending.
  std::lock_guard lock(world().mutex);
  return world().frontend_log;
}

bool logged(const std::string& line) {
  // Retries for up to 200 × 25 ms = 5 s; lines are matched exactly in the "level|message" form
  // that write_log builds.
  for (int i = 0; i < 200; ++i) {
    for (const std::string& l : frontend_log()) {
      if (l == line) return true;
    }
    std::this_thread::sleep_for(25ms);
  }
  return false;
}

// --- The tests ------------------------------------------------------------------------

TEST(Window, TitleSizeAndPlace) {
  // Everything is gathered in one on_main call because GTK may only be queried on the main thread.
  struct Facts {
    std::string title;
    bool resizable;
    int view_width, view_height, x, y, width, height, screen_width, screen_height;
    std::string menu_label;
    bool focus_on_map, maximized, ephemeral;
  };
  Facts facts = on_main([] {
    GtkWidget* window = gtk::window_widget(*world().app, "main");
    Facts f{};
    f.title = gtk_window_get_title(GTK_WINDOW(window));
    f.resizable = gtk_window_get_resizable(GTK_WINDOW(window));
    f.focus_on_map = gtk_window_get_focus_on_map(GTK_WINDOW(window));
    f.maximized = gtk_window_is_maximized(GTK_WINDOW(window));
    f.ephemeral = webkit_web_context_is_ephemeral(
        webkit_web_view_get_context(gtk::web_view(*world().app, "main")));
    // The web view's own allocation is the page viewport, unlike the window size, which also
    // covers the menu bar.
    GtkAllocation a;
    gtk_widget_get_allocation(GTK_WIDGET(gtk::web_view(*world().app, "main")), &a);
    f.view_width = a.width;
    f.view_height = a.height;
    gtk_window_get_position(GTK_WINDOW(window), &f.x, &f.y);
    gtk_window_get_size(GTK_WINDOW(window), &f.width, &f.height);
    GdkRectangle screen;
    // The primary monitor's geometry is the reference for the centering checks below.
    gdk_monitor_get_geometry(gdk_display_get_primary_monitor(gdk_display_get_default()), &screen);
    f.screen_width = screen.width;
    f.screen_height = screen.height;
    // Without a menu bar, menu_label stays empty and the "Edit" check fails rather than crashing.
    if (GtkWidget* bar = gtk::menu_bar(*world().app, "main")) {
      GList* items = gtk_container_get_children(GTK_CONTAINER(bar));
      if (items) f.menu_label = gtk_menu_item_get_label(GTK_MENU_ITEM(items->data));
      g_list_free(items);
    }
    return f;
  });
  EXPECT_EQ(facts.title, "Brelvix Plugin Installer");
  EXPECT_FALSE(facts.resizable);
  // Focused when shown, neither maximized nor fullscreen, web data kept on disk.
  EXPECT_TRUE(facts.focus_on_map);
  EXPECT_FALSE(facts.maximized);
  EXPECT_FALSE(facts.ephemeral);
  EXPECT_EQ(facts.view_width, 375);
  EXPECT_EQ(facts.view_height, 720);
  // Centering allows 1 pixel for integer halving, e.g. a 1920-wide screen and 375-wide window give
  // (1920 - 375) / 2 = 772.
  EXPECT_NEAR(facts.x, (facts.screen_width - facts.width) / 2, 1);
  EXPECT_NEAR(facts.y, (facts.screen_height - facts.height) / 2, 1);
  EXPECT_EQ(facts.menu_label, "Edit");
}

TEST(Page, HeaderIsDrawn) {
  // Waiting for the logo to finish loading makes naturalWidth meaningful below.
  ASSERT_TRUE(wait_in_page("document.querySelector('.app-header img.logo')?.complete"));
  Json header = eval(R"(
    const img = document.querySelector('.app-header img.logo');
    return { title: document.querySelector('.app-header .title').textContent,
             subtitle: document.querySelector('.app-header .subtitle').textContent,
             logoWidth: img.naturalWidth, href: location.href,
             viewport: [window.innerWidth, window.innerHeight] };)");
  EXPECT_EQ(header["title"], "Brelvix");
  EXPECT_EQ(header["subtitle"], "Brelvix Plugin for Adobe Illustrator");
  EXPECT_GT(header["logoWidth"].get<int>(), 0);
  EXPECT_EQ(header["href"], "app://localhost/index.html");
  // Matches the web view allocation checked in the Window test, so the page sees the same size.
  EXPECT_EQ(header["viewport"], Json::array({375, 720}));
}

// Both lines reach the log through the page's write_log calls; the replies come from
// test_dispatch, which reports one installation and rejects fetch_latest_version with plain text.
TEST(Page, RealBridgeGetsRepliesAndPlainTextRejections) {
  // The page's own start: a JSON reply (the installations), then a rejection
  // of fetch_latest_version that the page logs as its text.
  ASSERT_TRUE(wait_in_page(
      "document.querySelector('.status-text')?.textContent === 'Brelvix Plugin is not installed'"));
  EXPECT_TRUE(logged("info|Detected 1 Illustrator installation(s)"));
  EXPECT_TRUE(
      logged("warn|Failed to fetch latest version (non-critical): Service down (os error 111)"));
}

// Each post resolves with a string holding an envelope, either {ok:true, value} or {ok:false,
// error}.
TEST(Channel, EnvelopesFromTheWebView) {
  Json results = eval(R"(
    const post = (cmd, args) => window.webkit.messageHandlers.brelvix.postMessage({ cmd, args });
    const out = {};
    for (const [name, cmd, args] of [
        ["json", "echo", { a: 1, b: [true, null, "é"] }],
        ["reject", "fail", {}],
        ["unknown", "no_such_command", {}],
        ["acl", "plugin:window|set_title", { value: "x" }],
        ["file", "plugin:shell|open", { path: "file:///etc/passwd" }],
        ["https", "plugin:shell|open", { path: "https://brelvix.example/enterprise/brelvix-plugin" }],
        ["updaterArgs", "plugin:updater|download_and_install", { rid: 1 }]]) {
      const reply = await post(cmd, args);
      out[name] = { type: typeof reply, envelope: JSON.parse(reply) };
    }
    return out;)");
  // Every reply, accepted or refused, must be a string; the name is printed to identify a failing
  // case.
  for (auto& [name, result] : results.items()) EXPECT_EQ(result["type"], "string") << name;
  EXPECT_EQ(results["json"]["envelope"],
            Json::parse(R"({"ok":true,"value":{"a":1,"b":[true,null,"é"]}})"));
  EXPECT_EQ(results["reject"]["envelope"], Json::parse(R"({"ok":false,"error":"it failed"})"));
  EXPECT_EQ(results["unknown"]["envelope"]["error"], "Command no_such_command not found");
  EXPECT_EQ(results["acl"]["envelope"]["error"],
            "Command plugin:window|set_title not allowed by ACL");
  // A file URL is refused; only the presence of an error string is checked, not its wording.
  EXPECT_EQ(results["file"]["envelope"]["ok"], false);
  EXPECT_TRUE(results["file"]["envelope"]["error"].is_string());
  // The https URL is accepted with a null value and handed to xdg-open, which the record file
  // confirms below.
  EXPECT_EQ(results["https"]["envelope"], Json::parse(R"({"ok":true,"value":null})"));
  // download_and_install checks onEvent before rid, so the missing channel is what gets reported
  // here.
  EXPECT_EQ(results["updaterArgs"]["envelope"]["error"],
            "invalid args `onEvent` for command `download_and_install`: command "
            "download_and_install missing required key onEvent");
  // Waits up to 200 × 10 ms = 2 s for the script to create the record, then a further 100 ms so
  // its line is complete.
  for (int i = 0; i < 200 && !fs::exists(world().opened_record); ++i)
    std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(brelvix::testing::read_file(world().opened_record),
            "https://brelvix.example/enterprise/brelvix-plugin\n");
}

// Forty stall commands each block forever on the silent server; slow_echo and echo must still
// answer, which holds only if the blocked tasks do not keep later spawned tasks from running.
TEST(Channel, AStalledCommandHoldsUpNoOther) {
  Json result = eval(R"(
    const post = (cmd, args) => window.webkit.messageHandlers.brelvix.postMessage({ cmd, args });
    for (let i = 0; i < 40; i++) post("stall", {});
    const replies = await Promise.all([post("slow_echo", { n: 1 }), post("echo", { n: 2 })]);
    return replies.map((r) => JSON.parse(r));)");
  // The order follows the Promise.all array, not completion order, so slow_echo comes first even
  // though it finishes after echo.
  EXPECT_EQ(result, Json::parse(R"([{"ok":true,"value":{"n":1}},{"ok":true,"value":{"n":2}}])"));
}

TEST(Channel, ProgressMessagesReachThePageInOrder) {
  // The updater flow: this click makes the page call the updater's check, which offers 0.0.55; the
  // primary button then starts download_and_install.
  ASSERT_TRUE(wait_in_page("document.querySelector('.update-btn')"));
  eval("document.querySelector('.update-btn').click();");
  ASSERT_TRUE(
      wait_in_page("[...document.querySelectorAll('.update-status')].some(e => e.textContent === "
                   "'v0.0.55 available')"));
  eval("document.querySelector('.update-btn-primary').click();");
  // On failure it prints what the page recorded, the update section's text and the front-end log.
  ASSERT_TRUE(logged("info|Installer update downloaded and installed (5000 bytes), relaunching"))
      << eval("return [window.__seen, document.querySelector('.update-section').textContent];")
      << ::testing::PrintToString(frontend_log());
  Json seen = eval("return window.__seen;");
  ASSERT_TRUE(seen.is_array());
  // Fifty-two messages: one Started, fifty Progress and one Finished.
  ASSERT_EQ(seen.size(), 52u);
  EXPECT_EQ(seen[0], Json::parse(R"({"event":"Started","data":{"contentLength":5000}})"));
  for (int i = 1; i <= 50; ++i) {
    // seq runs 1 to 50, so any reordering or loss shows at the first mismatched index.
    EXPECT_EQ(seen[i], (Json{{"event", "Progress"}, {"data", {{"chunkLength", 100}}}, {"seq", i}}));
  }
  EXPECT_EQ(seen[51], Json::parse(R"({"event":"Finished"})"));
  // Waits up to 100 × 20 ms = 2 s for the page to call the process plugin's restart after
  // installing.
  for (int i = 0; i < 100 && world().restarts == 0; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(world().restarts, 1);
}

TEST(Serving, FetchesFromThePage) {
  // Collects the log lines written during this test for the check at the end.
  testing::LogCapture capture;
  Json result = eval(R"(
    const text = async (p) => (await fetch(p)).text();
    const logo = [...document.querySelectorAll('link[rel=icon]')][0].getAttribute('href');
    const bytes = new Uint8Array(await (await fetch(logo)).arrayBuffer());
    const js = [...document.querySelectorAll('script[type=module]')][0].getAttribute('src');
    return { root: await text('/'), missing: await text('/no/such/file'), logo,
             logoBytes: Array.from(bytes), jsType: (await fetch(js)).headers.get('content-type') };)");
  std::string root = file_bytes(kDist / "index.html");
  EXPECT_EQ(result["root"], root);
  // An unknown path is answered with index.html's contents instead of an error.
  EXPECT_EQ(result["missing"], root);
  // The icon href begins with "/", which substr(1) drops to make it relative to kDist.
  std::string logo = file_bytes(kDist / result["logo"].get<std::string>().substr(1));
  ASSERT_EQ(result["logoBytes"].size(), logo.size());
  std::string fetched;
  // The page returns the bytes as an array of numbers; they are rebuilt into a string for a
  // byte-wise comparison.
  for (const Json& b : result["logoBytes"]) fetched += static_cast<char>(b.get<int>());
  EXPECT_EQ(fetched, logo);
  EXPECT_EQ(result["jsType"], "text/javascript");
  // The lookup tries name.html, then name/index.html, then the root index.html, logging each
  // fallback in that order.
  std::vector<std::string> expected = {
      "[DEBUG] brelvix_framework::protocol: Asset `no/such/file` not found; fallback to "
      "no/such/file.html",
      "[DEBUG] brelvix_framework::protocol: Asset `no/such/file` not found; fallback to "
      "no/such/file/index.html",
      "[DEBUG] brelvix_framework::protocol: Asset `no/such/file` not found; fallback to index.html",
  };
  EXPECT_EQ(capture.lines(), expected);
}

TEST(Navigation, TheWindowStaysOnItsOrigin) {
  // Navigation away is attempted; 500 ms gives the view time to act on or refuse it.
  eval("location.href = 'https://brelvix.example/elsewhere';");
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(eval("return location.href;"), "app://localhost/index.html");
  // Checks the view's own URI too, not only what the page script reports.
  std::string title = on_main(
      [] { return std::string(webkit_web_view_get_uri(gtk::web_view(*world().app, "main"))); });
  EXPECT_EQ(title, "app://localhost/index.html");
}

TEST(Menu, ClicksReachTheHandlerOnTheMainThread) {
  on_main([] {
    GtkWidget* bar = gtk::menu_bar(*world().app, "main");
    GList* top = gtk_container_get_children(GTK_CONTAINER(bar));
    // The first top-level item is the Edit menu, whose submenu holds the entries.
    GtkWidget* edit = gtk_menu_item_get_submenu(GTK_MENU_ITEM(top->data));
    g_list_free(top);
    GList* items = gtk_container_get_children(GTK_CONTAINER(edit));
    std::vector<std::string> labels;
    for (GList* i = items; i; i = i->next) {
      // Separators carry no label to compare, so they are passed over.
      if (GTK_IS_SEPARATOR_MENU_ITEM(i->data)) continue;
      if (std::string(gtk_menu_item_get_label(GTK_MENU_ITEM(i->data))) ==
          "Clear CEP Browser Cache") {
        // The assertions below follow directly with no wait, so the handler must have recorded the
        // click by the time on_main returns.
        gtk_menu_item_activate(GTK_MENU_ITEM(i->data));
      }
    }
    g_list_free(items);
  });
  std::lock_guard lock(world().mutex);
  ASSERT_EQ(world().menu_clicks.size(), 1u);
  EXPECT_EQ(world().menu_clicks[0].first, "clear_cache");
  // The second member is true when the handler ran on the recorded main thread.
  EXPECT_TRUE(world().menu_clicks[0].second);
}

TEST(MessageBox, BlocksOnlyTheCallingThread) {
  std::promise<void> closed;
  // show_message is called off the main thread; it returns only after the dialog has been closed.
  std::thread caller([&] {
    world().app->show_message(
        {.title = "Clear CEP Cache", .text = "line one\nline two", .kind = MessageKind::Error});
    closed.set_value();
  });
  auto future = closed.get_future();
  struct Found {
    bool found = false;
    std::string text;
    int type = -1;
    bool has_parent = true;
  };
  Found found;
  // Polls up to 200 times at 20 ms, scanning the toplevel windows on the main thread each time.
  for (int i = 0; i < 200 && !found.found; ++i) {
    std::this_thread::sleep_for(20ms);
    found = on_main([] {
      Found f;
      GList* windows = gtk_window_list_toplevels();
      for (GList* w = windows; w; w = w->next) {
        if (!GTK_IS_MESSAGE_DIALOG(w->data)) continue;
        // The dialog is identified by its title among all message dialogs.
        if (std::string(gtk_window_get_title(GTK_WINDOW(w->data))) != "Clear CEP Cache") continue;
        f.found = true;
        gchar* text = nullptr;
        GtkMessageType type;
        g_object_get(w->data, "text", &text, "message-type", &type, nullptr);
        f.text = text ? text : "";
        f.type = type;
        g_free(text);
        // has_parent is false when the dialog is not made transient for any window.
        f.has_parent = gtk_window_get_transient_for(GTK_WINDOW(w->data)) != nullptr;
      }
      g_list_free(windows);
      return f;
    });
  }
  ASSERT_TRUE(found.found);
  EXPECT_EQ(found.text, "line one\nline two");
  EXPECT_EQ(found.type, GTK_MESSAGE_ERROR);
  EXPECT_FALSE(found.has_parent);
  // The event loop and the page go on while the box is open.
  EXPECT_EQ(future.wait_for(200ms), std::future_status::timeout);
  EXPECT_EQ(eval("return 1 + 1;"), 2);
  on_main([] {
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
      // Answering every message dialog with OK closes it and lets show_message return on the
      // caller thread.
      if (GTK_IS_MESSAGE_DIALOG(w->data)) gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_OK);
    }
    g_list_free(windows);
  });
  EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
  caller.join();
}

// --- The test program's own commands and components ------------------------------

void block_on_silent_server() {
  // Connects to the loopback listener, which has a backlog but never accepts or writes, so recv
  // blocks indefinitely; if connect fails it returns at once.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(world().silent_port);
  if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    char buffer[16];
    (void)::recv(s, buffer, sizeof buffer, 0);  // never answered
  }
  ::close(s);
}

// Returns true when it has handled the command; false leaves it unhandled, which the Channel test
// expects back as "Command … not found".
bool test_dispatch(const Invoke& invoke, const AppHandle&) {
  // The first command of any name proves the page loaded and the bridge works.
  std::call_once(world().first_once, [] { world().first_command.set_value(); });
  const std::string& name = invoke.command();
  if (name == "write_log") {
    auto level = invoke.string_arg("level");
    auto message = invoke.string_arg("message");
    if (!level || !message) {
      // Rejects with the error of the first missing argument, level before message.
      invoke.reject(!level ? level.error() : message.error());
      return true;
    }
    std::lock_guard lock(world().mutex);
    // Stored in the same "level|message" form that logged() matches.
    world().frontend_log.push_back(*level + "|" + *message);
    invoke.resolve(nullptr);
  } else if (name == "detect_illustrator") {
    invoke.resolve(
        Json::parse(R"([{"year":"2024","version":"28.0","path":"/opt/Adobe Illustrator 2024"}])"));
  } else if (name == "get_plugin_status") {
    invoke.resolve(Json{{"installed", false}, {"version", nullptr}});
  } else if (name == "fetch_latest_version") {
    invoke.reject("Service down (os error 111)");
  } else if (name == "echo") {
    invoke.resolve(invoke.args());
  } else if (name == "slow_echo") {
    // Resolves from a spawned task after 200 ms, so it finishes after a plain echo sent alongside
    // it.
    runtime::spawn(invoke, [invoke] {
      std::this_thread::sleep_for(200ms);
      invoke.resolve(invoke.args());
    });
  } else if (name == "fail") {
    invoke.reject("it failed");
  } else if (name == "stall") {
    // Never resolves; it only occupies a spawned task.
    runtime::spawn(invoke, [invoke] { block_on_silent_server(); });
  } else {
    return false;
  }
  return true;
}

Plugin test_updater() {
  Plugin plugin{.name = "updater", .commands = {}};
  plugin.commands["check"] = [](const Invoke& invoke, const AppHandle& app) {
    // The offered version string is registered as a resource, and its id is returned to the page
    // as rid.
    std::uint32_t rid = app.add_resource(std::make_shared<std::string>("0.0.55"));
    invoke.resolve(Json{{"rid", rid},
                        {"currentVersion", "0.0.54"},
                        {"version", "0.0.55"},
                        {"date", nullptr},
                        {"body", "notes"},
                        {"rawJson", Json::object()}});
  };
  plugin.commands["download_and_install"] = [](const Invoke& invoke, const AppHandle&) {
    // Checked before rid, so a call lacking both reports onEvent.
    auto channel = invoke.channel_arg("onEvent");
    if (!channel) {
      invoke.reject(channel.error());
      return;
    }
    auto rid = invoke.u64_arg("rid");
    if (!rid) {
      invoke.reject(rid.error());
      return;
    }
    runtime::spawn(invoke, [invoke, channel = *channel] {
      // Watch what the page's channel hands to its onmessage.
      eval("const ch = window.__brelvix_channels[" + std::to_string(channel.id()) +
           "]; const inner = ch.onmessage; window.__seen = [];"
           " ch.onmessage = (m) => { window.__seen.push(m); inner(m); };");
      channel.send(Json::parse(R"({"event":"Started","data":{"contentLength":5000}})"));
      for (int i = 1; i <= 50; ++i) {
        channel.send(Json{{"event", "Progress"}, {"data", {{"chunkLength", 100}}}, {"seq", i}});
      }
      channel.send(Json::parse(R"({"event":"Finished"})"));
      // The answer goes after the messages, through the same queue.
      invoke.resolve(nullptr);
    });
  };
  return plugin;
}

Plugin test_process() {
  Plugin plugin{.name = "process", .commands = {}};
  // Counts the call instead of restarting, so the test process keeps running.
  plugin.commands["restart"] = [](const Invoke& invoke, const AppHandle&) {
    std::lock_guard lock(world().mutex);
    ++world().restarts;
    invoke.resolve(nullptr);
  };
  return plugin;
}

}  // namespace
}  // namespace brelvix::framework

int main(int argc, char** argv) {
  using namespace brelvix;
  using namespace brelvix::framework;
  ::testing::InitGoogleTest(&argc, argv);

  // Static so the sandbox lives until the process exits; its root holds the script directory and
  // the record file.
  static brelvix::testing::Sandbox sandbox;
  World& w = world();
  w.main_thread = std::this_thread::get_id();
  // The system's browser cannot be had here: a stand-in xdg-open records what it gets.
  fs::path bin = sandbox.root() / "bin";
  w.opened_record = sandbox.root() / "opened.txt";
  // The script appends its first argument and a newline to opened_record.
  brelvix::testing::write_file(
      bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + w.opened_record.string() + "'\n");
  // owner_all includes execute permission, which the script needs to run.
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  // The sandbox's bin goes first in PATH, so this xdg-open is found before any other.
  std::string path = bin.string() + ":" + std::getenv("PATH");
  sandbox.set_env("PATH", path.c_str());
  brelvix::testing::install_file_logger();

  // A loopback server that accepts and never answers, for stalled commands.
  w.silent_server = ::socket(AF_INET, SOCK_STREAM, 0);
  // Value-initialized, so the port is 0 and bind lets the system pick a free port, read back by
  // getsockname below.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(w.silent_server, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(w.silent_server, 256);
  socklen_t length = sizeof address;
  ::getsockname(w.silent_server, reinterpret_cast<sockaddr*>(&address), &length);
  w.silent_port = ntohs(address.sin_port);

  Builder builder;
  builder.plugin(plugins::shell())
      .plugin(plugins::dialog())
      .plugin(test_updater())
      .plugin(test_process())
      .setup([](const AppHandle& app) -> Result<void> {
        // A failed menu setup is returned, which fails the build.
        if (Result<void> menu = app::setup_menu(app); !menu) return menu;
        // The tests run on a detached thread so the main thread stays free for the event loop;
        // after 60 s without a command the app exits with 1, otherwise with the test result.
        std::thread([app] {
          if (world().first_command.get_future().wait_for(60s) != std::future_status::ready) {
            std::fprintf(stderr, "the page sent no command within 60 s\n");
            app.exit(1);
          }
          app.exit(RUN_ALL_TESTS());
        }).detach();
        return {};
      })
      .on_menu_event([](const AppHandle&, const std::string& id) {
        std::lock_guard lock(world().mutex);
        // Records the menu id and whether the handler ran on the main thread.
        world().menu_clicks.emplace_back(id, std::this_thread::get_id() == world().main_thread);
      })
      .invoke_handler(test_dispatch);
  // A build failure is printed and returns 1 without running the event loop.
  Result<App> app = builder.build(config::build_app_context(config::PAGE_FILES));
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().c_str());
    return 1;
  }
  // Stored before run, which hands this thread to the event loop until the app exits.
  w.app = app->handle();
  app->run();
}
