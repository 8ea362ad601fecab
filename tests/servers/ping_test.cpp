/*
 * Checks the server status ping from the address down to the bytes. Most tests script a
 * FakeStatusServer on loopback, ping it with the short limits of quick(), and compare the returned
 * ServerStatus and the handshakes the server recorded. The SRV test puts fake nameservers in
 * front, so the ping has to find the server's port by lookup. The last two tests use no sockets:
 * they feed JSON to the status reader and bytes to the VarInt and packet helpers.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "fakes/fake_dns.hpp"
#include "fakes/fake_status_server.hpp"
#include "servers/ping.hpp"

namespace zorv::servers {
namespace {

using fakes::FakeStatusServer;
using fakes::StatusScript;
using Clock = std::chrono::steady_clock;

// Short limits, so silent servers cost a test little.
PingSeams quick() {
    PingSeams seams;
    seams.connect_limit = std::chrono::milliseconds(800);
    seams.io_limit = std::chrono::milliseconds(400);
    seams.resolve.resolv_conf = "";
    return seams;
}

std::string local(const FakeStatusServer& server) { return "127.0.0.1:" + std::to_string(server.port()); }

nlohmann::json json(std::string_view text) { return nlohmann::json::parse(text); }

TEST(StatusPing, SendsTheHandshakeAndReadsTheAnswer) {
    StatusScript script;
    script.status_json = R"({"version":{"name":"1.8.9","protocol":47},"players":{"max":100,"online":12},)"
                         R"("description":{"text":"A","color":"gold","bold":true,"extra":[{"text":"B","color":"red"}]},)"
                         R"("favicon":"data:image/png;base64,iVBORw0KGgo="})";
    // The delay gives the measured latency a known lower bound, which shows that it covers the
    // wait for the pong.
    script.pong_delay = std::chrono::milliseconds(120);
    FakeStatusServer server(script);
    const ServerStatus status = ping_server(local(server), nullptr, quick());
    EXPECT_TRUE(status.online);
    EXPECT_EQ(status.players, 12);
    EXPECT_EQ(status.max, 100);
    EXPECT_EQ(status.version, "1.8.9");
    // C2 A7 is the section sign in UTF-8. Gold gives code 6, bold gives l, and the red child adds
    // c. The literal is split before 6 and c because a hex escape would otherwise swallow them as
    // further digits.
    EXPECT_EQ(status.motd, "\xC2\xA7" "6\xC2\xA7lA\xC2\xA7" "cB");
    EXPECT_EQ(status.favicon, "data:image/png;base64,iVBORw0KGgo=");
    ASSERT_TRUE(status.latency_ms);
    EXPECT_GE(*status.latency_ms, 120u);  // the pong's delay is in it
    EXPECT_EQ(server.handshakes(), (std::vector<fakes::Handshake>{{47, "127.0.0.1", server.port(), 1, true}}));
    // Comparing the dumped text also fixes the key names and their order. The latency differs from
    // run to run, so it is spliced in from the status.
    EXPECT_EQ(to_json(status).dump(),
              R"({"online":true,"latencyMs":)" + std::to_string(*status.latency_ms) +
                  R"(,"players":12,"max":100,"version":"1.8.9","motd":"§6§lA§cB","favicon":"data:image/png;base64,iVBORw0KGgo="})");
}

TEST(StatusPing, BadAnswersLeaveTheServerOfflineOrEmpty) {
    // Puts the body's length in front as a VarInt, the way a packet travels.
    const auto framed = [](std::string body) {
        std::string out;
        write_varint(out, static_cast<std::uint32_t>(body.size()));
        return out + body;
    };
    const auto padded = [&](std::size_t total) {  // a status answer of exactly `total` bytes after its length
        std::string json = R"({"version":{"name":"big"},"x":")";
        std::string body;
        // The 3 is the size of the text length's own VarInt, which holds for JSON of 16,384 to
        // 2,097,151 bytes. For a total of 262,144 the fixed part is 1 + 3 + 31 + 2 = 37, so
        // 262,107 bytes of padding make 262,140 bytes of JSON.
        const std::size_t fixed = 1 + 3 + json.size() + 2;  // id, text length, the JSON around the padding
        json += std::string(total - fixed, 'p') + "\"}";
        write_varint(body, 0);
        write_varint(body, static_cast<std::uint32_t>(json.size()));
        return framed(body + json);
    };
    struct Row {
        const char* what;
        StatusScript script;
        bool online;
        std::string version;
    };
    // The first two rows sit on either side of the size limit. Raw strings holding a zero byte
    // need their explicit length, or they would end there. In the last row the length promises
    // 0x20 = 32 bytes but only three follow. A JSON array still counts as online, just without
    // fields.
    const Row rows[] = {
        {"length 262,144", StatusScript{.raw_answer = padded(262144)}, true, "big"},
        {"length 262,145", StatusScript{.raw_answer = padded(262145)}, false, ""},
        {"five continuation bytes", StatusScript{.raw_answer = std::string("\xFF\xFF\xFF\xFF\xFF\x01", 6)}, false, ""},
        {"packet id 1", StatusScript{.raw_answer = framed(std::string("\x01\x02{}", 4))}, false, ""},
        {"text longer than the packet", StatusScript{.raw_answer = framed(std::string("\x00\x09{}", 4))}, false, ""},
        {"not JSON", StatusScript{.status_json = "{nope"}, false, ""},
        {"not an object", StatusScript{.status_json = "[1,2]"}, true, ""},
        {"closes before the answer ends", StatusScript{.raw_answer = std::string("\x20\x00\x1E{", 4)}, false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FakeStatusServer server(row.script);
        const ServerStatus status = ping_server(local(server), nullptr, quick());
        EXPECT_EQ(status.online, row.online);
        EXPECT_EQ(status.version, row.version);
        EXPECT_EQ(status.latency_ms.has_value(), row.online);
        // A failed ping must equal a default status, so nothing half-read from a bad answer may
        // remain in it.
        if (!row.online) {
            EXPECT_EQ(status, ServerStatus{});
        }
    }
}

TEST(StatusPing, NoPongGivesTheConnectTimeAndSilenceEndsInTime) {
    StatusScript closes;
    closes.close_before_pong = true;
    FakeStatusServer early(closes);
    const ServerStatus status = ping_server(local(early), nullptr, quick());
    EXPECT_TRUE(status.online);
    // With no pong to time, a latency must still be reported.
    EXPECT_TRUE(status.latency_ms);

    StatusScript silent;
    silent.silent = true;
    FakeStatusServer quiet(silent);
    auto start = Clock::now();
    EXPECT_EQ(ping_server(local(quiet), nullptr, quick()), ServerStatus{});
    // The connect and read limits add up to 1.2 seconds; the rest is slack for a busy machine.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(3000));  // the read limit, not more

    // The stop flag ends a wait at once.
    std::atomic<bool> stop{false};
    // With a 30-second read limit, finishing within 5 seconds can only come from the stop flag,
    // set after 200 ms.
    PingSeams slow = quick();
    slow.io_limit = std::chrono::seconds(30);
    start = Clock::now();
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop = true;
    });
    EXPECT_EQ(ping_server(local(quiet), &stop, slow), ServerStatus{});
    // The thread writes to stop by reference, so it must end before that variable goes out of
    // scope.
    stopper.join();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));

    // A refused port and a bad address: offline at once.
    EXPECT_EQ(ping_server("127.0.0.1:1", nullptr, quick()), ServerStatus{});
    EXPECT_EQ(ping_server("host:0", nullptr, quick()), ServerStatus{});
}

TEST(StatusPing, FollowsTheSrvRecordToTheTargetAndItsPort) {
    FakeStatusServer server(StatusScript{});
    // Two silent nameservers first: each is given its wait, then the third answers.
    fakes::FakeDns silent_one([](std::string_view) { return std::nullopt; });
    // The seams hold one port for all nameservers, so the fakes share the first one's port and
    // differ in their loopback address.
    fakes::FakeDns silent_two([](std::string_view) { return std::nullopt; }, "127.0.0.2", silent_one.port());
    fakes::FakeDns answering(
        [&](std::string_view query) {
            // The record with the lower priority value wins although it is listed second: 5 beats
            // 10.
            return fakes::srv_answer(query, {{10, 0, 1, "other.invalid"}, {5, 0, server.port(), "localhost"}});
        },
        "127.0.0.3", silent_one.port());
    PingSeams seams = quick();
    // Two silent servers at 300 ms each cost about 600 ms before the third is asked.
    seams.resolve = ResolveSeams{"nameserver 127.0.0.1\nnameserver 127.0.0.2\nnameserver 127.0.0.3\n",
                                 silent_one.port(), std::chrono::milliseconds(300)};
    EXPECT_TRUE(ping_server("play.test", nullptr, seams).online);
    EXPECT_EQ(silent_one.queries().size(), 1u);  // no second try
    EXPECT_EQ(silent_two.queries().size(), 1u);
    ASSERT_EQ(server.handshakes().size(), 1u);
    // The handshake names the SRV target, not the play.test that was asked for.
    EXPECT_EQ(server.handshakes()[0].host, "localhost");
    EXPECT_EQ(server.handshakes()[0].port, server.port());
}

TEST(StatusPing, ReadsTheStatusFields) {
    struct Row {
        const char* json;
        ServerStatus expected;
    };
    const std::string long_version(70, 'v');
    // Fields of the wrong kind are skipped without failing the rest: 2.5 is no whole number, and
    // 18446744073709551615 doesn't fit a signed 64-bit value, while -3 is kept. An unknown colour
    // such as pink adds no code. An object's own text comes before its extra parts, whatever the
    // key order, so "a" precedes "b".
    const Row rows[] = {
        {R"({"players":{"online":2.5,"max":18446744073709551615}})", {.online = true}},
        {R"({"players":{"online":-3,"max":9223372036854775807}})",
         {.online = true, .players = -3, .max = 9223372036854775807LL}},
        {R"({"favicon":"data:image/jpeg;base64,AAAA"})", {.online = true}},
        {R"({"favicon":"data:image/png;base64,"})", {.online = true, .favicon = "data:image/png;base64,"}},
        {R"({"version":{"name":5},"description":[1,"x",{"text":"y","italic":true,"obfuscated":false,"color":"pink"}]})",
         {.online = true, .motd = "x\xC2\xA7oy"}},
        {R"({"description":{"extra":["b"],"text":"a","underlined":true,"strikethrough":true,"obfuscated":true,"translate":"t"}})",
         {.online = true, .motd = "\xC2\xA7n\xC2\xA7m\xC2\xA7k" "ab"}},
        {"\"text\"", {.online = true}},
    };
    for (const Row& row : rows) EXPECT_EQ(read_server_status(json(row.json)), row.expected) << row.json;
    std::string long_motd;
    // Each é takes two bytes, so this is 500 characters in 1000 bytes. A cut counted in bytes
    // would keep only half as many characters as one counted in characters.
    for (int i = 0; i < 500; ++i) long_motd += "\xC3\xA9";
    const auto cut = read_server_status(json(R"({"version":{"name":")" + long_version + R"("},"description":")" + long_motd + "\"}"));
    EXPECT_EQ(cut.version, std::string(64, 'v'));
    EXPECT_EQ(cut.motd, long_motd.substr(0, 800));  // 400 characters
}

TEST(StatusPing, VarIntsAndPackets) {
    struct Row {
        std::uint32_t value;
        std::string bytes;
    };
    // Seven bits go in each byte, lowest first, with the top bit set while more follow: 300 is 2 *
    // 128 + 44, so AC (44 + 128), then 02. Zero needs the explicit one-character string, as a
    // literal would come out empty.
    const Row rows[] = {{0, std::string(1, '\0')}, {47, "\x2F"}, {300, "\xAC\x02"}, {262144, "\x80\x80\x10"},
                        {4294967295u, "\xFF\xFF\xFF\xFF\x0F"}};
    for (const Row& row : rows) {
        std::string out;
        write_varint(out, row.value);
        EXPECT_EQ(out, row.bytes);
        std::size_t at = 0;
        EXPECT_EQ(take_varint(row.bytes, at), row.value);
        // Reading moves the position past exactly the bytes used, so the next field can be read
        // from there.
        EXPECT_EQ(at, row.bytes.size());
    }
    std::size_t at = 0;
    // Both bytes announce another one, but the input ends.
    EXPECT_EQ(take_varint("\x80\x80", at), std::nullopt);
    // The length counts the id as well as the payload: 1 for an empty packet, and 1 + 8 = 9 below.
    EXPECT_EQ(frame_packet(0, ""), std::string("\x01\x00", 2));
    EXPECT_EQ(frame_packet(1, std::string(8, '\0')), "\x09\x01" + std::string(8, '\0'));
}

}  // namespace
}  // namespace zorv::servers
