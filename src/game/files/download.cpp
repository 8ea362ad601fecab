/*
 * Fetches one file over HTTP into a temporary file beside its target, checks it against the
 * expected size and SHA-256, and renames it into place. download_file retries run_attempt, which
 * measures the kept bytes, asks for the rest, and feeds the answer to a BodyWriter that writes,
 * counts and hashes it. finish_download then compares the digest and hands over to
 * replace_with_retry. What carries progress from one attempt or run to the next is the temporary
 * file itself: its length is the resume offset, so bytes of a refused answer must not stay in it.
 */
#include "game/files/download.hpp"

#include <cerrno>
#include <charconv>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <array>
#include <memory>
#include <optional>

#include "base/file_descriptor.hpp"
#include "base/system_error.hpp"
#include "base/try.hpp"
#include "game/common/text_rules.hpp"
#include "text/ascii.hpp"
#include "text/hash.hpp"
#include "text/utf8.hpp"

namespace zorv::game::download {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t write_buffer_size = 64 * 1024;
constexpr std::uint64_t progress_step = 256 * 1024;

void pause_for(const DownloadSeams& seams, std::chrono::milliseconds duration) {
    if (seams.pause)
        seams.pause(duration);
    else
        std::this_thread::sleep_for(duration);
}

std::error_code rename_file(const DownloadSeams& seams, const std::filesystem::path& from,
                            const std::filesystem::path& to) {
    if (seams.rename) return seams.rename(from, to);
    if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
    return {};
}

GameTaskStatus run_check(const PreWriteCheck& check) { return check ? check() : GameTaskStatus{}; }

GameTaskStatus create_parent_folder(const std::filesystem::path& target) {
    const std::filesystem::path folder = target.parent_path();
    if (folder.empty()) return {};
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return task_fail(GameTaskError::io(error));
    return {};
}

// Kinds that another attempt would not cure; download_file returns them at once. Everything else,
// such as a broken connection or a hash mismatch, is tried again.
bool ends_download(GameTaskError::Kind kind) {
    using Kind = GameTaskError::Kind;
    return kind == Kind::Cancelled || kind == Kind::BetaDenied || kind == Kind::BetaUnavailable ||
           kind == Kind::UnsafePath || kind == Kind::Replace || kind == Kind::HttpRejected;
}

// A decimal number with an optional leading "+", nothing else.
std::optional<std::uint64_t> read_number(std::string_view text) {
    // from_chars takes no plus sign itself, and for an unsigned value no minus either, so "+5"
    // reads as 5 while "-5" and "++5" fail.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "bytes <offset>-<size - 1>/<size>" exactly: a resumed body must continue where the file stops
// and end where the file ends.
bool content_range_fits(std::string_view value, std::uint64_t offset, std::uint64_t size) {
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (!(byte == '\t' || (byte >= 0x20 && byte <= 0x7E))) return false;
    }
    // Size zero has to go first, since size - 1 below would wrap around.
    if (size == 0 || !value.starts_with("bytes ")) return false;
    value.remove_prefix(6);
    const auto dash = value.find('-');
    const auto slash = value.find('/');
    // With the slash known to follow the dash, the length slash - dash - 1 cannot wrap. In
    // "100-999/1000" the dash is at 3 and the slash at 7, which leaves three characters, "999".
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return false;
    const auto first = read_number(value.substr(0, dash));
    const auto last = read_number(value.substr(dash + 1, slash - dash - 1));
    const auto total = read_number(value.substr(slash + 1));
    // A part that failed to parse is an empty optional and equals no number, so a total of "*" is
    // refused here.
    return first == offset && last == size - 1 && total == size;
}

// One answer's body on its way into the temporary file. Small pieces from the network are
// gathered so the file sees few large writes.
class BodyWriter {
public:
    BodyWriter(const DownloadJob& job, const Progress& progress) : job_(job), progress_(progress) {}
    BodyWriter(const BodyWriter&) = delete;
    BodyWriter& operator=(const BodyWriter&) = delete;

    [[nodiscard]] GameTaskStatus open(const std::filesystem::path& temporary, std::uint64_t offset, bool append) {
        // A 206 answer adds to the kept bytes; a 200 answer brings the whole file, so what was
        // kept is cut away on opening.
        const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
        file_ = FileDescriptor(::open(temporary.c_str(), flags, 0666));
        if (!file_.is_open()) return task_fail(GameTaskError::save_download(last_error()));
        opened_ = true;
        written_ = offset;
        answer_start_ = offset;
        reported_ = offset;
        buffer_.reserve(write_buffer_size);
        start_hash(temporary, append ? offset : 0);
        return {};
    }

    // The SHA-256 of every byte of the file, taken as the bytes came; none when it could not be
    // taken (the file is then read again to verify it).
    [[nodiscard]] std::optional<std::string> digest() const {
        if (!hash_ || written_ != job_.size) return std::nullopt;
        std::array<unsigned char, EVP_MAX_MD_SIZE> bytes{};
        unsigned int length = 0;
        // Finalising ends a context, so a copy is finalised and hash_ stays as it was in this
        // const method.
        const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> copy(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        if (!copy || EVP_MD_CTX_copy_ex(copy.get(), hash_.get()) != 1 || EVP_DigestFinal_ex(copy.get(), bytes.data(), &length) != 1)
            return std::nullopt;
        return text::to_hex_lower(std::string_view(reinterpret_cast<const char*>(bytes.data()), length));
    }

    [[nodiscard]] bool is_open() const { return file_.is_open(); }
    [[nodiscard]] std::uint64_t written() const { return written_; }
    // This answer opened the temporary file and nothing is in it: a stop before the first byte.
    [[nodiscard]] bool left_empty_file() const { return opened_ && written_ == 0; }

    [[nodiscard]] GameTaskStatus take(std::string_view piece) {
        // Accepted pieces keep written_ at or below job_.size, so the subtraction cannot wrap,
        // provided open() got an offset within the size. With size 1000 and 900 written, a piece
        // of 200 exceeds the 100 left and is refused whole.
        if (piece.size() > job_.size - written_) {
            // An answer longer than the file is not the file, however its bytes were cut into
            // reads: none of its bytes are kept, or the next attempt would take a prefix of the
            // right length for the whole file.
            ZORV_TRY_VOID(drop_answer());
            return task_fail(GameTaskError::verify("Download exceeds manifest size for " + job_.label));
        }
        buffer_.append(piece);
        written_ += piece.size();
        if (hash_ && EVP_DigestUpdate(hash_.get(), piece.data(), piece.size()) != 1) hash_.reset();
        if (buffer_.size() >= write_buffer_size) ZORV_TRY_VOID(flush());
        // Counts from the last report: pieces of 100 KiB starting at zero report at 300 KiB and
        // 600 KiB, and the last byte reports whatever the distance.
        if (written_ - reported_ >= progress_step || written_ == job_.size) {
            // Progress must not run ahead of the file, so buffered bytes go out before they are
            // reported.
            ZORV_TRY_VOID(flush());
            reported_ = written_;
            if (progress_) progress_(written_, job_.size);
        }
        return {};
    }

    [[nodiscard]] GameTaskStatus flush() {
        if (buffer_.empty() || !file_.is_open()) return {};
        const auto written = write_all(file_.get(), buffer_);
        // Cleared even when the write failed, so that finish() does not write the same bytes a
        // second time.
        buffer_.clear();
        if (!written) return task_fail(GameTaskError::save_download(written.error()));
        return {};
    }

    // Back to the length the file had before this answer.
    [[nodiscard]] GameTaskStatus drop_answer() {
        buffer_.clear();
        if (!file_.is_open()) return {};
        if (::ftruncate(file_.get(), static_cast<off_t>(answer_start_)) != 0)
            return task_fail(GameTaskError::save_download(last_error()));
        // For an answer that began at zero this also makes left_empty_file() true, and run_attempt
        // then unlinks the file.
        written_ = answer_start_;
        // The hash has already taken in the dropped bytes and cannot be wound back.
        hash_.reset();
        return {};
    }

    // Flushes and closes; the first failure wins.
    [[nodiscard]] GameTaskStatus finish() {
        GameTaskStatus status = flush();
        if (const auto closed = file_.close(); closed && status) status = task_fail(GameTaskError::save_download(closed));
        return status;
    }

private:
    // Hashing starts over the bytes kept from before, so the digest covers the whole file.
    void start_hash(const std::filesystem::path& temporary, std::uint64_t kept) {
        hash_.reset(EVP_MD_CTX_new());
        // Each failure in here leaves hash_ null, which digest() turns into no digest; the
        // download itself goes on.
        if (!hash_ || EVP_DigestInit_ex(hash_.get(), EVP_sha256(), nullptr) != 1) return hash_.reset();
        if (kept == 0) return;
        const FileDescriptor file(::open(temporary.c_str(), O_RDONLY | O_CLOEXEC));
        if (!file.is_open()) return hash_.reset();
        std::string chunk(std::size_t{1} << 16, '\0');
        // Reads exactly the kept length. An early end of file means the length no longer holds,
        // and the hash is given up.
        for (std::uint64_t left = kept; left > 0;) {
            const ssize_t got = ::read(file.get(), chunk.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size())));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0 || EVP_DigestUpdate(hash_.get(), chunk.data(), static_cast<std::size_t>(got)) != 1) return hash_.reset();
            left -= static_cast<std::uint64_t>(got);
        }
    }

    const DownloadJob& job_;
    const Progress& progress_;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> hash_{nullptr, EVP_MD_CTX_free};
    FileDescriptor file_;
    bool opened_ = false;
    std::uint64_t written_ = 0;
    std::uint64_t answer_start_ = 0;
    std::uint64_t reported_ = 0;
    std::string buffer_;
};

// What stays the same across all attempts of one download_file call. It holds references and a
// pointer only, so their targets must live until the last attempt returns.
struct Attempt {
    const DownloadJob& job;
    const Progress& progress;
    const PreWriteCheck& pre_write_check;
    const std::atomic<bool>& stop;
    BetaAccess* access;
    const DownloadSeams& seams;
    const std::filesystem::path& temporary;
};

// Verifies the finished temporary file and moves it over the target. The digest taken while the
// bytes arrived spares reading the file again.
GameTaskStatus finish_download(const Attempt& attempt, const std::optional<std::string>& digest = std::nullopt) {
    // digest() gives a value only when job.size bytes were counted, so comparing the hash alone is
    // enough on that path; verify_file compares the size itself.
    const auto verified = digest ? std::expected<bool, std::error_code>(*digest == text::ascii_lower(attempt.job.sha256))
                                 : verify_file(attempt.temporary, attempt.job.sha256, attempt.job.size);
    if (!verified) return task_fail(GameTaskError::io(verified.error()));
    if (!*verified) {
        // Removed so the next attempt starts from zero. If that fails, kept_length meets the
        // full-length file again and checks it once more.
        std::error_code ignored;
        std::filesystem::remove(attempt.temporary, ignored);
        return task_fail(GameTaskError::verify("SHA-256 or size mismatch for " + attempt.job.label));
    }
    // The last check before the target changes. If it fails, the verified temporary file stays,
    // and a later run finds it complete without a new request.
    ZORV_TRY_VOID(run_check(attempt.pre_write_check));
    return replace_with_retry(attempt.temporary, attempt.job.target, attempt.seams);
}

// The length of a temporary file kept from before, after dropping one that is complete but wrong.
GameTaskResult<std::uint64_t> kept_length(const Attempt& attempt, bool& complete) {
    struct stat status {};
    if (::stat(attempt.temporary.c_str(), &status) != 0) {
        if (errno == ENOENT) return 0;
        return task_fail(GameTaskError::io(last_error()));
    }
    const auto length = static_cast<std::uint64_t>(status.st_size);
    // A shorter file is taken as a prefix without looking at its content; wrong bytes in it show
    // up only in the final hash.
    if (length < attempt.job.size) return length;
    const auto verified = verify_file(attempt.temporary, attempt.job.sha256, attempt.job.size);
    if (!verified) return task_fail(GameTaskError::io(verified.error()));
    if (*verified) {
        complete = true;
        return length;
    }
    std::error_code error;
    std::filesystem::remove(attempt.temporary, error);
    if (error) return task_fail(GameTaskError::io(error));
    return 0;
}

GameTaskStatus run_attempt(const Attempt& attempt) {
    const DownloadJob& job = attempt.job;
    bool complete = false;
    const std::uint64_t offset = ZORV_TRY(kept_length(attempt, complete));
    if (complete) return finish_download(attempt);

    auto url = net::parse_allowed_url(job.url);
    if (!url) return task_fail(GameTaskError::manifest_invalid(std::move(url.error())));

    net::Request request;
    request.url = std::move(*url);
    // With 300 bytes kept this asks for "bytes=300-", everything from the 301st byte on. With none
    // kept the header is left out.
    if (offset > 0) request.headers.push_back({"Range", "bytes=" + std::to_string(offset) + "-"});
    request.inactivity = attempt.seams.inactivity;
    request.cancel = &attempt.stop;

    // The file is opened only once the answer's head is accepted, so a refused answer does not
    // truncate or extend the kept bytes.
    BodyWriter writer(job, attempt.progress);
    std::optional<GameTaskError> failure;  // decided here, not by the transport
    // Returning false stops the answer, and each such return sets failure first, so the reason
    // survives the transport's own error.
    auto on_head = [&](const net::ResponseHead& head) {
        const std::string status_text = "Download failed: HTTP " + std::to_string(head.status) + " " + job.label;
        bool append = false;
        std::uint64_t start = 0;
        if (head.status == 200) {
            start = 0;  // the whole file, whatever was asked
        } else if (head.status == 206) {
            const auto range = net::find_header(head.headers, "Content-Range");
            // With 300 of 1000 bytes kept, the range has to be 300-999/1000; a body starting
            // elsewhere would be appended at the wrong place.
            if (!range || !content_range_fits(*range, offset, job.size)) {
                failure = GameTaskError::network("Invalid Content-Range for " + job.label);
                return false;
            }
            start = offset;
            append = true;
        } else if (head.status == 416) {
            // The saved length is no use to this server, so it is dropped and the next attempt
            // asks for the whole file.
            std::error_code ignored;
            std::filesystem::remove(attempt.temporary, ignored);
            failure = GameTaskError::network("Server rejected saved download range for " + job.label);
            return false;
        } else if (head.status >= 400 && head.status <= 499 && head.status != 408 && head.status != 429) {
            // Asking again would bring the same refusal, so this kind ends the download. 408 and
            // 429 are left out because they describe a passing state.
            failure = GameTaskError::http_rejected(status_text);
            return false;
        } else {
            failure = GameTaskError::network(status_text);
            return false;
        }
        if (attempt.progress) attempt.progress(start, job.size);
        if (auto checked = run_check(attempt.pre_write_check); !checked) {
            failure = std::move(checked.error());
            return false;
        }
        if (auto opened = writer.open(attempt.temporary, start, append); !opened) {
            failure = std::move(opened.error());
            return false;
        }
        if (attempt.stop.load()) {
            failure = GameTaskError::cancelled();
            return false;
        }
        return true;
    };
    auto on_chunk = [&](std::string_view piece) {
        if (attempt.stop.load()) {
            failure = GameTaskError::cancelled();
            return false;
        }
        if (auto taken = writer.take(piece); !taken) {
            failure = std::move(taken.error());
            return false;
        }
        return true;
    };

    std::expected<net::ResponseHead, net::HttpError> answer;
    if (attempt.access != nullptr) {
        // The beta service's own GET adds the bearer and the same range.
        const beta::BetaGetOptions options{offset > 0 ? std::optional(offset) : std::nullopt, request.inactivity,
                                           request.cancel};
        auto got = beta::beta_get(*attempt.access, job.url, options, on_head, on_chunk);
        if (!got) {
            // A stop before the answer's head reaches the beta GET as a broken request.
            if (attempt.stop.load() && got.error().kind() == GameTaskError::Kind::BetaUnavailable)
                return task_fail(GameTaskError::cancelled());
            return task_fail(std::move(got.error()));
        }
        if (got->body_error)
            answer = std::unexpected(std::move(*got->body_error));
        else
            answer = std::move(got->head);
    } else {
        const net::HttpClient& client = attempt.seams.client ? *attempt.seams.client : net::http_client();
        answer = client.stream(request, on_head, on_chunk);
    }
    // Bytes that arrived stay in the temporary file for the next attempt, whatever went wrong; an
    // empty file would only be litter, since it resumes nothing.
    auto closed = writer.finish();
    // Call it only after finish(): it unlinks a file of length zero and leaves a longer one to be
    // resumed.
    const auto failed = [&](GameTaskError error) -> GameTaskStatus {
        if (writer.left_empty_file()) ::unlink(attempt.temporary.c_str());
        return task_fail(std::move(error));
    };
    // The order of these tests picks the most telling cause: a callback's own reason, then a stop,
    // the transport, the close, and last a short body.
    if (failure) return failed(std::move(*failure));
    if (!answer) {
        // A stop seen by the transport itself comes back as an error of the request; reported as a
        // cancellation, it is not tried again.
        if (attempt.stop.load()) return failed(GameTaskError::cancelled());
        return failed(GameTaskError::network(job.label + ": " + answer.error().text));
    }
    if (!closed) return failed(std::move(closed.error()));
    // A body can end without an error and still be short. With 900 of 1000 bytes the file stays,
    // and the next attempt asks from 900.
    if (writer.written() != job.size) return failed(GameTaskError::network("Incomplete download for " + job.label));
    return finish_download(attempt, writer.digest());
}

}  // namespace

GameTaskStatus always_passes() { return {}; }

std::filesystem::path temp_download_path(const std::filesystem::path& target, std::string_view sha256) {
    const std::string name = target.has_filename() ? target.filename().string() : std::string();
    // The hash in the name ties the kept bytes to one version of the file, so they are not joined
    // to another's. Lower case gives the same name for either spelling: a.pak with AB12 becomes
    // a.pak.ab12.download.
    return target.parent_path() / (name + "." + text::ascii_lower(sha256) + ".download");
}

GameTaskStatus download_file(const DownloadJob& job, const Progress& progress, const PreWriteCheck& pre_write_check,
                             const std::atomic<bool>& stop, BetaAccess* access, const DownloadSeams& seams) {
    ZORV_TRY_VOID(run_check(pre_write_check));
    ZORV_TRY_VOID(create_parent_folder(job.target));
    ZORV_TRY_VOID(run_check(pre_write_check));
    if (is_file_verified(job.target, job.sha256, job.size)) return {};

    const std::filesystem::path temporary = temp_download_path(job.target, job.sha256);
    const Attempt attempt{job, progress, pre_write_check, stop, access, seams, temporary};
    std::optional<GameTaskError> last;
    // Three attempts with pauses of 250 and 500 ms between them and none after the last.
    for (int number = 1; number <= download_attempts; ++number) {
        auto result = run_attempt(attempt);
        if (result) return {};
        if (ends_download(result.error().kind())) return result;
        last = std::move(result.error());
        if (number < download_attempts) pause_for(seams, attempt_pause * number);
    }
    return task_fail(std::move(*last));
}

GameTaskStatus replace_with_retry(const std::filesystem::path& temporary, const std::filesystem::path& target,
                                  const DownloadSeams& seams) {
    ZORV_TRY_VOID(create_parent_folder(target));
    for (int number = 1;; ++number) {
        const std::error_code error = rename_file(seams, temporary, target);
        if (!error) return {};
        // Another program holding the target open shows up as one of these for a short while.
        const bool busy = error.value() == EAGAIN || error.value() == ETXTBSY || error.value() == EACCES ||
                          error.value() == EPERM;
        if (!busy) return task_fail(GameTaskError::io(error));
        // Nine pauses come before the tenth failure: 250, 500 and 750 ms, then six of 1000 ms, 7.5
        // seconds in all. The temporary file is left in place.
        if (number == replace_tries) return task_fail(GameTaskError::replace(target, error));
        pause_for(seams, std::min(std::chrono::milliseconds(250 * number), std::chrono::milliseconds(1000)));
    }
}

}  // namespace zorv::game::download
