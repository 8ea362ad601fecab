/*
 * Uploads a skin picture to the Minecraft profile as a multipart form and gives back the address
 * of the skin that is now active. upload_profile_skin draws a fresh boundary, lets
 * skin_upload_body wrap the variant and picture with it, and sends the form through the client
 * that follows redirects. The status alone separates success from the "skin." errors; the body
 * serves just to find the new address.
 */
#include "accounts/microsoft/skin_upload.hpp"

#include <cstdio>
#include <random>

#include "text/json_reader.hpp"

namespace zorv::accounts::microsoft {

std::string new_upload_boundary() {
    // One generator per thread, seeded on first use, so concurrent uploads need no lock.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    // Sixteen zero-padded hex digits and the closing zero byte.
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(generator()));
    return std::string("----ZorvLauncher") + digits;
}

std::string skin_upload_body(std::string_view boundary, std::string_view picture, bool slim) {
    const std::string b(boundary);
    std::string body;
    // An estimate that spares reallocations; a longer text would still fit, as the string grows.
    body.reserve(picture.size() + 4 * b.size() + 256);
    body += "--" + b + "\r\n";
    body += "Content-Disposition: form-data; name=\"variant\"\r\n\r\n";
    body += slim ? "slim" : "classic";
    body += "\r\n--" + b + "\r\n";
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"skin.png\"\r\n";
    body += "Content-Type: image/png\r\n\r\n";
    body += picture;
    // The line break before the boundary belongs to the delimiter, not to the picture, and the
    // trailing "--" ends the form.
    body += "\r\n--" + b + "--\r\n";
    return body;
}

Result<std::optional<std::string>> upload_profile_skin(const Services& services, std::string_view access_token,
                                                       std::string_view picture, bool slim) {
    const std::string boundary = new_upload_boundary();
    auto prepared = with_header(
        with_header(new_request(net::Method::Post, services.endpoints.minecraft_services + "/minecraft/profile/skins"),
                    "Authorization", "Bearer " + std::string(access_token)),
        "Accept", "application/json");
    if (!prepared) return fail(app_error_with_string("login.network", std::move(prepared.error())));
    if (!services.following_client)
        return fail(app_error_with_detail("login.network", "the HTTP client could not be made"));
    net::Request request = std::move(*prepared);
    // The header must name the very boundary used in the body, or the service cannot split the
    // parts.
    request.body = net::Body{"multipart/form-data; boundary=" + boundary, skin_upload_body(boundary, picture, slim)};
    // A moved upload address takes the picture again, whatever the redirect's status.
    request.post_redirect = net::PostRedirect::Repeat;
    // Stays 0 until a head arrives, which is how a missing answer is recognised below.
    int status = 0;
    std::string body;
    const auto sent = services.following_client->stream(
        request,
        [&](const net::ResponseHead& head) {
            status = head.status;
            return true;
        },
        [&](std::string_view piece) {
            // Read whole only up to the cap. The status has come by now and decides alone: after a
            // 2xx the service has the skin, however long its answer.
            if (body.size() + piece.size() > answer_limit) return false;
            body.append(piece);
            return true;
        });
    // Once the head has come, its status decides: a body cut short or too long is no answer's fault.
    if (!sent && status == 0) return fail(no_answer(sent.error().text, request.url));
    if (status >= 200 && status <= 299) {
        // An empty optional is a success whose skin address is unknown, not a failure.
        if (!sent) return std::optional<std::string>();
        const auto document = text::parse_json_strict(body);
        if (!document) return std::optional<std::string>();
        return active_skin_url(*document);
    }
    if (status == 400 || status == 413 || status == 415) return fail(app_error("skin.rejected"));
    if (status == 401) return fail(app_error("skin.expired"));
    if (status == 429) return fail(app_error("skin.tooOften"));
    return fail(app_error_with_string("skin.uploadFailed", "HTTP " + std::to_string(status)));
}

}  // namespace zorv::accounts::microsoft
