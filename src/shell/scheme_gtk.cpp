/*
 * Answers requests to the page's own scheme and to the application's extra schemes inside WebKit.
 * register_schemes sends a request either to an embedded asset or to handle_transport, which
 * checks the sender and then starts a command, feeds an upload or controls the window. Bodies are
 * read by a BodyPump, one asynchronous read at a time, with next and on_read taking turns until
 * the end. Requests, uploads, parked_parts and pumps belong to the main thread: work done
 * elsewhere comes back through impl->post, and a request answered later is kept referenced until
 * then.
 */
#include <algorithm>
#include <cctype>
#include <cstdio>

#include <libsoup/soup.h>

#include "shell/backend.hpp"

namespace zorv::shell {
namespace {

// JSON arguments are small; anything bigger is a mistake or an attack, not a command.
constexpr std::uint64_t json_body_limit = 64u << 20;
// The most that one read takes. Room in a BodyStream is asked for between reads, so this is also
// the step in which a slow command holds the page back.
constexpr gsize read_chunk = 64 * 1024;
// How long a part may wait for the call it belongs to.
constexpr guint parked_part_timeout_ms = 10000;

using Headers = std::vector<std::pair<std::string, std::string>>;

// Answers with the bytes, taking over the caller's reference.
void finish_bytes(WebKitURISchemeRequest* request, int status, const Headers& headers, GBytes* bytes) {
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    // Content-Type must travel inside these headers: once headers are set, WebKit ignores the
    // separate content-type setter and would refuse scripts and style sheets.
    SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : headers) soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
    // The response takes over soup_headers, which is why they are not freed below with the rest.
    webkit_uri_scheme_response_set_http_headers(response, soup_headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The request, the response and the stream hold their own references by now, so these lines
    // drop only the ones made here and the one the caller handed over.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void finish(WebKitURISchemeRequest* request, int status, const Headers& headers, std::string body) {
    // The body is handed over, not copied: a reply may be hundreds of megabytes.
    auto* owned = new std::string(std::move(body));
    // The bytes point into the string on the heap, which is deleted when WebKit lets go of the
    // last reference to them.
    finish_bytes(request, status, headers,
                 g_bytes_new_with_free_func(owned->data(), owned->size(),
                                            [](gpointer data) { delete static_cast<std::string*>(data); }, owned));
}

void finish_text(WebKitURISchemeRequest* request, int status, std::string text) {
    finish(request, status, {{"Content-Type", "text/plain; charset=utf-8"}, {"Cache-Control", "no-store"}},
           std::move(text));
}

// Sends a command's outcome with status 200 even when it is an error or a refusal; the script in
// the page tells them apart by x-zorv-reply.
void finish_reply(WebKitURISchemeRequest* request, Reply reply) {
    // Indexed by the value of Reply::Kind, so the order must follow the enum: Bytes is 3 and gives
    // "bytes". A new kind needs its word here.
    static constexpr std::string_view kinds[] = {"value", "error", "refusal", "bytes"};
    std::string content_type;
    switch (reply.kind) {
    case Reply::Kind::Value:
    case Reply::Kind::Error: content_type = "application/json"; break;
    case Reply::Kind::Refusal: content_type = "text/plain; charset=utf-8"; break;
    case Reply::Kind::Bytes:
        content_type = reply.content_type.empty() ? "application/octet-stream" : reply.content_type;
        break;
    }
    finish(request, 200,
           {{"Content-Type", content_type},
            {"x-zorv-reply", std::string(kinds[static_cast<int>(reply.kind)])},
            {"Cache-Control", "no-store"}},
           std::move(reply.body));
}

bool is_valid_header(const std::pair<std::string, std::string>& header) {
    return is_valid_http_header(header.first, header.second);
}

// Answers from any thread land on the main thread, which alone may touch the request.
Call::Finish finisher(Application::Impl* impl, WebKitURISchemeRequest* request) {
    // Held until the posted task has answered. Since that task also drops the reference, the
    // returned function must be called once and no more; Call::answer sees to that for commands.
    g_object_ref(request);
    return [impl, request](Reply reply) {
        impl->post([request, reply = std::move(reply)]() mutable {
            finish_reply(request, std::move(reply));
            g_object_unref(request);
        });
    };
}

// An embedded asset, shared with every other request for it rather than copied.
void finish_asset(WebKitURISchemeRequest* request, const Context& context, const std::string& path,
                  const AssetCache::Decoded& decoded) {
    // The reason goes to stderr for the developer, while the page gets only a short text.
    if (!decoded) {
        std::fprintf(stderr, "embedded asset %s: %s\n", path.c_str(), decoded.error().c_str());
        finish_text(request, 500, "damaged asset");
        return;
    }
    using Held = std::shared_ptr<const std::string>;
    // A heap copy of the shared pointer, not of the text: it keeps the decoded asset alive for as
    // long as WebKit reads from it.
    auto* held = new Held(*decoded);
    GBytes* bytes = g_bytes_new_with_free_func((*held)->data(), (*held)->size(),
                                               [](gpointer data) { delete static_cast<Held*>(data); }, held);
    finish_bytes(request, 200,
                 {{"Content-Type", std::string(content_type_for(path))},
                  {"Content-Security-Policy", context.content_security_policy},
                  {"X-Content-Type-Options", "nosniff"},
                  {"Cache-Control", "no-cache"}},
                 bytes);
}

// The text between the question mark and the fragment, still percent-encoded: /a?x=1#top gives
// x=1. No question mark and an empty query both give an empty text.
std::string query_of(const char* uri) {
    if (uri == nullptr) return {};
    std::string_view text(uri);
    const auto question = text.find('?');
    if (question == std::string_view::npos) return {};
    const auto hash = text.find('#', question);
    return std::string(text.substr(question + 1, hash == std::string_view::npos ? std::string_view::npos
                                                                              : hash - question - 1));
}

// Names are put in lower case, so lookups such as "origin" work however the name was sent. When a
// header is repeated, the last value wins.
std::map<std::string, std::string> request_headers(WebKitURISchemeRequest* request) {
    std::map<std::string, std::string> result;
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    if (headers == nullptr) return result;
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) {
        std::string lower(name);
        // tolower is undefined for negative values, hence the unsigned char parameter.
        std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
        result[lower] = value;
    }
    return result;
}

// Handles one finished read. A chunk goes to on_chunk and the next read is started; a failure, the
// end of the stream or a refused chunk ends the pump.
void on_read(GObject* source, GAsyncResult* result, gpointer data) {
    auto* pump = static_cast<BodyPump*>(data);
    // Copied out because end() still needs it while it removes the pump.
    Application::Impl* impl = pump->impl;
    GError* error = nullptr;
    GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
    const auto end = [&](std::optional<std::string> failure) {
        // on_end lives inside the pump, so it has to run before the erase that deletes the pump.
        // After end() nothing may touch pump, which is why each caller returns at once.
        if (pump->on_end) pump->on_end(std::move(failure));
        impl->pumps.erase(pump);
    };
    if (bytes == nullptr) {
        std::string text = error != nullptr ? error->message : "the body could not be read";
        if (error != nullptr) g_error_free(error);
        end(std::move(text));
        return;
    }
    gsize size = 0;
    const auto* data_bytes = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string chunk(data_bytes != nullptr ? data_bytes : "", size);
    g_bytes_unref(bytes);
    // A read of zero bytes is how GIO reports the end of the stream; it is a normal end and
    // carries no failure text.
    if (size == 0) {
        end(std::nullopt);
        return;
    }
    // The word "stopped" marks an end asked for by on_chunk. handle_body_part compares against
    // this exact text to tell it from a failed read.
    if (!pump->on_chunk(std::move(chunk))) {
        end(std::string("stopped"));
        return;
    }
    pump->next();
}

}  // namespace

BodyPump::~BodyPump() {
    if (cancellable != nullptr) {
        g_cancellable_cancel(cancellable);
        g_object_unref(cancellable);
    }
    if (stream != nullptr) g_object_unref(stream);
}

void BodyPump::next() {
    // Only pumps that feed a BodyStream wait for room. When wait_for_room gives true, no read is
    // started now and the callback resumes the pump later.
    if (body) {
        Application::Impl* owner = impl;
        BodyPump* self = this;
        const bool waiting = body->wait_for_room([owner, self] {
            owner->post([owner, self] {
                // The pump may have been removed before the posted task runs. The address is
                // looked up first and used only if it is still listed.
                if (owner->pumps.contains(self)) self->next();
            });
        });
        if (waiting) return;
    }
    g_input_stream_read_bytes_async(stream, read_chunk, G_PRIORITY_DEFAULT, cancellable, on_read, this);
}

// Reads the stream to its end in the background. The pump takes its own reference to the stream,
// so the caller keeps and releases its own. A null body means that no room is waited for.
void Application::Impl::start_pump(GInputStream* stream, std::shared_ptr<BodyStream> body,
                                   std::function<bool(std::string)> on_chunk,
                                   std::function<void(std::optional<std::string>)> on_end) {
    // A request without a body counts as an empty one. on_end then runs before start_pump returns,
    // so whatever it uses must be ready before the call.
    if (stream == nullptr) {
        on_end(std::nullopt);
        return;
    }
    auto pump = std::make_unique<BodyPump>();
    pump->impl = this;
    pump->stream = G_INPUT_STREAM(g_object_ref(stream));
    pump->cancellable = g_cancellable_new();
    pump->on_chunk = std::move(on_chunk);
    pump->on_end = std::move(on_end);
    pump->body = std::move(body);
    BodyPump* raw = pump.get();
    // Listed before the first read, because both the resume after a wait and the end of the pump
    // look for it in pumps.
    pumps.emplace(raw, std::move(pump));
    raw->next();
}

WebKitWebContext* make_web_context(const std::filesystem::path& storage, const char* name) {
    // Without a storage folder nothing of the session is written to disk. With /s and the name
    // page, the folders are /s/page/data and /s/page/cache.
    if (storage.empty()) return webkit_web_context_new_ephemeral();
    const std::string data = (storage / name / "data").string();
    const std::string cache = (storage / name / "cache").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    return context;
}

void Application::Impl::register_schemes() {
    // The page's files are decoded while the web process starts, so its first requests find them
    // ready; with no worker to do it, each is decoded when first asked for.
    assets = std::make_unique<AssetCache>(context.assets);
    (void)pool->spawn([cache = assets.get()] { cache->decode_all(); });
    main_context = make_web_context(context.storage_folder, "page");
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(main_context);
    webkit_web_context_register_uri_scheme(
        main_context, std::string(app_scheme).c_str(),
        [](WebKitURISchemeRequest* request, gpointer data) {
            auto* impl = static_cast<Impl*>(data);
            WindowHost* host = impl->host_of_view(webkit_uri_scheme_request_get_web_view(request));
            const char* path = webkit_uri_scheme_request_get_path(request);
            const std::string request_path = path != nullptr ? path : "/";
            // Transport paths are told apart before the asset lookup, so a command address is
            // never answered with a file. An unknown view stops here; handle_transport makes the
            // remaining checks on a known window.
            if (const auto target = parse_transport_path(request_path)) {
                if (host == nullptr) {
                    finish_text(request, 403, "no command transport here");
                    return;
                }
                impl->handle_transport(request, *host, *target);
                return;
            }
            // Assets go only to windows that have the transport; other views get 403 whether or
            // not the file exists.
            if (host == nullptr || !host->transport) {
                finish_text(request, 403, "forbidden");
                return;
            }
            const std::string asset_path = asset_path_for(request_path);
            const EmbeddedAsset* asset = impl->assets->find(asset_path);
            if (asset == nullptr) {
                finish_text(request, 404, "not found");
                return;
            }
            if (const auto decoded = impl->assets->ready(*asset)) {
                finish_asset(request, impl->context, asset_path, *decoded);
                return;
            }
            // Not decoded yet: a worker decodes it (or waits for the warm-up doing so) and the
            // answer comes back here, so the window's thread never decodes.
            g_object_ref(request);
            // Runs once, either in the posted task or directly below, and gives back the reference
            // taken above. The path and the request are captured by value because this handler has
            // returned by then.
            const auto answer = [impl, request, asset_path](const AssetCache::Decoded& decoded) {
                finish_asset(request, impl->context, asset_path, decoded);
                g_object_unref(request);
            };
            const bool spawned = impl->pool->spawn([impl, asset, answer] {
                impl->post([answer, decoded = impl->assets->get(*asset)] { answer(decoded); });
            });
            // When the pool takes no task, the asset is decoded right here, so the request still
            // gets its answer.
            if (!spawned) answer(impl->assets->get(*asset));
        },
        this, nullptr);
    // The page's scheme then counts as a secure origin and can take part in cross-origin requests
    // under the CORS rules, as the extra schemes below do.
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(app_scheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(app_scheme).c_str());

    // The registration keeps a pointer to the handler inside settings->schemes, so the entries
    // must stay where they are for as long as the context can call them.
    for (auto& [name, handler] : settings->schemes) {
        webkit_web_context_register_uri_scheme(
            main_context, name.c_str(),
            [](WebKitURISchemeRequest* request, gpointer data) {
                auto* entry = static_cast<std::pair<Impl*, SchemeHandler*>*>(data);
                Impl* impl = entry->first;
                WindowHost* host = impl->host_of_view(webkit_uri_scheme_request_get_web_view(request));
                const char* path = webkit_uri_scheme_request_get_path(request);
                const char* method = webkit_uri_scheme_request_get_http_method(request);
                // Held for the response callback, which may run on another thread long after this
                // handler has returned; the posted task gives it back.
                g_object_ref(request);
                // Absent values get defaults: an unknown view has an empty label, a missing method
                // is GET and an empty path is a slash.
                auto scheme_request = std::make_shared<SchemeRequest>(
                    host != nullptr ? host->label : std::string(), method != nullptr ? method : "GET",
                    path != nullptr && *path != '\0' ? path : "/", query_of(webkit_uri_scheme_request_get_uri(request)),
                    [impl, request](SchemeResponse response) {
                        impl->post([request, response = std::move(response)]() mutable {
                            // One bad header, or a status such as 99 or 600, replaces the whole
                            // response with an empty 500, so nothing of it reaches the page half
                            // valid.
                            if (!std::ranges::all_of(response.headers, is_valid_header) || response.status < 100 ||
                                response.status > 599)
                                response = {500, {}, {}};
                            finish(request, response.status, response.headers, std::move(response.body));
                            g_object_unref(request);
                        });
                    });
                // Nothing thrown may unwind through WebKit; the dropped request answers 500.
                try {
                    (*entry->second)(std::move(scheme_request));
                } catch (const std::exception& error) {
                    std::fprintf(stderr, "scheme handler failed: %s\n", error.what());
                } catch (...) {
                    std::fprintf(stderr, "scheme handler failed\n");
                }
            },
            new std::pair<Impl*, SchemeHandler*>(this, &handler),
            [](gpointer data) { delete static_cast<std::pair<Impl*, SchemeHandler*>*>(data); });
        webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
    }

#ifdef ZORV_TEST_BUILD
    if (settings->allow_automation) {
        webkit_web_context_set_automation_allowed(main_context, TRUE);
        g_signal_connect(main_context, "automation-started",
                         G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                             g_signal_connect(session, "create-web-view",
                                              G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                                                  auto* impl = static_cast<Impl*>(data);
                                                  // The automation session gets an existing window,
                                                  // the first one listed with the transport, and no
                                                  // new view is made for it.
                                                  for (auto& [label, host] : impl->windows)
                                                      if (host->transport) return host->view;
                                                  return nullptr;
                                              }),
                                              data);
                         }),
                         this);
    }
#endif
}

// Hands the call to the application's handler. An exception becomes a refusal, which has no effect
// if the handler had already answered before it threw.
void Application::Impl::dispatch(const std::shared_ptr<Call>& call) {
    bool handled = false;
    try {
        handled = settings->invoke_handler && settings->invoke_handler(call);
    } catch (const std::exception& error) {
        call->refuse(std::string("the command failed: ") + error.what());
        return;
    } catch (...) {
        call->refuse("the command failed");
        return;
    }
    // False means that the handler does not know the command. True does not mean answered: the
    // handler may keep the shared call and reply later from another thread.
    if (!handled) call->refuse("unknown command: " + call->command());
}

// The checks run before any command work: the document shown, the method, then the sender's
// headers. The target kind decides the rest, and only a JSON call goes on past the switch.
void Application::Impl::handle_transport(WebKitURISchemeRequest* request, WindowHost& host,
                                         const TransportTarget& target) {
    // Only a declared window showing the embedded page itself may command the application.
    if (!host.shows_app_document()) {
        finish_text(request, 403, "no command transport here");
        return;
    }
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (method == nullptr || std::string_view(method) != "POST") {
        finish_text(request, 405, "POST only");
        return;
    }
    auto headers = request_headers(request);
    // A missing header gives nullopt, so is_page_request can tell it from one sent with an empty
    // value.
    const auto header = [&](const char* name) -> std::optional<std::string> {
        const auto found = headers.find(name);
        return found != headers.end() ? std::optional(found->second) : std::nullopt;
    };
    if (!is_page_request(header("origin"), header("referer"))) {
        finish_text(request, 403, "no command transport here");
        return;
    }
    // Copies, because the argument callbacks run after this function has returned, when host and
    // target may be gone.
    const std::string label = host.label;
    const std::string command = target.name;

    switch (target.kind) {
    case TransportTarget::Kind::Window: handle_window_control(request, host, target.name); return;
    // The presence of x-zorv-end alone marks the closing request; its value is not looked at.
    case TransportTarget::Kind::Body: handle_body_part(request, target.name, headers.contains("x-zorv-end")); return;
    case TransportTarget::Kind::Raw: {
        // Raw bodies must be declared: a command without an entry in raw_limits is refused before
        // a stream exists, and the entry's value becomes the limit of the stream.
        const auto limit = settings->raw_limits.find(command);
        if (limit == settings->raw_limits.end()) {
            finish_reply(request, {Reply::Kind::Refusal, "the command \"" + command + "\" takes no raw body", {}});
            return;
        }
        const std::string upload_id = headers["x-zorv-upload"];
        // The id must fit into a body path, or no part could ever be addressed to it, and it must
        // not be in use, or two uploads would share one stream. A missing header is checked as an
        // empty id.
        if (!parse_transport_path("/__zorv/body/" + upload_id) || uploads.contains(upload_id)) {
            finish_reply(request, {Reply::Kind::Refusal, "the raw body has no usable upload id", {}});
            return;
        }
        auto body = std::make_shared<BodyStream>(limit->second);
        // Registered under the window's label, so that drop_uploads can end the upload when that
        // page goes away.
        uploads[upload_id] = {body, label};
        // The transport's own headers stay hidden from the command. The upload id was copied out
        // above, before this removes it.
        std::erase_if(headers, [](const auto& header) { return header.first.starts_with("x-zorv-"); });
        dispatch(std::make_shared<Call>(label, command, body, std::move(headers), finisher(this, request)));
        // The call and its first part are separate requests, and the part may arrive first. It was
        // parked then, and is taken up now that the upload is registered.
        if (const auto parked = parked_parts.find(upload_id); parked != parked_parts.end()) {
            // Copied because the erase destroys the entry. The unref below gives back the
            // reference from parking; handle_body_part takes its own when it needs one.
            const ParkedPart part = parked->second;
            parked_parts.erase(parked);
            handle_body_part(part.request, upload_id, part.last);
            g_object_unref(part.request);
        }
        return;
    }
    case TransportTarget::Kind::Invoke: break;
    }

    // Either callback answers the call: over the limit while reading, or at the end.
    struct Arguments {
        std::string text;
        bool too_large = false;
        Call::Finish finish;
    };
    // Made before reading starts, so that the refusals below can answer without a Call. Once the
    // arguments are parsed, the finisher moves into the Call.
    auto arguments = std::make_shared<Arguments>(Arguments{{}, false, finisher(this, request)});
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    // No BodyStream is given, since the text is collected right here and there is no slow reader
    // to wait for.
    start_pump(
        body, nullptr,
        [arguments](std::string chunk) {
            // Checked before appending, so the text never grows past the limit: exactly 64 MiB
            // still passes and one byte more stops the pump.
            arguments->too_large = arguments->text.size() + chunk.size() > json_body_limit;
            if (arguments->too_large) return false;
            arguments->text.append(chunk);
            return true;
        },
        [this, arguments, label, command](std::optional<std::string> failure) {
            // Comes before the failure test, because stopping over the limit also arrives here as
            // the failure "stopped" and would be reported as a read error.
            if (arguments->too_large) {
                arguments->finish({Reply::Kind::Refusal, "the arguments are too large", {}});
                return;
            }
            if (failure) {
                arguments->finish({Reply::Kind::Refusal, "the arguments could not be read: " + *failure, {}});
                return;
            }
            auto args = parse_call_arguments(command, arguments->text);
            if (!args) {
                arguments->finish({Reply::Kind::Refusal, std::move(args.error()), {}});
                return;
            }
            // From here on the Call owns the answer: if the handler drops it, its destructor
            // refuses and the page's promise still settles.
            dispatch(std::make_shared<Call>(label, command, std::move(*args), std::move(arguments->finish)));
        });
    // The request handed over a reference to the body, and the pump has taken its own.
    if (body != nullptr) g_object_unref(body);
}

// Raw bodies come in parts: the request of each part is answered "more" once its bytes are
// queued for the command (so a slow reader slows the page down), or "stop" when the command
// wants no more (over the limit, answered already, gone).
void Application::Impl::handle_body_part(WebKitURISchemeRequest* request, const std::string& upload_id, bool last) {
    const auto found = uploads.find(upload_id);
    if (found == uploads.end()) {
        // One part at most is parked for an id; a second one is told to stop, and the parked one
        // stays.
        if (parked_parts.contains(upload_id)) {
            finish_text(request, 200, "stop");
            return;
        }
        // The reference keeps the unanswered request alive until the call claims the part or the
        // timer below answers it.
        parked_parts[upload_id] = {WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), last};
        struct Expiry {
            Application::Impl* impl;
            std::string upload_id;
        };
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, parked_part_timeout_ms,
            [](gpointer data) -> gboolean {
                auto* expiry = static_cast<Expiry*>(data);
                auto& parked = expiry->impl->parked_parts;
                // The part may have been claimed in the meantime. The lookup by id then finds no
                // entry, and only the timer's own data is freed.
                if (const auto part = parked.find(expiry->upload_id); part != parked.end()) {
                    finish_text(part->second.request, 200, "stop");
                    g_object_unref(part->second.request);
                    parked.erase(part);
                }
                return G_SOURCE_REMOVE;
            },
            new Expiry{this, upload_id}, [](gpointer data) { delete static_cast<Expiry*>(data); });
        return;
    }
    // A copy of the shared pointer, because the entry may be erased while the body is still in
    // use.
    auto body = found->second.body;
    // The closing request carries only the signal: its own body is not read, the stream is
    // finished and the id is given up.
    if (last) {
        body->finish();
        uploads.erase(found);
        finish_text(request, 200, "stop");
        return;
    }
    // Taken before start_pump, since on_end drops it and runs straight away when the request has
    // no body.
    g_object_ref(request);
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    start_pump(
        stream, body, [body](std::string chunk) { return body->push(std::move(chunk)); },
        [this, body, request, upload_id](std::optional<std::string> failure) {
            // "stopped" means that push refused the chunk, so only a real read error is passed on
            // to the command as a failure.
            if (failure && failure != "stopped") body->fail(std::move(*failure));
            const bool more = body->accepting();
            // Erased by id and not through the iterator from above, because other requests may
            // have changed the map while this part was being read.
            if (!more) uploads.erase(upload_id);
            finish_text(request, 200, more ? "more" : "stop");
            g_object_unref(request);
        });
    if (stream != nullptr) g_object_unref(stream);
}

// Ends the uploads of one window. Each body is failed before its entry goes, so a command still
// reading learns that no more will come.
void Application::Impl::drop_uploads(const std::string& label) {
    std::erase_if(uploads, [&](const auto& entry) {
        if (entry.second.label != label) return false;
        entry.second.body->fail("the page went away");
        return true;
    });
}

// Runs one window operation and answers at once. Actions reply with null, the two questions with a
// boolean, and an unknown name with a refusal.
void Application::Impl::handle_window_control(WebKitURISchemeRequest* request, WindowHost& host,
                                              const std::string& operation) {
    // A label the registry does not know gives the default state, so the questions below still
    // have an answer.
    const auto state = registry.state(host.label).value_or(WindowState{});
    nlohmann::json value = nullptr;
    if (operation == "show") {
        show_window(host, true);
    } else if (operation == "minimize") {
        gtk_window_iconify(host.window);
    } else if (operation == "toggle-maximize") {
        if (gtk_window_is_maximized(host.window))
            gtk_window_unmaximize(host.window);
        else
            gtk_window_maximize(host.window);
    } else if (operation == "close") {
        // The same road as the window manager's close: the application may refuse it.
        owner->close(host.label);
    } else if (operation == "start-dragging") {
        const auto& press = host.last_press;
        // GTK needs the button, position and time of the press that starts a move. Button 0 means
        // that no press was recorded: nothing is dragged, and the reply is still null.
        if (press.button != 0)
            gtk_window_begin_move_drag(host.window, static_cast<gint>(press.button), press.x_root, press.y_root,
                                       press.time);
    } else if (operation == "is-maximized") {
        value = state.maximized;
    } else if (operation == "is-focused") {
        value = state.focused;
    } else {
        finish_reply(request, {Reply::Kind::Refusal, "unknown window operation: " + operation, {}});
        return;
    }
    finish_reply(request, {Reply::Kind::Value, dump_json(value), {}});
}

}  // namespace zorv::shell
