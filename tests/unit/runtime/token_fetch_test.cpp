// SPDX-FileCopyrightText: 2026 Arvenhold
// SPDX-License-Identifier: Apache-2.0

#include "dev_hub/event_log.hpp"
#include "dev_hub/token_endpoint.hpp"
#include "runtime/curl_handles.hpp"
#include "runtime/token_fetch.hpp"
#include "runtime/token_reply.hpp"
#include "support/case_name.hpp"
#include "support/raw_http_server.hpp"
#include "support/self_signed_endpoint.hpp"
#include "support/thrown_message.hpp"

#include <gmock/gmock.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

namespace arvenhold::corvel::hub {

namespace {

using namespace std::chrono_literals;
using namespace std::string_view_literals;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Le;
using testing::SizeIs;
using testing::StartsWith;

constexpr char const* granted = R"({"access_token":"abc","token_type":"Bearer"})";

class token_fetch : public testing::Test {
protected:
    static token_parameters parameters(std::string endpoint) {
        return {
            .client_name = "boiler",
            .endpoint = std::move(endpoint),
            .client_id = "developer",
            .secret = "developer-secret",
            .scope = "hub.variables.provide",
            .on_failure = {}};
    }

    // The message for an endpoint that could not be used.
    static std::string failure_at(std::string const& endpoint) {
        return thrown_message<authentication_failed>([&] { fetch_token(parameters(endpoint)); });
    }

    dev::event_log log{nullptr};
};

// What is sent

TEST_F(token_fetch, sends_the_form_and_the_credentials) {
    raw_http_server server{[](auto& client) {
        client.send(http_reply(granted));
    }};

    auto const token = fetch_token(parameters(server.get_url()));

    EXPECT_EQ(token, "abc");
    ASSERT_THAT(server.get_requests(), SizeIs(1));
    auto const request = server.get_requests().front();
    EXPECT_THAT(request, StartsWith("POST /token HTTP/1.1\r\n"));
    EXPECT_THAT(
        request,
        HasSubstr("\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                  "Authorization: Basic ZGV2ZWxvcGVyOmRldmVsb3Blci1zZWNyZXQ=\r\n"));
    EXPECT_THAT(request, HasSubstr("\r\nContent-Length: 57\r\n"));
    EXPECT_EQ(
        request.substr(request.find("\r\n\r\n")),
        "\r\n\r\ngrant_type=client_credentials&scope=hub.variables.provide");
}

TEST_F(token_fetch, is_granted_a_token_by_the_development_hub) {
    dev::token_endpoint const endpoint{{}, "tk7Ld2", log};

    EXPECT_EQ(fetch_token(parameters(endpoint.get_url())), "tk7Ld2");
}

TEST_F(token_fetch, sends_the_scope_as_it_is) {
    raw_http_server server{[](auto& client) {
        client.send(http_reply(granted));
    }};
    auto odd = parameters(server.get_url());
    odd.scope = "a b&c=d%20\xc3\xbc";

    fetch_token(odd);

    auto const request = server.get_requests().at(0);
    EXPECT_EQ(
        request.substr(request.find("\r\n\r\n")),
        "\r\n\r\ngrant_type=client_credentials&scope=a b&c=d%20\xc3\xbc");
}

struct credentials_case {
    char const* name;
    std::string client_id;
    std::string secret;
    char const* header;
};

class token_fetch_credentials : public token_fetch,
                                public testing::WithParamInterface<credentials_case> {};

TEST_P(token_fetch_credentials, are_escaped_joined_and_encoded) {
    raw_http_server server{[](auto& client) {
        client.send(http_reply(granted));
    }};
    auto with = parameters(server.get_url());
    with.client_id = GetParam().client_id;
    with.secret = GetParam().secret;

    fetch_token(with);

    EXPECT_THAT(server.get_requests(), ElementsAre(HasSubstr(GetParam().header)));
}

INSTANTIATE_TEST_SUITE_P(
    of_every_kind,
    token_fetch_credentials,
    testing::Values(
        // reader%20one%3A1%2F%C3%BC:p%25a%2Bs%26s%3D%20
        credentials_case{
            "with_signs",
            "reader one:1/\xc3\xbc",
            "p%a+s&s= ",
            "\r\nAuthorization: Basic "
            "cmVhZGVyJTIwb25lJTNBMSUyRiVDMyVCQzpwJTI1YSUyQnMlMjZzJTNEJTIw\r\n"},
        // -._~AZaz09:%00a
        credentials_case{
            "with_a_zero_byte",
            "-._~AZaz09",
            std::string{"\0a", 2},
            "\r\nAuthorization: Basic LS5ffkFaYXowOTolMDBh\r\n"},
        credentials_case{"empty", "", "", "\r\nAuthorization: Basic Og==\r\n"}),
    case_name);

// Where it is sent

// Sets an environment variable of this process, and restores it at the end.
class environment_variable {
public:
    environment_variable(char const* name, std::string const& value)
        : m_name{name} {
        // NOLINTNEXTLINE(concurrency-mt-unsafe): nobody else changes the environment meanwhile
        if (char const* const earlier = std::getenv(name)) {
            m_earlier = earlier;
        }
        ::setenv(name, value.c_str(), 1);
    }

    environment_variable(environment_variable const&) = delete;
    environment_variable(environment_variable&&) = delete;
    environment_variable& operator=(environment_variable const&) = delete;
    environment_variable& operator=(environment_variable&&) = delete;

    ~environment_variable() {
        if (m_earlier) {
            ::setenv(m_name, m_earlier->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }

private:
    char const* const m_name;
    std::optional<std::string> m_earlier;
};

// A proxy that would answer with a token of its own, named by every variable that libcurl obeys.
class token_fetch_beside_a_proxy : public token_fetch {
protected:
    raw_http_server proxy{[](auto& client) {
        client.send(http_reply(R"({"access_token":"from-the-proxy"})"));
    }};
    std::string const address = "http://127.0.0.1:" + std::to_string(proxy.get_port());
    environment_variable const http{"http_proxy", address};
    environment_variable const http_in_capitals{"HTTP_PROXY", address};
    environment_variable const https{"https_proxy", address};
    environment_variable const https_in_capitals{"HTTPS_PROXY", address};
    environment_variable const all{"all_proxy", address};
    environment_variable const all_in_capitals{"ALL_PROXY", address};
    environment_variable const exceptions{"no_proxy", ""};
    environment_variable const exceptions_in_capitals{"NO_PROXY", ""};
};

TEST_F(token_fetch_beside_a_proxy, goes_to_the_endpoint) {
    raw_http_server server{[](auto& client) {
        client.send(http_reply(granted));
    }};

    EXPECT_EQ(fetch_token(parameters(server.get_url())), "abc");

    EXPECT_THAT(proxy.get_requests(), IsEmpty());
    EXPECT_THAT(server.get_requests(), ElementsAre(StartsWith("POST /token HTTP/1.1\r\n")));
}

TEST_F(token_fetch_beside_a_proxy, goes_to_an_endpoint_with_tls) {
    self_signed_endpoint const endpoint{granted};

    EXPECT_EQ(fetch_token(parameters(endpoint.get_url())), "abc");

    EXPECT_THAT(proxy.get_requests(), IsEmpty());
}

TEST_F(token_fetch_beside_a_proxy, fails_when_the_endpoint_is_not_reachable) {
    dev::token_endpoint endpoint{{}, "unused", log};
    endpoint.stop_listening();

    EXPECT_EQ(
        failure_at(endpoint.get_url()),
        "Authentication failed:\nEndpoint: " + endpoint.get_url()
            + "\nCURL call failed, returned 7\n");

    EXPECT_THAT(proxy.get_requests(), IsEmpty());
}

TEST_F(token_fetch_beside_a_proxy, goes_to_the_chosen_proxy_whatever_the_environment_exempts) {
    environment_variable const all_exempt{"no_proxy", "*"};
    raw_http_server server{[](auto& client) {
        client.send(http_reply(granted));
    }};
    auto with_proxy = parameters(server.get_url());
    with_proxy.options.set_token_proxy(address);

    EXPECT_EQ(fetch_token(with_proxy), "from-the-proxy");

    EXPECT_THAT(server.get_requests(), IsEmpty());
    EXPECT_THAT(proxy.get_requests(), SizeIs(1));
}

// Whether the endpoint is the right one

class checked_token_fetch : public token_fetch {
protected:
    static std::string failure_with(std::string const& endpoint, std::string const& ca_file) {
        auto checked = parameters(endpoint);
        checked.options.set_token_endpoint_check(true, ca_file);
        return thrown_message<authentication_failed>([&] { fetch_token(checked); });
    }

    static std::string refused(std::string const& endpoint, int curl_code) {
        return "Authentication failed:\nEndpoint: " + endpoint + "\nCURL call failed, returned "
             + std::to_string(curl_code) + "\n";
    }

    certificate_authority const authority;
};

TEST_F(checked_token_fetch, accepts_a_certificate_of_the_given_authority) {
    self_signed_endpoint const endpoint{granted, authority.make("endpoint", "IP:127.0.0.1")};
    auto checked = parameters(endpoint.get_url());
    checked.options.set_token_endpoint_check(true, authority.file());

    EXPECT_EQ(fetch_token(checked), "abc");
}

TEST_F(checked_token_fetch, refuses_a_certificate_of_another_authority) {
    self_signed_endpoint const endpoint{granted, authority.make("endpoint", "IP:127.0.0.1")};
    certificate_authority const other;

    EXPECT_EQ(failure_with(endpoint.get_url(), other.file()), refused(endpoint.get_url(), 60));
    EXPECT_EQ(failure_with(endpoint.get_url(), ""), refused(endpoint.get_url(), 60));
}

TEST_F(checked_token_fetch, refuses_a_certificate_for_another_host) {
    self_signed_endpoint const endpoint{granted, authority.make("endpoint", "DNS:another-host")};

    EXPECT_EQ(failure_with(endpoint.get_url(), authority.file()), refused(endpoint.get_url(), 60));
}

TEST_F(checked_token_fetch, fails_when_the_file_of_authorities_is_missing) {
    self_signed_endpoint const endpoint{granted, authority.make("endpoint", "IP:127.0.0.1")};

    EXPECT_EQ(failure_with(endpoint.get_url(), "/missing.pem"), refused(endpoint.get_url(), 77));
}

TEST_F(token_fetch, does_not_follow_a_redirection) {
    raw_http_server elsewhere{[](auto& client) {
        client.send(http_reply(R"({"access_token":"from-elsewhere"})"));
    }};
    raw_http_server server{[&](auto& client) {
        client.send(
            http_reply("", "HTTP/1.1 307 Temporary Redirect\r\nLocation: " + elsewhere.get_url()));
    }};

    EXPECT_EQ(fetch_token(parameters(server.get_url())), "< invalid >");

    EXPECT_THAT(elsewhere.get_requests(), IsEmpty());
}

// What comes back

struct empty_case {
    char const* name;
    std::string reply;
};

class token_fetch_of_nothing : public token_fetch,
                               public testing::WithParamInterface<empty_case> {};

// Intended: libcurl has no chunk to pass on, so nothing is found to be wrong.
TEST_P(token_fetch_of_nothing, yields_the_text_for_no_token) {
    raw_http_server server{[](auto& client) {
        client.send(GetParam().reply);
    }};

    EXPECT_EQ(fetch_token(parameters(server.get_url())), "< invalid >");
}

INSTANTIATE_TEST_SUITE_P(
    every_way,
    token_fetch_of_nothing,
    testing::Values(
        empty_case{"ok", http_reply("")},
        empty_case{"no_content", "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n"},
        empty_case{"unauthorized", http_reply("", "HTTP/1.1 401 Unauthorized")},
        empty_case{"server_error", http_reply("", "HTTP/1.1 500 Internal Server Error")},
        empty_case{
            "redirection", http_reply("", "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/")},
        empty_case{
            "no_chunk",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n0\r\n\r\n"}),
    case_name);

struct refused_case {
    char const* name;
    std::string reply;
    std::string shown; // after "Reply from auth endpoint: "
};

class token_fetch_refused : public token_fetch, public testing::WithParamInterface<refused_case> {};

TEST_P(token_fetch_refused, tells_credentials_and_the_reply_with_a_zero_byte) {
    raw_http_server server{[](auto& client) {
        client.send(GetParam().reply);
    }};
    auto const expected = "Authentication failed:\nEndpoint: " + server.get_url()
                        + "\nClient ID: developer\nSecret: developer-secret\n"
                          "Reply from auth endpoint: "
                        + GetParam().shown + std::string{"\0\n", 2};

    try {
        fetch_token(parameters(server.get_url()));
        FAIL() << "no exception";
    } catch (authentication_failed const& error) {
        EXPECT_EQ((std::string_view{error.what(), expected.size()}), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    every_way,
    token_fetch_refused,
    testing::Values(
        refused_case{
            "error_document",
            http_reply(R"({"error":"invalid_client"})", "HTTP/1.1 401 Unauthorized"),
            R"({"error":"invalid_client"})"},
        refused_case{
            "web_page",
            http_reply("<html>Bad gateway</html>", "HTTP/1.1 502 Bad Gateway"),
            "<html>Bad gateway</html>"},
        refused_case{
            "a_blank_after_the_brace",
            http_reply(R"({ "access_token":"abc"})"),
            R"({ "access_token":"abc"})"},
        refused_case{
            "another_first_key",
            http_reply(R"({"token_type":"Bearer","access_token":"abc"})"),
            R"({"token_type":"Bearer","access_token":"abc"})"},
        refused_case{
            "no_closing_quote", http_reply(R"({"access_token":"abc)"), R"({"access_token":"abc)"},
        refused_case{
            "redirection_with_a_body",
            http_reply("moved", "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/"),
            "moved"},
        refused_case{
            "two_chunks",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
            "e\r\n{\"access_token\r\n8\r\n\":\"abc\"}\r\n0\r\n\r\n",
            "\":\"abc\"}"}),
    case_name);

TEST_F(token_fetch, takes_a_token_with_an_error_status_all_the_same) {
    raw_http_server server{[](auto& client) {
        client.send(http_reply(granted, "HTTP/1.1 500 Internal"));
    }};

    EXPECT_EQ(fetch_token(parameters(server.get_url())), "abc");
}

TEST_F(token_fetch, takes_a_token_in_a_single_chunk) {
    dev::token_endpoint endpoint{{}, "unused", log};
    endpoint.answer_with({.body = {R"({"access_token":"abc"})"}});

    EXPECT_EQ(fetch_token(parameters(endpoint.get_url())), "abc");
}

TEST_F(token_fetch, fails_wherever_a_reply_is_split_into_chunks) {
    constexpr auto whole = R"({"access_token":"abc"})"sv;
    dev::token_endpoint endpoint{{}, "unused", log};
    for (std::size_t at = 1; at < whole.size(); ++at) {
        std::string const rest{whole.substr(at)};
        endpoint.answer_with({.body = {std::string{whole.substr(0, at)}, rest}});

        EXPECT_EQ(
            failure_at(endpoint.get_url()),
            "Authentication failed:\nEndpoint: " + endpoint.get_url()
                + "\nClient ID: developer\nSecret: developer-secret\n"
                  "Reply from auth endpoint: "
                + rest)
            << at;
    }
}

TEST_F(token_fetch, keeps_only_a_chunk_of_a_huge_reply) {
    std::string const huge(std::size_t{1} << 20U, 'x');
    raw_http_server server{[&](auto& client) {
        client.send(http_reply(R"({"access_token":")" + huge));
    }};

    auto const message = failure_at(server.get_url());

    EXPECT_THAT(message, HasSubstr("Reply from auth endpoint: xxxx"));
    EXPECT_THAT(message, SizeIs(Le(17'000U)));
}

// Transfers that fail

struct transfer_case {
    char const* name;
    std::string reply;
    char const* code;
};

class token_fetch_broken : public token_fetch, public testing::WithParamInterface<transfer_case> {};

TEST_P(token_fetch_broken, tells_the_code_of_libcurl) {
    raw_http_server server{[](auto& client) {
        client.send(GetParam().reply);
    }};

    EXPECT_EQ(
        failure_at(server.get_url()),
        "Authentication failed:\nEndpoint: " + server.get_url() + "\nCURL call failed, returned "
            + GetParam().code + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    every_way,
    token_fetch_broken,
    testing::Values(
        transfer_case{"no_reply", "", "52"},
        transfer_case{"no_http", "SSH-2.0-OpenSSH_9.2\r\n", "1"},
        transfer_case{
            "cut_off",
            "HTTP/1.1 200 OK\r\nContent-Length: 60\r\n\r\n{\"access_token\":\"abc\"}",
            "18"}),
    case_name);

TEST_F(token_fetch, tells_a_refused_connection) {
    dev::token_endpoint endpoint{{}, "unused", log};
    endpoint.stop_listening();

    EXPECT_EQ(
        failure_at(endpoint.get_url()),
        "Authentication failed:\nEndpoint: " + endpoint.get_url()
            + "\nCURL call failed, returned 7\n");
}

TEST_F(token_fetch, tells_an_endpoint_that_is_no_address) {
    EXPECT_EQ(failure_at(""), "Authentication failed:\nEndpoint: \nCURL call failed, returned 3\n");
    EXPECT_EQ(
        failure_at("gopher+://x"),
        "Authentication failed:\nEndpoint: gopher+://x\nCURL call failed, returned 1\n");
}

TEST_F(token_fetch, checks_no_certificate) {
    self_signed_endpoint const endpoint{granted};

    EXPECT_EQ(fetch_token(parameters(endpoint.get_url())), "abc");
}

TEST_F(token_fetch, tells_a_server_without_tls) {
    raw_http_server server{[](auto& client) {
        client.send(http_reply(granted));
    }};
    auto const endpoint = "https" + server.get_url().substr(std::string_view{"http"}.size());

    EXPECT_EQ(
        failure_at(endpoint),
        "Authentication failed:\nEndpoint: " + endpoint + "\nCURL call failed, returned 35\n");
}

TEST_F(token_fetch, needs_libcurl_which_is_gone_at_the_end_of_the_process) {
    auto const fetch_at_the_end = [] {
        curl_usage::end_for_process();
        std::cerr << failure_at("http://127.0.0.1:1/");
        std::_Exit(0);
    };

    EXPECT_EXIT(
        fetch_at_the_end(),
        testing::ExitedWithCode(0),
        "Authentication failed:\nEndpoint: http://127.0.0.1:1/\nCURL call failed, returned 2\n");
}

// The time limit

using slow_token_fetch = token_fetch;

std::chrono::steady_clock::duration duration_of(std::function<void()> const& work) {
    auto const begin = std::chrono::steady_clock::now();
    work();
    return std::chrono::steady_clock::now() - begin;
}

TEST_F(slow_token_fetch, waits_for_a_silent_endpoint_for_five_seconds) {
    raw_http_server server{[](auto& client) {
        EXPECT_TRUE(client.is_left_within(30s));
    }};
    std::string message;

    auto const waited = duration_of([&] { message = failure_at(server.get_url()); });

    EXPECT_EQ(
        message,
        "Authentication failed:\nEndpoint: " + server.get_url()
            + "\nCURL call failed, returned 28\n");
    EXPECT_GE(waited, 4900ms);
    EXPECT_LE(waited, 10s);
}

TEST_F(slow_token_fetch, gives_up_on_a_reply_that_arrives_drop_by_drop) {
    raw_http_server server{[](auto& client) {
        client.send("HTTP/1.1 200 OK\r\n\r\n");
        do {
            client.send("x");
        } while (!client.is_left_within(50ms));
    }};
    std::string message;

    auto const waited = duration_of([&] { message = failure_at(server.get_url()); });

    EXPECT_EQ(
        message,
        "Authentication failed:\nEndpoint: " + server.get_url()
            + "\nCURL call failed, returned 28\n");
    EXPECT_GE(waited, 4900ms);
    EXPECT_LE(waited, 10s);
}

TEST_F(slow_token_fetch, accepts_a_token_just_in_time) {
    dev::token_endpoint endpoint{{}, "tk7Ld2", log};
    endpoint.set_delay(3s);

    EXPECT_EQ(fetch_token(parameters(endpoint.get_url())), "tk7Ld2");
}

// What libcurl passes on

constexpr auto refused = SIZE_MAX;

TEST(token_chunk, for_nobody_is_refused_with_a_line) {
    testing::internal::CaptureStderr();

    EXPECT_EQ(receive_token_chunk("abc", 1, 3, nullptr), refused);

    EXPECT_EQ(
        testing::internal::GetCapturedStderr(), "Auth instance pointer invalid in CURL callback\n");
}

TEST(token_chunk, without_data_is_refused) {
    token_reply reply;

    EXPECT_EQ(receive_token_chunk(nullptr, 1, 3, &reply), refused);

    EXPECT_TRUE(reply.failed);
    EXPECT_EQ(reply.token, "< invalid >");
    EXPECT_EQ(reply.error_reply, "< no error description available >");
}

TEST(token_chunk, without_length_is_refused) {
    token_reply no_count;
    token_reply no_size;

    EXPECT_EQ(receive_token_chunk("abc", 1, 0, &no_count), refused);
    EXPECT_EQ(receive_token_chunk("abc", 0, 3, &no_size), refused);

    EXPECT_TRUE(no_count.failed);
    EXPECT_TRUE(no_size.failed);
    EXPECT_EQ(no_count.error_reply, "< no error description available >");
}

TEST(token_chunk, is_taken_whole_with_and_without_a_token) {
    token_reply reply;
    token_reply failed;

    EXPECT_EQ(receive_token_chunk(R"({"access_token":"abc"})", 2, 11, &reply), 22);
    EXPECT_EQ(receive_token_chunk("no token", 4, 2, &failed), 8);

    EXPECT_FALSE(reply.failed);
    EXPECT_EQ(reply.token, "abc");
    EXPECT_TRUE(failed.failed);
    EXPECT_EQ(failed.error_reply, std::string("no token\0", 9));
}

} // namespace

} // namespace arvenhold::corvel::hub
