// The game-file report: the stored check and repair results as plain lines a player can paste into
// a problem report, masked so they name no account and no full path.

#include <array>

#include <re2/re2.h>

#include "base/version.hpp"
#include "config/roots.hpp"
#include "core/core.hpp"
#include "game/repair/repair.hpp"
#include "os/environment.hpp"
#include "text/redact.hpp"
#include "text/utf8.hpp"

namespace zorv::game::repair {
namespace {

constexpr std::size_t max_listed = 200;

constexpr std::array<std::string_view, 16> code_names = {
    "BetaDenied",       "BetaUnavailable", "ManifestUnavailable", "ManifestInvalid",
    "PlatformMismatch", "Busy",            "GameRunning",         "GameStateUnknown",
    "FileInUse",        "PermissionDenied", "DiskFull",           "Network",
    "VerifyFailed",     "UnsafePath",      "PackageInvalid",      "Unknown",
};
constexpr std::array<std::string_view, 8> state_names = {
    "Ok", "Missing", "ContentMismatch", "PermissionDenied", "InUse", "Unreadable", "Redirected", "NotAFile",
};
constexpr std::array<std::string_view, 5> outcome_names = {"Success", "Partial", "Failed", "Cancelled", "PlanChanged"};
constexpr std::array<std::string_view, 4> placeholders = {"<game>", "<home>", "<path>", "<user>"};

template <typename Names, typename Enum>
std::string name_in(const Names& names, Enum value) {
    return std::string(names[static_cast<std::size_t>(value)]);
}

std::string or_none(const std::optional<std::string>& text) { return text ? *text : "none"; }
std::string yes_no(bool value) { return value ? "true" : "false"; }

std::size_t scalar_count(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

void replace_all(std::string& text, std::string_view needle, std::string_view with) {
    if (needle.empty()) return;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + with.size()))
        text.replace(at, needle.size(), with);
}

// The same, but never inside a placeholder already put in: a user called "game" must not turn
// "<game>" into "<<user>>".
void replace_outside_placeholders(std::string& text, std::string_view needle, std::string_view with) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t next = std::string::npos;
        std::string_view placeholder;
        for (const std::string_view candidate : placeholders) {
            const std::size_t found = text.find(candidate, at);
            if (found < next) {
                next = found;
                placeholder = candidate;
            }
        }
        std::string segment = text.substr(at, next == std::string::npos ? std::string::npos : next - at);
        replace_all(segment, needle, with);
        out += segment;
        if (next == std::string::npos) break;
        out += placeholder;
        at = next + placeholder.size();
    }
    text = std::move(out);
}

// The texts that name the user: the Windows variable, the Unix ones and the home folder's own name.
std::vector<std::string> user_names() {
    std::vector<std::string> out;
    for (const char* variable : {"USERNAME", "USER", "LOGNAME"})
        if (auto name = os::env_string(variable)) out.push_back(std::move(*name));
    out.push_back(text::decode_utf8_lossy(config::home_dir().filename().native()));
    std::erase_if(out, [](const std::string& name) { return scalar_count(name) <= 2; });
    return out;
}

class Masker {
public:
    explicit Masker(const std::filesystem::path& game_root)
        : game_(text::decode_utf8_lossy(game_root.native())),
          home_(text::decode_utf8_lossy(config::home_dir().native())),
          users_(user_names()) {}

    [[nodiscard]] std::string mask(std::string line) const {
        // Never freed: see redact_secrets.
        static const RE2* drive_path = new RE2(R"((?i)\b[a-z]:[/\\][^\t\n\v\f\r \x{85}\p{Z}"']*)");
        replace_all(line, game_, "<game>");
        if (scalar_count(home_) > 3) replace_all(line, home_, "<home>");
        RE2::GlobalReplace(&line, *drive_path, "<path>");
        for (const std::string& user : users_) replace_outside_placeholders(line, user, "<user>");
        return text::redact_secrets(line);
    }

private:
    std::string game_;
    std::string home_;
    std::vector<std::string> users_;
};

void add_report_lines(std::vector<std::string>& lines, const CheckReport& report) {
    lines.push_back("manifest: version=" + or_none(report.version) + " channel=" + or_none(report.channel) +
                    " platform=" + report.platform + " source=" + report.source + " sha256=" + report.manifest_sha256);
    lines.push_back("receipt: " + std::string(receipt_status_name(report.receipt.status)) +
                    " version=" + or_none(report.receipt.version) + " channel=" + or_none(report.receipt.channel));
    lines.push_back("files: total=" + std::to_string(report.total) + " ok=" + std::to_string(report.ok) +
                    " missing=" + std::to_string(report.missing) + " mismatch=" + std::to_string(report.mismatched) +
                    " uncheckable=" + std::to_string(report.uncheckable));
    lines.push_back("estimated download: files=" + std::to_string(report.download_files) +
                    " bytes=" + std::to_string(report.download_bytes) +
                    " fullPackage=" + yes_no(report.full_package.has_value()));
    for (std::size_t i = 0; i < report.issues.size() && i < max_listed; ++i)
        lines.push_back(name_in(state_names, report.issues[i].state) + " " + report.issues[i].path);
    if (report.issues.size() > max_listed)
        lines.push_back("... and " + std::to_string(report.issues.size() - max_listed) + " more files");
}

void add_repair_lines(std::vector<std::string>& lines, const RepairResult& result) {
    lines.push_back("repair: outcome=" + name_in(outcome_names, result.outcome) +
                    " change=" + (result.plan_change ? std::string(plan_change_name(*result.plan_change)) : "none") +
                    " failure=" + (result.failure ? name_in(code_names, *result.failure) : "none") +
                    " repaired=" + std::to_string(result.repaired) + " skipped=" + std::to_string(result.skipped) +
                    " notAttempted=" + std::to_string(result.not_attempted) +
                    " receiptWritten=" + yes_no(result.receipt_written) +
                    " receiptDeferred=" + yes_no(result.receipt_deferred));
    for (std::size_t i = 0; i < result.failures.size() && i < max_listed; ++i) {
        const RepairFailure& failure = result.failures[i];
        lines.push_back(name_in(code_names, failure.failure) + " " + (failure.path.empty() ? "-" : failure.path) +
                        " (" + failure.detail + ")");
    }
}

}  // namespace

std::vector<std::string> game_file_report(const std::filesystem::path& game_root,
                                          const std::optional<CheckReport>& report,
                                          const std::optional<CheckFailure>& failure,
                                          const std::optional<RepairResult>& result) {
    std::vector<std::string> lines = {"Zorv Launcher game file report",
                                      "launcher=" + std::string(LAUNCHER_VERSION) + " platform=" + std::string(PLATFORM)};
    if (failure) lines.push_back("check failed: " + name_in(code_names, failure->code) + " (" + failure->message + ")");
    if (result && result->latest)
        add_report_lines(lines, *result->latest);
    else if (report)
        add_report_lines(lines, *report);
    if (result) add_repair_lines(lines, *result);

    const Masker masker(game_root);
    for (std::string& line : lines) line = masker.mask(std::move(line));
    return lines;
}

}  // namespace zorv::game::repair

namespace zorv::game {

std::vector<std::string> repair_diagnostics(Core& core) {
    // The root first: the configuration's lock comes before the repair state's.
    const std::filesystem::path root = game_root(core);
    std::shared_ptr<const CheckReport> report;
    std::shared_ptr<const CheckFailure> failure;
    std::shared_ptr<const RepairResult> result;
    {
        auto state = core.repair.lock();
        report = state->report;
        failure = state->failure;
        result = state->last_repair;
    }
    const auto copy = [](const auto& stored) { return stored ? std::optional(*stored) : std::nullopt; };
    return repair::game_file_report(root, copy(report), copy(failure), copy(result));
}

}  // namespace zorv::game
