// The launcher update check.

#include "support/update.hpp"

#include "support/beta_manifest.hpp"

#include <chrono>
#include <thread>

#include "accounts/accounts.hpp"
#include "accounts/refresh.hpp"
#include "base/try.hpp"
#include "base/version.hpp"
#include "config/endpoints.hpp"
#include "core/core.hpp"
#include "game/beta/beta.hpp"
#include "net/net.hpp"
#include "os/environment.hpp"
#include "text/json_reader.hpp"
#include "text/utf8.hpp"

namespace zorv::support {
namespace {

constexpr std::string_view invalid_manifest = "Invalid launcher update manifest";
constexpr std::string_view no_verified_installer = "The update does not include a verified installer";
// Applied to the body after it was fetched and before it is parsed.
constexpr std::size_t max_beta_manifest_bytes = 65536;
// The longest time a beta check waits for a sign-in that is already running; login_poll is the
// pause between two looks at the flag.
constexpr auto login_wait = std::chrono::seconds(30);
constexpr auto login_poll = std::chrono::milliseconds(100);

AppError check_failed(std::string_view detail) { return app_error_with_detail("update.checkFailed", detail); }

// A member of the wrong type makes the whole answer invalid; a missing one keeps its empty value.
struct Reader {
    // Held by reference, so the JSON object must outlive the reader. ok is never set back to true
    // by the readers below; a caller can read all members first and test it once.
    const nlohmann::json& object;
    bool ok = true;

    // A member that is present but null is found as well, so text, number and flag reject it,
    // while optional_text treats it like a missing one.
    const nlohmann::json* find(const char* name) {
        const auto found = object.find(name);
        return found == object.end() ? nullptr : &*found;
    }
    void text(const char* name, std::string& out) {
        if (const auto* value = find(name)) {
            if (value->is_string()) out = value->get<std::string>();
            else ok = false;
        }
    }
    void optional_text(const char* name, std::optional<std::string>& out) {
        if (const auto* value = find(name); value && !value->is_null()) {
            if (value->is_string()) out = value->get<std::string>();
            else ok = false;
        }
    }
    void number(const char* name, std::uint64_t& out) {
        if (const auto* value = find(name)) {
            // Whole numbers from 0 up pass. A negative number or one written as 5.0 makes the
            // answer invalid.
            if (value->is_number_unsigned() || (value->is_number_integer() && value->get<std::int64_t>() >= 0))
                out = value->get<std::uint64_t>();
            else ok = false;
        }
    }
    void flag(const char* name, bool& out) {
        if (const auto* value = find(name)) {
            if (value->is_boolean()) out = value->get<bool>();
            else ok = false;
        }
    }
};

// "1.2.3" passes; "1.2", "1.2." and "1.2.3-beta" don't, because each of the three parts must be
// non-empty and hold digits alone.
bool is_three_numbers(std::string_view version) {
    int parts = 0;
    std::size_t start = 0;
    while (true) {
        const auto dot = version.find('.', start);
        const std::string_view part = version.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.empty()) return false;
        for (char c : part)
            if (c < '0' || c > '9') return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts == 3;
}

// Whatever stands between the digits merely separates them: "v1.20-rc3" gives 1, 20, 3. A run too
// large for 64 bits is left out.
std::vector<std::uint64_t> digit_runs(std::string_view text) {
    std::vector<std::uint64_t> runs;
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] < '0' || text[at] > '9') {
            ++at;
            continue;
        }
        std::uint64_t value = 0;
        bool fits = true;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
            const auto digit = static_cast<std::uint64_t>(text[at] - '0');
            // Tested before the multiplication, so value * 10 + digit can't wrap around.
            if (value > (UINT64_MAX - digit) / 10) fits = false;
            else value = value * 10 + digit;
        }
        if (fits) runs.push_back(value);
    }
    return runs;
}

// Makes one key from the spellings of a uuid: "AB-cd" and "abCD" both give "abcd".
std::string account_key(std::string_view uuid) {
    std::string key;
    for (char c : uuid) {
        if (c == '-') continue;
        key += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return key;
}

}  // namespace

// Changes ASCII letters alone and doesn't depend on the locale.
std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Refreshes the account, gets the service access with it, then fetches and parses the manifest;
// the first failure ends the chain. ask_beta calls this with the login flag set, so that no other
// sign-in starts meanwhile. The access is returned beside the update because the result of one
// step is needed to use the other.
Result<BetaManifest> read_beta_manifest(Host& host, Core& core, const accounts::Account& account) {
    auto refreshed = accounts::refresh_account_for_game(host, core, account, true);
    if (!refreshed) return fail(app_error("update.betaUnavailable"));
    auto access = game::beta_service_endpoints(*refreshed, config::endpoints());
    if (!access) return fail(app_error(game::beta_error_key(access.error())));
    auto body = game::fetch_beta_launcher_manifest(**access);
    if (!body) return fail(app_error(game::beta_error_key(body.error())));
    // The UTF-8 test comes before parsing, so a damaged body is reported as an unavailable beta
    // and not as an invalid manifest.
    if (body->size() > max_beta_manifest_bytes || !text::is_valid_utf8(*body)) return fail(app_error("update.betaUnavailable"));
    UpdateInfo info = ZORV_TRY(parse_update_info(*body));
    // The installer's address is worked out from the access and the hash, and the manifest's
    // downloadUrl must equal it exactly; a manifest can't name another place. The hash is lowered
    // first because is_sha256_text lets upper-case digits through.
    auto expected = game::beta::beta_installer_url(**access, lowered(info.sha256));
    if (!expected) return fail(app_error(game::beta_error_key(expected.error())));
    if (*expected != info.downloadUrl) return fail(app_error("update.betaUnavailable"));
    // Ties the update to the account it was found for, using the uuid of the refreshed account.
    info.accountKey = account_key(refreshed->uuid);
    return BetaManifest{std::move(info), std::move(*access)};
}

namespace {

// The beta step: waits for a running sign-in, holds the login flag while the account is refreshed
// and the manifest read. None when the check was overtaken meanwhile.
std::optional<SourceAnswer> ask_beta(Host& host, Core& core, std::string_view channel, std::uint64_t generation) {
    // Two ways out must be kept apart: an answer with an error means that the beta source failed,
    // while nullopt means that this check no longer counts.
    SourceAnswer answer{"beta", std::nullopt, std::nullopt};
    const auto deadline = std::chrono::steady_clock::now() + login_wait;
    std::optional<accounts::Account> account;
    // Each turn takes the busy hold anew and lets it go before sleeping, so the running sign-in
    // can clear its flag. Channel and generation are looked at again each time, since either may
    // change during the wait.
    while (!account) {
        {
            auto held = core.busy.hold();
            if (core.config.lock()->launcherChannel != channel) return std::nullopt;
            if (core.update.lock()->generation != generation) return std::nullopt;
            if (!held.is_set(BusyFlag::login)) {
                // The flag is tested and set under the same hold, so no other job can take it in
                // between.
                if (auto started = held.start(Starter::begin_login); !started) {
                    answer.error = started.error();
                    return answer;
                }
                const auto store = core.accounts.lock();
                const accounts::Account* current = store->current();
                if (current == nullptr || current->kind != accounts::AccountKind::microsoft) {
                    // The flag was set just above, so this early return has to clear it; otherwise
                    // it would stay set with no sign-in running.
                    held.clear(BusyFlag::login);
                    answer.error = app_error("update.betaDenied");
                    return answer;
                }
                // A copy, because the store is unlocked at the end of the block and the account is
                // used long after that.
                account = *current;
                break;
            }
            // Reached after the flag was looked at, so a sign-in that ends right at the deadline
            // still lets the check go on.
            if (std::chrono::steady_clock::now() >= deadline) {
                answer.error = app_error("update.betaUnavailable");
                return answer;
            }
        }
        std::this_thread::sleep_for(login_poll);
    }
    // The network work runs without the busy hold; the login flag alone keeps other sign-ins out.
    // It is cleared before the result is looked at, so success and failure both release it.
    auto found = read_beta_manifest(host, core, *account);
    core.busy.clear(BusyFlag::login);
    if (found) answer.update = std::move(found->update);
    else answer.error = std::move(found.error());
    return answer;
}

}  // namespace

// Reads all members first and judges them together at the end. Missing members keep their empty
// values, and the final test turns away those that are required: an absent size is 0, an absent
// version has no three parts. For installer and installerObject just the shape is checked here;
// choose_update checks their hash, size and address.
Result<UpdateInfo> parse_update_info(std::string_view text) {
    auto document = text::parse_json_strict(text);
    if (!document || !document->is_object()) return fail(check_failed(invalid_manifest));
    UpdateInfo info;
    Reader reader{*document};
    reader.text("latestVersion", info.latestVersion);
    reader.optional_text("platform", info.platform);
    reader.flag("required", info.required);
    reader.text("downloadUrl", info.downloadUrl);
    reader.text("sha256", info.sha256);
    reader.number("size", info.size);
    if (const auto* lines = reader.find("changelog")) {
        if (!lines->is_array()) reader.ok = false;
        else
            for (const auto& line : *lines) {
                // A line that isn't text makes the whole answer invalid, though the loop runs on.
                if (line.is_string()) info.changelog.push_back(line.get<std::string>());
                else reader.ok = false;
            }
    }
    if (const auto* installer = reader.find("installer"); installer && !installer->is_null()) {
        if (!installer->is_object()) {
            reader.ok = false;
        } else {
            // The nested object needs a reader of its own, whose ok is then joined to the outer
            // one; without that step a wrong type inside would go unnoticed.
            Reader inner{*installer};
            Installer read;
            inner.text("url", read.url);
            inner.text("sha256", read.sha256);
            inner.number("size", read.size);
            reader.ok = reader.ok && inner.ok;
            info.installer = std::move(read);
        }
    }
    if (const auto* object = reader.find("installerObject"); object && !object->is_null()) {
        if (!object->is_object()) {
            reader.ok = false;
        } else {
            Reader inner{*object};
            InstallerObject read;
            inner.text("sha256", read.sha256);
            inner.number("size", read.size);
            reader.ok = reader.ok && inner.ok;
            info.installerObject = std::move(read);
        }
    }
    if (!reader.ok || !is_three_numbers(info.latestVersion) || !is_sha256_text(info.sha256) || info.size == 0 ||
        !net::parse_allowed_url(info.downloadUrl))
        return fail(check_failed(invalid_manifest));
    // An answer that names no platform is accepted; one that names another is refused with its own
    // detail.
    if (info.platform && *info.platform != build_platform) return fail(check_failed("Launcher update platform mismatch"));
    // Comes from this build, not from the answer.
    info.currentVersion = std::string(LAUNCHER_VERSION);
    return info;
}

// Compares number by number, not as text: "1.10.0" is greater than "1.9.3" because 10 > 9. Missing
// numbers count as 0, so "1.2" and "1.2.0" are equal and neither is greater.
bool version_greater(std::string_view a, std::string_view b) {
    const auto left = digit_runs(a), right = digit_runs(b);
    for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        const std::uint64_t x = i < left.size() ? left[i] : 0, y = i < right.size() ? right[i] : 0;
        if (x != y) return x > y;
    }
    return false;
}

// Tells whether a ranks strictly above b. With equal numbers stable ranks above beta, so a beta
// build of 1.4.0 is offered the stable 1.4.0, but not the other way round. Equal version and
// channel give false.
bool compare_versions(std::string_view a, std::string_view channel_a, std::string_view b, std::string_view channel_b) {
    if (version_greater(a, b)) return true;
    if (version_greater(b, a)) return false;
    return channel_a == "stable" && channel_b == "beta";
}

// Accepts both letter cases, so code that compares hashes or builds addresses from them has to
// settle the case itself.
bool is_sha256_text(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

std::string stable_feed_url() {
    std::string url = os::env_string("ZORV_UPDATE_URL").value_or("https://files.zorvclient.net/launcher/next/linux-x64/latest.json");
    // An address set through the environment may already carry a query: "latest.json?x=1" goes on
    // with "&current=", a plain one with "?current=".
    url += url.find('?') == std::string::npos ? "?" : "&";
    return url + "current=" + std::string(LAUNCHER_VERSION) + "&platform=" + std::string(build_platform);
}

// Picks the highest update that is newer than this build and has usable installer data. An error
// matters when nothing is picked: one source's failure is hidden by the other's usable update.
Result<std::optional<UpdateInfo>> choose_update(std::vector<SourceAnswer> answers) {
    std::optional<UpdateInfo> best;
    for (SourceAnswer& answer : answers) {
        if (!answer.update) continue;
        UpdateInfo& candidate = *answer.update;
        // A version that isn't newer is passed over before its installer is looked at, so
        // incomplete installer data in it raises no error.
        if (!compare_versions(candidate.latestVersion, answer.source, LAUNCHER_VERSION, build_channel)) continue;
        std::optional<std::uint64_t> installer_size;
        // The two sources describe the installer differently: stable has its own address, which
        // must be an allowed one, while the other form has just hash and size.
        if (answer.source == "stable") {
            if (candidate.installer && net::parse_allowed_url(candidate.installer->url) &&
                is_sha256_text(candidate.installer->sha256) && candidate.installer->size != 0)
                installer_size = candidate.installer->size;
        } else if (candidate.installerObject && is_sha256_text(candidate.installerObject->sha256) &&
                   candidate.installerObject->size != 0) {
            installer_size = candidate.installerObject->size;
        }
        if (!installer_size) {
            // Written into the answer, so that the search for errors at the end finds it.
            answer.error = check_failed(no_verified_installer);
            continue;
        }
        // Needs a strictly higher rank, so the earlier answer wins a tie. best->channel is valid
        // here because it is set below before a candidate becomes best.
        if (best && !compare_versions(candidate.latestVersion, answer.source, best->latestVersion, best->channel)) continue;
        candidate.channel = answer.source;
        candidate.currentChannel = std::string(build_channel);
        candidate.installerSize = installer_size;
        best = std::move(candidate);
    }
    if (best) return best;
    // When both sources failed, the beta error is the one reported, whatever the order of the
    // answers.
    for (const char* source : {"beta", "stable"})
        for (const SourceAnswer& answer : answers)
            if (answer.source == source && answer.error) return fail(*answer.error);
    // No update and no error: the launcher is up to date.
    return std::nullopt;
}

// Absent optional values are written as null, so the members are the same for each update.
// accountKey and installerObject are left out of this form.
nlohmann::ordered_json update_info_json(const UpdateInfo& info) {
    using nlohmann::ordered_json;
    ordered_json installer = nullptr;
    if (info.installer)
        installer = {{"url", info.installer->url}, {"sha256", info.installer->sha256}, {"size", info.installer->size}};
    return {{"latestVersion", info.latestVersion},
            {"platform", info.platform ? ordered_json(*info.platform) : ordered_json(nullptr)},
            {"required", info.required},
            {"downloadUrl", info.downloadUrl},
            {"sha256", info.sha256},
            {"size", info.size},
            {"changelog", info.changelog},
            {"installer", std::move(installer)},
            {"currentVersion", info.currentVersion},
            {"channel", info.channel},
            {"currentChannel", info.currentChannel},
            {"installerSize", info.installerSize ? ordered_json(*info.installerSize) : ordered_json(nullptr)}};
}

// Runs in three steps: note channel and generation under the locks, ask the sources without them,
// then take the locks again and store the result if it still counts. On the beta channel both
// sources are asked, and choose_update decides between them.
Result<std::optional<UpdateInfo>> check_for_update(Host& host, Core& core) {
    std::string channel;
    std::uint64_t generation = 0;
    {
        auto held = core.busy.hold();
        channel = core.config.lock()->launcherChannel;
        auto state = core.update.lock();
        // Raising the generation makes a check that is still running give up: if it began as 5 and
        // this one makes it 6, the older one finds the difference and stores nothing. The old
        // result is dropped at once, so it can't be used while the new check runs.
        generation = ++state->generation;
        state->found.reset();
    }

    std::vector<SourceAnswer> answers;
    SourceAnswer stable{"stable", std::nullopt, std::nullopt};
    const std::string feed = stable_feed_url();
    // The address may come from the environment, so it is tested before any request is made.
    if (auto url = net::parse_allowed_url(feed); !url) {
        stable.error = app_error_with_string("update.checkFailed", std::move(url.error()));
    } else if (auto body = net::get_text_with_retry(feed, "update.checkFailed"); !body) {
        stable.error = std::move(body.error());
    } else if (*body && !text::trim_whitespace(**body).empty()) {
        // Reached for a body with content. An empty or blank one leaves the stable answer with
        // neither update nor error, which choose_update takes as nothing new.
        if (auto info = parse_update_info(**body)) stable.update = std::move(*info);
        else stable.error = std::move(info.error());
    }
    answers.push_back(std::move(stable));
    if (channel == "beta") {
        auto beta = ask_beta(host, core, channel, generation);
        if (!beta) return std::nullopt;  // overtaken: the newer check answers
        answers.push_back(std::move(*beta));
    }
    auto chosen = choose_update(std::move(answers));

    // The channel may have changed or a newer check begun while the sources were asked. Both tests
    // and the store happen under one hold, so nothing can slip in between; an overtaken check
    // returns none, even if it had failed.
    auto held = core.busy.hold();
    if (core.config.lock()->launcherChannel != channel) return std::nullopt;
    auto state = core.update.lock();
    if (state->generation != generation) return std::nullopt;
    // Stored as a shared constant copy: whoever already holds the pointer keeps its update
    // unchanged when a later check resets found.
    if (chosen && *chosen) state->found = std::make_shared<const UpdateInfo>(**chosen);
    return chosen;
}

}  // namespace zorv::support
