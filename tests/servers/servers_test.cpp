/*
 * Checks the path from a typed server address to the host and port to connect to. Plain tests pin
 * the parsing steps: cleaning the address, reading nameservers from resolv.conf text, and decoding
 * DNS names. The ServerLookup tests then run resolve_server_address against FakeDns nameservers on
 * loopback, with ResolveSeams supplying the resolv.conf text and the DNS port. A fake answers
 * through the lambda it is given and records its queries, so a test can check both the result and
 * who was asked. Where two fakes take part, the first must be built before the second, which
 * reuses its port.
 */
#include <gtest/gtest.h>

#include "fakes/fake_dns.hpp"
#include "servers/servers.hpp"
#include "testing/testing.hpp"

#include <set>

namespace zorv::servers {
namespace {

// Outer blanks and trailing dots are dropped while letter case stays, so "  play.Example.org.. "
// becomes "play.Example.org"; "..." has nothing left and is refused. A port after a plain host
// must lie in 1 to 65535, and 255 bytes is the longest text accepted here.
TEST(ServerAddress, ValidatesAndCleansTypedAddresses) {
    struct Row {
        std::string text;
        std::optional<std::string> cleaned;  // none: "server.badAddress"
    };
    const Row rows[] = {
        {"  play.Example.org.. ", "play.Example.org"},
        {"play.example.org:25566", "play.example.org:25566"},
        {"play.example.org:+80", "play.example.org:+80"},
        {"[::1]:25565", "[::1]:25565"},
        {"[]:0", "[]:0"},  // the bracket form takes port 0 and does not look inside
        {"fe80::1", "fe80::1"},
        {"\xC3\xA9t\xC3\xA9.example", "\xC3\xA9t\xC3\xA9.example"},
        {"user@host", std::nullopt},
        {"two words", std::nullopt},
        {"host\xC2\xA0name", std::nullopt},  // a no-break space
        {"host/path", std::nullopt},
        {"host\\x", std::nullopt},
        {"host?x", std::nullopt},
        {"host#x", std::nullopt},
        {"host\x7F", std::nullopt},
        {"host:0", std::nullopt},
        {"host:65536", std::nullopt},
        {"host:-1", std::nullopt},
        {"host:", std::nullopt},
        {"host:+", std::nullopt},
        {"[::1", std::nullopt},
        {"[::1]x", std::nullopt},
        {"...", std::nullopt},
        {"", std::nullopt},
        {std::string(256, 'a'), std::nullopt},
        {std::string(255, 'a'), std::string(255, 'a')},
        {"bad\xFF", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const auto result = validate_server_address(row.text);
        if (row.cleaned) {
            // The assertion leaves the test on failure, so the next line never dereferences a
            // result that holds an error.
            ASSERT_TRUE(result) << result.error().code;
            EXPECT_EQ(*result, *row.cleaned);
        } else {
            EXPECT_EQ(result, std::unexpected(app_error("server.badAddress")));
        }
    }
}

TEST(ServerAddress, ReadsNameserversFromResolvConf) {
    // File order is kept, since it decides who is asked first. Leading blanks, tabs and a CR line
    // end are tolerated and the %eth0 scope survives, but the keyword must match whole:
    // "nameservers" does not count.
    EXPECT_EQ(resolv_conf_nameservers("# comment\n  nameserver 10.0.0.1 \r\nnameserver fe80::1%eth0\nnameserver\t127.0.0.53\n"
                                      "nameservers 1.2.3.4\nnameserver not-an-ip\nsearch example.org\n"),
              (std::vector<std::string>{"10.0.0.1", "fe80::1", "127.0.0.53"}));
}

// The message is built with an explicit length of 13 because it contains zero bytes. Its first
// literal is split after \x03, as the hex escape would otherwise swallow the letters a, b and c.
TEST(ServerAddress, ReadsCompressedNamesAndStopsAtLoops) {
    // "abc" at 0; "x" then a pointer to 0 at 5; at 9 and 11 two pointers at each other.
    const std::string message("\x03" "abc\x00" "\x01x\xC0\x00" "\xC0\x0B" "\xC0\x09", 13);
    EXPECT_EQ(read_dns_name(message, 0), "abc");
    EXPECT_EQ(read_dns_name(message, 5), "x.abc");
    // Offset 9 points to 11 and 11 points back to 9, so a reader that followed pointers without a
    // limit would never return.
    EXPECT_EQ(read_dns_name(message, 9), std::nullopt);
    EXPECT_EQ(read_dns_name(message, 99), std::nullopt);
}

class ServerLookup : public ::testing::Test {
protected:
    // Lists loopback as the sole nameserver and sends the query to the fake's own port, so the
    // machine's real DNS setup plays no part.
    Result<Resolved> resolve(std::string_view address, fakes::FakeDns& dns) {
        return resolve_server_address(address, ResolveSeams{"nameserver 127.0.0.1\n", dns.port()});
    }
};

TEST_F(ServerLookup, AnExplicitPortOrAnIpAddressAsksNoNameserver) {
    // This fake gives no answer; it is here to record queries, and the check below expects none
    // after four lookups.
    fakes::FakeDns dns([](std::string_view) { return std::nullopt; });
    EXPECT_EQ(resolve("play.example.org:25570", dns), (Resolved{"play.example.org", 25570}));
    EXPECT_EQ(resolve("10.1.2.3", dns), (Resolved{"10.1.2.3", 25565}));
    EXPECT_EQ(resolve("[::1]", dns), (Resolved{"::1", 25565}));
    EXPECT_EQ(resolve("a..b", dns), (Resolved{"a..b", 25565}));  // an empty label: no query
    EXPECT_TRUE(dns.queries().empty());
    EXPECT_EQ(resolve("host:0", dns), std::unexpected(app_error("server.badAddress")));
}

// The second number of a record does not break a tie: with priority 5 twice, the record listed
// first wins although the other has 9 there. With no usable record, the typed host is kept with
// port 25565.
TEST_F(ServerLookup, TheLowestPriorityRecordWinsAndTheFirstOfEqualOnes) {
    struct Row {
        const char* name;
        std::vector<fakes::SrvRecord> records;
        std::uint8_t response_code;
        Resolved expected;
    };
    const Row rows[] = {
        {"priorities 10 then 5", {{10, 0, 25570, "a.example.org"}, {5, 0, 25571, "b.example.org"}}, 0,
         {"b.example.org", 25571}},
        {"two of priority 5", {{5, 0, 1000, "first.example.org"}, {5, 9, 2000, "second.example.org"}}, 0,
         {"first.example.org", 1000}},
        {"port 0 is passed over", {{1, 0, 0, "zero.example.org"}, {9, 0, 3000, "ok.example.org"}}, 0,
         {"ok.example.org", 3000}},
        {"no records", {}, 0, {"mc.example.org", 25565}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The lambda holds row by reference, which is fine because the fake lives no longer than
        // this pass of the loop.
        fakes::FakeDns dns([&](std::string_view query) { return fakes::srv_answer(query, row.records, row.response_code); });
        EXPECT_EQ(resolve("mc.example.org", dns), row.expected);
        // Must stop the test on a wrong count, because the next line indexes the first query.
        ASSERT_EQ(dns.queries().size(), 1u);
        EXPECT_EQ(fakes::query_name(dns.queries()[0]), "_minecraft._tcp.mc.example.org");
    }
}

TEST_F(ServerLookup, AWrongOrShortAnswerGoesOnToTheNextNameserver) {
    // Builds a responder that makes a good answer and then passes it through damage. The target is
    // copied into a string so the responder does not depend on the caller's view.
    const auto answer_with = [](std::string_view target, auto damage) {
        return [target = std::string(target), damage](std::string_view query) -> std::optional<std::string> {
            return damage(fakes::srv_answer(query, {{1, 0, 5000, target}}));
        };
    };
    const auto another_id = [](std::string answer) {
        // The id is the first two bytes of a DNS message. XOR with a nonzero value is certain to
        // change its low byte, whatever id was drawn.
        answer[1] = static_cast<char>(answer[1] ^ 0x55);
        return answer;
    };
    // Shorter than the 12-byte DNS header, so reading fixed header fields without a length check
    // would run past the end.
    const auto three_bytes = [](std::string answer) { return answer.substr(0, 3); };
    // The two lambdas have different types; wrapping both in one std::function type lets them
    // share a braced list.
    for (const auto& damage : {std::function<std::string(std::string)>(another_id),
                               std::function<std::string(std::string)>(three_bytes)}) {
        // The second nameserver listens on another loopback address, on the first one's port.
        fakes::FakeDns first(answer_with("wrong.example.org", damage));
        // ResolveSeams carries one port for all nameservers, so the two fakes can differ only by
        // address.
        fakes::FakeDns second(answer_with("right.example.org", [](std::string answer) { return answer; }), "127.0.0.2",
                              first.port());
        const auto found = resolve_server_address(
            "mc.example.org", ResolveSeams{"nameserver 127.0.0.1\nnameserver 127.0.0.2\n", first.port()});
        EXPECT_EQ(found, (Resolved{"right.example.org", 5000}));
        EXPECT_EQ(second.queries().size(), 1u);
    }
}

// A forged answer must guess a random id and echo the question; one that answers another
// question (even a name error) is not taken, and the next nameserver is asked.
TEST_F(ServerLookup, AnAnswerToAnotherQuestionIsNotTaken) {
    // Code 3 is the name error, which would end the lookup if it were accepted; code 0 would yield
    // the wrong record.
    for (const std::uint8_t code : {0, 3}) {
        fakes::FakeDns first([code](std::string_view query) {
            std::string other(query);
            // The header takes bytes 0 to 11 and byte 12 is the first label's length, so byte 13
            // is the first letter: "_minecraft" turns into "^minecraft". The id stays as asked,
            // leaving the question as the only mismatch.
            other[13] = static_cast<char>(other[13] ^ 0x01);  // another name, same length
            auto answer = fakes::srv_answer(other, {{1, 0, 6000, "evil.example.org"}}, code);
            return answer;
        });
        fakes::FakeDns second([](std::string_view query) { return fakes::srv_answer(query, {{1, 0, 5000, "right.example.org"}}); },
                              "127.0.0.2", first.port());
        const auto found = resolve_server_address(
            "mc.example.org", ResolveSeams{"nameserver 127.0.0.1\nnameserver 127.0.0.2\n", first.port()});
        EXPECT_EQ(found, (Resolved{"right.example.org", 5000}));
    }
    // Query ids come from the random source: 20 lookups do not share one id.
    fakes::FakeDns dns([](std::string_view) { return std::nullopt; });
    // Nothing answers these lookups, so the 1 ms limit keeps twenty of them from adding up to a
    // long wait.
    for (int i = 0; i < 20; ++i)
        (void)resolve_server_address("mc.example.org", ResolveSeams{"nameserver 127.0.0.1\n", dns.port(), std::chrono::milliseconds(1)});
    // A lookup may give up before the fake has recorded its query, so the count is waited for, not
    // read at once.
    ASSERT_TRUE(zorv::testing::wait_until([&] { return dns.queries().size() == 20; }));
    std::set<std::string> ids;
    for (const std::string& query : dns.queries()) ids.insert(query.substr(0, 2));
    // Random 16-bit ids may repeat by chance: 20 draws make 190 pairs over 65,536 values, about
    // 0.3% for a single clash. The margin keeps that from failing the test.
    EXPECT_GT(ids.size(), 15u);
}

// A cut answer is asked again over TCP (shown against a real name server); where no TCP answers,
// the records the cut answer holds still count.
TEST_F(ServerLookup, ACutAnswerStillCountsWhenTcpIsRefused) {
    fakes::FakeDns dns([](std::string_view query) {
        std::string answer = fakes::srv_answer(query, {{5, 0, 4000, "cut.example.org"}});
        // Sets the truncation bit in the header's flags byte and leaves the other flags as they
        // were; the record itself remains complete.
        answer[2] = static_cast<char>(answer[2] | 0x02);
        return answer;
    });
    EXPECT_EQ(resolve("mc.example.org", dns), (Resolved{"cut.example.org", 4000}));
}

// Here the name error echoes the right question, so it is final: the typed host is used with the
// default port, and the second nameserver's record for port 5000 must not appear.
TEST_F(ServerLookup, ANameErrorEndsTheLookupWithoutAskingFurther) {
    fakes::FakeDns first([](std::string_view query) { return fakes::srv_answer(query, {}, 3); });
    fakes::FakeDns second([](std::string_view query) { return fakes::srv_answer(query, {{1, 0, 5000, "x.example.org"}}); },
                          "127.0.0.2", first.port());
    const auto found = resolve_server_address(
        "mc.example.org", ResolveSeams{"nameserver 127.0.0.1\nnameserver 127.0.0.2\n", first.port()});
    EXPECT_EQ(found, (Resolved{"mc.example.org", 25565}));
    EXPECT_TRUE(second.queries().empty());
}

}  // namespace
}  // namespace zorv::servers
