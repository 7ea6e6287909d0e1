/*
 * Drives http_get against a local server and checks both what the caller gets back and what the
 * server received. Requests are built with get() and usually run through fetch(), which gathers
 * head, body and piece count; the tests of a reader's choices pass http_get callbacks of their
 * own. The server's record runs on until take_requests() is called, so a test that counts requests
 * must first clear what its earlier fetches left.
 */
#pragma once

// The HTTP client's cases that hold on both sides (libcurl on Linux, WinHTTP on Windows), included by
// each side's test file after it defines, in namespace kovel, a fixture `HttpClient` with:
//   static std::string url(const std::string& path)  an http address on the loopback test server
//   static std::string port()                         that server's port
//   static nlohmann::json take_requests()             what the server received since the last call
//   static const std::string& big_body()              the body of its route "/big" (several MiB)
//   static HttpHeaders repeated_header_lines()        how the side sends {"X-Two": "1"}, {"X-Two": "2"}
// and a type `SilentServer` whose url(path) accepts connections and never answers. The server also
// serves "/small" ("hello"), "/slow" (late), "/redirect/N/REST" and "/to-host/HOST/REST".

#include "http/http_client.hpp"

#include <algorithm>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stop_token>

namespace kovel {
namespace {

// `pieces` counts the calls of on_piece, which tells a body handed over in parts from one
// delivered whole.
struct Fetched {
    HttpResponseHead head;
    std::string body;
    int pieces = 0;
};

// An empty on_head declines nothing, so the body is read whatever the status. On an error the part
// of the body already gathered is dropped with `fetched`.
Result<Fetched> fetch(const HttpGetRequest& request) {
    Fetched fetched;
    auto head = http_get(
        request, {.on_head = {}, .on_piece = [&](std::span<const std::uint8_t> piece) -> Result<void> {
                      fetched.body.append(piece.begin(), piece.end());
                      ++fetched.pieces;
                      return {};
                  }});
    if (!head)
        return head.error();
    fetched.head = std::move(*head);
    return fetched;
}

HttpGetRequest get(std::string url) {
    HttpGetRequest request;
    request.url = std::move(url);
    request.user_agent = "kovel-test/1";
    return request;
}

TEST_F(HttpClient, ReadsTheBodyInPiecesWithStatusAndHeaders) {
    auto request = get(url("/big"));
    request.headers = {
        {"Accept", "application/octet-stream"}, {"X-Empty", ""}, {"X-Two", "1"}, {"X-Two", "2"}};
    auto fetched = fetch(request);
    ASSERT_TRUE(fetched) << fetched.error().message;
    EXPECT_EQ(fetched->head.status, 200);
    ASSERT_TRUE(fetched->head.header("x-kind"));
    EXPECT_EQ(*fetched->head.header("x-kind"), "big");
    EXPECT_EQ(*fetched->head.header("Content-Length"), std::to_string(big_body().size()));
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both bodies, several MiB each, on
    // a mismatch.
    EXPECT_TRUE(fetched->body == big_body());
    EXPECT_GT(fetched->pieces, 1);

    auto requests = take_requests();
    ASSERT_EQ(requests.size(), 1u);
    HttpHeaders sent;
    for (const auto& header : requests[0]["headers"])
        sent.emplace_back(header[0], header[1]);
    // User-Agent is expected although it is not among request.headers: it comes from the request's
    // user_agent field, set in get().
    HttpHeaders expected = {
        {"Accept", "application/octet-stream"}, {"X-Empty", ""}, {"User-Agent", "kovel-test/1"}};
    for (const auto& line : repeated_header_lines())
        expected.push_back(line);
    // Looks for each expected line anywhere in what was sent, so neither the order nor headers the
    // client adds by itself matter.
    for (const auto& line : expected)
        EXPECT_NE(std::ranges::find(sent, line), sent.end()) << line.first << ": " << line.second;
}

// on_head returning false skips the body but is no failure: status 200 is not 404, so the head
// comes back and on_piece is not called.
TEST_F(HttpClient, AReaderMayDeclineTheBody) {
    int pieces = 0;
    auto head =
        http_get(get(url("/big")), {.on_head = [](const HttpResponseHead& h) { return h.status == 404; },
                                    .on_piece = [&](auto) -> Result<void> {
                                        ++pieces;
                                        return {};
                                    }});
    ASSERT_TRUE(head) << head.error().message;
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(pieces, 0);

    // A 404 is an answer like any other, with its body, and not an error of the exchange.
    auto missing = fetch(get(url("/nothing-here")));
    ASSERT_TRUE(missing) << missing.error().message;
    EXPECT_EQ(missing->head.status, 404);
    EXPECT_EQ(missing->body, "not found");
}

// An error from on_piece ends the exchange and becomes its result. The count stays at 1 although
// "/big" comes in several pieces, so nothing is delivered after the refusal.
TEST_F(HttpClient, AReaderMayRefuseThePiecesWithAnErrorOfItsOwn) {
    int pieces = 0;
    auto head = http_get(get(url("/big")), {.on_head = {}, .on_piece = [&](auto) -> Result<void> {
                                                ++pieces;
                                                return make_error("too much");
                                            }});
    ASSERT_FALSE(head);
    EXPECT_EQ(head.error().message, "too much");
    EXPECT_EQ(pieces, 1);
}

TEST_F(HttpClient, RedirectsAreFollowedUpToTenAndCredentialsStayWithTheirOrigin) {
    struct Case {
        int hops;
        std::string outcome;
    };
    // Both sides of the limit: the tenth redirect is still followed, the eleventh gives the error.
    for (const auto& c : {Case{1, "hello"}, Case{10, "hello"}, Case{11, "Maximum (10) redirects followed"}}) {
        auto fetched = fetch(get(url("/redirect/" + std::to_string(c.hops) + "/small")));
        EXPECT_EQ(fetched ? fetched->body : fetched.error().message, c.outcome) << c.hops;
    }
    // Discards the requests of the loop above, so that the counts below start from nothing.
    take_requests();

    const char* credentials[] = {"Bearer t", "c=1", "Basic p"};
    auto request = get(url("/redirect/1/small"));
    request.headers = {{"Authorization", "Bearer t"},
                       {"Cookie", "c=1"},
                       {"Proxy-Authorization", "Basic p"},
                       {"X-Other", "o"}};
    ASSERT_TRUE(fetch(request));
    auto same_origin = take_requests();
    // One request for the redirect and one for its target; index 1 is the request made after the
    // redirect.
    ASSERT_EQ(same_origin.size(), 2u);
    for (const char* credential : credentials)
        EXPECT_NE(same_origin[1]["headers"].dump().find(credential), std::string::npos) << credential;

    // The redirect leads to the same port under the name localhost. For that to be another origin,
    // url() must name the loopback host differently.
    request.url = url("/to-host/localhost/small");
    auto moved = fetch(request);
    ASSERT_TRUE(moved) << moved.error().message;
    EXPECT_EQ(moved->body, "hello");
    auto other_origin = take_requests();
    ASSERT_EQ(other_origin.size(), 2u);
    EXPECT_EQ(other_origin[1]["host"], "localhost:" + port());
    const std::string forwarded = other_origin[1]["headers"].dump();
    for (const char* credential : credentials)
        EXPECT_EQ(forwarded.find(credential), std::string::npos) << credential;
    // An ordinary header still crosses to the other origin, so only the credentials are held back.
    EXPECT_NE(forwarded.find("X-Other"), std::string::npos);
}

TEST_F(HttpClient, TheTimeoutCoversTheWholeExchange) {
    struct Case {
        const char* what;
        std::string path;
        std::chrono::milliseconds limit;
    };
    // In the second case five redirects of 0.3 s make 1.5 s against a limit of 1 s, which a limit
    // restarted at each hop would let through. A limit of zero must fail at once and not mean "no
    // limit", as a zero timeout does in libcurl and WinHTTP.
    const Case cases[] = {
        {"an answer that comes too late", "/slow", std::chrono::milliseconds(300)},
        // Every hop is well within the limit; together they are not.
        {"redirects that together take too long", "/redirect/5/small?delay=0.3",
         std::chrono::milliseconds(1000)},
        {"no time at all", "/small", std::chrono::milliseconds(0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto request = get(url(c.path));
        request.timeout = c.limit;
        const auto started = std::chrono::steady_clock::now();
        auto fetched = fetch(request);
        const auto took = std::chrono::steady_clock::now() - started;
        ASSERT_FALSE(fetched);
        // The error names the whole limit, not what was left of it for the last hop.
        EXPECT_EQ(fetched.error().message,
                  "Operation timed out after " + std::to_string(c.limit.count()) + " milliseconds");
        // The 20 ms allow for a timer that fires slightly early: a limit of 300 ms passes from 280
        // ms up to, but not including, 800 ms.
        EXPECT_GE(took + std::chrono::milliseconds(20), c.limit);
        EXPECT_LT(took, c.limit + std::chrono::milliseconds(500));
    }
}

TEST_F(HttpClient, AStopEndsTheExchangeAtOnce) {
    SilentServer silent;
    std::stop_source stop;
    auto request = get(silent.url("/latest.json"));
    request.stop = stop.get_token();
    // The lambda borrows `request`, which is declared earlier and so outlives `waiting`. A future
    // from std::async waits for its task when destroyed, so the reference holds even if an ASSERT
    // leaves the test early.
    auto waiting = std::async(std::launch::async, [&] { return fetch(request); });
    // Still pending after 300 ms, so the stop below interrupts an exchange that is really waiting.
    ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    const auto stopped = std::chrono::steady_clock::now();
    stop.request_stop();
    // The wait allows 2 s so that a slow stop is still measured; the stricter bound of 200 ms is
    // checked next.
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::milliseconds(200));
    auto fetched = waiting.get();
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error().message, kHttpCancelled);
    EXPECT_EQ(fetched.error().kind, ErrorKind::Cancelled);

    // Stopped before it starts: nothing is sent.
    auto again = get(url("/small"));
    // A stop source stays stopped once asked, so this token is already stopped when the fetch
    // begins.
    again.stop = stop.get_token();
    auto never = fetch(again);
    ASSERT_FALSE(never);
    EXPECT_EQ(never.error().message, kHttpCancelled);
    EXPECT_EQ(never.error().kind, ErrorKind::Cancelled);
    // The first exchange went to the silent server, so this record could hold only the second
    // request.
    EXPECT_TRUE(take_requests().empty());
}

} // namespace
} // namespace kovel
