// SPDX-FileCopyrightText: 2026 Arvenhold
// SPDX-License-Identifier: Apache-2.0

#include "support/case_name.hpp"
#include "support/thrown_message.hpp"
#include <hub/connect_options.hpp>

#include <gmock/gmock.h>

#include <functional>
#include <limits>
#include <stdexcept>
#include <utility>

namespace arvenhold::corvel::hub {

namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr int maximum_int = std::numeric_limits<int>::max();

client_credentials no_credentials(void* /*user_data*/) {
    return {};
}

TEST(default_connect_options, send_within_a_millisecond_and_wait_without_limit) {
    connect_options const options;

    EXPECT_FALSE(options.sends_immediately());
    EXPECT_EQ(options.get_write_deadline(), 0ms);
}

TEST(default_connect_options, reconnect_as_the_nats_client_does) {
    connect_options const options;

    EXPECT_EQ(options.get_reconnect_attempts(), 60);
    EXPECT_EQ(options.get_reconnect_wait(), 2s);
    EXPECT_EQ(options.get_reconnect_jitter(), 100ms);
    EXPECT_EQ(options.get_reconnect_tls_jitter(), 1s);
    EXPECT_EQ(options.get_reconnect_buffer(), 8'388'608U);
    EXPECT_FALSE(options.fails_requests_while_disconnected());
    EXPECT_EQ(options.get_ping_interval(), 2min);
    EXPECT_EQ(options.get_unanswered_pings(), 2);
}

TEST(default_connect_options, have_the_required_time_limits) {
    connect_options const options;

    EXPECT_EQ(options.get_request_time_limit(), 5s);
    EXPECT_EQ(options.get_verdict_time_limit(), 15s);
    EXPECT_EQ(options.get_connect_time_limit(), 2s);
    EXPECT_EQ(options.get_token_time_limit(), 5s);
}

TEST(default_connect_options, name_no_server_no_file_and_no_callback) {
    connect_options const options;

    EXPECT_EQ(options.get_client_name(), "");
    EXPECT_THAT(options.get_further_servers(), IsEmpty());
    EXPECT_FALSE(options.randomizes_servers());
    EXPECT_FALSE(options.is_tls_required());
    EXPECT_EQ(options.get_tls_ca_file(), "");
    EXPECT_EQ(options.get_tls_certificate_file(), "");
    EXPECT_EQ(options.get_tls_key_file(), "");
    EXPECT_EQ(options.get_tls_host_name(), "");
    EXPECT_FALSE(options.checks_token_endpoint());
    EXPECT_EQ(options.get_token_ca_file(), "");
    EXPECT_EQ(options.get_token_proxy(), "");
    EXPECT_EQ(options.get_credentials_callback(), nullptr);
    EXPECT_EQ(options.get_delivery_pool_size(), 0);
}

TEST(connect_options, keep_what_is_set) {
    int data = 0;

    auto const options = connect_options{}
                             .set_send_immediately(true)
                             .set_write_deadline(1s)
                             .set_reconnect_attempts(connect_options::unlimited_attempts)
                             .set_reconnect_wait(2ms)
                             .set_reconnect_jitter(3ms, 4ms)
                             .set_reconnect_buffer(0)
                             .set_fail_requests_while_disconnected(true)
                             .set_ping_interval(5ms)
                             .set_unanswered_pings(6)
                             .set_request_time_limit(7ms)
                             .set_verdict_time_limit(8ms)
                             .set_connect_time_limit(9ms)
                             .set_token_time_limit(10s)
                             .set_client_name("line 4")
                             .set_further_servers({"nats://a", "nats://b"})
                             .set_randomize_servers(true)
                             .set_token_endpoint_check(true, "ca.pem")
                             .set_token_proxy("http://proxy:3128")
                             .set_credentials_callback(&no_credentials, &data)
                             .set_delivery_pool_size(11);

    EXPECT_TRUE(options.sends_immediately());
    EXPECT_EQ(options.get_write_deadline(), 1s);
    EXPECT_EQ(options.get_reconnect_attempts(), -1);
    EXPECT_EQ(options.get_reconnect_wait(), 2ms);
    EXPECT_EQ(options.get_reconnect_jitter(), 3ms);
    EXPECT_EQ(options.get_reconnect_tls_jitter(), 4ms);
    EXPECT_EQ(options.get_reconnect_buffer(), 0U);
    EXPECT_TRUE(options.fails_requests_while_disconnected());
    EXPECT_EQ(options.get_ping_interval(), 5ms);
    EXPECT_EQ(options.get_unanswered_pings(), 6);
    EXPECT_EQ(options.get_request_time_limit(), 7ms);
    EXPECT_EQ(options.get_verdict_time_limit(), 8ms);
    EXPECT_EQ(options.get_connect_time_limit(), 9ms);
    EXPECT_EQ(options.get_token_time_limit(), 10s);
    EXPECT_EQ(options.get_client_name(), "line 4");
    EXPECT_THAT(options.get_further_servers(), ElementsAre("nats://a", "nats://b"));
    EXPECT_TRUE(options.randomizes_servers());
    EXPECT_TRUE(options.checks_token_endpoint());
    EXPECT_EQ(options.get_token_ca_file(), "ca.pem");
    EXPECT_EQ(options.get_token_proxy(), "http://proxy:3128");
    EXPECT_EQ(options.get_credentials_callback(), &no_credentials);
    EXPECT_EQ(options.get_credentials_user_data(), &data);
    EXPECT_EQ(options.get_delivery_pool_size(), 11);
}

TEST(connect_options, require_tls_with_each_option_for_it) {
    EXPECT_TRUE(connect_options{}.set_tls_required(true).is_tls_required());
    EXPECT_TRUE(connect_options{}.set_tls_ca_file("ca.pem").is_tls_required());
    EXPECT_TRUE(connect_options{}.set_tls_host_name("hub").is_tls_required());
    auto const with_certificate = connect_options{}.set_tls_client_certificate("c.pem", "k.pem");
    EXPECT_TRUE(with_certificate.is_tls_required());
    EXPECT_EQ(with_certificate.get_tls_certificate_file(), "c.pem");
    EXPECT_EQ(with_certificate.get_tls_key_file(), "k.pem");
}

TEST(connect_options, are_independent_of_their_copies) {
    auto options = connect_options{}.set_unanswered_pings(3);
    auto const copy = options;

    options.set_unanswered_pings(4);

    EXPECT_EQ(copy.get_unanswered_pings(), 3);
    EXPECT_EQ(options.get_unanswered_pings(), 4);
}

TEST(connect_options, have_default_values_after_they_were_moved_from) {
    auto options = connect_options{}.set_unanswered_pings(3);

    auto const moved = std::move(options);

    EXPECT_EQ(moved.get_unanswered_pings(), 3);
    // Promised to be usable:
    EXPECT_EQ(options.get_unanswered_pings(), 2);
}

TEST(connect_options, are_as_small_as_a_shared_pointer) {
    EXPECT_EQ(sizeof(connect_options), sizeof(std::shared_ptr<int>));
}

struct range_case {
    char const* name;
    std::function<void(connect_options&)> set;
    char const* message;
};

class connect_options_range : public testing::TestWithParam<range_case> {};

TEST_P(connect_options_range, is_checked_by_the_setter) {
    connect_options options;

    auto const message = thrown_message<std::invalid_argument>([&] { GetParam().set(options); });

    EXPECT_EQ(message, GetParam().message);
}

constexpr char const* accepted = "<nothing was thrown>";

INSTANTIATE_TEST_SUITE_P(
    of_every_number,
    connect_options_range,
    testing::Values(
        range_case{
            "write_deadline_below",
            [](auto& options) { options.set_write_deadline(-1ms); },
            "connect_options: write_deadline must not be -1 ms, only 0 ms to 86400000 ms"},
        range_case{
            "write_deadline_most",
            [](auto& options) { options.set_write_deadline(24h); },
            accepted},
        range_case{
            "write_deadline_above",
            [](auto& options) { options.set_write_deadline(24h + 1ms); },
            "connect_options: write_deadline must not be 86400001 ms, only 0 ms to 86400000 ms"},
        range_case{
            "attempts_below",
            [](auto& options) { options.set_reconnect_attempts(-2); },
            "connect_options: reconnect_attempts must not be -2, only -1 to 2147483647"},
        range_case{
            "attempts_least", [](auto& options) { options.set_reconnect_attempts(0); }, accepted},
        range_case{
            "attempts_most",
            [](auto& options) { options.set_reconnect_attempts(maximum_int); },
            accepted},
        range_case{
            "wait_below",
            [](auto& options) { options.set_reconnect_wait(0ms); },
            "connect_options: reconnect_wait must not be 0 ms, only 1 ms to 86400000 ms"},
        range_case{
            "jitter_least",
            [](auto& options) { options.set_reconnect_jitter(0ms, 0ms); },
            accepted},
        range_case{
            "jitter_below",
            [](auto& options) { options.set_reconnect_jitter(-1ms, 0ms); },
            "connect_options: reconnect_jitter must not be -1 ms, only 0 ms to 86400000 ms"},
        range_case{
            "tls_jitter_below",
            [](auto& options) { options.set_reconnect_jitter(0ms, -1ms); },
            "connect_options: reconnect_jitter with TLS must not be -1 ms, only 0 ms to 86400000 "
            "ms"},
        range_case{
            "buffer_most",
            [](auto& options) { options.set_reconnect_buffer(2'147'483'647U); },
            accepted},
        range_case{
            "buffer_above",
            [](auto& options) { options.set_reconnect_buffer(2'147'483'648U); },
            "connect_options: reconnect_buffer must not be 2147483648 bytes, only 0 bytes to "
            "2147483647 bytes"},
        range_case{
            "interval_below",
            [](auto& options) { options.set_ping_interval(0ms); },
            "connect_options: ping_interval must not be 0 ms, only 1 ms to 86400000 ms"},
        range_case{
            "pings_below",
            [](auto& options) { options.set_unanswered_pings(0); },
            "connect_options: unanswered_pings must not be 0, only 1 to 2147483647"},
        range_case{
            "request_below",
            [](auto& options) { options.set_request_time_limit(0ms); },
            "connect_options: request_time_limit must not be 0 ms, only 1 ms to 86400000 ms"},
        range_case{
            "verdict_below",
            [](auto& options) { options.set_verdict_time_limit(0ms); },
            "connect_options: verdict_time_limit must not be 0 ms, only 1 ms to 86400000 ms"},
        range_case{
            "connect_below",
            [](auto& options) { options.set_connect_time_limit(0ms); },
            "connect_options: connect_time_limit must not be 0 ms, only 1 ms to 86400000 ms"},
        range_case{
            "token_below",
            [](auto& options) { options.set_token_time_limit(0s); },
            "connect_options: token_time_limit must not be 0 s, only 1 s to 86400 s"},
        range_case{
            "token_most", [](auto& options) { options.set_token_time_limit(24h); }, accepted},
        range_case{
            "pool_below",
            [](auto& options) { options.set_delivery_pool_size(-1); },
            "connect_options: delivery_pool_size must not be -1, only 0 to 1024"},
        range_case{
            "pool_above",
            [](auto& options) { options.set_delivery_pool_size(1'025); },
            "connect_options: delivery_pool_size must not be 1025, only 0 to 1024"}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    of_every_text,
    connect_options_range,
    testing::Values(
        range_case{
            "name_with_a_quote",
            [](auto& options) { options.set_client_name("a\"b"); },
            "connect_options: client_name must not be a\"b, only text without quotes, backslashes "
            "and control characters"},
        range_case{
            "name_with_a_backslash",
            [](auto& options) { options.set_client_name("a\\"); },
            "connect_options: client_name must not be a\\, only text without quotes, backslashes "
            "and control characters"},
        range_case{
            "name_with_a_line_end",
            [](auto& options) { options.set_client_name("a\n"); },
            "connect_options: client_name must not be a\n, only text without quotes, backslashes "
            "and control characters"},
        range_case{
            "name_in_utf_8", [](auto& options) { options.set_client_name("\xc3\xbc"); }, accepted},
        range_case{
            "server_of_spaces",
            [](auto& options) {
                options.set_further_servers({"nats://a", " "});
            },
            "connect_options: further_servers must not be empty, only URLs"},
        range_case{
            "certificate_without_key",
            [](auto& options) { options.set_tls_client_certificate("c.pem", ""); },
            "connect_options: tls_client_certificate must not be one file, only two files or none"},
        range_case{
            "authorities_without_a_check",
            [](auto& options) { options.set_token_endpoint_check(false, "ca.pem"); },
            "connect_options: token_endpoint_check must not be off with a file of authorities, "
            "only off without one"}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    of_proxies,
    connect_options_range,
    testing::Values(
        range_case{"no_proxy", [](auto& options) { options.set_token_proxy(""); }, accepted},
        range_case{
            "proxy_without_scheme",
            [](auto& options) { options.set_token_proxy("proxy:3128"); },
            accepted},
        range_case{
            "proxy_for_any_traffic",
            [](auto& options) { options.set_token_proxy("socks5h://proxy"); },
            accepted},
        range_case{
            "proxy_with_password",
            [](auto& options) { options.set_token_proxy("http://user:password@proxy:3128"); },
            accepted},
        range_case{
            "proxy_without_host",
            [](auto& options) { options.set_token_proxy("http://"); },
            "connect_options: token_proxy must not be malformed, only a URL with the scheme http, "
            "https, "
            "socks4, socks4a, socks5 or socks5h"},
        range_case{
            "proxy_with_a_port_of_letters",
            [](auto& options) { options.set_token_proxy("http://proxy:port"); },
            "connect_options: token_proxy must not be malformed, only a URL with the scheme http, "
            "https, "
            "socks4, socks4a, socks5 or socks5h"},
        range_case{
            "proxy_with_a_space",
            [](auto& options) { options.set_token_proxy("http://the proxy:3128"); },
            "connect_options: token_proxy must not be malformed, only a URL with the scheme http, "
            "https, "
            "socks4, socks4a, socks5 or socks5h"},
        range_case{
            "proxy_of_another_kind",
            [](auto& options) { options.set_token_proxy("ftp://proxy"); },
            "connect_options: token_proxy must not be malformed, only a URL with the scheme http, "
            "https, "
            "socks4, socks4a, socks5 or socks5h"}),
    case_name);

TEST(connect_options, are_unchanged_by_a_refused_value) {
    auto options = connect_options{}.set_reconnect_jitter(3ms, 4ms);

    EXPECT_THROW(options.set_reconnect_jitter(5ms, -1ms), std::invalid_argument);

    EXPECT_EQ(options.get_reconnect_jitter(), 3ms);
}

} // namespace

} // namespace arvenhold::corvel::hub
