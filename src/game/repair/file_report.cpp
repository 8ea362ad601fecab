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

// Applied separately to the issues of a check and to the failures of a repair.
constexpr std::size_t max_listed = 200;

// Indexed by the numeric value of a failure code, so the order must match the enumerators. A new
// code needs its name at the same position and a larger array size.
constexpr std::array<std::string_view, 16> code_names = {
    "BetaDenied",       "BetaUnavailable", "ManifestUnavailable", "ManifestInvalid",
    "PlatformMismatch", "Busy",            "GameRunning",         "GameStateUnknown",
    "FileInUse",        "PermissionDenied", "DiskFull",           "Network",
    "VerifyFailed",     "UnsafePath",      "PackageInvalid",      "Unknown",
};
// Indexed by FileState in the same way, as outcome_names is by the repair outcome.
constexpr std::array<std::string_view, 8> state_names = {
    "Ok", "Missing", "ContentMismatch", "PermissionDenied", "InUse", "Unreadable", "Redirected", "NotAFile",
};
constexpr std::array<std::string_view, 5> outcome_names = {"Success", "Partial", "Failed", "Cancelled", "PlanChanged"};
// Must hold each mask that Masker::value puts in; one left out here could be broken up by the
// user-name pass.
constexpr std::array<std::string_view, 4> placeholders = {"<game>", "<home>", "<path>", "<user>"};

template <typename Names, typename Enum>
std::string name_in(const Names& names, Enum value) {
    // The index is not checked, so the array must cover every value the enum can take.
    return std::string(names[static_cast<std::size_t>(value)]);
}

std::string yes_no(bool value) { return value ? "true" : "false"; }

// Counts characters rather than bytes by skipping UTF-8 continuation bytes, those of the form
// 10xxxxxx: "é" is C3 A9, and since A9 & C0 is 80 it counts once.
std::size_t scalar_count(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

void replace_all(std::string& text, std::string_view needle, std::string_view with) {
    // An empty needle is found at every position, so the loop would insert text without end.
    if (needle.empty()) return;
    // The search resumes behind the inserted text, so a replacement that contains the needle is
    // not replaced again.
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + with.size()))
        text.replace(at, needle.size(), with);
}

// The same, but never inside a placeholder already put in: a user called "game" must not turn
// "<game>" into "<<user>>".
void replace_outside_placeholders(std::string& text, std::string_view needle, std::string_view with) {
    // Cuts the text at the placeholders, replaces only in the pieces between them and copies the
    // placeholders unchanged. With the user "game", "game in <game>/x" splits into "game in ",
    // "<game>" and "/x" and becomes "<user> in <game>/x".
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t next = std::string::npos;
        std::string_view placeholder;
        for (const std::string_view candidate : placeholders) {
            const std::size_t found = text.find(candidate, at);
            // A candidate that is not found gives npos, which is never below next, so the nearest
            // placeholder wins.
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

// Hides the game folder, the home folder, drive-letter paths and user names in the values of a
// report. The names are gathered once at construction and not changed afterwards, so one Masker
// serves all lines.
class Masker {
public:
    explicit Masker(const std::filesystem::path& game_root)
        : game_(text::decode_utf8_lossy(game_root.native())),
          home_(text::decode_utf8_lossy(config::home_dir().native())),
          users_(os::user_names(config::home_dir())) {}

    // A value the report shows (a path, a version, a message): the report's own words around it
    // are never taken for a name.
    [[nodiscard]] std::string value(std::string text) const {
        // Never freed: see redact_secrets.
        static const RE2* drive_path = new RE2(R"((?i)\b[a-z]:[/\\][^\t\n\v\f\r \x{85}\p{Z}"']*)");
        // The game folder goes first because it may lie inside the home folder. With the home
        // "/home/sam" and the game in "/home/sam/zorv", "/home/sam/zorv/a.jar" becomes
        // "<game>/a.jar"; the other way round the game folder would no longer match.
        replace_all(text, game_, "<game>");
        // A home of three characters or fewer is left alone: with "/" as home, every separator in
        // a path would turn into "<home>".
        if (scalar_count(home_) > 3) replace_all(text, home_, "<home>");
        // The match needs a single letter at a word boundary before the colon, so the "s:" of
        // "https:" does not count as a drive.
        RE2::GlobalReplace(&text, *drive_path, "<path>");
        // User names go last, when the folders that contain them have already been replaced as a
        // whole.
        for (const std::string& user : users_) replace_outside_placeholders(text, user, "<user>");
        return text;
    }
    // An absent value is written as "none", so every key on a line has something after it.
    [[nodiscard]] std::string value(const std::optional<std::string>& text) const { return text ? value(*text) : "none"; }

private:
    std::string game_;
    std::string home_;
    std::vector<std::string> users_;
};

// Text that comes from the manifest, the receipt or a path goes through the Masker; counts and the
// names from fixed tables are added as they are.
void add_report_lines(std::vector<std::string>& lines, const CheckReport& report, const Masker& m) {
    lines.push_back("manifest: version=" + m.value(report.version) + " channel=" + m.value(report.channel) +
                    " platform=" + m.value(report.platform) + " source=" + m.value(report.source) +
                    " sha256=" + m.value(report.manifest_sha256));
    lines.push_back("receipt: " + std::string(receipt_status_name(report.receipt.status)) +
                    " version=" + m.value(report.receipt.version) + " channel=" + m.value(report.receipt.channel));
    lines.push_back("files: total=" + std::to_string(report.total) + " ok=" + std::to_string(report.ok) +
                    " missing=" + std::to_string(report.missing) + " mismatch=" + std::to_string(report.mismatched) +
                    " uncheckable=" + std::to_string(report.uncheckable));
    lines.push_back("estimated download: files=" + std::to_string(report.download_files) +
                    " bytes=" + std::to_string(report.download_bytes) +
                    " fullPackage=" + yes_no(report.full_package.has_value()));
    for (std::size_t i = 0; i < report.issues.size() && i < max_listed; ++i)
        lines.push_back(name_in(state_names, report.issues[i].state) + " " + m.value(report.issues[i].path));
    // With 250 issues, 200 are listed and this line reads "... and 50 more files".
    if (report.issues.size() > max_listed)
        lines.push_back("... and " + std::to_string(report.issues.size() - max_listed) + " more files");
}

void add_repair_lines(std::vector<std::string>& lines, const RepairResult& result, const Masker& m) {
    lines.push_back("repair: outcome=" + name_in(outcome_names, result.outcome) +
                    " change=" + (result.plan_change ? std::string(plan_change_name(*result.plan_change)) : "none") +
                    " failure=" + (result.failure ? name_in(code_names, *result.failure) : "none") +
                    " repaired=" + std::to_string(result.repaired) + " skipped=" + std::to_string(result.skipped) +
                    " notAttempted=" + std::to_string(result.not_attempted) +
                    " receiptWritten=" + yes_no(result.receipt_written) +
                    " receiptDeferred=" + yes_no(result.receipt_deferred));
    for (std::size_t i = 0; i < result.failures.size() && i < max_listed; ++i) {
        const RepairFailure& failure = result.failures[i];
        // A failure that belongs to no single file has an empty path and shows "-", which keeps
        // the columns in place.
        lines.push_back(name_in(code_names, failure.failure) + " " + (failure.path.empty() ? "-" : m.value(failure.path)) +
                        " (" + m.value(failure.detail) + ")");
    }
}

}  // namespace

// Builds the lines from whichever results exist; with none of them only the two heading lines
// remain.
std::vector<std::string> game_file_report(const std::filesystem::path& game_root,
                                          const std::optional<CheckReport>& report,
                                          const std::optional<CheckFailure>& failure,
                                          const std::optional<RepairResult>& result) {
    const Masker m(game_root);
    std::vector<std::string> lines = {"Zorv Launcher game file report",
                                      "launcher=" + std::string(LAUNCHER_VERSION) + " platform=" + std::string(PLATFORM)};
    if (failure) lines.push_back("check failed: " + name_in(code_names, failure->code) + " (" + m.value(failure->message) + ")");
    // A repair that carries a newer check result takes precedence over the stored report, so the
    // counts shown are the latest ones and appear only once.
    if (result && result->latest)
        add_report_lines(lines, *result->latest, m);
    else if (report)
        add_report_lines(lines, *report, m);
    if (result) add_repair_lines(lines, *result, m);

    // Secrets are removed last and from finished lines, which covers each line whichever function
    // added it.
    for (std::string& line : lines) line = text::redact_secrets(line);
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
        // Only the pointers are copied under the lock; the results they share are const, so
        // copying and formatting them can wait until it is released.
        auto state = core.repair.lock();
        report = state->report;
        failure = state->failure;
        result = state->last_repair;
    }
    // Turns a pointer that may be null into an optional holding a copy, the form game_file_report
    // takes.
    const auto copy = [](const auto& stored) { return stored ? std::optional(*stored) : std::nullopt; };
    return repair::game_file_report(root, copy(report), copy(failure), copy(result));
}

}  // namespace zorv::game
