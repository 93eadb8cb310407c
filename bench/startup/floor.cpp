// The floor for the start-up benchmark: the least a GTK + WebKitGTK program
// does to show one page that sends one command. Prints the wall-clock time of
// that first command as "FIRST_COMMAND <ns since the epoch>".

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

// The module script posts one message to the handler named bench as soon as it runs. The arrival
// of that message is the first command whose time is printed.
const char kPage[] =
    "<!doctype html><html><head><meta charset=\"UTF-8\"><title>floor</title></head>"
    "<body><div id=\"app\">floor</div><script type=\"module\">"
    "window.webkit.messageHandlers.bench.postMessage({cmd: 'first', args: {}});"
    "</script></body></html>";

// Every request on the floor scheme gets the same page, whatever its path. The stream reads kPage
// in place with no destroy function; kPage lasts for the whole program.
void serve(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, std::strlen(kPage), nullptr);
  webkit_uri_scheme_request_finish(request, stream, std::strlen(kPage), "text/html");
  g_object_unref(stream);
}

// The page posts once, so one line is printed. stdout is flushed at once because the reading side
// may be a pipe, which would otherwise buffer the line. The reply is a JSON text, and returning
// TRUE tells WebKit that the message was answered.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer) {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  std::printf(
      "FIRST_COMMAND %lld\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
  std::fflush(stdout);
  JSCValue* answer =
      jsc_value_new_string(jsc_value_get_context(value), "{\"ok\":true,\"value\":null}");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  // An ephemeral context keeps no cache or storage on disk, so each run starts without data from
  // earlier runs.
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(context, "floor", serve, nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The ::bench detail on the signal matches the handler name registered below, so only that
  // handler's messages reach on_message.
  g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(on_message),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "floor");
  // The size matches the program's main window, 375 x 720, so the floor lays out the same area.
  gtk_widget_set_size_request(view, 375, 720);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "floor://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
}
