// The start-up reading of Account.json with protected tokens, on the data root of ZORV_DATA_ROOT.
//
// Usage: accounts_bench make --count N --out DIR
//          writes Account.json with N Microsoft accounts, each token sealed as the launcher seals
//          it (under the keyring's key, else the key file's), and for the baseline, per token, its
//          ciphertext (DIR/<i>.bin, tag left off) and its AES-CTR counter block (DIR/<i>.iv, hex)
//        accounts_bench load
//          runs the accounts' part of the start (reading, unsealing every token) once and prints
//          {"seconds":S,"accounts":N}

#include <chrono>
#include <fstream>
#include <iostream>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "accounts/accounts.hpp"
#include "accounts/tokens.hpp"
#include "text/base64.hpp"

namespace {

using namespace zorv::accounts;

int fail(const std::string& message) {
    std::cerr << "accounts_bench: " << message << "\n";
    return 1;
}

std::string random_text(std::mt19937_64& random, std::size_t length) {
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.";
    std::string out;
    for (std::size_t i = 0; i < length; ++i) out += alphabet[random() % alphabet.size()];
    return out;
}

std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// GCM's first keystream block is counter 2 after the 12-byte nonce, so plain AES-CTR from there
// decrypts the same bytes (without checking the tag).
void write_baseline(const std::string& folder, int index, const std::string& stored) {
    const std::string prefix = stored.starts_with("keyfile:v1:") ? "keyfile:v1:" : "secret-service:v2:";
    const std::string sealed = *zorv::text::base64_decode_strict(std::string_view(stored).substr(prefix.size()));
    std::ofstream(folder + "/" + std::to_string(index) + ".bin", std::ios::binary)
        << sealed.substr(12, sealed.size() - 28);
    std::ofstream(folder + "/" + std::to_string(index) + ".iv") << hex(sealed.substr(0, 12)) << "00000002";
}

int make(int count, const std::string& folder) {
    std::mt19937_64 random(7);
    AccountStore store;
    for (int i = 0; i < count; ++i) {
        store.accounts.push_back(Account{"Player" + std::to_string(i), random_text(random, 32), random_text(random, 420),
                                         random_text(random, 980), AccountKind::microsoft, AccountState::signedOut});
    }
    store.current_name = "Player0";
    if (auto saved = store.save(); !saved) return fail("cannot save: " + saved.error().code);
    std::ifstream in(account_file_path());
    const auto file = nlohmann::json::parse(in);
    int index = 0;
    for (const auto& account : file["Accounts"]) {
        write_baseline(folder, index++, account["Refresh Token"]);
        write_baseline(folder, index++, account["Access Token"]);
    }
    std::cout << nlohmann::json{{"tokens", index}, {"prefix", file["Accounts"][0]["Refresh Token"].get<std::string>().substr(0, 11)}}
              << "\n";
    return 0;
}

int load() {
    const auto started = std::chrono::steady_clock::now();
    const AccountStore store = load_account_store();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (store.read_only) return fail("the account file could not be read");
    std::cout << nlohmann::json{{"seconds", seconds}, {"accounts", store.accounts.size()}} << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 5 && args[0] == "make" && args[1] == "--count" && args[3] == "--out")
        return make(std::stoi(args[2]), args[4]);
    if (args.size() == 1 && args[0] == "load") return load();
    return fail("usage: accounts_bench make --count N --out DIR | accounts_bench load");
}
