#pragma once

// The records of the game-file check and repair, as the page and the game-file report read them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "game/common/errors.hpp"
#include "game/common/file_state.hpp"

namespace zorv::game {

enum class ReceiptStatus { None, Present, Invalid };

// What the check found of installed-manifest.json.
struct Receipt {
    ReceiptStatus status = ReceiptStatus::None;
    std::optional<std::string> version;
    std::optional<std::string> channel;
    bool operator==(const Receipt&) const = default;
};

// The full package a repair would download instead of single files.
struct PackagePlan {
    std::string url;
    std::string sha256;
    std::uint64_t size = 0;
    bool operator==(const PackagePlan&) const = default;
};

// A check's result; the stored one is the plan of the next repair.
struct CheckReport {
    std::string platform;
    std::optional<std::string> channel;
    std::optional<std::string> version;
    std::string source;
    std::string manifest_sha256;
    std::uint64_t checked_at = 0;  // ms since the epoch
    Receipt receipt;
    std::uint64_t total = 0;
    std::uint64_t ok = 0;
    std::uint64_t missing = 0;
    std::uint64_t mismatched = 0;
    std::uint64_t uncheckable = 0;
    std::vector<FileIssue> issues;  // manifest order
    std::uint64_t download_files = 0;
    std::uint64_t download_bytes = 0;
    std::optional<PackagePlan> full_package;
    bool changes_version = false;
    // Never sent to the page: what a repair compares against the state it finds.
    std::string channel_key;
    std::filesystem::path root;
    bool operator==(const CheckReport&) const = default;
};

// Why the last check ended without a report.
struct CheckFailure {
    FailureCode code = FailureCode::Unknown;
    std::string message;
    bool operator==(const CheckFailure&) const = default;
};

enum class RepairOutcome { Success, Partial, Failed, Cancelled, PlanChanged };
enum class PlanChange { Channel, Directory, Manifest, Files };
enum class RepairStage { Preparing, Rechecking, DownloadingPackage, InstallingPackage, Repairing, Verifying };

struct RepairFailure {
    std::string path;  // the manifest path; empty when the failure is not about one file
    FailureCode failure = FailureCode::Unknown;
    std::string detail;
    bool operator==(const RepairFailure&) const = default;
};

struct RepairResult {
    RepairOutcome outcome = RepairOutcome::Failed;
    std::optional<PlanChange> plan_change;
    std::optional<FailureCode> failure;
    std::vector<RepairFailure> failures;
    std::uint64_t repaired = 0;
    std::uint64_t skipped = 0;
    std::uint64_t not_attempted = 0;
    bool receipt_written = false;
    bool receipt_deferred = false;
    std::optional<CheckReport> latest;
    std::uint64_t required_bytes = 0;
    std::uint64_t available_bytes = 0;
    bool operator==(const RepairResult&) const = default;
};

struct RepairProgress {
    RepairStage stage = RepairStage::Preparing;
    std::uint64_t done_files = 0;
    std::uint64_t total_files = 0;
    std::uint64_t done_bytes = 0;
    std::uint64_t total_bytes = 0;
    std::string path;  // empty when the step concerns no single file
};

// Wire names ("none", "planChanged", "downloadingPackage", ...).
[[nodiscard]] std::string_view receipt_status_name(ReceiptStatus status);
[[nodiscard]] std::string_view repair_outcome_name(RepairOutcome outcome);
[[nodiscard]] std::string_view plan_change_name(PlanChange change);
[[nodiscard]] std::string_view repair_stage_name(RepairStage stage);

// The JSON records, keys in their fixed order.
[[nodiscard]] nlohmann::ordered_json to_json(const CheckReport& report);
[[nodiscard]] nlohmann::ordered_json to_json(const RepairResult& result);
[[nodiscard]] nlohmann::ordered_json to_json(const RepairProgress& progress);

}  // namespace zorv::game
