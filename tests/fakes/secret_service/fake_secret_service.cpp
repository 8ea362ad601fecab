/*
 * Runs a private dbus-daemon in a temporary folder and answers Secret Service calls on it from a
 * scripted scenario. The constructor starts the daemon and a bus thread with its own main loop,
 * and serve() then installs the scenario, registers its objects and claims the bus name. Clients
 * open a session, whose key or plain mode decides how later secrets are sealed and opened.
 * Handlers run on the bus thread, and work from other threads is passed to it through State::run.
 * A mutex guards the scenario and call log, which other threads read as copies.
 */
#include "fakes/secret_service/fake_secret_service.hpp"

#include <gio/gio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace zorv::fakes {
namespace {

constexpr const char* service_name = "org.freedesktop.secrets";
constexpr const char* service_path = "/org/freedesktop/secrets";
constexpr const char* collection_prefix = "/org/freedesktop/secrets/collection/";
constexpr const char* dh_algorithm = "dh-ietf1024-sha256-aes128-cbc-pkcs7";

// GDBus checks each call against this description before it reaches on_method, so unknown methods
// and wrong argument types are turned away early and the g_variant_get formats there can rely on
// the types. A new method needs an entry here as well as a branch in on_method.
constexpr const char* introspection = R"xml(<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession"><arg type="s" direction="in"/><arg type="v" direction="in"/>
      <arg type="v" direction="out"/><arg type="o" direction="out"/></method>
    <method name="ReadAlias"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
    <property name="Collections" type="ao" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Collection">
    <method name="SearchItems"><arg type="a{ss}" direction="in"/><arg type="ao" direction="out"/></method>
    <method name="CreateItem"><arg type="a{sv}" direction="in"/><arg type="(oayays)" direction="in"/>
      <arg type="b" direction="in"/><arg type="o" direction="out"/><arg type="o" direction="out"/></method>
    <property name="Locked" type="b" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Item">
    <method name="GetSecret"><arg type="o" direction="in"/><arg type="(oayays)" direction="out"/></method>
    <property name="Locked" type="b" access="read"/>
    <property name="Label" type="s" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Prompt">
    <method name="Prompt"><arg type="s" direction="in"/></method>
    <method name="Dismiss"/>
    <signal name="Completed"><arg type="b"/><arg type="v"/></signal>
  </interface>
  <interface name="org.freedesktop.Secret.Session">
    <method name="Close"/>
  </interface>
</node>)xml";

// The constructor replaces @FOLDER@ with the temporary folder, so the socket is created there and
// goes away with it. The policy lets any connection own any name, which serve() needs to claim the
// service name.
constexpr const char* bus_config =
    R"xml(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=@FOLDER@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)xml";

using SessionKey = std::array<unsigned char, 16>;

// Copies the bytes out, so the caller can unref the variant straight afterwards.
std::string bytes_of(GVariant* array) {
    gsize size = 0;
    const void* data = g_variant_get_fixed_array(array, &size, 1);
    return {static_cast<const char*>(data), size};
}

// Copies the bytes into a floating variant. The enclosing g_variant_new takes it over through
// "@ay" or a variant wrapper, so callers don't unref it.
GVariant* byte_array(const std::string& bytes) {
    return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
}

// HKDF-SHA256 with no salt (RFC 5869: a hash-length string of zeros) and no info, first block.
SessionKey derive(const std::string& shared) {
    std::array<unsigned char, 32> zeros{}, prk{}, block{};
    unsigned int length = 0;
    // The extract step: the zero salt is the HMAC key and the shared secret is the message, which
    // gives the 32-byte prk.
    HMAC(EVP_sha256(), zeros.data(), static_cast<int>(zeros.size()),
         reinterpret_cast<const unsigned char*>(shared.data()), shared.size(), prk.data(), &length);
    // The expand step hashes info followed by a block counter that starts at 1. With no info, the
    // message is this single byte.
    const unsigned char counter = 1;
    HMAC(EVP_sha256(), prk.data(), static_cast<int>(prk.size()), &counter, 1, block.data(), &length);
    SessionKey key{};
    // AES-128 needs 16 bytes and one SHA-256 block has 32, so the first half of block one is
    // enough and no second block is computed.
    std::copy_n(block.begin(), key.size(), key.begin());
    return key;
}

// Encrypts or decrypts with PKCS#7 padding, which OpenSSL applies by default. Returns nothing for
// an IV of the wrong length or when a step fails, such as bad padding on decryption.
std::optional<std::string> aes_cbc(bool encrypt, const SessionKey& key, const std::string& iv, const std::string& in) {
    // OpenSSL reads 16 bytes from the IV pointer without knowing the length of the string, so a
    // shorter one would be read past its end.
    if (iv.size() != 16) return std::nullopt;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    // Padding adds 1 to 16 bytes, hence the spare block. Encrypting 16 bytes writes 16 in the
    // update and 16 in the final step, 32 in all; encrypting 5 bytes writes 0 and then 16. The
    // resize below cuts the buffer to what was written.
    std::string out(in.size() + 16, '\0');
    int written = 0, last = 0;
    const bool ok =
        EVP_CipherInit_ex(context, EVP_aes_128_cbc(), nullptr, key.data(),
                          reinterpret_cast<const unsigned char*>(iv.data()), encrypt ? 1 : 0) == 1 &&
        EVP_CipherUpdate(context, reinterpret_cast<unsigned char*>(out.data()), &written,
                         reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size())) == 1 &&
        EVP_CipherFinal_ex(context, reinterpret_cast<unsigned char*>(out.data()) + written, &last) == 1;
    EVP_CIPHER_CTX_free(context);
    if (!ok) return std::nullopt;
    out.resize(static_cast<std::size_t>(written + last));
    return out;
}

// The service's half of the key agreement: its public value and the session key.
std::optional<std::pair<std::string, SessionKey>> agree(const std::string& peer_bytes) {
    BN_CTX* context = BN_CTX_new();
    BIGNUM* prime = BN_get_rfc2409_prime_1024(nullptr);
    BIGNUM* generator = BN_new();
    BIGNUM* own = BN_new();
    BIGNUM* own_public = BN_new();
    BIGNUM* shared = BN_new();
    BIGNUM* peer = BN_bin2bn(reinterpret_cast<const unsigned char*>(peer_bytes.data()),
                             static_cast<int>(peer_bytes.size()), nullptr);
    std::optional<std::pair<std::string, SessionKey>> out;
    // Ordinary Diffie-Hellman: own_public is 2^own mod prime and shared is peer^own mod prime. The
    // client reaches the same shared number from own_public and its own exponent. The && chain
    // stops at the first failure and leaves out empty.
    if (BN_set_word(generator, 2) == 1 && BN_rand(own, 1023, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1 &&
        BN_mod_exp(own_public, generator, own, prime, context) == 1 &&
        BN_mod_exp(shared, peer, own, prime, context) == 1) {
        std::string public_bytes(static_cast<std::size_t>(BN_num_bytes(own_public)), '\0');
        BN_bn2bin(own_public, reinterpret_cast<unsigned char*>(public_bytes.data()));
        // The shared number is padded on the left to the full 128 bytes of the prime. A value that
        // fits in 127 bytes gets one leading zero; without it the two sides could hash different
        // bytes and derive different keys. The public value is read back as a number, so its
        // length may vary.
        std::string shared_bytes(128, '\0');
        BN_bn2binpad(shared, reinterpret_cast<unsigned char*>(shared_bytes.data()), 128);
        out.emplace(std::move(public_bytes), derive(shared_bytes));
    }
    // Reached on success and on failure alike, as BN_free accepts null.
    for (BIGNUM* value : {prime, generator, own, own_public, shared, peer}) BN_free(value);
    BN_CTX_free(context);
    return out;
}

// The element type is given up front, so an empty list still builds a valid "ao" value. The result
// is floating, like that of byte_array.
GVariant* object_path_array(const std::vector<std::string>& paths) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("ao"));
    for (const auto& path : paths) g_variant_builder_add(&builder, "o", path.c_str());
    return g_variant_builder_end(&builder);
}

}  // namespace

// Everything behind the public class. The daemon, loop and connection are set up in the
// constructor and taken down in the destructor; the members from the mutex on change while calls
// are served.
struct FakeSecretService::State {
    struct Session {
        bool plain = false;
        SessionKey key{};
    };
    // A CreateItem call that waits for its prompt. The secret in it is already decrypted, so
    // finishing the prompt does not need the session any more.
    struct PendingItem {
        std::string collection;
        Item item;
        bool replace = false;
    };

    std::filesystem::path folder;
    GSubprocess* daemon = nullptr;
    std::string address;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread thread;
    GDBusConnection* connection = nullptr;
    GDBusNodeInfo* node = nullptr;
    // Ids of the objects registered on the connection, kept so the destructor can unregister them
    // before the State they point to is gone.
    std::vector<guint> registrations;

    // Guards the members below against threads outside the bus thread. Don't hold it while calling
    // run(): the bus thread may need it to get to the task, and both would wait for ever.
    mutable std::mutex mutex;
    Scenario scenario;
    std::vector<std::string> log;
    // How often each alias has been read, which picks the next answer in ReadAlias.
    std::map<std::string, std::size_t> alias_calls;
    std::map<std::string, Session> sessions;
    std::map<std::string, PendingItem> prompts;
    std::vector<GDBusMethodInvocation*> held;  // calls left unanswered on purpose
    // One counter for sessions and prompts, raised before use. If a session takes 1, a prompt made
    // next takes 2, so no number is used twice.
    int next_object = 0;

    // Runs on the bus thread and waits for it.
    void run(const std::function<void()>& function) {
        // The task captures the promise and the function by reference, which works because this
        // call does not return until the task has run. The heap copy of the task itself is freed
        // by the destroy callback.
        std::promise<void> done;
        auto* task = new std::function<void()>([&] {
            function();
            done.set_value();
        });
        g_main_context_invoke_full(
            context, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                // Makes the source fire once; otherwise the loop would run the task again after
                // its captures are gone.
                return G_SOURCE_REMOVE;
            },
            task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        done.get_future().get();
    }

    // The pointer leads into the scenario's vector, so it holds only until the scenario is
    // replaced.
    Collection* collection_at(const std::string& path) {
        for (auto& collection : scenario.collections)
            if (path == collection_prefix + collection.name) return &collection;
        return nullptr;
    }

    Item* item_at(const std::string& path) {
        for (auto& collection : scenario.collections) {
            // The trailing slash keeps a collection named "a" from matching a path under "ab".
            const std::string prefix = collection_prefix + collection.name + "/";
            if (!path.starts_with(prefix)) continue;
            // Item paths count from 1 and the vector from 0: a path ending in "/3" gives items[2].
            // Index 0 and numbers past the end fall through to the null result.
            const std::size_t index = std::stoul(path.substr(prefix.size()));
            if (index >= 1 && index <= collection.items.size()) return &collection.items[index - 1];
        }
        return nullptr;
    }

    // Must run on the bus thread, because GDBus delivers an object's calls to the main context
    // that is the thread default at registration. Both serve(), through run(), and the method
    // handler meet this.
    void register_object(const std::string& path, const char* interface) {
        static const GDBusInterfaceVTable vtable = {&State::on_method, &State::on_property, nullptr, {}};
        GDBusInterfaceInfo* info = g_dbus_node_info_lookup_interface(node, interface);
        const guint id =
            g_dbus_connection_register_object(connection, path.c_str(), info, &vtable, this, nullptr, nullptr);
        // An id of 0 means the registration failed, for instance because the path already has this
        // interface, as when serve() is called again. There is then nothing to unregister.
        if (id != 0) registrations.push_back(id);
    }

    // The item's path; registers the object when it is new.
    std::string commit(const std::string& collection_path, Item item, bool replace) {
        // The collection must exist, since the pointer is used unchecked. The caller holds the
        // mutex.
        Collection* collection = collection_at(collection_path);
        if (replace) {
            for (std::size_t i = 0; i < collection->items.size(); ++i) {
                // Replacement needs the attribute maps to be equal as a whole, not just to
                // overlap. The first match is overwritten in place, so its path and its registered
                // object stay valid.
                if (collection->items[i].attributes != item.attributes) continue;
                collection->items[i] = std::move(item);
                return collection_path + "/" + std::to_string(i + 1);
            }
        }
        // The path comes from the position: with two items present, the new one becomes ".../3".
        // Taking an item out of the middle would shift the paths of those after it.
        collection->items.push_back(std::move(item));
        const std::string path = collection_path + "/" + std::to_string(collection->items.size());
        register_object(path, "org.freedesktop.Secret.Item");
        return path;
    }

    // Handles the calls to all registered objects on the bus thread, telling them apart by method
    // name and path. Each branch logs the call first, so refused and held calls show up in calls()
    // too.
    static void on_method(GDBusConnection*, const gchar*, const gchar* path_text, const gchar*,
                          const gchar* method_text, GVariant* parameters, GDBusMethodInvocation* invocation,
                          gpointer data) {
        auto& state = *static_cast<State*>(data);
        const std::string path = path_text;
        const std::string method = method_text;
        std::unique_lock lock(state.mutex);
        // refuse and answer both release the mutex and use up the invocation, so a call may reach
        // one of them once at most. Arguments are built before the lock is released, but nothing
        // in the state may be read afterwards without locking again.
        const auto refuse = [&](const char* name, const char* message) {
            lock.unlock();
            g_dbus_method_invocation_return_dbus_error(invocation, name, message);
        };
        const auto answer = [&](GVariant* value) {
            lock.unlock();
            g_dbus_method_invocation_return_value(invocation, value);
        };

        if (method == "OpenSession") {
            const char* algorithm = nullptr;
            GVariant* input = nullptr;
            g_variant_get(parameters, "(&sv)", &algorithm, &input);
            // The key agreement sends its public value as a byte array. Any other input type is
            // read as empty bytes.
            const std::string input_bytes =
                g_variant_is_of_type(input, G_VARIANT_TYPE_BYTESTRING) ? bytes_of(input) : "";
            g_variant_unref(input);
            state.log.push_back(std::string("OpenSession ") + algorithm);
            // The client gets no reply until the destructor answers the held calls, which lets a
            // test see how it copes with a silent service.
            if (state.scenario.hang) {
                state.held.push_back(invocation);
                return;
            }
            const auto& offered = state.scenario.algorithms;
            if (std::ranges::find(offered, algorithm) == offered.end())
                return refuse("org.freedesktop.DBus.Error.NotSupported", "algorithm not supported");
            const std::string session = "/org/freedesktop/secrets/session/" + std::to_string(++state.next_object);
            Session record;
            GVariant* output = nullptr;
            // An offered algorithm with any other name opens a plain session, which passes secrets
            // through unencrypted and returns an empty string as output.
            if (std::string(algorithm) == dh_algorithm) {
                auto agreed = agree(input_bytes);
                if (!agreed) return refuse("org.freedesktop.DBus.Error.InvalidArgs", "bad public value");
                record.key = agreed->second;
                output = byte_array(agreed->first);
            } else {
                record.plain = true;
                output = g_variant_new_string("");
            }
            state.sessions[session] = record;
            state.register_object(session, "org.freedesktop.Secret.Session");
            // "@v" takes the finished variant, and the session path becomes the handle that
            // GetSecret and CreateItem look up later.
            return answer(g_variant_new("(@vo)", g_variant_new_variant(output), session.c_str()));
        }
        if (method == "ReadAlias") {
            const char* alias = nullptr;
            g_variant_get(parameters, "(&s)", &alias);
            state.log.push_back(std::string("ReadAlias ") + alias);
            // "/" is the reply for no collection. It is used for an unknown alias, for one with no
            // answers and for an empty name in its list.
            std::string answer_path = "/";
            if (const auto found = state.scenario.aliases.find(alias);
                found != state.scenario.aliases.end() && !found->second.empty()) {
                // Each read moves one step along the alias's list and the last entry then repeats.
                // With the list {"", "login"} the first read gives "/", and the second and later
                // ones give the path of login.
                const std::size_t call = state.alias_calls[alias]++;
                const std::string& name = found->second[std::min(call, found->second.size() - 1)];
                if (!name.empty()) answer_path = collection_prefix + name;
            }
            return answer(g_variant_new("(o)", answer_path.c_str()));
        }
        if (method == "SearchItems") {
            state.log.push_back("SearchItems " + path);
            std::map<std::string, std::string> wanted;
            GVariantIter* iter = nullptr;
            const char* key = nullptr;
            const char* value = nullptr;
            // The iterator owns a reference and must be freed, while the "&s" strings are borrowed
            // from the parameters and are copied into the map.
            g_variant_get(parameters, "(a{ss})", &iter);
            while (g_variant_iter_next(iter, "{&s&s}", &key, &value)) wanted[key] = value;
            g_variant_iter_free(iter);
            std::vector<std::string> found;
            if (Collection* collection = state.collection_at(path)) {
                for (std::size_t i = 0; i < collection->items.size(); ++i) {
                    const auto& attributes = collection->items[i].attributes;
                    // An item matches when it has every wanted pair; extra attributes don't
                    // matter. An empty query therefore matches all items. Locked items are listed
                    // as well, and an unknown collection gives an empty list.
                    if (std::ranges::all_of(wanted, [&](const auto& pair) {
                            const auto at = attributes.find(pair.first);
                            return at != attributes.end() && at->second == pair.second;
                        }))
                        found.push_back(path + "/" + std::to_string(i + 1));
                }
            }
            return answer(g_variant_new("(@ao)", object_path_array(found)));
        }
        if (method == "GetSecret") {
            state.log.push_back("GetSecret " + path);
            const char* session_path = nullptr;
            g_variant_get(parameters, "(&o)", &session_path);
            Item* item = state.item_at(path);
            const auto session = state.sessions.find(session_path);
            // A missing item and an unknown session share one error, so the message names both.
            if (item == nullptr || session == state.sessions.end())
                return refuse("org.freedesktop.Secret.Error.NoSession", "no such item or session");
            if (item->locked) return refuse("org.freedesktop.Secret.Error.IsLocked", "locked");
            std::string iv, value = item->secret;
            if (!session->second.plain) {
                // Every encrypted reply gets a fresh random IV, sent next to the value so the
                // client can decrypt. A plain session leaves the IV empty.
                iv.assign(16, '\0');
                RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), 16);
                value = aes_cbc(true, session->second.key, iv, item->secret).value_or("");
            }
            // The outer parentheses are the reply tuple and the inner ones the secret struct:
            // session, IV, value and content type.
            return answer(g_variant_new("((o@ay@ays))", session_path, byte_array(iv), byte_array(value),
                                        item->content_type.c_str()));
        }
        if (method == "CreateItem") {
            state.log.push_back("CreateItem " + path);
            GVariant* properties = nullptr;
            const char* session_path = nullptr;
            GVariant* iv_value = nullptr;
            GVariant* secret_value = nullptr;
            const char* content_type = nullptr;
            gboolean replace = FALSE;
            // "@" hands over new references, which are released below, while "&" borrows strings
            // from the parameters. The "b" is written as a gboolean, so replace can't be a bool.
            g_variant_get(parameters, "(@a{sv}(&o@ay@ay&s)b)", &properties, &session_path, &iv_value, &secret_value,
                          &content_type, &replace);
            Item item;
            item.content_type = content_type;
            // The stored item carries just the attributes sent by the client, and none if the
            // property is missing.
            item.attributes.clear();
            GVariant* label =
                g_variant_lookup_value(properties, "org.freedesktop.Secret.Item.Label", G_VARIANT_TYPE_STRING);
            if (label != nullptr) {
                item.label = g_variant_get_string(label, nullptr);
                g_variant_unref(label);
            }
            if (GVariant* attributes = g_variant_lookup_value(properties, "org.freedesktop.Secret.Item.Attributes",
                                                              G_VARIANT_TYPE("a{ss}"))) {
                GVariantIter iter;
                const char* key = nullptr;
                const char* value = nullptr;
                g_variant_iter_init(&iter, attributes);
                while (g_variant_iter_next(&iter, "{&s&s}", &key, &value)) item.attributes[key] = value;
                g_variant_unref(attributes);
            }
            // Both byte arrays are copied before the loop below drops the variants that hold them.
            const std::string iv = bytes_of(iv_value), sealed = bytes_of(secret_value);
            for (GVariant* value : {properties, iv_value, secret_value}) g_variant_unref(value);
            Collection* collection = state.collection_at(path);
            const auto session = state.sessions.find(session_path);
            if (collection == nullptr || session == state.sessions.end())
                return refuse("org.freedesktop.Secret.Error.NoSession", "no such collection or session");
            if (collection->locked) return refuse("org.freedesktop.Secret.Error.IsLocked", "locked");
            // Decrypts now, while the session is known, so the scenario holds readable secrets and
            // GetSecret can encrypt them again for a different session.
            const auto plain =
                session->second.plain ? std::optional(sealed) : aes_cbc(false, session->second.key, iv, sealed);
            if (!plain) return refuse("org.freedesktop.DBus.Error.InvalidArgs", "the secret does not decrypt");
            item.secret = *plain;
            if (state.scenario.prompt == Prompt::none) {
                const std::string item_path = state.commit(path, std::move(item), replace != FALSE);
                // The reply has an item path and a prompt path, and "/" marks the unused one.
                // Without a prompt the item exists at once; with one, nothing is stored until the
                // prompt completes.
                return answer(g_variant_new("(oo)", item_path.c_str(), "/"));
            }
            const std::string prompt = "/org/freedesktop/secrets/prompt/" + std::to_string(++state.next_object);
            state.prompts[prompt] = PendingItem{path, std::move(item), replace != FALSE};
            state.register_object(prompt, "org.freedesktop.Secret.Prompt");
            return answer(g_variant_new("(oo)", "/", prompt.c_str()));
        }
        if (method == "Prompt" || method == "Dismiss") {
            state.log.push_back(method + " " + path);
            const auto pending = state.prompts.find(path);
            if (pending == state.prompts.end()) return refuse("org.freedesktop.DBus.Error.UnknownObject", "no prompt");
            // Stays empty when the scenario neither dismisses nor completes prompts. The call is
            // then answered but no signal follows, and the entry is kept so that a later Dismiss
            // still finds it.
            std::optional<std::pair<bool, std::vector<std::string>>> completion;
            if (method == "Dismiss" || state.scenario.prompt == Prompt::dismiss) {
                // The flag says whether the prompt was dismissed: true here with no paths, false
                // below with the path of the stored item.
                completion.emplace(true, std::vector<std::string>{});
            } else if (state.scenario.prompt == Prompt::complete) {
                const std::string item_path =
                    state.commit(pending->second.collection, std::move(pending->second.item), pending->second.replace);
                completion.emplace(false, std::vector<std::string>{item_path});
            }
            // Erased only after commit has moved the item out, as pending points into the map. A
            // second Prompt or Dismiss on this path is then refused.
            if (completion) state.prompts.erase(pending);
            // Taken before answer() releases the mutex. From there on only locals are used.
            GDBusConnection* connection = state.connection;
            answer(nullptr);
            // The signal goes out after the method reply, so the client first learns that the
            // prompt was accepted and then how it ended.
            if (completion) {
                g_dbus_connection_emit_signal(
                    connection, nullptr, path.c_str(), "org.freedesktop.Secret.Prompt", "Completed",
                    g_variant_new("(bv)", completion->first, object_path_array(completion->second)), nullptr);
            }
            return;
        }
        if (method == "Close") {
            state.log.push_back("Close " + path);
            // Later GetSecret and CreateItem calls that name this session are refused.
            state.sessions.erase(path);
            return answer(nullptr);
        }
        refuse("org.freedesktop.DBus.Error.UnknownMethod", "not served");
    }

    // Answers property reads, which are logged as "Get Locked <path>" and the like. GDBus takes
    // over the returned value; a null return must come with the error set, as at the end.
    static GVariant* on_property(GDBusConnection*, const gchar*, const gchar* path_text, const gchar* interface,
                                 const gchar* property, GError** error, gpointer data) {
        auto& state = *static_cast<State*>(data);
        const std::string path = path_text;
        std::lock_guard lock(state.mutex);
        state.log.push_back(std::string("Get ") + property + " " + path);
        if (std::string(property) == "Collections") {
            std::vector<std::string> paths;
            for (const auto& collection : state.scenario.collections)
                paths.push_back(collection_prefix + collection.name);
            return object_path_array(paths);
        }
        if (std::string(interface) == "org.freedesktop.Secret.Collection") {
            // An unknown collection skips the return and ends in the error below.
            if (Collection* collection = state.collection_at(path)) return g_variant_new_boolean(collection->locked);
        } else if (Item* item = state.item_at(path)) {
            if (std::string(property) == "Locked") return g_variant_new_boolean(item->locked);
            // Locked and Label are the readable item properties in the introspection data, so what
            // is left here is Label.
            return g_variant_new_string(item->label.c_str());
        }
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, "no such object");
        return nullptr;
    }
};

FakeSecretService::FakeSecretService() : state_(std::make_unique<State>()) {
    State& state = *state_;
    char folder_template[] = "/tmp/zorv-secret-service-XXXXXX";
    if (::mkdtemp(folder_template) == nullptr) throw std::runtime_error("no folder for the fake bus");
    state.folder = folder_template;
    std::string config = bus_config;
    // 8 is the length of "@FOLDER@".
    config.replace(config.find("@FOLDER@"), 8, state.folder.string());
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // daemon reads it.
    std::ofstream(state.folder / "bus.conf") << config;

    const std::string config_argument = "--config-file=" + (state.folder / "bus.conf").string();
    GError* error = nullptr;
    // --nofork keeps the daemon as the direct child, so the destructor can stop it.
    // --print-address makes it write its address to the piped stdout.
    state.daemon = g_subprocess_new(
        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE), &error,
        "dbus-daemon", config_argument.c_str(), "--nofork", "--print-address", nullptr);
    if (state.daemon == nullptr) {
        const std::string message = error != nullptr ? error->message : "dbus-daemon did not start";
        if (error != nullptr) g_error_free(error);
        throw std::runtime_error(message);
    }
    GDataInputStream* output = g_data_input_stream_new(g_subprocess_get_stdout_pipe(state.daemon));
    // Blocks until the daemon prints its address, which also shows that the bus is listening. A
    // null line means the output ended or failed first.
    char* line = g_data_input_stream_read_line(output, nullptr, nullptr, nullptr);
    g_object_unref(output);
    if (line == nullptr) throw std::runtime_error("dbus-daemon gave no address");
    state.address = line;
    g_free(line);

    state.node = g_dbus_node_info_new_for_xml(introspection, nullptr);
    state.context = g_main_context_new();
    state.loop = g_main_loop_new(state.context, FALSE);
    std::promise<GDBusConnection*> ready;
    // The context becomes the thread default before the connection is made, so callbacks
    // registered from this thread are delivered by its loop.
    state.thread = std::thread([&state, &ready] {
        g_main_context_push_thread_default(state.context);
        // Connecting by address gives a connection of its own instead of a shared one, so the
        // destructor may close it. The message-bus flag makes GDBus greet the daemon, without
        // which the bus accepts no other calls.
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            state.address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        ready.set_value(connection);
        g_main_loop_run(state.loop);
        g_main_context_pop_thread_default(state.context);
    });
    // Waits until the thread has connected. The promise is a local of this constructor, so it has
    // to outlive that step.
    state.connection = ready.get_future().get();
    if (state.connection == nullptr) throw std::runtime_error("cannot connect to the fake bus");
}

FakeSecretService::~FakeSecretService() {
    State& state = *state_;
    // Runs on the bus thread while the loop still turns. Having run a task also proves that the
    // loop has started, since a quit sent before that would be lost and the join would hang.
    state.run([&] {
        // Answering a held call releases it and frees a waiting client, and this has to happen
        // before the connection closes.
        for (GDBusMethodInvocation* invocation : state.held)
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "closing");
        for (const guint id : state.registrations) g_dbus_connection_unregister_object(state.connection, id);
        g_dbus_connection_close_sync(state.connection, nullptr, nullptr);
        g_object_unref(state.connection);
    });
    g_main_loop_quit(state.loop);
    // The thread uses the loop and context until it ends, so they are released after the join.
    state.thread.join();
    g_main_loop_unref(state.loop);
    g_main_context_unref(state.context);
    g_dbus_node_info_unref(state.node);
    g_subprocess_force_exit(state.daemon);
    // Waits for the daemon to exit before the folder with its socket is removed. The error code
    // below keeps a failed removal from throwing out of the destructor.
    g_subprocess_wait(state.daemon, nullptr, nullptr);
    g_object_unref(state.daemon);
    std::error_code ignored;
    std::filesystem::remove_all(state.folder, ignored);
}

void FakeSecretService::serve(Scenario scenario) {
    State& state = *state_;
    state.run([&] {
        {
            // The lock is for readers on other threads. The loops below read the scenario without
            // it because it is written only on the bus thread, which is the one running this task.
            std::lock_guard lock(state.mutex);
            state.scenario = std::move(scenario);
        }
        state.register_object(service_path, "org.freedesktop.Secret.Service");
        for (const auto& collection : state.scenario.collections) {
            const std::string path = collection_prefix + collection.name;
            state.register_object(path, "org.freedesktop.Secret.Collection");
            for (std::size_t i = 0; i < collection.items.size(); ++i)
                state.register_object(path + "/" + std::to_string(i + 1), "org.freedesktop.Secret.Item");
        }
        // The name is claimed last, so a client that sees it finds the objects already in place.
        // The blocking call works on this thread because GDBus does its socket work on a separate
        // worker thread.
        GVariant* owned =
            g_dbus_connection_call_sync(state.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                        "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", service_name, 4u),
                                        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (owned != nullptr) g_variant_unref(owned);
    });
}

const std::string& FakeSecretService::address() const { return state_->address; }

std::vector<std::string> FakeSecretService::calls() const {
    // Returns a copy, because the bus thread may append to the log as soon as the lock is gone.
    std::lock_guard lock(state_->mutex);
    return state_->log;
}

// Includes items that clients have created or replaced since serve(). An unknown collection gives
// the same empty result as one without items.
std::vector<FakeSecretService::Item> FakeSecretService::items(const std::string& collection) const {
    std::lock_guard lock(state_->mutex);
    for (const auto& each : state_->scenario.collections)
        if (each.name == collection) return each.items;
    return {};
}

}  // namespace zorv::fakes
