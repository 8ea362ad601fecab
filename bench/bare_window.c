// The baseline of the window benchmarks: the least a GTK 3 + WebKitGTK 4.1 program does to show a
// page. One hidden 1500 × 900 window whose web view loads a one-line page from an in-memory scheme
// and is shown when that first load finishes; it then runs until SIGTERM or SIGINT.
//
// Usage: bare_window [--fetch N] [--idle MS]
//   --fetch N  the page, once shown and idle for MS milliseconds (default 5000), posts N small JSON
//              bodies one after another to the scheme, which answers each at once on the main
//              thread; the round-trip times in milliseconds are printed as one JSON line
//              {"roundTrips":[...]} and the program exits.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char page[] = "<!doctype html><meta charset=utf-8><title>Bare Window</title><p>A bare window.</p>";

// Times only the requests themselves: the timer reads the clock just before and after each fetch.
static const char fetch_page_template[] =
    "<!doctype html><meta charset=utf-8><title>Bare Window</title><p>A bare window.</p><script>"
    "addEventListener('load', () => setTimeout(async () => {"
    "  const times = [];"
    "  for (let i = 0; i < %d; i++) {"
    "    const start = performance.now();"
    "    const answer = await fetch('bare://localhost/echo', {method: 'POST', body: '{}',"
    "      headers: {'content-type': 'application/json'}, cache: 'no-store'});"
    "    await answer.text();"
    "    times.push(performance.now() - start);"
    "  }"
    "  await fetch('bare://localhost/result', {method: 'POST', body: JSON.stringify({roundTrips: times})});"
    "}, %d));"
    "</script>";

static GtkWidget* window;
static char* document;

static void answer(WebKitURISchemeRequest* request, const char* type, const char* body) {
    GInputStream* stream = g_memory_input_stream_new_from_data(g_strdup(body), (gssize)strlen(body), g_free);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, (gint64)strlen(body));
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type);
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

static void print_result(WebKitURISchemeRequest* request) {
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    GString* text = g_string_new(NULL);
    if (body != NULL) {
        char buffer[65536];
        gssize count;
        while ((count = g_input_stream_read(body, buffer, sizeof buffer, NULL, NULL)) > 0)
            g_string_append_len(text, buffer, count);
        g_object_unref(body);
    }
    printf("%s\n", text->str);
    fflush(stdout);
    g_string_free(text, TRUE);
    gtk_main_quit();
}

static void on_request(WebKitURISchemeRequest* request, gpointer data) {
    (void)data;
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (strcmp(path, "/echo") == 0) {
        answer(request, "application/json", "null");
    } else if (strcmp(path, "/result") == 0) {
        answer(request, "text/plain", "");
        print_result(request);
    } else {
        answer(request, "text/html; charset=utf-8", document);
    }
}

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    (void)view;
    (void)data;
    if (event == WEBKIT_LOAD_FINISHED) gtk_widget_show(window);
}

static gboolean on_signal(gpointer data) {
    (void)data;
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

int main(int argc, char** argv) {
    int fetches = 0, idle_ms = 5000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--fetch") == 0) fetches = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--idle") == 0) idle_ms = atoi(argv[i + 1]);
    }
    document = fetches > 0 ? g_strdup_printf(fetch_page_template, fetches, idle_ms) : g_strdup(page);

    gtk_init(&argc, &argv);
    g_unix_signal_add(SIGTERM, on_signal, NULL);
    g_unix_signal_add(SIGINT, on_signal, NULL);

    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "bare", on_request, NULL, NULL);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");

    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Bare Window");
    gtk_window_set_default_size(GTK_WINDOW(window), 1500, 900);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show(view);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/index.html");

    gtk_main();
    g_free(document);
    return 0;
}
