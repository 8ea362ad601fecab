#pragma once

// Private to src/net: the libcurl handles the module holds, with their owners.

#include <memory>

#include <curl/curl.h>

#include "net/net.hpp"

namespace zorv::net::detail {

// What a failed transfer tells its caller, in the launcher's words for every code of the library.
[[nodiscard]] HttpError curl_failure(CURLcode code);

// curl_global_init exactly once, before any handle of any thread.
void ensure_curl_ready();

struct UrlHandleFree {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleFree>;

struct HeaderListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListFree>;

struct CurlTextFree {
    void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlTextFree>;

}  // namespace zorv::net::detail
