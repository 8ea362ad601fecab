#pragma once

// A stand-in for the desktop's Secret Service, for what a real keyring cannot be made to do on
// demand: locked items, secrets of the wrong size, aliases that answer "/", a creation prompt that
// is dismissed or never answered, a service that offers only plain sessions. It runs on a session
// bus of its own (a dbus-daemon without service activation, so nothing else ever answers for the
// service) and logs every call it gets.
//
// The session encryption is its own code (Diffie-Hellman, HKDF from HMAC, AES-128-CBC), so a
// mistake the launcher makes is not made again on this side.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorv::fakes {

class FakeSecretService {
public:
    struct Item {
        std::string secret;
        bool locked = false;
        std::map<std::string, std::string> attributes = {{"application", "zorvlauncher"}, {"purpose", "account-key"}};
        std::string label;
        std::string content_type;
    };
    struct Collection {
        std::string name;  // its path is /org/freedesktop/secrets/collection/<name>
        bool locked = false;
        std::vector<Item> items;  // SearchItems answers in this order
    };
    enum class Prompt {
        none,      // CreateItem makes the item at once
        complete,  // CreateItem asks for a prompt, which completes and makes the item
        dismiss,   // the prompt is dismissed
        never,     // the prompt never answers
    };
    struct Scenario {
        std::vector<Collection> collections;  // the service's "Collections", in this order
        // ReadAlias answers by alias, one per call in order, the last one repeated: a collection's
        // name, or "" for "/". An alias not listed answers "/".
        std::map<std::string, std::vector<std::string>> aliases;
        Prompt prompt = Prompt::none;
        std::vector<std::string> algorithms = {"dh-ietf1024-sha256-aes128-cbc-pkcs7"};
        bool hang = false;  // OpenSession is never answered
    };

    // Starts the bus; the service is not on it until serve().
    FakeSecretService();
    ~FakeSecretService();
    FakeSecretService(const FakeSecretService&) = delete;
    FakeSecretService& operator=(const FakeSecretService&) = delete;

    // Takes the service's name on the bus and answers by the scenario.
    void serve(Scenario scenario);

    [[nodiscard]] const std::string& address() const;
    // Every call, in order: the method and the object path ("SearchItems /org/…"), for properties
    // "Get <property> <path>"; OpenSession with its algorithm ("OpenSession plain").
    [[nodiscard]] std::vector<std::string> calls() const;
    // The collection's items now, with the secrets as the service holds them.
    [[nodiscard]] std::vector<Item> items(const std::string& collection) const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace zorv::fakes
