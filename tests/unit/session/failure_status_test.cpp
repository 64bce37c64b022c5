// SPDX-FileCopyrightText: 2026 Arvenhold
// SPDX-License-Identifier: Apache-2.0

#include "session/failure_status.hpp"

#include <hub/connection_failed.hpp>
#include <hub/invalid_provider_definition.hpp>
#include <hub/operational_state_invalid.hpp>

#include <gmock/gmock.h>

#include <new>
#include <stdexcept>

namespace arvenhold::corvel::hub {

namespace {

using testing::HasSubstr;
using testing::Not;

failure failure_of(std::exception const& thrown) {
    return failure_of_connecting(thrown, "s3cret");
}

connection_failed refused_with(int nats_status) {
    return connection_failed::while_connecting(
        client_kind::provider,
        "oven",
        "connect to",
        "nats://user:pass@host:4222",
        nats_status,
        "no s3cret");
}

connection_failed unanswered_with(int nats_status) {
    return connection_failed::on_subject(
        client_kind::consumer,
        "panel",
        "request the initial providers list",
        nats_status,
        "nothing",
        "v1.loc.registry.providers.qry.read");
}

TEST(failure_of_connecting, is_denied_access_without_an_accepted_token) {
    EXPECT_EQ(failure_of(refused_with(11)).reason, session_reason::access_denied);
    EXPECT_EQ(failure_of(refused_with(0)).reason, session_reason::access_denied);
}

TEST(failure_of_connecting, is_an_unreachable_server_otherwise) {
    EXPECT_EQ(failure_of(refused_with(6)).reason, session_reason::server_unreachable);
    EXPECT_EQ(failure_of(refused_with(26)).reason, session_reason::server_unreachable);
}

TEST(failure_of_connecting, names_what_the_registry_does) {
    EXPECT_EQ(
        failure_of(operational_state_invalid::for_client(client_kind::provider, "oven", "timeout"))
            .reason,
        session_reason::registry_silent);
    EXPECT_EQ(
        failure_of(invalid_provider_definition{"oven", 7}).reason,
        session_reason::definition_rejected);
}

TEST(failure_of_connecting, is_a_silent_registry_if_nothing_answers_the_first_request) {
    EXPECT_EQ(failure_of(unanswered_with(34)).reason, session_reason::registry_silent);
    EXPECT_EQ(failure_of(unanswered_with(26)).reason, session_reason::registry_silent);
}

TEST(failure_of_connecting, is_an_unreachable_server_if_the_link_breaks_during_the_first_request) {
    EXPECT_EQ(failure_of(unanswered_with(5)).reason, session_reason::server_unreachable);
}

TEST(failure_of_reading, tells_a_hanging_provider_from_an_unreadable_one) {
    EXPECT_EQ(
        failure_of_reading(refused_with(26), "s3cret").reason, session_reason::provider_silent);
    EXPECT_EQ(
        failure_of_reading(std::runtime_error{"malformed"}, "s3cret").reason,
        session_reason::values_unreadable);
    EXPECT_EQ(
        failure_of_reading(std::bad_alloc{}, "s3cret").reason, session_reason::internal_failure);
}

TEST(failure_of_reading, says_it_without_secrets) {
    EXPECT_EQ(failure_of_reading(std::runtime_error{"no s3cret\n"}, "s3cret").text, "no ***");
}

TEST(failure_of_connecting, is_internal_if_it_is_nothing_else) {
    EXPECT_EQ(failure_of(std::bad_alloc{}).reason, session_reason::internal_failure);
}

TEST(failure_of_connecting, says_it_in_one_line_without_secrets) {
    auto const text = failure_of(refused_with(6)).text;

    EXPECT_THAT(text, HasSubstr("nats://host:4222"));
    EXPECT_THAT(text, HasSubstr("no ***"));
    EXPECT_THAT(text, Not(HasSubstr("pass")));
    EXPECT_THAT(text, Not(HasSubstr("\n")));
}

} // namespace

} // namespace arvenhold::corvel::hub
