/*
 * Turns the check and repair records into the JSON objects the page reads, and their enums into
 * wire names. The names come from tables indexed by enum value, and the to_json overloads build
 * their objects key by key in an ordered_json, which keeps the order of insertion. A repair result
 * embeds its latest check report through the report's own overload, so both places share one
 * shape. An unset optional is written as null, so its key is still there.
 */
#include "game/repair/results.hpp"

#include <array>

namespace zorv::game {
namespace {

using nlohmann::ordered_json;

// Entries follow the order of ReceiptStatus's enumerators; the three tables below follow their
// enums in the same way. Reordering an enum or its table alone would send wrong names without a
// compile error.
constexpr std::array<std::string_view, 3> receipt_names = {"none", "present", "invalid"};
constexpr std::array<std::string_view, 5> outcome_names = {"success", "partial", "failed", "cancelled", "planChanged"};
constexpr std::array<std::string_view, 4> plan_change_names = {"channel", "directory", "manifest", "files"};
constexpr std::array<std::string_view, 6> stage_names = {"preparing", "rechecking", "downloadingPackage",
                                                         "installingPackage", "repairing", "verifying"};

// Uses the enumerator's value as the index: RepairOutcome::PlanChanged has the value 4 and gives
// outcome_names[4], "planChanged". There is no range check, so a new enumerator needs its table
// entry in the same change.
template <typename Names, typename Enum>
std::string_view name_in(const Names& names, Enum value) {
    return names[static_cast<std::size_t>(value)];
}

// A default-constructed ordered_json is null, which is how an unset optional reaches the page.
ordered_json text_or_null(const std::optional<std::string>& text) { return text ? ordered_json(*text) : ordered_json(); }

}  // namespace

std::string_view receipt_status_name(ReceiptStatus status) { return name_in(receipt_names, status); }
std::string_view repair_outcome_name(RepairOutcome outcome) { return name_in(outcome_names, outcome); }
std::string_view plan_change_name(PlanChange change) { return name_in(plan_change_names, change); }
std::string_view repair_stage_name(RepairStage stage) { return name_in(stage_names, stage); }

ordered_json to_json(const CheckReport& report) {
    ordered_json receipt = ordered_json::object();
    receipt["status"] = receipt_status_name(report.receipt.status);
    receipt["version"] = text_or_null(report.receipt.version);
    receipt["channel"] = text_or_null(report.receipt.channel);

    ordered_json issues = ordered_json::array();
    // The array keeps the order of report.issues.
    for (const FileIssue& issue : report.issues) {
        ordered_json entry = ordered_json::object();
        entry["path"] = issue.path;
        entry["state"] = file_state_name(issue.state);
        entry["size"] = issue.size;
        issues.push_back(std::move(entry));
    }

    ordered_json out = ordered_json::object();
    // The order of these assignments is the order of the keys in the output, so moving a line
    // changes the record. The report's channel_key and root are left out on purpose: they serve
    // only the comparison a repair makes.
    out["platform"] = report.platform;
    out["channel"] = text_or_null(report.channel);
    out["version"] = text_or_null(report.version);
    out["source"] = report.source;
    out["manifestSha256"] = report.manifest_sha256;
    out["checkedAt"] = report.checked_at;
    out["receipt"] = std::move(receipt);
    out["total"] = report.total;
    out["ok"] = report.ok;
    out["missing"] = report.missing;
    out["mismatched"] = report.mismatched;
    out["uncheckable"] = report.uncheckable;
    out["issues"] = std::move(issues);
    out["downloadFiles"] = report.download_files;
    out["downloadBytes"] = report.download_bytes;
    // Either an object with all three package fields or null, so a reader needs to test only this
    // one key.
    if (report.full_package) {
        ordered_json package = ordered_json::object();
        package["url"] = report.full_package->url;
        package["sha256"] = report.full_package->sha256;
        package["size"] = report.full_package->size;
        out["fullPackage"] = std::move(package);
    } else {
        out["fullPackage"] = nullptr;
    }
    out["changesVersion"] = report.changes_version;
    return out;
}

ordered_json to_json(const RepairResult& result) {
    ordered_json failures = ordered_json::array();
    for (const RepairFailure& failure : result.failures) {
        ordered_json entry = ordered_json::object();
        entry["path"] = failure.path;
        entry["failure"] = failure_code_name(failure.failure);
        entry["detail"] = failure.detail;
        failures.push_back(std::move(entry));
    }

    ordered_json out = ordered_json::object();
    out["outcome"] = repair_outcome_name(result.outcome);
    // Both branches are spelled as ordered_json because a conditional needs one common type, and a
    // string_view and null have none.
    out["planChange"] = result.plan_change ? ordered_json(plan_change_name(*result.plan_change)) : ordered_json();
    out["failure"] = result.failure ? ordered_json(failure_code_name(*result.failure)) : ordered_json();
    out["failures"] = std::move(failures);
    out["repaired"] = result.repaired;
    out["skipped"] = result.skipped;
    out["notAttempted"] = result.not_attempted;
    out["receiptWritten"] = result.receipt_written;
    out["receiptDeferred"] = result.receipt_deferred;
    // Picks the CheckReport overload above. A report holds no repair result, so the nesting ends
    // after one level.
    out["latest"] = result.latest ? to_json(*result.latest) : ordered_json();
    out["requiredBytes"] = result.required_bytes;
    out["availableBytes"] = result.available_bytes;
    return out;
}

ordered_json to_json(const RepairProgress& progress) {
    ordered_json out = ordered_json::object();
    out["stage"] = repair_stage_name(progress.stage);
    out["doneFiles"] = progress.done_files;
    out["totalFiles"] = progress.total_files;
    out["doneBytes"] = progress.done_bytes;
    out["totalBytes"] = progress.total_bytes;
    // Sent as an empty string, not null, when the step concerns no single file.
    out["path"] = progress.path;
    return out;
}

}  // namespace zorv::game
