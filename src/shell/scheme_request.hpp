#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zorv::shell {

// A request to one of the application's URI schemes. Answer it exactly once, from any thread;
// one dropped without an answer is answered with 500.
struct SchemeResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

class SchemeRequest {
public:
    using Finish = std::function<void(SchemeResponse)>;
    SchemeRequest(std::string window_label, std::string method, std::string path, std::string query, Finish finish);
    ~SchemeRequest();
    SchemeRequest(const SchemeRequest&) = delete;
    SchemeRequest& operator=(const SchemeRequest&) = delete;

    [[nodiscard]] const std::string& window_label() const { return window_label_; }
    [[nodiscard]] const std::string& method() const { return method_; }
    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] const std::string& query() const { return query_; }
    bool respond(SchemeResponse response);

private:
    std::string window_label_, method_, path_, query_;
    Finish finish_;
    std::atomic<bool> answered_{false};
};

}  // namespace zorv::shell
