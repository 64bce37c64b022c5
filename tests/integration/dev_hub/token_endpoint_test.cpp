// SPDX-FileCopyrightText: 2026 Arvenhold
// SPDX-License-Identifier: Apache-2.0

#include "dev_hub/dev_hub_failure.hpp"
#include "dev_hub/event_log.hpp"
#include "dev_hub/port_candidate.hpp"
#include "dev_hub/token_endpoint.hpp"
#include "support/case_name.hpp"
#include "support/raw_peer.hpp"
#include "support/thrown_message.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <future>
#include <string>

namespace arvenhold::corvel::hub::dev {
namespace {

using namespace std::chrono_literals;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;
using testing::SizeIs;

constexpr char const* form_content = "application/x-www-form-urlencoded";
constexpr char const* good_body = "grant_type=client_credentials&scope=hub.variables.provide";

// "developer:developer-secret"
constexpr char const* good_header = "Basic ZGV2ZWxvcGVyOmRldmVsb3Blci1zZWNyZXQ=";

class token_endpoint_test : public testing::Test {
protected:
    event_log log{nullptr};
    token_endpoint endpoint{{}, "the-token", log};
    httplib::Client client{endpoint.get_url().substr(0, endpoint.get_url().rfind('/'))};

    httplib::Result post(
        char const* authorization = good_header,
        char const* body = good_body,
        char const* content_type = form_content) {
        return client.Post("/token", {{"Authorization", authorization}}, body, content_type);
    }
};

TEST_F(token_endpoint_test, gives_the_token_to_a_known_client) {
    auto const response = post();

    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(
        response->body, R"({"access_token":"the-token","token_type":"Bearer","expires_in":3600})");
    EXPECT_EQ(response->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(response->get_header_value("Cache-Control"), "no-store");
    EXPECT_EQ(log.get_count(event_kind::token_granted, "developer"), 1U);
}

TEST_F(token_endpoint_test, knows_every_client_of_its_options) {
    token_endpoint_options options;
    // The second one travels as "a%20%3A+b:%C3%BC%25".
    options.accepted_clients = {{"first", "secret"}, {"a : b", "\xc3\xbc%"}};
    token_endpoint const other{options, "the-token", log};
    httplib::Client other_client{other.get_url().substr(0, other.get_url().rfind('/'))};
    auto const headers = httplib::Headers{{"Authorization", "Basic YSUyMCUzQStiOiVDMyVCQyUyNQ=="}};

    auto const response = other_client.Post("/token", headers, good_body, form_content);

    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_THAT(
        other.get_requests(),
        ElementsAre(
            testing::Field(&token_request::client, client_credentials{"a : b", "\xc3\xbc%"})));
}

TEST_F(token_endpoint_test, forgets_a_client_whose_secret_is_rotated) {
    endpoint.set_accepted_clients({{"developer", "the-next-secret"}});

    auto const response = post(good_header, good_body);

    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 401);
}

class accepted_scope : public token_endpoint_test,
                       public testing::WithParamInterface<char const*> {};

TEST_P(accepted_scope, is_granted) {
    auto const body = std::string{"grant_type=client_credentials&scope="} + GetParam();

    auto const response = post(good_header, body.c_str());

    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
}

INSTANTIATE_TEST_SUITE_P(
    every_scope,
    accepted_scope,
    testing::Values("hub.variables.provide", "hub.variables.readonly", "hub.variables.readwrite"),
    [](auto const& given) { return "scope_" + std::to_string(given.index); });

struct refused_case {
    char const* name;
    char const* authorization;
    char const* body;
    char const* content_type;
    int status;
    char const* document;
};

class refused_request : public token_endpoint_test,
                        public testing::WithParamInterface<refused_case> {};

TEST_P(refused_request, gets_an_error_document) {
    auto const& given = GetParam();

    auto const response = post(given.authorization, given.body, given.content_type);

    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, given.status);
    EXPECT_EQ(response->body, given.document);
    EXPECT_EQ(response->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(response->has_header("WWW-Authenticate"), given.status == 401);
    EXPECT_EQ(log.get_count(event_kind::token_refused), 1U);
    EXPECT_EQ(log.get_count(event_kind::token_granted), 0U);
}

constexpr char const* invalid_client =
    R"({"error":"invalid_client","error_description":"unknown client id or wrong secret"})";

INSTANTIATE_TEST_SUITE_P(
    every_reason,
    refused_request,
    testing::Values(
        // "developer:wrong"
        refused_case{
            "wrong_secret",
            "Basic ZGV2ZWxvcGVyOndyb25n",
            good_body,
            form_content,
            401,
            invalid_client},
        // "nobody:developer-secret"
        refused_case{
            "unknown_client",
            "Basic bm9ib2R5OmRldmVsb3Blci1zZWNyZXQ=",
            good_body,
            form_content,
            401,
            invalid_client},
        refused_case{"no_header", "", good_body, form_content, 401, invalid_client},
        refused_case{
            "bearer",
            "Bearer ZGV2ZWxvcGVyOmRldmVsb3Blci1zZWNyZXQ=",
            good_body,
            form_content,
            401,
            invalid_client},
        refused_case{"not_base64", "Basic ZGV2*W==", good_body, form_content, 401, invalid_client},
        refused_case{
            "incomplete_base64",
            "Basic ZGV2ZWxvcGVyOmRldmVsb3Blci1zZWNyZXQ",
            good_body,
            form_content,
            401,
            invalid_client},
        // "developer"
        refused_case{
            "no_colon", "Basic ZGV2ZWxvcGVy", good_body, form_content, 401, invalid_client},
        // "developer:%zz"
        refused_case{
            "wrong_escape",
            "Basic ZGV2ZWxvcGVyOiV6eg==",
            good_body,
            form_content,
            401,
            invalid_client},
        // "developer:%4"
        refused_case{
            "cut_escape", "Basic ZGV2ZWxvcGVyOiU0", good_body, form_content, 401, invalid_client},
        refused_case{
            "content_type",
            good_header,
            good_body,
            "text/plain",
            400,
            R"({"error":"invalid_request",)"
            R"("error_description":"the content type is not application/x-www-form-urlencoded"})"},
        refused_case{
            "no_grant_type",
            good_header,
            "scope=hub.variables.provide",
            form_content,
            400,
            R"({"error":"invalid_request","error_description":"grant_type is missing"})"},
        refused_case{
            "grant_type",
            good_header,
            "grant_type=password&scope=hub.variables.provide",
            form_content,
            400,
            R"({"error":"unsupported_grant_type",)"
            R"("error_description":"only client_credentials is supported"})"},
        refused_case{
            "no_scope",
            good_header,
            "grant_type=client_credentials",
            form_content,
            400,
            R"({"error":"invalid_scope","error_description":"unknown scope"})"},
        refused_case{
            "unknown_scope",
            good_header,
            "grant_type=client_credentials&scope=hub.variables.delete",
            form_content,
            400,
            R"({"error":"invalid_scope","error_description":"unknown scope"})"}),
    case_name);

TEST_F(token_endpoint_test, records_requests) {
    auto const first = post();
    auto const second = post("Basic *", "scope=hub.variables.readonly");

    ASSERT_TRUE(endpoint.wait_until_requested(2, patience));
    auto const requests = endpoint.get_requests();

    ASSERT_THAT(requests, SizeIs(2));
    EXPECT_THAT(requests[0].headers, Contains(Pair("authorization", good_header)));
    EXPECT_THAT(requests[0].headers, Contains(Pair("content-type", form_content)));
    EXPECT_EQ(requests[0].body, good_body);
    EXPECT_EQ(requests[0].client, (client_credentials{"developer", "developer-secret"}));
    EXPECT_EQ(requests[0].grant_type, "client_credentials");
    EXPECT_EQ(requests[0].scope, "hub.variables.provide");
    EXPECT_EQ(requests[1].client, client_credentials{});
    EXPECT_THAT(requests[1].grant_type, IsEmpty());
    EXPECT_EQ(requests[1].scope, "hub.variables.readonly");
}

TEST_F(token_endpoint_test, keeps_the_latest_thousand_requests) {
    for (int number = 0; number <= 1'000; ++number) {
        ASSERT_TRUE(post(good_header, ("scope=" + std::to_string(number)).c_str()));
    }

    auto const requests = endpoint.get_requests();
    ASSERT_THAT(requests, SizeIs(1'000));
    EXPECT_EQ(requests.front().scope, "1");
    EXPECT_EQ(requests.back().scope, "1000");
}

TEST_F(token_endpoint_test, does_not_wait_longer_than_asked_for_requests) {
    EXPECT_FALSE(endpoint.wait_until_requested(1, 1ms));
}

TEST_F(token_endpoint_test, does_not_let_a_client_keep_its_connection) {
    client.set_keep_alive(true);

    auto const response = post();

    ASSERT_TRUE(response);
    EXPECT_EQ(response->get_header_value("Connection"), "close");
}

TEST_F(token_endpoint_test, knows_no_other_path) {
    auto const response = client.Post("/other", {}, good_body, form_content);

    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 404);
    EXPECT_THAT(endpoint.get_requests(), IsEmpty());
}

TEST_F(token_endpoint_test, answers_after_the_delay) {
    endpoint.set_delay(200ms);
    auto const start = std::chrono::steady_clock::now();

    auto const response = post();

    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
}

TEST_F(token_endpoint_test, gives_delayed_answers_at_once_when_it_stops_listening) {
    endpoint.set_delay(1h);
    auto response = std::async(std::launch::async, [&] { return post(); });
    ASSERT_TRUE(endpoint.wait_until_requested(1, patience));

    endpoint.stop_listening();

    auto const received = response.get();
    ASSERT_TRUE(received);
    EXPECT_EQ(received->status, 200);
}

TEST_F(token_endpoint_test, refuses_connections_while_it_does_not_listen) {
    endpoint.stop_listening();
    endpoint.stop_listening();

    EXPECT_EQ(post().error(), httplib::Error::Connection);
}

TEST_F(token_endpoint_test, listens_again_on_the_same_port) {
    auto const url = endpoint.get_url();
    endpoint.stop_listening();
    auto const port = static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
    EXPECT_TRUE(port_claim{port}.is_refused());

    endpoint.listen_again();
    endpoint.listen_again();

    EXPECT_EQ(endpoint.get_url(), url);
    ASSERT_TRUE(post());
}

TEST_F(token_endpoint_test, says_that_a_given_port_is_taken) {
    auto const front = std::string{"http://127.0.0.1:"};
    auto const port = endpoint.get_url().substr(front.size(), 5);
    token_endpoint_options options;
    options.port = static_cast<std::uint16_t>(std::stoi(port));

    EXPECT_EQ(
        thrown_message<dev_hub_failure>([&] {
            token_endpoint const other{options, "", log};
        }),
        "the token endpoint cannot use port " + port + ": another program listens there");
}

TEST_F(token_endpoint_test, sends_a_fixed_answer_whatever_is_asked) {
    endpoint.answer_with({503, "text/html", {"<html>Back soon</html>"}});

    auto const response = post("", "");

    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 503);
    EXPECT_EQ(response->body, "<html>Back soon</html>");
    EXPECT_EQ(response->get_header_value("Content-Type"), "text/html");
    EXPECT_EQ(log.get_count(event_kind::token_fault_answered), 1U);
}

TEST_F(token_endpoint_test, sends_an_empty_fixed_answer) {
    endpoint.answer_with({200, "text/plain", {}});

    auto const response = post();

    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_THAT(response->body, IsEmpty());
}

TEST_F(token_endpoint_test, sends_pieces_as_chunks) {
    endpoint.answer_with({200, "application/json", {R"({"access_)", R"(token":"x"})"}});

    auto const response = post();

    ASSERT_TRUE(response);
    EXPECT_EQ(response->get_header_value("Transfer-Encoding"), "chunked");
    EXPECT_EQ(response->body, R"({"access_token":"x"})");
}

TEST_F(token_endpoint_test, cuts_an_answer_off) {
    endpoint.answer_with({200, "application/json", {R"({"access_token":"the-)"}, true});
    std::string received;
    httplib::Request request;
    request.method = "POST";
    request.path = "/token";
    request.content_receiver =
        [&](char const* data, std::size_t size, std::uint64_t, std::uint64_t) {
            received.append(data, size);
            return true;
        };

    auto const response = client.send(request);

    EXPECT_EQ(response.error(), httplib::Error::Read);
    EXPECT_EQ(received, R"({"access_token":"the-)");
}

TEST_F(token_endpoint_test, returns_to_normal_answers) {
    endpoint.answer_with({500, "text/plain", {"fault"}});

    endpoint.answer_normally();

    auto const response = post();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
}

} // namespace
} // namespace arvenhold::corvel::hub::dev
