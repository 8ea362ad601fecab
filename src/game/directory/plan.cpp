// The plan of a game folder change and the commands around it that start no job.

#include <sys/stat.h>

#include "config/roots.hpp"
#include "core/core.hpp"
#include "core/desktop.hpp"
#include "core/host.hpp"
#include "game/common/folder_lock.hpp"
#include "game/directory/directory.hpp"
#include "game/manifest/managed_paths.hpp"
#include "game/manifest/manifest.hpp"
#include "text/lossy.hpp"
#include "text/utf8.hpp"

namespace zorv::game::directory {
namespace {

namespace stdfs = std::filesystem;


// Holds in both directions and also for two equal paths, so a caller that wants to tell "same"
// from "overlapping" must test equality first.
bool overlaps(const stdfs::path& a, const stdfs::path& b) { return lies_within(a, b) || lies_within(b, a); }

// Uses the stat that follows links, so a link whose target is gone counts as missing. Any other
// failure of the call, such as a parent folder that may not be searched, gives false as well.
bool exists_following_links(const stdfs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

}  // namespace

// Walks both paths in step until the outer one is used up. With inner /a/bc and outer /a/b, the
// root and "a" match, then "bc" differs from "b" and the answer is false. Both paths need the same
// normal form: an outer path with a trailing slash ends in an empty component, which /a/b/c would
// not match.
bool lies_within(const stdfs::path& inner, const stdfs::path& outer) {
    auto in = inner.begin();
    for (auto out = outer.begin(); out != outer.end(); ++out, ++in) {
        // The end test has to come first, as an inner path shorter than the outer one leaves
        // nothing to dereference.
        if (in == inner.end() || *in != *out) return false;
    }
    return true;
}

// The result serves comparison only. With its letter case folded it may name no real folder on a
// case-sensitive file system, so disk access keeps to the path passed in.
std::expected<stdfs::path, std::error_code> comparable_folder(const stdfs::path& folder) {
    auto canonical = canonical_game_root(folder);
    if (!canonical) return std::unexpected(canonical.error());
    return stdfs::path(path_key(*canonical));
}

std::string_view problem_wire_name(DirectoryProblem problem) {
    switch (problem) {
    case DirectoryProblem::not_absolute: return "notAbsolute";
    case DirectoryProblem::same_as_current: return "sameAsCurrent";
    case DirectoryProblem::overlaps_current: return "overlapsCurrent";
    case DirectoryProblem::overlaps_launcher: return "overlapsLauncher";
    case DirectoryProblem::not_a_directory: return "notADirectory";
    case DirectoryProblem::not_empty: return "notEmpty";
    }
    // Reached only by a value outside the enumerators; a new problem needs its own case here and
    // in problem_detail_name.
    return "";
}

std::string_view problem_detail_name(DirectoryProblem problem) {
    switch (problem) {
    case DirectoryProblem::not_absolute: return "NotAbsolute";
    case DirectoryProblem::same_as_current: return "SameAsCurrent";
    case DirectoryProblem::overlaps_current: return "OverlapsCurrent";
    case DirectoryProblem::overlaps_launcher: return "OverlapsLauncher";
    case DirectoryProblem::not_a_directory: return "NotADirectory";
    case DirectoryProblem::not_empty: return "NotEmpty";
    }
    return "";
}

// Matches exactly, letter case included. The names are repeated from directory_mode_names, so a
// new mode has to be added in both places.
std::optional<DirectoryMode> parse_directory_mode(std::string_view name) {
    if (name == "move") return DirectoryMode::move;
    if (name == "useExisting") return DirectoryMode::use_existing;
    if (name == "redownload") return DirectoryMode::redownload;
    return std::nullopt;
}

std::string_view stage_name(DirectoryStage stage) {
    switch (stage) {
    case DirectoryStage::preparing: return "preparing";
    case DirectoryStage::moving: return "moving";
    case DirectoryStage::scanning: return "scanning";
    case DirectoryStage::copying: return "copying";
    case DirectoryStage::switching: return "switching";
    case DirectoryStage::rolling_back: return "rollingBack";
    case DirectoryStage::removing_old: return "removingOld";
    }
    return "";
}

std::string_view DirectoryError::code() const {
    switch (kind) {
    case Kind::cancelled: return "directory.cancelled";
    case Kind::not_enough_space: return "directory.notEnoughSpace";
    case Kind::not_writable: return "directory.notWritable";
    case Kind::not_a_game_root: return "directory.notAGameRoot";
    case Kind::target_not_empty: return "directory.targetNotEmpty";
    case Kind::copy_mismatch: return "directory.copyMismatch";
    case Kind::busy: return "directory.busy";
    case Kind::overlap: return "directory.overlap";
    case Kind::failed: return "directory.failed";
    }
    return "directory.failed";
}

DirectoryError directory_failed(std::string detail) { return {DirectoryError::Kind::failed, std::move(detail)}; }

DirectoryError directory_failed_at(const stdfs::path& path, const std::error_code& error) {
    return directory_failed(path.string() + ": " + io_error_text(error));
}

std::optional<stdfs::path> target_path(std::string_view target) {
    // Trimmed before the test for a leading slash, since a path with a blank in front would
    // otherwise be taken for a relative one.
    const std::string_view trimmed = text::trim_whitespace(target);
    // The system would read a path only up to a NUL, so the checks and the job would act on two
    // different folders.
    if (!trimmed.starts_with('/') || trimmed.find('\0') != std::string_view::npos) return std::nullopt;
    // The very folder the job will use: "a/missing/../b" is "a/b" to it, while the system would
    // call the unnormalised form missing.
    return config::normalize_path(std::string(trimmed));
}

std::vector<stdfs::path> launcher_folders() {
    std::vector<stdfs::path> folders{config::data_root()};
    std::error_code error;
    // The error_code overload keeps a failed read from throwing; the list then holds just the data
    // root.
    const stdfs::path program = stdfs::read_symlink("/proc/self/exe", error);
    if (!error && program.has_parent_path()) folders.push_back(program.parent_path());
    return folders;
}

// An error means the folders could not be examined, an empty optional that no rule is broken. The
// path rules run before those that look at the target's content, so a target inside the current
// root is reported as overlapping whatever it holds.
std::expected<std::optional<DirectoryProblem>, std::error_code> plan_directory_problem(
    const stdfs::path& current, std::string_view target, std::span<const stdfs::path> launcher) {
    const auto target_folder = target_path(target);
    if (!target_folder) return DirectoryProblem::not_absolute;

    const auto current_form = comparable_folder(current);
    if (!current_form) return std::unexpected(current_form.error());
    const auto target_form = comparable_folder(*target_folder);
    if (!target_form) return std::unexpected(target_form.error());
    // Has to precede the overlap test, which is true for equal paths too and would hide this
    // answer.
    if (*target_form == *current_form) return DirectoryProblem::same_as_current;
    if (overlaps(*target_form, *current_form)) return DirectoryProblem::overlaps_current;
    // Either direction is refused: a target inside a launcher folder, and one that contains it.
    for (const stdfs::path& folder : launcher) {
        const auto folder_form = comparable_folder(folder);
        if (!folder_form) return std::unexpected(folder_form.error());
        if (overlaps(*target_form, *folder_form)) return DirectoryProblem::overlaps_launcher;
    }

    std::error_code error;
    // The existence test keeps a target that is yet to be created from being reported as a
    // non-folder.
    if (exists_following_links(*target_folder) && !stdfs::is_directory(*target_folder, error))
        return DirectoryProblem::not_a_directory;
    // Tried before the emptiness test, because a folder with an installed game is accepted
    // although it is not empty.
    if (has_installed_game(*target_folder)) return std::nullopt;
    const auto empty = folder_is_empty(*target_folder);
    if (!empty) return std::unexpected(empty.error());
    if (*empty) return std::nullopt;
    return DirectoryProblem::not_empty;
}

nlohmann::ordered_json DirectoryPlan::to_json() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["current"] = current;
    out["target"] = target;
    // The key is present even without a problem, with null as its value.
    out["problem"] = problem ? nlohmann::ordered_json(problem_wire_name(*problem)) : nlohmann::ordered_json(nullptr);
    out["targetHasGame"] = target_has_game;
    out["targetEmpty"] = target_empty;
    out["sourceEmpty"] = source_empty;
    return out;
}

Result<DirectoryPlan> plan_directory(Core& core, const std::optional<std::string>& target) {
    const stdfs::path current = game_root(core);
    DirectoryPlan plan;
    plan.current = text::path_text(current);
    plan.target = target ? text::decode_utf8_lossy(*target) : text::path_text(config::default_game_root());

    // Judges the decoded text that the plan also returns, so the verdict belongs to the target the
    // page gets back.
    const auto problem = plan_directory_problem(current, plan.target, launcher_folders());
    if (!problem) return fail(app_error_from_io("io", problem.error()));
    // Two layers: the outer failure was handled above, and the inner optional stays empty when the
    // target is acceptable.
    plan.problem = *problem;
    // A target that is no absolute path is never looked at: it would be read beside the working folder.
    if (const auto folder = target_path(plan.target)) {
        plan.target_has_game = has_installed_game(*folder);
        // A folder that can't be read counts as not empty here, so the plan is still delivered.
        plan.target_empty = folder_is_empty(*folder).value_or(false);
    }
    plan.source_empty = folder_is_empty(current).value_or(false);
    return plan;
}

// A dialog closed without a choice is a success with no value. Otherwise the result is the chosen
// folder or a subfolder of it; the rules of plan_directory_problem are not applied here.
Result<std::optional<std::string>> pick_directory(Host& host, const std::string& title) {
    const std::optional<std::string> chosen = host.pick_folder(title);
    if (!chosen) return std::optional<std::string>();
    if (!chosen->starts_with('/') || chosen->find('\0') != std::string::npos) return fail(app_error("directory.failed"));

    const stdfs::path folder = config::normalize_path(*chosen);
    stdfs::path picked = folder / "ZorvClient";
    // The file system root has no relative part and skips these checks, so "/" always becomes
    // "/ZorvClient".
    if (folder.has_relative_path()) {
        if (has_installed_game(folder)) {
            picked = folder;
        } else {
            const auto empty = folder_is_empty(folder);
            if (!empty) return fail(app_error_from_io("io", empty.error()));
            // A folder with other content keeps the subfolder: /data/stuff holding a few files
            // gives /data/stuff/ZorvClient, while an empty /data/stuff is taken as it is.
            if (*empty) picked = folder;
        }
    }
    return std::optional<std::string>(text::path_text(picked));
}

void cancel_directory(Core& core) { core.jobs.cancel(BusyFlag::directory); }

Status open_game_dir(Core& core, Host& host) {
    const stdfs::path root = game_root(core);
    std::error_code error;
    // Creates missing parents too, so a root that does not exist yet can be opened; an existing
    // folder is no error.
    stdfs::create_directories(root, error);
    if (error) return fail(app_error_from_io("io", error));
    if (auto opened = open_with_desktop(host, root.string()); !opened)
        return fail(app_error_with_string("open.failed", std::move(opened.error())));
    return {};
}

}  // namespace zorv::game::directory
