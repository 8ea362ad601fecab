/*
 * Checks what is built on top of beta access: reading the runtime manifest, downloading files,
 * updating the launcher and creating an access from an account and the configured endpoints. Data
 * flows from the manifest or a stored blob into a DownloadJob, which the shared helper runs
 * through a given access while a recorder notes progress and pauses. Faults placed on the fake
 * server's paths drive the failure cases, and its request log and state show how many requests and
 * grants each one cost. The last test gathers error texts from many failures and searches them for
 * secrets.
 */
#include <atomic>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "beta_fixture.hpp"
#include "config/endpoints.hpp"
#include "game/files/download.hpp"
#include "mirror_fixture.hpp"
#include "text/hash.hpp"

namespace zorv::game {
namespace {

using namespace std::chrono_literals;
using fakes::FaultRule;
using Kind = GameTaskError::Kind;
using nlohmann::json;


class BetaChannelTest : public BetaTest {
protected:
    // Takes hash, size and path from the release manifest but points the address at the beta
    // service. The path is used twice, for the target below the root folder and as the name that
    // shows up in error texts such as the 404 one.
    [[nodiscard]] DownloadJob job_for(std::string_view path) const {
        const ManifestFile& entry = release_file(path);
        return DownloadJob{address(file_path(path)), folder / "root" / entry.path, entry.sha256, entry.path, entry.size};
    }

    // Passing the access is what sends the download through a grant. The recorder must outlive the
    // call, since its progress callback and seams are used while it runs.
    GameTaskStatus download(const DownloadJob& job, DownloadRecorder& recorder, BetaAccess& through) {
        return download::download_file(job, recorder.on_progress(), download::always_passes, stop, &through,
                                       recorder.seams);
    }

    // Returns the hash the service reports for the stored bytes. Callers use it both to build the
    // address and as the job's checksum, so the two agree.
    std::string store_blob(const std::string& bytes) {
        net::Request request;
        request.method = net::Method::Post;
        request.url = *net::parse_url(fake->http_origin() + "/_control/beta/blob");
        request.body = net::Body{"application/octet-stream", bytes};
        auto response = control_client->send(request);
        EXPECT_TRUE(response && response->status == 200);
        return json::parse(response->body)["sha256"];
    }

    // Atomic because a test sets it from its own thread while a worker thread is downloading. Each
    // test gets a new fixture object, so the flag starts out false again.
    std::atomic<bool> stop{false};
};

TEST_F(BetaChannelTest, TheBetaManifestComesThroughTheGrantWithItsFilesOnTheBetaService) {
    const auto fetched = sync::fetch_manifest(access.get());
    ASSERT_TRUE(fetched) << fmt_game_task_error(fetched.error());
    EXPECT_EQ(fetched->manifest.channel, "beta-runtime");
    EXPECT_EQ(fetched->source, "127.0.0.1");
    // The state keeps one hash for http and one for https: the manifest holds full file addresses,
    // so its bytes depend on the scheme it was fetched over.
    EXPECT_EQ(fetched->manifest_sha256, service_state()["manifestSha256"]["http"]);
    ASSERT_EQ(fetched->manifest.files.size(), release_manifest.files.size());
    for (const auto& file : fetched->manifest.files) EXPECT_EQ(file.url, address(file_path(file.path)));
    EXPECT_TRUE(sync::validate_manifest(folder / "root", fetched->manifest));
    EXPECT_EQ(fake->requests_to(manifest_path).at(0).header("authorization"),
              "Bearer " + service_state()["bearers"][0].get<std::string>());
}

TEST_F(BetaChannelTest, TheBetaManifestIsRefusedWhenTooLargeOfAnotherChannelOrUnreadable) {
    const std::string channel_only = R"({"channel":"beta-runtime","files":[]})";
    // Spaces after the JSON bring it to exactly the limit without changing its meaning, so this
    // body must be read and the same body with one more space must be refused.
    std::string largest = channel_only;
    largest.resize(max_manifest_bytes, ' ');
    // The channel must match exactly, letter case included. An answer that arrives whole but has
    // the wrong content gives a manifest error, a failed transfer or status gives unavailable, and
    // a 403 alone gives the denial.
    const struct {
        const char* name;
        FaultRule rule;
        std::optional<GameTaskError> error;  // none: read
    } rows[] = {
        {"exactly 16 MiB", FaultRule().with_status(200, largest), std::nullopt},
        {"one byte more", FaultRule().with_status(200, largest + " "), GameTaskError::manifest_invalid("Beta manifest too large")},
        {"the channel in other letter case", FaultRule().with_status(200, R"({"channel":"Beta-Runtime"})"),
         GameTaskError::manifest_invalid("Beta manifest channel mismatch")},
        {"no channel", FaultRule().with_status(200, R"({"files":[]})"),
         GameTaskError::manifest_invalid("Beta manifest channel mismatch")},
        {"the stable channel", FaultRule().with_status(200, R"({"channel":"stable-runtime"})"),
         GameTaskError::manifest_invalid("Beta manifest channel mismatch")},
        {"not JSON", FaultRule().with_status(200, "{\"channel\":"), GameTaskError::manifest_invalid("Invalid beta manifest")},
        {"404", FaultRule().with_status(404), GameTaskError::beta_unavailable("Beta manifest unavailable")},
        {"a redirect", FaultRule().redirected("/v1/beta/linux-x64/manifest2"),
         GameTaskError::beta_unavailable("Beta manifest unavailable")},
        {"a body cut short", FaultRule().truncated_after(10), GameTaskError::beta_unavailable("Beta manifest unavailable")},
        {"403", FaultRule().with_status(403), beta_denied()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fake->reset();
        // The rows leave the path open, so a copy of the rule gets it here.
        FaultRule rule = row.rule;
        rule.path = manifest_path;
        fake->add_fault(rule);
        // Each row has its own access, so neither a cached bearer nor a denied mark reaches the
        // next one. The temporary lives until the full expression ends, which covers the whole
        // fetch.
        const auto fetched = sync::fetch_manifest(make_access().get());
        if (!row.error) {
            ASSERT_TRUE(fetched) << fmt_game_task_error(fetched.error());
            // The hash covers the bytes as received, padding included. The size limit row is the
            // one row without an error, so comparing with that body is enough.
            EXPECT_EQ(fetched->manifest_sha256, text::sha256_hex(largest));
            continue;
        }
        ASSERT_FALSE(fetched);
        EXPECT_EQ(fetched.error(), *row.error);
    }
}

TEST_F(BetaChannelTest, ABetaDownloadResumesWithARangeAndTheBearer) {
    const DownloadJob job = job_for(jar);
    // Puts the first 1000 bytes where an interrupted download would have left them; the name
    // depends on both target and hash. The download must then ask for the rest from byte 1000, and
    // its first progress report must already count the kept bytes, 1000 of 5000.
    testing::write_file(download::temp_download_path(job.target, job.sha256), content(jar).substr(0, 1000));
    DownloadRecorder recorder;

    const auto result = download(job, recorder, *access);

    ASSERT_TRUE(result) << fmt_game_task_error(result.error());
    EXPECT_EQ(testing::read_file(job.target), content(jar));
    const auto requests = fake->requests_to(file_path(jar));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("range"), "bytes=1000-");
    EXPECT_EQ(requests[0].header("authorization"), "Bearer " + service_state()["bearers"][0].get<std::string>());
    ASSERT_FALSE(recorder.progress.empty());
    EXPECT_EQ(recorder.progress.front(), (std::pair<std::uint64_t, std::uint64_t>(1000, 5000)));
}

TEST_F(BetaChannelTest, ABetaDownloadRenewsOnceEndsOnRefusalsAndRetriesTheRest) {
    // A refused bearer costs a second grant but no pause, while a 503 or a wrong hash costs a 250
    // ms pause and keeps the grant. With two 401s the counts are two requests and two grants, and
    // then the download ends. The address off the service is refused before a grant is sought,
    // hence zero for both.
    const struct {
        const char* name;
        std::optional<FaultRule> rule;
        bool off_service;  // the job's address is the files mirror's, not the beta service's
        std::optional<GameTaskError> error;
        std::optional<std::size_t> file_requests;  // none: libcurl itself may try a dropped reused connection again
        std::size_t grants;
        std::vector<std::chrono::milliseconds> pauses;
    } rows[] = {
        {"a refused bearer is renewed", FaultRule().only(1).with_status(401), false, std::nullopt, 2, 2, {}},
        {"a 503 is retried", FaultRule().only(1).with_status(503), false, std::nullopt, 2, 1, {250ms}},
        {"a wrong byte is fetched again", FaultRule().only(1).corrupting(7), false, std::nullopt, 2, 1, {250ms}},
        {"a 403 ends it", FaultRule().with_status(403), false, beta_denied(), 1, 1, {}},
        {"401 twice ends it", FaultRule().with_status(401), false, beta_denied(), 2, 2, {}},
        {"404 ends it", FaultRule().with_status(404), false,
         GameTaskError::http_rejected("Download failed: HTTP 404 minecraft/1.8.9.jar"), 1, 1, {}},
        {"a dropped connection ends it", FaultRule().closing_before_answer(), false, beta_unavailable(), std::nullopt, 1, {}},
        {"an address off the beta service", std::nullopt, true, beta_unavailable(), 0, 0, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fake->reset();
        // A finished or partial file from the previous row could change what this one requests.
        std::filesystem::remove_all(folder / "root");
        DownloadJob job = job_for(jar);
        if (row.off_service) job.url = fake->http_origin() + "/objects/" + job.sha256.substr(0, 2) + "/" + job.sha256;
        if (row.rule) {
            FaultRule rule = *row.rule;
            rule.path = file_path(jar);
            fake->add_fault(rule);
        }
        DownloadRecorder recorder;
        auto fresh = make_access();

        const auto result = download(job, recorder, *fresh);

        if (row.error) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), *row.error);
        } else {
            ASSERT_TRUE(result) << fmt_game_task_error(result.error());
            EXPECT_EQ(testing::read_file(job.target), content(jar));
        }
        if (row.file_requests) {
            EXPECT_EQ(requests_to(file_path(jar)), *row.file_requests);
            // Cutting off the origin leaves the path of the job's address. For the row off the
            // service it differs from the beta path checked above, so both must show zero
            // requests; for the other rows the two checks look at the same path.
            EXPECT_EQ(fake->requests_to(job.url.substr(fake->http_origin().size())).size(), *row.file_requests);
        }
        EXPECT_EQ(service_state()["grantsIssued"], row.grants);
        EXPECT_EQ(recorder.pauses, row.pauses);
    }
}

TEST_F(BetaChannelTest, AStopBeforeTheAnswerArrivesIsACancelNotAnUnavailableService) {
    // The answer is held for five seconds, which leaves time to set the stop flag while the
    // request is open. Waiting for the request to show up in the log makes sure that the grant is
    // already done and that the stop hits the file transfer.
    fake->add_fault(FaultRule::on(file_path(jar)).delayed(5s));
    DownloadRecorder recorder;
    GameTaskStatus result;
    std::thread worker([&] { result = download(job_for(jar), recorder, *access); });
    ASSERT_TRUE(testing::wait_until([&] { return requests_to(file_path(jar)) == 1; }));
    stop = true;
    worker.join();
    // The worker writes result, so it may be read only after the join.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), Kind::Cancelled);
    EXPECT_FALSE(access->denied);
}

TEST_F(BetaChannelTest, TheLauncherUpdateReadsItsManifestAndInstallerThroughBetaAccess) {
    {
        SCOPED_TRACE("no launcher manifest yet");
        const auto missing = fetch_beta_launcher_manifest(*access);
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error(), beta_unavailable());
        EXPECT_EQ(beta_error_key(missing.error()), "update.betaUnavailable");
    }
    configure({{"launcherManifest", {{"version", "2.1.0"}}}});
    const auto manifest = fetch_beta_launcher_manifest(*access);
    ASSERT_TRUE(manifest) << fmt_game_task_error(manifest.error());
    // The manifest is returned as the text the service sent, not as a parsed value.
    EXPECT_EQ(*manifest, R"({"version":"2.1.0"})");

    // Split into two literals because a hex escape takes in every hex digit that follows: written
    // as one, the E of ELF would become part of the escape.
    const std::string installer = "\x7f" "ELF fake installer bytes";
    const std::string sha = store_blob(installer);
    const auto url = beta::beta_installer_url(*access, sha);
    ASSERT_TRUE(url);
    DownloadRecorder recorder;
    const DownloadJob job{*url, folder / "update" / "ZorvLauncher.AppImage", sha, "launcher installer", installer.size()};
    const auto downloaded = download(job, recorder, *access);
    ASSERT_TRUE(downloaded) << fmt_game_task_error(downloaded.error());
    EXPECT_EQ(testing::read_file(job.target), installer);

    // Only a denial has a key of its own; the invalid manifest shows that another kind of error
    // falls under the unavailable key.
    const struct {
        GameTaskError error;
        std::string_view key;
    } keys[] = {
        {beta_denied(), "update.betaDenied"},
        {beta_unavailable(), "update.betaUnavailable"},
        {GameTaskError::manifest_invalid("Invalid beta manifest"), "update.betaUnavailable"},
    };
    for (const auto& row : keys) EXPECT_EQ(beta_error_key(row.error), row.key) << fmt_game_task_error(row.error);
}

TEST_F(BetaChannelTest, BetaAccessIsForSignedInAccountsOnAnHttpsBase) {
    const std::string join = fake->http_origin() + "/session/minecraft/join";
    accounts::Account offline = account;
    offline.kind = accounts::AccountKind::offline;
    accounts::Account no_token = account;
    no_token.access_token = "0";
    accounts::Account empty_token = account;
    empty_token.access_token = "";
    // Starts from the built-in endpoints and replaces just the two addresses that matter for beta
    // access.
    const auto endpoints_with = [&](std::string base, std::string join_address) {
        config::Endpoints endpoints = config::built_in_endpoints();
        endpoints.beta_service = std::move(base);
        endpoints.session_join = std::move(join_address);
        return endpoints;
    };
    // An account that is offline or whose token is empty or 0 is denied, whereas an unsuitable
    // address makes the service unavailable. The last row has an https base, so its refusal comes
    // from the http join address, to which the account's token would be sent.
    const struct {
        const char* name;
        accounts::Account account;
        config::Endpoints endpoints;
        std::optional<GameTaskError> error;
    } rows[] = {
        {"the built-in services", account, config::built_in_endpoints(), std::nullopt},
        {"an offline account", offline, config::built_in_endpoints(), beta_denied()},
        {"a missing token", no_token, config::built_in_endpoints(), beta_denied()},
        {"an empty token", empty_token, config::built_in_endpoints(), beta_denied()},
        {"an http base", account, endpoints_with(fake->http_origin() + "/", join), beta_unavailable()},
        {"a base with a path", account, endpoints_with("https://beta.example/api/", join), beta_unavailable()},
        {"a base with a query", account, endpoints_with("https://beta.example/?x=1", join), beta_unavailable()},
        {"a base with a user", account, endpoints_with("https://me@beta.example/", join), beta_unavailable()},
        {"a base with a fragment", account, endpoints_with("https://beta.example/#x", join), beta_unavailable()},
        {"a base that is no address", account, endpoints_with("beta", join), beta_unavailable()},
        {"a join that would send the token in the clear", account,
         endpoints_with("https://beta.example/", "http://session.example/session/minecraft/join"), beta_unavailable()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto made = beta_service_endpoints(row.account, row.endpoints);
        if (row.error) {
            ASSERT_FALSE(made);
            EXPECT_EQ(made.error(), *row.error);
            continue;
        }
        ASSERT_TRUE(made) << fmt_game_task_error(made.error());
        EXPECT_EQ((*made)->base.text(), row.endpoints.beta_service);
        EXPECT_EQ((*made)->join.text(), row.endpoints.session_join);
        EXPECT_FALSE((*made)->denied);
    }
    // Creating an access contacts nobody; the exchange starts when a grant is first needed.
    EXPECT_TRUE(fake->requests().empty());
}

TEST_F(BetaChannelTest, ATestBuildReachesTheFakeServicesOverHttpsThroughTheEndpointOverrides) {
    // The temporary stream closes at the end of this statement, so the certificate is fully
    // written before anything reads it.
    std::ofstream(folder / "ca.pem") << fake->ca_pem();
    // The overrides must be set before the endpoints are read, and they stay in force until the
    // test ends because the fetch below still needs the CA file.
    testing::ScopedEnv ca("ZORV_TEST_CA_FILE", (folder / "ca.pem").string());
    testing::ScopedEnv base("ZORV_TEST_BETA_URL", fake->https_origin() + "/");
    testing::ScopedEnv join("ZORV_TEST_SESSION_JOIN_URL", fake->https_origin() + "/session/minecraft/join");
    const config::Endpoints endpoints = config::endpoints();
    // Comparing whole endpoint sets shows that the overrides change these two addresses and leave
    // the rest as built in.
    config::Endpoints expected = config::built_in_endpoints();
    expected.beta_service = fake->https_origin() + "/";
    expected.session_join = fake->https_origin() + "/session/minecraft/join";
    EXPECT_EQ(endpoints, expected);

    const auto made = beta_service_endpoints(account, endpoints);
    ASSERT_TRUE(made) << fmt_game_task_error(made.error());
    const auto fetched = sync::fetch_manifest(made->get());
    ASSERT_TRUE(fetched) << fmt_game_task_error(fetched.error());
    EXPECT_EQ(fetched->manifest_sha256, service_state()["manifestSha256"]["https"]);
    // Challenge, join, session and manifest, each sent once.
    EXPECT_EQ(fake->requests().size(), 4u);
    for (const auto& request : fake->requests()) EXPECT_EQ(request.scheme, "https") << request.path;
}

TEST_F(BetaChannelTest, NoTokenTicketOrBearerReachesAnErrorText) {
    std::vector<std::string> texts;
    // Keeps both forms of an error, as either could carry a secret.
    const auto keep = [&](const GameTaskError& error) {
        texts.push_back(fmt_game_task_error(error));
        texts.push_back(error.text());
    };
    // Clears the faults but does not reset the fake, so the tickets and bearers of all cases are
    // still in its state when the secrets are collected.
    const auto fault_on = [&](std::string path, FaultRule rule) {
        fake->clear_faults();
        rule.path = std::move(path);
        fake->add_fault(rule);
    };
    const auto fetch = [&] {
        const auto fetched = sync::fetch_manifest(make_access().get());
        EXPECT_FALSE(fetched);
        if (!fetched) keep(fetched.error());
    };
    const auto fetch_file = [&] {
        DownloadRecorder recorder;
        // Removes what the truncated download may have left, so that the next one starts from
        // nothing.
        std::filesystem::remove_all(folder / "root");
        const auto result = download(job_for(jar), recorder, *make_access());
        EXPECT_FALSE(result);
        if (!result) keep(result.error());
    };

    fault_on(std::string(manifest_path), FaultRule().with_status(401));
    fetch();  // refused twice after a renewal
    fault_on(std::string(manifest_path), FaultRule().with_status(200, R"({"channel":"x"})"));
    fetch();
    fault_on(file_path(jar), FaultRule().truncated_after(100));
    fetch_file();  // the transport's own text
    fault_on(file_path(jar), FaultRule().with_status(403));
    fetch_file();
    {
        auto through = make_access();
        const std::string bearer = *beta::ensure_beta_grant(*through, std::nullopt);
        // The bearer is placed in the address itself, and the address is refused for its query. An
        // error that quoted the address would give the bearer away.
        const auto refused = beta::beta_get(*through, address(manifest_path) + "?bearer=" + bearer, {}, {}, {});
        ASSERT_FALSE(refused);
        keep(refused.error());
    }
    fake->clear_faults();
    // 900 ms is below the one-second minimum, so the grant is refused after the service has
    // already sent a bearer.
    configure({{"grantExpiresInMs", 900}});
    fetch();
    // Sets a usable lifetime again, so that this failure comes from the revoked account and not
    // from the grant's length.
    configure({{"grantExpiresInMs", 300000}, {"revoke", {"Steve"}}});
    fetch();

    const json state = service_state();
    std::vector<std::string> secrets{std::string(access_token)};
    for (const auto& ticket : state["tickets"]) secrets.push_back(ticket["ticket"]);
    for (const auto& bearer : state["bearers"]) secrets.push_back(bearer);
    // These minimums keep the search from passing on empty lists. The first fetch renews once and
    // takes two tickets; the other six cases take one each, which makes 8. Bearers reach 6 before
    // the short grant, and the revoked account adds none. Seven errors kept in two forms give 14
    // texts.
    ASSERT_GE(state["tickets"].size(), 8u);
    ASSERT_GE(state["bearers"].size(), 6u);
    ASSERT_GE(texts.size(), 14u);
    for (const auto& text : texts)
        for (const auto& secret : secrets) EXPECT_EQ(text.find(secret), std::string::npos) << text;
}

}  // namespace
}  // namespace zorv::game
