/*
 * Holds one request's data and passes the first answer to the finish callback; the destructor goes
 * through the same path.
 */
#include "shell/scheme_request.hpp"

namespace zorv::shell {

SchemeRequest::SchemeRequest(std::string window_label, std::string method, std::string path, std::string query,
                             Finish finish)
    : window_label_(std::move(window_label)), method_(std::move(method)), path_(std::move(path)),
      query_(std::move(query)), finish_(std::move(finish)) {}

SchemeRequest::~SchemeRequest() { respond({500, {}, {}}); }

bool SchemeRequest::respond(SchemeResponse response) {
    // The atomic exchange lets one caller through when threads race; later answers, the
    // destructor's 500 included, are dropped and give false.
    if (answered_.exchange(true)) return false;
    // Moving the callback out releases its captures once the call ends; an empty callback still
    // counts as answered.
    if (finish_) std::exchange(finish_, nullptr)(std::move(response));
    return true;
}

}  // namespace zorv::shell
