// Wearing a library skin: the upload to the Minecraft services (its framing checked by the fake),
// the one renewal after a refused token, the account's pictures afterwards, and the offline wear
// that talks to nobody.

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "accounts/microsoft/skin_upload.hpp"
#include "accounts/skin_wear.hpp"
#include "signin_fixture.hpp"
#include "skins/library.hpp"
#include "testing/testing.hpp"

namespace zorv::accounts {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using zorv::testing::read_file;

// Adds one skin to the library of SignInTest and keeps its PNG bytes and id, which the cases
// compare with what was uploaded and cached. SetUp leaves no account current, so a case chooses
// one with current or current_steve. set_upload decides how the fake answers the next uploads, and
// uploads returns what it recorded of them.
class SkinWear : public SignInTest {
protected:
    void SetUp() override {
        // Has to come first, since it creates the core that add_skin needs and the data root the
        // library is written to.
        SignInTest::SetUp();
        skins::Picture skin{64, 64, std::vector<std::uint8_t>(64 * 64 * 4, 0)};
        // A row is 64 pixels of 4 bytes, 256 bytes in all, so at / 256 is the row number: byte 516
        // lies in row 2 and gets red 2. Red runs from 0 to 63 and alpha is 255, which makes the
        // picture opaque and different from the uniform one the texture service serves.
        for (std::size_t at = 0; at < skin.rgba.size(); at += 4)
            skin.rgba[at] = static_cast<std::uint8_t>(at / 256), skin.rgba[at + 1] = 90, skin.rgba[at + 3] = 255;
        library_bytes = *skins::encode_png(skin);
        const auto added = skins::add_skin(*core, "Mine", library_bytes, std::nullopt);
        ASSERT_TRUE(added.has_value());
        // The data root is new for each case, so the skin just added is the only item.
        id = added->items[0].id;
    }
    void current(Account account) {
        auto store = core->accounts.lock();
        store->accounts.push_back(std::move(account));
        // The name is taken from the stored element because account has been moved from. Nothing
        // is saved here; the account exists only in this core's memory.
        store->current_name = store->accounts.back().name;
    }
    void current_steve() {
        current(microsoft_account("Steve", steve_uuid, accepted_refresh_token(), minted_minecraft_token(86400)));
    }
    json uploads() { return control("GET", "/_control/signin/skins"); }
    void set_upload(const std::string& mode) { control("POST", "/_control/signin/skins", json{{"upload", mode}}.dump()); }
    std::vector<std::string> service_paths() const {
        std::vector<std::string> out;
        for (const auto& request : fake->requests()) out.push_back(request.path);
        return out;
    }
    std::string library_bytes;
    std::string id;
};

TEST_F(SkinWear, ARefusedTokenIsRenewedOnceAndTheUploadRepeated) {
    current_steve();
    // A copy, because the renewal inside wear_skin replaces the stored token.
    const std::string old_token = core->accounts.lock()->current()->access_token;
    // The fake refuses the first upload with a 401 and takes the next one, which is just enough to
    // need one renewal and one repeat.
    set_upload("401once");
    const auto worn = wear_skin(*host, *core, id, services);
    ASSERT_TRUE(worn.has_value()) << worn.error().code;
    EXPECT_EQ(worn->worn, id);

    const json sent = uploads();
    ASSERT_EQ(sent.size(), 2u) << sent.dump();
    // A refused upload is recorded only as refused, so variant, size and token can be checked on
    // the second entry alone.
    EXPECT_EQ(sent[0], (json{{"refused", "once"}}));
    EXPECT_EQ(sent[1]["variant"], "classic");
    EXPECT_EQ(sent[1]["bytes"], library_bytes.size());
    const std::string new_token = core->accounts.lock()->current()->access_token;
    EXPECT_NE(new_token, old_token);
    EXPECT_EQ(sent[1]["token"], new_token) << "the second upload carries the renewed token";
    EXPECT_EQ(fake->requests_to("/oauth20_token.srf").size(), 1u);
    EXPECT_FALSE(core->busy.is_set(BusyFlag::login));

    // The account's pictures are the worn skin's, and the page heard of it.
    EXPECT_EQ(read_file(root / "cache" / "profile-skin" / "Steve.png"), library_bytes);
    const auto skin = skins::check_skin_picture(library_bytes);
    EXPECT_EQ(read_file(root / "cache" / "head" / "Steve.png"), *skins::encode_png(skins::head_picture(*skin)));
    // One event for the whole wear: the renewal in the middle reports nothing of its own to the
    // page.
    ASSERT_EQ(event_names(), (std::vector<std::string>{"accounts-changed"}));
    const json view = json::parse(host->events()[0].second);
    // The page receives the head inside the payload as a data URL, made from the same picture as
    // the cached file.
    EXPECT_EQ(view["accounts"][0]["head"], skins::png_data_url(*skins::encode_png(skins::head_picture(*skin))));
}

TEST_F(SkinWear, TheServicesAnswersBecomeTheirKeys) {
    current_steve();
    struct Row {
        const char* mode;
        AppError expected;
    };
    // Each row but the last is answered by a single upload. For 401 the token is renewed and the
    // upload repeated, and only the second refusal becomes skin.expired.
    const Row rows[] = {
        {"400", app_error("skin.rejected")},
        {"413", app_error("skin.rejected")},
        {"415", app_error("skin.rejected")},
        {"429", app_error("skin.tooOften")},
        {"500", app_error_with_detail("skin.uploadFailed", "HTTP 500")},
        {"401", app_error("skin.expired")},  // refused again after the renewal
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        set_upload(row.mode);
        const auto worn = wear_skin(*host, *core, id, services);
        ASSERT_FALSE(worn.has_value());
        EXPECT_EQ(worn.error(), row.expected);
    }
    // Five rows with one upload each and two for the 401 row make seven. Another retry in any row
    // would raise the count.
    EXPECT_EQ(fake->requests_to("/minecraft/profile/skins").size(), 7u) << "one renewal and one more try for 401";
    EXPECT_TRUE(event_names().empty()) << "no accounts-changed after a failure";
}

TEST_F(SkinWear, AnAnswerThatIsNoJsonStillSucceedsWithTheLibraryPicture) {
    current_steve();
    set_upload("notJson");
    const auto worn = wear_skin(*host, *core, id, services);
    ASSERT_TRUE(worn.has_value()) << worn.error().code;
    EXPECT_EQ(worn->worn, id);
    EXPECT_EQ(read_file(root / "cache" / "profile-skin" / "Steve.png"), library_bytes);
    // With no readable answer there is no skin address to fetch from, so the cached picture has to
    // be the library's own bytes.
    EXPECT_TRUE(fake->requests_to("/texture/Steve").empty());
}

// The service has taken the skin once it answers 2xx: an answer too long to read only loses the
// skin's address. Other statuses keep their keys whatever the body.
TEST_F(SkinWear, AnAnswerWhoseBodyCannotBeReadIsJudgedByItsStatus) {
    // These calls go straight to upload_profile_skin, below wear_skin: no account is needed, and a
    // 401 comes back as skin.expired at once because nothing at this level renews the token.
    const std::string token = minted_minecraft_token(86400);
    const std::string address = fake->https_origin() + "/texture/Steve";
    using Outcome = Result<std::optional<std::string>>;
    // Turns an outcome into text, so one comparison covers success, address, error code and
    // detail, and a failing row prints both sides readably.
    const auto said = [](const Outcome& outcome) {
        if (!outcome) return outcome.error().to_json().dump();
        return "success, address " + outcome->value_or("none");
    };
    struct Row {
        const char* mode;
        std::size_t bytes;
        Outcome expected;
    };
    // answer_limit itself can still be read, so its address is returned; one byte more and the
    // upload still succeeds, but without an address. For the refusals the oversized body makes no
    // difference to the key.
    const Row rows[] = {
        {"accept", microsoft::answer_limit, std::optional<std::string>(address)},
        {"accept", microsoft::answer_limit + 1, std::optional<std::string>()},
        {"notJson", 3 * microsoft::answer_limit, std::optional<std::string>()},
        {"400", microsoft::answer_limit + 1, fail(app_error("skin.rejected"))},
        {"401", microsoft::answer_limit + 1, fail(app_error("skin.expired"))},
        {"429", microsoft::answer_limit + 1, fail(app_error("skin.tooOften"))},
        {"500", microsoft::answer_limit + 1, fail(app_error_with_detail("skin.uploadFailed", "HTTP 500"))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.mode) + " " + std::to_string(row.bytes));
        control("POST", "/_control/signin/skins", json{{"upload", row.mode}, {"answerBytes", row.bytes}}.dump());
        EXPECT_EQ(said(microsoft::upload_profile_skin(services, token, library_bytes, false)), said(row.expected));
    }
    // Seven rows, seven uploads: an unreadable answer does not make the function send the picture
    // again.
    EXPECT_EQ(uploads().size(), std::size(rows));

    // An answer whose body breaks off after its head is judged by its status the same way.
    const Row cut[] = {
        {"accept", 0, std::optional<std::string>()},
        {"accept", 40, std::optional<std::string>()},
        {"401", 5, fail(app_error("skin.expired"))},
        {"500", 5, fail(app_error_with_detail("skin.uploadFailed", "HTTP 500"))},
    };
    for (const Row& row : cut) {
        SCOPED_TRACE(std::string(row.mode) + " cut after " + std::to_string(row.bytes));
        control("POST", "/_control/signin/skins", json{{"upload", row.mode}, {"answerBytes", 200}}.dump());
        // The truncation is set without a limit on how often it applies, so the previous row's
        // fault has to go before the next one is added.
        fake->clear_faults();
        fake->add_fault(fakes::FaultRule::on("/minecraft/profile/skins").truncated_after(row.bytes));
        EXPECT_EQ(said(microsoft::upload_profile_skin(services, token, library_bytes, false)), said(row.expected));
    }
    fake->clear_faults();
}

// Redirects are followed as the shared client follows them: at most 4, each hop under the URL rule,
// the token only within its origin. 301, 302, 307 and 308 send the picture again; a 303 asks with
// a GET; a hop that reaches nobody is a network failure.
TEST_F(SkinWear, TheUploadFollowsRedirectsUnderTheRules) {
    const std::string token = minted_minecraft_token(86400);
    const std::string path = "/minecraft/profile/skins";
    const std::string https_port = std::to_string(fake->https_port());
    using Outcome = Result<std::optional<std::string>>;
    const auto said = [](const Outcome& outcome) {
        if (!outcome) return outcome.error().to_json().dump();
        return "success, address " + outcome->value_or("none");
    };
    const Outcome uploaded = std::optional<std::string>(fake->https_origin() + "/texture/Steve");
    const std::string posted = "POST token picture";
    // The fake keeps a form's parts, not its bytes: the whole form is told by its length.
    const std::size_t form_bytes = microsoft::skin_upload_body(std::string(32, '-'), library_bytes, false).size();
    // The form's length depends on the boundary's length, not its characters. Boundaries from
    // new_upload_boundary have 32 characters, so 32 dashes give the length each real upload will
    // have.
    struct Row {
        const char* name;
        int code;
        int times;
        std::string target;
        Outcome expected;
        std::vector<std::string> hops;  // method, then "token" and "picture" (the whole form) when they came along
    };
    // hops lists the requests that reached the fake, the first one included: four redirects make
    // five posts. With five redirects there are also five posts, as the fifth redirect is not
    // followed. The step down to http is refused before anything is sent, which leaves one hop.
    // "localhost" on the same port reaches the same fake but is another origin, so the picture
    // goes along without the token and the answer is skin.expired.
    const Row rows[] = {
        {"307", 307, 1, path, uploaded, {posted, posted}},
        {"308", 308, 1, path, uploaded, {posted, posted}},
        {"301", 301, 1, path, uploaded, {posted, posted}},
        {"302", 302, 1, path, uploaded, {posted, posted}},
        {"303", 303, 1, path, fail(app_error_with_detail("skin.uploadFailed", "HTTP 404")), {posted, "GET token"}},
        {"4 redirects", 307, 4, path, uploaded, {posted, posted, posted, posted, posted}},
        {"a 5th redirect", 307, 5, path, fail(app_error_with_detail("login.network", "too many redirects")),
         {posted, posted, posted, posted, posted}},
        {"from https to http", 307, 1, fake->http_origin() + path,
         fail(app_error_with_detail("login.network", "redirect is not allowed")), {posted}},
        {"to another origin", 307, 1, "https://localhost:" + https_port + path, fail(app_error("skin.expired")),
         {posted, "POST picture"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake->clear_faults();
        // The first row.times requests to the path are redirected and later ones are answered
        // normally. Most targets are the same path, so this count is what ends the chain.
        fake->add_fault(fakes::FaultRule::on(path).only(row.times).redirected(row.target, row.code));
        const std::size_t before = fake->requests().size();
        EXPECT_EQ(said(microsoft::upload_profile_skin(services, token, library_bytes, false)), said(row.expected));
        std::vector<std::string> hops;
        const auto log = fake->requests();
        // Starts at the count taken before the upload, since the log still holds the hops of
        // earlier rows.
        for (std::size_t at = before; at < log.size(); ++at) {
            std::string hop = log[at].method;
            if (log[at].header("authorization") == "Bearer " + token) hop += " token";
            // A matching content-length shows that the whole form came along; the GET after a 303
            // has no such length and is listed without "picture".
            if (log[at].header("content-length") == std::to_string(form_bytes)) hop += " picture";
            hops.push_back(hop);
        }
        EXPECT_EQ(hops, row.hops);
    }

    // A redirect to a closed port reaches nobody.
    fake->clear_faults();
    fake->add_fault(fakes::FaultRule::on(path).only(1).redirected("https://127.0.0.1:1" + path, 307));
    const auto nobody = microsoft::upload_profile_skin(services, token, library_bytes, false);
    ASSERT_FALSE(nobody);
    EXPECT_EQ(nobody.error().code, "login.network");
    // Only the presence of a detail is checked, since its wording depends on how the connection
    // failed.
    EXPECT_FALSE(nobody.error().detail.value_or("").empty());
    fake->clear_faults();
}

TEST_F(SkinWear, TheRenewalWaitsForOneAlreadyRunning) {
    current_steve();
    set_upload("401once");
    // Nothing is really renewing: the flag alone makes wear_skin wait. The stored token stays the
    // same, and the repeated upload passes because "401once" refuses only the first.
    core->busy.set(BusyFlag::login);  // a background renewal of the same account is running
    std::optional<Result<skins::SkinState>> worn;
    // Written by the wearing thread and polled by this one, hence atomic. It holds the kernel's
    // thread id, which is the name of the thread's directory under /proc/self/task.
    std::atomic<pid_t> wearer = 0;
    std::thread wearing([&] {
        wearer = static_cast<pid_t>(::syscall(SYS_gettid));
        worn = wear_skin(*host, *core, id, services);
    });
    // One recorded upload means the refusal has been decided, but not yet that the wear has
    // received it; the second wait below covers that gap.
    ASSERT_TRUE(zorv::testing::wait_until([&] { return uploads().size() == 1; }, 20s));
    // The other renewal ends only once the wear sleeps in its wait for it: clearing the flag while
    // the refused upload's answer is still on its way would let the wear start a renewal of its own.
    const auto sleeping = [&] {
        // For a blocked thread this file begins with the number of the system call it is in. The
        // space after the number keeps 35 from matching 350, and both sleep calls are accepted
        // because the library may use either.
        const std::string now = read_file("/proc/self/task/" + std::to_string(wearer.load()) + "/syscall");
        return now.starts_with(std::to_string(SYS_clock_nanosleep) + " ") || now.starts_with(std::to_string(SYS_nanosleep) + " ");
    };
    EXPECT_TRUE(zorv::testing::wait_until(sleeping, 20s)) << "the wear never waited for the other renewal";
    core->busy.clear(BusyFlag::login);
    // worn is written by the other thread, so it is read only after the join.
    wearing.join();
    ASSERT_TRUE(worn && worn->has_value());
    // No token request at all: after waiting, the wear goes on with the stored account and does
    // not renew a second time.
    EXPECT_TRUE(fake->requests_to("/oauth20_token.srf").empty()) << "the wear took the other renewal's outcome";
    EXPECT_EQ(uploads().size(), 2u);
}

TEST_F(SkinWear, AnOfflineWearTalksToNobody) {
    current(Account{.name = "Alex", .uuid = "0", .kind = AccountKind::offline});
    const auto worn = wear_skin(*host, *core, id, services);
    ASSERT_TRUE(worn.has_value()) << worn.error().code;
    EXPECT_EQ(worn->worn, id);
    EXPECT_EQ(worn->account, AccountKind::offline);
    // An empty list rules out uploads, renewals and texture requests alike.
    EXPECT_TRUE(service_paths().empty());
    // An offline account's picture goes to cache/skin, while a Microsoft account's goes to
    // cache/profile-skin.
    EXPECT_EQ(read_file(root / "cache" / "skin" / "Alex.png"), library_bytes);
    EXPECT_TRUE(std::filesystem::exists(root / "cache" / "head" / "Alex.png"));
    EXPECT_EQ(event_names(), (std::vector<std::string>{"accounts-changed"}));
}

TEST_F(SkinWear, RefusalsBeforeAnythingIsSent) {
    // The skin id is valid here, so the missing account is the only thing that can be refused.
    EXPECT_EQ(wear_skin(*host, *core, id, services).error(), app_error("launch.noAccount"));
    current(Account{.name = "Alex", .uuid = "0", .kind = AccountKind::offline});
    EXPECT_EQ(wear_skin(*host, *core, "ffffffffffffffffffff", services).error(), app_error("skin.gone"));
    // The library still lists the skin, but its file is gone. That gives the same skin.gone as an
    // unknown id, while a file that is there but is no picture gives skin.invalid.
    std::filesystem::remove(skins::skin_picture_path(id));
    EXPECT_EQ(wear_skin(*host, *core, id, services).error(), app_error("skin.gone"));
    zorv::testing::write_file(skins::skin_picture_path(id), "no picture");
    EXPECT_EQ(wear_skin(*host, *core, id, services).error(), app_error("skin.invalid"));
    // The good picture is put back so that the next refusal can only come from the launching flag.
    zorv::testing::write_file(skins::skin_picture_path(id), library_bytes);

    core->busy.set(BusyFlag::launching);
    EXPECT_EQ(wear_skin(*host, *core, id, services).error(), app_error("launch.alreadyRunning"));
    core->busy.clear(BusyFlag::launching);
    core->busy.set(BusyFlag::session);
    EXPECT_TRUE(wear_skin(*host, *core, id, services).has_value()) << "a running game does not stop it";
    core->busy.clear(BusyFlag::session);
    // Covers the whole case, including the wear that succeeded: the account is offline, so even
    // that one sent nothing.
    EXPECT_TRUE(service_paths().empty());
}

TEST(SkinUpload, TheFormIsThePictureInFixedFraming) {
    const std::string boundary = microsoft::new_upload_boundary();
    EXPECT_TRUE(boundary.starts_with("----ZorvLauncher"));
    EXPECT_EQ(boundary.size(), 32u);
    // The fixed start "----ZorvLauncher" is 16 characters long, so the search begins at index 16
    // and checks the 16 that follow; together they make the 32 asserted above.
    EXPECT_EQ(boundary.find_first_not_of("0123456789abcdef", 16), std::string::npos);
    EXPECT_NE(microsoft::new_upload_boundary(), boundary);

    const std::string picture(1000, '\x7f');
    const std::string body = microsoft::skin_upload_body("----ZorvLauncher0123456789abcdef", picture, true);
    // Multipart framing puts two more dashes before the boundary, so its four become six in each
    // delimiter line, and the closing line ends in another two. Comparing the whole body also
    // fixes the order, variant before file, and each line break.
    EXPECT_EQ(body,
              "------ZorvLauncher0123456789abcdef\r\n"
              "Content-Disposition: form-data; name=\"variant\"\r\n\r\n"
              "slim\r\n"
              "------ZorvLauncher0123456789abcdef\r\n"
              "Content-Disposition: form-data; name=\"file\"; filename=\"skin.png\"\r\n"
              "Content-Type: image/png\r\n\r\n" +
                  picture + "\r\n------ZorvLauncher0123456789abcdef--\r\n");
    // The last argument chooses the variant: true gave "slim" above, false gives "classic". The
    // blank line before it separates the part's header from its value.
    EXPECT_NE(microsoft::skin_upload_body("b", "", false).find("\r\n\r\nclassic\r\n"), std::string::npos);
}

}  // namespace
}  // namespace zorv::accounts
