/*
 * Fetches the key that protects account tokens from the desktop's Secret Service over D-Bus, or
 * creates and stores one there, and keeps the answer for the process. keyring_key() lets one
 * thread ask while others wait. The asking opens a private bus connection on its own main loop
 * context, agrees on an encrypted session, chooses a lasting collection, searches it by attributes
 * and creates an item when no usable one is found. Failures along the way end as no key, and that
 * answer is kept as well. Waits for the service and the player are bounded by the two limits.
 */
#include "accounts/keyring.hpp"

#include <gio/gio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <sys/stat.h>

#include <charconv>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "os/environment.hpp"

namespace zorv::accounts {
namespace {

// The names, paths and algorithm text below belong to the Secret Service and D-Bus protocols and
// must match them byte for byte.
constexpr const char* service_name = "org.freedesktop.secrets";
constexpr const char* service_path = "/org/freedesktop/secrets";
constexpr const char* service_interface = "org.freedesktop.Secret.Service";
constexpr const char* collection_interface = "org.freedesktop.Secret.Collection";
constexpr const char* item_interface = "org.freedesktop.Secret.Item";
constexpr const char* prompt_interface = "org.freedesktop.Secret.Prompt";
constexpr const char* properties_interface = "org.freedesktop.DBus.Properties";
constexpr const char* session_algorithm = "dh-ietf1024-sha256-aes128-cbc-pkcs7";
// A label for people. The search goes by attributes(), so changing this text does not lose the
// stored key.
constexpr const char* item_label = "Zorv Launcher account key";
constexpr const char* item_content_type = "application/octet-stream";
// The service answers with this path where it means no object, since a D-Bus object path cannot be
// empty.
constexpr const char* no_object = "/";

constexpr std::size_t block_bytes = 16;  // AES-128: key, IV and block
// The 1024-bit prime in bytes: 1024 / 8 = 128. The shared secret is padded to this length.
constexpr std::size_t prime_bytes = 128;

// Each Variant must own a full reference. Floating values from g_variant_new go straight into a
// call or container, which takes them over, and are not wrapped.
struct VariantFree {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Variant = std::unique_ptr<GVariant, VariantFree>;

// Clears the number's memory before freeing it, as the private value and the shared secret are
// held this way.
struct BignumFree {
    void operator()(BIGNUM* value) const { BN_clear_free(value); }
};
using Bignum = std::unique_ptr<BIGNUM, BignumFree>;

struct BignumContextFree {
    void operator()(BN_CTX* value) const { BN_CTX_free(value); }
};

struct CipherFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

// Bytes that are wiped when they go.
struct WipedBytes {
    // The destructor suppresses the implicit move, so handing one of these over copies the string,
    // and the source is still wiped when it goes.
    std::string bytes;
    ~WipedBytes() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// The view points into the variant's own memory, so the variant must outlive it. The caller makes
// sure the value is an array of bytes.
std::string_view byte_array(GVariant* value) {
    gsize size = 0;
    const void* data = g_variant_get_fixed_array(value, &size, 1);
    return {static_cast<const char*>(data), size};
}

// Copies the bytes and returns a floating reference, which the enclosing g_variant_new takes over.
GVariant* new_byte_array(std::string_view bytes) {
    return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
}

// The session's encryption: Diffie-Hellman over the 1024-bit group of RFC 2409 (generator 2),
// HKDF-SHA256 of the shared secret (no salt, no info) to an AES-128 key, and AES-128-CBC with
// PKCS#7 padding and the IV carried beside each secret.
class SessionCipher {
public:
    // Makes this side's key pair. It must succeed before public_value() or agree() is of use.
    bool start() {
        const std::unique_ptr<BN_CTX, BignumContextFree> context(BN_CTX_new());
        prime_.reset(BN_get_rfc2409_prime_1024(nullptr));
        // The range is set to p - 3 and the draw lies below it, then 2 is added. With p = 23 the
        // range is 20, the draw 0 to 19 and the private value 2 to 21, which is p - 2.
        Bignum range(BN_new()), generator(BN_new()), value(BN_new());
        private_.reset(BN_secure_new());
        if (!context || !prime_ || !range || !generator || !value || !private_) return false;
        // The private value lies in [2, p - 2].
        if (BN_copy(range.get(), prime_.get()) == nullptr || BN_sub_word(range.get(), 3) != 1 ||
            BN_priv_rand_range(private_.get(), range.get()) != 1 || BN_add_word(private_.get(), 2) != 1 ||
            BN_set_word(generator.get(), 2) != 1)
            return false;
        // Asks for the constant-time exponentiation, so timing does not depend on the bits of the
        // private value.
        BN_set_flags(private_.get(), BN_FLG_CONSTTIME);
        if (BN_mod_exp(value.get(), generator.get(), private_.get(), prime_.get(), context.get()) != 1) return false;
        // Sized to the number without leading zero bytes, so it may be shorter than 128 bytes.
        public_.resize(static_cast<std::size_t>(BN_num_bytes(value.get())));
        BN_bn2bin(value.get(), reinterpret_cast<unsigned char*>(public_.data()));
        return true;
    }

    [[nodiscard]] const std::string& public_value() const { return public_; }

    // Combines the service's public value with the private one and derives the AES key. Needs
    // start() to have succeeded; on false no session key may be used.
    bool agree(std::string_view peer_bytes) {
        const std::unique_ptr<BN_CTX, BignumContextFree> context(BN_CTX_new());
        Bignum peer(BN_bin2bn(reinterpret_cast<const unsigned char*>(peer_bytes.data()),
                              static_cast<int>(peer_bytes.size()), nullptr));
        // Becomes p - 1, the upper bound for the peer's value. The values 0, 1 and p - 1 would
        // give a shared secret of 0, 1 or one of two numbers, whatever the private value is.
        Bignum highest(BN_dup(prime_.get())), shared(BN_secure_new());
        if (!context || !peer || !highest || !shared || BN_sub_word(highest.get(), 1) != 1) return false;
        // 1 < peer < p - 1, or the "shared" secret would be known to anyone.
        if (BN_cmp(peer.get(), BN_value_one()) <= 0 || BN_cmp(peer.get(), highest.get()) >= 0) return false;
        if (BN_mod_exp(shared.get(), peer.get(), private_.get(), prime_.get(), context.get()) != 1) return false;
        WipedBytes secret;
        // The fixed length matters: both sides must feed the same bytes to the key derivation. A
        // secret that fits in 127 bytes gets one leading zero byte here; without it the derived
        // keys would differ.
        secret.bytes.resize(prime_bytes);
        if (BN_bn2binpad(shared.get(), reinterpret_cast<unsigned char*>(secret.bytes.data()),
                         static_cast<int>(prime_bytes)) != static_cast<int>(prime_bytes))
            return false;
        return derive_key(secret.bytes);
    }

    [[nodiscard]] std::optional<std::string> decrypt(std::string_view iv, std::string_view ciphertext) const {
        // CBC with padding yields at least one whole block, so an empty or uneven ciphertext
        // cannot be valid.
        if (iv.size() != block_bytes || ciphertext.empty() || ciphertext.size() % block_bytes != 0) return std::nullopt;
        // One block of room beyond the input, as the decrypt update may need it. The string is cut
        // to the real length at the end.
        std::string plain(ciphertext.size() + block_bytes, '\0');
        int written = 0, last = 0;
        const Cipher cipher(EVP_CIPHER_CTX_new());
        if (!cipher ||
            EVP_DecryptInit_ex(cipher.get(), EVP_aes_128_cbc(), nullptr, key_.data(),
                               reinterpret_cast<const unsigned char*>(iv.data())) != 1 ||
            EVP_DecryptUpdate(cipher.get(), reinterpret_cast<unsigned char*>(plain.data()), &written,
                              reinterpret_cast<const unsigned char*>(ciphertext.data()),
                              static_cast<int>(ciphertext.size())) != 1 ||
            EVP_DecryptFinal_ex(cipher.get(), reinterpret_cast<unsigned char*>(plain.data()) + written, &last) != 1) {
            // A failed final step can leave decrypted bytes in the buffer, so they are wiped
            // before it is freed.
            OPENSSL_cleanse(plain.data(), plain.size());
            return std::nullopt;
        }
        // The update's count plus the final block's count, with the padding already removed: 48
        // bytes of ciphertext can give 32 of plain text.
        plain.resize(static_cast<std::size_t>(written + last));
        return plain;
    }

    // The IV and the ciphertext.
    [[nodiscard]] std::optional<std::pair<std::string, std::string>> encrypt(std::string_view plain) const {
        // Filled with fresh random bytes for each call, so the same text sealed twice gives
        // different ciphertexts. It travels beside the ciphertext, as decrypt() needs it.
        std::string iv(block_bytes, '\0');
        // Padding adds 1 to 16 bytes, so one extra block is enough: 32 bytes become 48, and 33
        // become 48 too.
        std::string out(plain.size() + block_bytes, '\0');
        int written = 0, last = 0;
        const Cipher cipher(EVP_CIPHER_CTX_new());
        if (RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), static_cast<int>(iv.size())) != 1 || !cipher ||
            EVP_EncryptInit_ex(cipher.get(), EVP_aes_128_cbc(), nullptr, key_.data(),
                               reinterpret_cast<const unsigned char*>(iv.data())) != 1 ||
            EVP_EncryptUpdate(cipher.get(), reinterpret_cast<unsigned char*>(out.data()), &written,
                              reinterpret_cast<const unsigned char*>(plain.data()),
                              static_cast<int>(plain.size())) != 1 ||
            EVP_EncryptFinal_ex(cipher.get(), reinterpret_cast<unsigned char*>(out.data()) + written, &last) != 1)
            return std::nullopt;
        out.resize(static_cast<std::size_t>(written + last));
        return std::pair{std::move(iv), std::move(out)};
    }

    ~SessionCipher() { OPENSSL_cleanse(key_.data(), key_.size()); }

private:
    // HKDF without salt or info parameters, which leaves both empty. The output length comes from
    // key_, 16 bytes for AES-128.
    bool derive_key(const std::string& secret) {
        EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
        EVP_KDF_CTX* context = kdf != nullptr ? EVP_KDF_CTX_new(kdf) : nullptr;
        // The context keeps its own reference to the algorithm, so this one can go at once.
        // Freeing null does nothing.
        EVP_KDF_free(kdf);
        if (context == nullptr) return false;
        // A writable array because the parameter constructor takes a non-const pointer. The length
        // 0 passed with it means the text is measured up to its NUL.
        char digest[] = "SHA256";
        OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char*>(secret.data()), secret.size()),
            OSSL_PARAM_construct_end(),
        };
        const bool derived = EVP_KDF_derive(context, key_.data(), key_.size(), params) == 1;
        EVP_KDF_CTX_free(context);
        return derived;
    }

    Bignum prime_;
    Bignum private_;
    std::string public_;
    // All zeros until agree() succeeds, so encrypt() and decrypt() must not run before that.
    std::array<unsigned char, block_bytes> key_{};
};

// Runs the context until the condition holds or the time is up; gives the condition.
bool run_until(GMainContext* context, std::chrono::milliseconds limit, const std::function<bool()>& done) {
    bool expired = false;
    // Attached to the same context as the awaited work, so the blocking iteration below wakes at
    // the limit even when nothing else happens.
    GSource* timer = g_timeout_source_new(static_cast<guint>(limit.count()));
    g_source_set_callback(
        timer,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &expired, nullptr);
    g_source_attach(timer, context);
    while (!done() && !expired) g_main_context_iteration(context, TRUE);
    // Must go before the function returns, because the callback holds the address of the local
    // flag.
    g_source_destroy(timer);
    g_source_unref(timer);
    // Asks the condition again instead of looking at the timer: an answer that arrives in the same
    // turn as the time limit still counts.
    return done();
}

// What an answer that comes late still finds: it is shared with the callback, which may outlive
// the lookup that gave up waiting.
struct Connecting {
    // In the ordinary case this reference passes to the caller of connect(). When the wait was
    // abandoned, the callback releases it.
    GDBusConnection* connection = nullptr;
    bool done = false;
    bool abandoned = false;
};

// Opens the connection asynchronously so that the wait can be bounded. The caller owns the
// returned reference; null means failure or timeout.
GDBusConnection* connect(GMainContext* context, const std::string& address, std::chrono::milliseconds limit) {
    auto state = std::make_shared<Connecting>();
    GCancellable* cancellable = g_cancellable_new();
    g_dbus_connection_new_for_address(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable,
        [](GObject*, GAsyncResult* result, gpointer data) {
            // Takes over the heap-allocated shared pointer handed in as callback data, so it is
            // freed when the callback ends, on either path.
            const std::unique_ptr<std::shared_ptr<Connecting>> holder(static_cast<std::shared_ptr<Connecting>*>(data));
            Connecting& connecting = **holder;
            connecting.connection = g_dbus_connection_new_for_address_finish(result, nullptr);
            connecting.done = true;
            // Nobody is left to take the connection, so it is closed and released here.
            if (connecting.abandoned && connecting.connection != nullptr) {
                g_dbus_connection_close(connecting.connection, nullptr, nullptr, nullptr);
                g_object_unref(connecting.connection);
                connecting.connection = nullptr;
            }
        },
        new std::shared_ptr<Connecting>(state));
    const bool connected = run_until(context, limit, [&] { return state->done; });
    if (!connected) {
        // Set before cancelling, so a completion that still runs knows the connection has no
        // taker.
        state->abandoned = true;
        g_cancellable_cancel(cancellable);
    }
    g_object_unref(cancellable);
    // A completed attempt can still have failed; the connection is then null.
    return connected ? state->connection : nullptr;
}

// How a prompt ended; shared with the signal handler for the same reason as Connecting.
struct PromptOutcome {
    // Stays false until a well-formed signal arrives, which is what ends the wait in prompted().
    // The default of dismissed makes consent something the service must state.
    bool completed = false;
    bool dismissed = true;
};

// One conversation with the service. It borrows the context and the connection, which must outlive
// it; run() is called once, as the session, the destination and the cipher are set up along the
// way.
class Lookup {
public:
    Lookup(GMainContext* context, GDBusConnection* connection, const SecretServiceLimits& limits)
        : context_(context), connection_(connection), limits_(limits) {}

    // The session comes first because secrets travel encrypted under it. The loop returns the
    // first key of the right size, stops on a locked or unreadable item, and passes over secrets
    // of another size.
    std::optional<AccountKey> run() {
        if (!open_session()) return std::nullopt;
        const auto collection = choose_collection();
        if (!collection) return std::nullopt;
        const Variant found = call(collection->c_str(), collection_interface, "SearchItems",
                                   g_variant_new("(@a{ss})", attributes()), "(ao)");
        if (!found) return std::nullopt;
        const Variant items(g_variant_get_child_value(found.get(), 0));
        for (gsize i = 0; i < g_variant_n_children(items.get()); ++i) {
            const Variant item(g_variant_get_child_value(items.get(), i));
            const char* path = g_variant_get_string(item.get(), nullptr);
            // A locked item ends the lookup: no unlock is attempted behind the player's back.
            if (is_locked(path, item_interface).value_or(true)) return std::nullopt;
            const auto secret = read_secret(path);
            if (!secret) return std::nullopt;
            // A secret of another length cannot be a key and is skipped. If no item fits,
            // make_key() stores a new one with the same attributes, replacing the old.
            if (secret->bytes.size() == AccountKey{}.size()) {
                AccountKey key{};
                std::copy(secret->bytes.begin(), secret->bytes.end(), key.begin());
                return key;
            }
        }
        return make_key(*collection);
    }

private:
    // Blocks for at most the given limit, or the ordinary call limit. Errors, timeouts and replies
    // of another type than reply_type all come back as an empty Variant, so callers test just
    // that. Floating parameters are taken over by the call.
    Variant call(const char* path, const char* interface, const char* method, GVariant* parameters,
                 const char* reply_type, std::optional<std::chrono::milliseconds> limit = std::nullopt) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, destination_.c_str(), path, interface, method, parameters, G_VARIANT_TYPE(reply_type),
            G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(limit.value_or(limits_.call).count()), nullptr, &error);
        if (error != nullptr) g_error_free(error);
        return Variant(reply);
    }

    // None means the state could not be learned. Callers use value_or(true), so an unknown state
    // is treated as locked.
    std::optional<bool> is_locked(const char* path, const char* interface) {
        const Variant reply =
            call(path, properties_interface, "Get", g_variant_new("(ss)", interface, "Locked"), "(v)");
        if (!reply) return std::nullopt;
        // The "(v)" reply is unwrapped twice: child 0 is the variant box, and the value inside it
        // has to be checked for its type, which the call's reply type does not cover.
        const Variant value(g_variant_get_child_value(reply.get(), 0));
        const Variant inner(g_variant_get_variant(value.get()));
        if (!g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_BOOLEAN)) return std::nullopt;
        return g_variant_get_boolean(inner.get()) != FALSE;
    }

    // Used for both the search and the creation, which must agree: with a changed pair the stored
    // key would not be found, and tokens protected under it could not be read. Returns a floating
    // reference for the enclosing value to take.
    static GVariant* attributes() {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
        g_variant_builder_add(&builder, "{ss}", "application", "zorvlauncher");
        g_variant_builder_add(&builder, "{ss}", "purpose", "account-key");
        return g_variant_builder_end(&builder);
    }

    // Sends the public value, receives the service's and the session's path, and derives the
    // session key. A false result ends the lookup.
    bool open_session() {
        if (!cipher_.start()) return false;
        const Variant opened =
            call(service_path, service_interface, "OpenSession",
                 g_variant_new("(sv)", session_algorithm, new_byte_array(cipher_.public_value())), "(vo)");
        if (!opened) return false;
        const Variant output_box(g_variant_get_child_value(opened.get(), 0));
        const Variant output(g_variant_get_variant(output_box.get()));
        const Variant session(g_variant_get_child_value(opened.get(), 1));
        // The service chooses the type inside the variant, so it is checked before the bytes are
        // read as an array.
        if (!g_variant_is_of_type(output.get(), G_VARIANT_TYPE_BYTESTRING)) return false;
        if (!cipher_.agree(byte_array(output.get()))) return false;
        // Copied into a string, as the text belongs to a variant that goes away with this
        // function.
        session_ = g_variant_get_string(session.get(), nullptr);
        // From here on every call goes to, and every signal must come from, the service that holds
        // this session's key, not whoever takes the name later.
        destination_ = "org.freedesktop.DBus";
        // The bus daemon itself knows the owner, so the destination points at it for this one
        // call. The answer is a unique name such as ":1.42", which the bus does not hand to
        // another connection. If the call fails the lookup ends, so the daemon's name is not used
        // further.
        const Variant owner =
            call("/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", service_name),
                 "(s)");
        if (!owner) return false;
        const Variant name(g_variant_get_child_value(owner.get(), 0));
        destination_ = g_variant_get_string(name.get(), nullptr);
        return true;
    }

    // Gives none both for a failed call and for an alias that points to nothing.
    std::optional<std::string> read_alias(const char* alias) {
        const Variant reply = call(service_path, service_interface, "ReadAlias", g_variant_new("(s)", alias), "(o)");
        if (!reply) return std::nullopt;
        const Variant path(g_variant_get_child_value(reply.get(), 0));
        std::string text = g_variant_get_string(path.get(), nullptr);
        if (text == no_object) return std::nullopt;
        return text;
    }

    // The default collection, else the first the service lists; never the service's transient
    // "session" collection, which is gone at logout together with every token sealed under it.
    std::optional<std::string> choose_collection() {
        std::optional<std::string> chosen = read_alias("default");
        if (!chosen) chosen = read_alias("default");
        const std::optional<std::string> transient = read_alias("session");
        // Without a "session" alias transient is empty and differs from any chosen path, so the
        // default is taken. A default that is the transient collection itself falls through to the
        // list.
        if (chosen && chosen != transient) return chosen;
        const Variant reply = call(service_path, properties_interface, "Get",
                                   g_variant_new("(ss)", service_interface, "Collections"), "(v)");
        if (!reply) return std::nullopt;
        const Variant value(g_variant_get_child_value(reply.get(), 0));
        const Variant paths(g_variant_get_variant(value.get()));
        if (!g_variant_is_of_type(paths.get(), G_VARIANT_TYPE_OBJECT_PATH_ARRAY)) return std::nullopt;
        for (gsize i = 0; i < g_variant_n_children(paths.get()); ++i) {
            const Variant path(g_variant_get_child_value(paths.get(), i));
            std::string text = g_variant_get_string(path.get(), nullptr);
            // The first path that is neither the empty marker nor the transient collection wins,
            // in the order the service lists them.
            if (text != no_object && text != transient) return text;
        }
        return std::nullopt;
    }

    // The reply's inner structure holds the session, the IV, the ciphertext and the content type,
    // in that order; children 1 and 2 are used. The variants stay alive until decrypt() has read
    // the views into them.
    std::optional<WipedBytes> read_secret(const char* item) {
        const Variant reply =
            call(item, item_interface, "GetSecret", g_variant_new("(o)", session_.c_str()), "((oayays))");
        if (!reply) return std::nullopt;
        const Variant secret(g_variant_get_child_value(reply.get(), 0));
        const Variant parameters(g_variant_get_child_value(secret.get(), 1));
        const Variant value(g_variant_get_child_value(secret.get(), 2));
        auto plain = cipher_.decrypt(byte_array(parameters.get()), byte_array(value.get()));
        if (!plain) return std::nullopt;
        WipedBytes out;
        out.bytes = std::move(*plain);
        return out;
    }

    // Creates a random key and returns it only after the service has accepted the item. A key
    // handed out without being stored would protect tokens that no later run could read.
    std::optional<AccountKey> make_key(const std::string& collection) {
        AccountKey key{};
        if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) return std::nullopt;
        WipedBytes plain;
        plain.bytes.assign(reinterpret_cast<const char*>(key.data()), key.size());
        // The key now lives in the self-wiping copy, and is copied back at the end, so the early
        // returns leave nothing in this array.
        OPENSSL_cleanse(key.data(), key.size());
        // Checked before the secret is sent; a collection that is locked or whose state is unknown
        // is left alone.
        if (is_locked(collection.c_str(), collection_interface).value_or(true)) return std::nullopt;
        const auto sealed = cipher_.encrypt(plain.bytes);
        if (!sealed) return std::nullopt;

        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Label",
                              g_variant_new_string(item_label));
        g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Attributes", attributes());
        // Same order as in read_secret(): session, IV, ciphertext, content type. The content type
        // describes the raw bytes of the key.
        GVariant* secret = g_variant_new("(o@ay@ays)", session_.c_str(), new_byte_array(sealed->first),
                                         new_byte_array(sealed->second), item_content_type);
        // The final TRUE asks the service to replace an item with the same attributes, so a second
        // one is not added beside it.
        const Variant created =
            call(collection.c_str(), collection_interface, "CreateItem",
                 g_variant_new("(@a{sv}@(oayays)b)", g_variant_builder_end(&properties), secret, TRUE), "(oo)");
        if (!created) return std::nullopt;
        const Variant item(g_variant_get_child_value(created.get(), 0));
        const Variant prompt(g_variant_get_child_value(created.get(), 1));
        const std::string item_path = g_variant_get_string(item.get(), nullptr);
        const std::string prompt_path = g_variant_get_string(prompt.get(), nullptr);
        // An item path means the item was created at once. With "/" for the item, a prompt path
        // must be given and its prompt completed without being dismissed; "/" for both is a
        // failure.
        if (item_path == no_object && (prompt_path == no_object || !prompted(prompt_path))) return std::nullopt;
        std::copy(plain.bytes.begin(), plain.bytes.end(), key.begin());
        return key;
    }

    // Shows the service's prompt and waits for its answer, for the prompt's time limit at most; a
    // prompt left unanswered is dismissed so no dialog outlives the question.
    bool prompted(const std::string& prompt) {
        auto outcome = std::make_shared<PromptOutcome>();
        // Subscribed before the prompt is shown, since it may complete at once and the signal
        // would be missed. The sender and path filters keep out signals from other connections and
        // other prompts.
        const guint subscription = g_dbus_connection_signal_subscribe(
            connection_, destination_.c_str(), prompt_interface, "Completed", prompt.c_str(), nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
               gpointer data) {
                PromptOutcome& outcome = **static_cast<std::shared_ptr<PromptOutcome>*>(data);
                // A signal of another shape is ignored and the wait goes on until its limit.
                if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bv)"))) return;
                gboolean dismissed = TRUE;
                g_variant_get_child(parameters, 0, "b", &dismissed);
                outcome.dismissed = dismissed != FALSE;
                outcome.completed = true;
            },
            new std::shared_ptr<PromptOutcome>(outcome),
            [](gpointer data) { delete static_cast<std::shared_ptr<PromptOutcome>*>(data); });
        const Variant shown = call(prompt.c_str(), prompt_interface, "Prompt", g_variant_new("(s)", ""), "()");
        const bool answered = shown && run_until(context_, limits_.prompt, [&] { return outcome->completed; });
        // Ends delivery; the shared pointer given as data is released by the destroy function
        // above, possibly after this method has returned.
        g_dbus_connection_signal_unsubscribe(connection_, subscription);
        if (!answered) {
            // Waits one second at most: a call limit of 5000 ms gives 1000 here, one of 300 ms
            // stays 300. The reply is not examined, as the answer is a refusal either way.
            const Variant dismissed = call(prompt.c_str(), prompt_interface, "Dismiss", g_variant_new("()"), "()",
                                           std::min(limits_.call, std::chrono::milliseconds(1000)));
            return false;
        }
        return !outcome->dismissed;
    }

    GMainContext* context_;
    GDBusConnection* connection_;
    SecretServiceLimits limits_;
    // Starts as the well-known name and becomes the owner's unique name in open_session().
    std::string destination_ = service_name;
    std::string session_;
    SessionCipher cipher_;
};

// Only the variable's presence counts; its text is not examined.
bool keyring_disabled() { return os::env_string("ZORV_NO_KEYRING").has_value(); }

// The text must be a whole positive number: "250" gives 250 ms, while "250ms", "0" and "-5" leave
// the fallback.
std::chrono::milliseconds limit_override(const char* variable, std::chrono::milliseconds fallback) {
    const auto text = os::test_build_override(variable);
    if (!text) return fallback;
    long long value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size() || value <= 0) return fallback;
    return std::chrono::milliseconds(value);
}

// One answer per process: not asked yet, being asked (others wait for it), or answered.
struct KeyCache {
    // Guards the fields below. It is not held during the lookup itself; asking marks that time
    // instead.
    std::mutex mutex;
    std::condition_variable changed;
    bool asking = false;
    bool answered = false;
    std::optional<AccountKey> key;
};

// A function-local static is built on first use, and the language makes that initialisation run
// once even with several threads.
KeyCache& key_cache() {
    static KeyCache cache;
    return cache;
}

}  // namespace

SecretServiceLimits secret_service_limits() {
    const SecretServiceLimits defaults;
    return {limit_override("ZORV_TEST_SECRET_SERVICE_CALL_MS", defaults.call),
            limit_override("ZORV_TEST_SECRET_SERVICE_PROMPT_MS", defaults.prompt)};
}

// The environment's address goes first. Otherwise the usual socket in the runtime directory is
// tried, and must exist as a socket.
std::optional<std::string> session_bus_address() {
    if (auto address = os::env_string("DBUS_SESSION_BUS_ADDRESS")) return address;
    const auto runtime = os::env_string("XDG_RUNTIME_DIR");
    if (!runtime) return std::nullopt;
    const std::string socket = *runtime + "/bus";
    struct stat status {};
    if (::stat(socket.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode)) return std::nullopt;
    // Characters with a meaning in bus addresses are percent-encoded. A plain path is unchanged:
    // "/run/user/1000/bus" becomes "unix:path=/run/user/1000/bus".
    gchar* escaped = g_dbus_address_escape_value(socket.c_str());
    std::string address = std::string("unix:path=") + escaped;
    g_free(escaped);
    return address;
}

std::optional<AccountKey> look_up_secret_service_key(const std::string& bus_address,
                                                     const SecretServiceLimits& limits) {
    // A context of the lookup's own: the answers it waits for never depend on another loop.
    GMainContext* context = g_main_context_new();
    // Callbacks and signals are delivered to the context that is the thread's default when they
    // are set up, so this must come before connecting. It is popped again on this same thread
    // below.
    g_main_context_push_thread_default(context);
    std::optional<AccountKey> key;
    if (GDBusConnection* connection = connect(context, bus_address, limits.call)) {
        // The Lookup is a temporary, so its session key is wiped before the connection is closed.
        key = Lookup(context, connection, limits).run();
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return key;
}

// Blocks while another thread asks, then shares its answer. A lookup that found nothing is also an
// answer: it is not tried again in this process.
std::optional<AccountKey> keyring_key() {
    if (keyring_disabled()) return std::nullopt;
    KeyCache& cache = key_cache();
    std::unique_lock lock(cache.mutex);
    cache.changed.wait(lock, [&] { return !cache.asking; });
    if (cache.answered) return cache.key;
    cache.asking = true;
    // The lookup may last as long as a prompt. With the mutex free, keyring_key_settled() can
    // answer meanwhile, and other callers wait on the condition.
    lock.unlock();

    std::optional<AccountKey> found;
    if (const auto address = session_bus_address())
        found = look_up_secret_service_key(*address, secret_service_limits());

    lock.lock();
    // Key and flags change under one lock, so a woken waiter finds asking cleared and the answer
    // already in place.
    cache.key = found;
    cache.answered = true;
    cache.asking = false;
    cache.changed.notify_all();
    return found;
}

// A disabled keyring counts as settled because keyring_key() then returns at once. A lookup still
// running does not count.
bool keyring_key_settled() {
    if (keyring_disabled()) return true;
    KeyCache& cache = key_cache();
    std::lock_guard lock(cache.mutex);
    return cache.answered;
}

#ifdef ZORV_TEST_BUILD
// Returns the cache to the not-asked state, so the next keyring_key() looks up again. It leaves
// asking alone, and so does not end a lookup in progress.
void forget_keyring_key() {
    KeyCache& cache = key_cache();
    std::lock_guard lock(cache.mutex);
    cache.answered = false;
    cache.key.reset();
}
#endif

}  // namespace zorv::accounts
