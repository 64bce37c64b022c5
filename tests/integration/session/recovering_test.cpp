// SPDX-FileCopyrightText: 2026 Arvenhold
// SPDX-License-Identifier: Apache-2.0

#include "oven_on_hub.hpp"

#include <vector>

namespace arvenhold::corvel::hub {

namespace {

using testing::Contains;
using testing::HasSubstr;
using testing::Not;

class recovering_oven : public oven_on_hub {
protected:
    variable_handle<double> temperature = oven->declare<double>("temperature", 20.0);
    variable_handle<bool> door = oven->declare<bool>("door", false);
    recorded<session_state> states;

    recovering_oven() {
        oven->set_status_handler(
            [this](session_status const& status) { states.add(status.state); });
    }

    // Both variables reach consumers with what was set last, and the session is ready.
    void expect_recovery() {
        ASSERT_TRUE(becomes(session_state::ready)) << oven->get_status().text;
        EXPECT_TRUE(sees("temperature", {22.0, variable_quality::uncertain, at_one}));
        EXPECT_TRUE(sees("door", {true, good, at_noon}));
    }

    void set_both() {
        temperature.set(21.0, good, at_noon);
        door.set(true, good, at_noon);
        temperature.set(22.0, variable_quality::uncertain, at_one);
    }

    using oven_on_hub::becomes;

    bool becomes(session_state state, session_reason reason) {
        return await([&] {
            auto const status = oven->get_status();
            return status.state == state && status.reason == reason;
        });
    }
};

TEST_F(recovering_oven, waits_for_a_hub_that_is_absent) {
    hub.get_nats_server().stop();
    set_both();
    oven->start();
    ASSERT_TRUE(becomes(session_state::connecting, session_reason::server_unreachable));

    hub.get_nats_server().start();

    expect_recovery();
}

TEST_F(recovering_oven, comes_back_after_a_restart_of_the_server) {
    start();
    door.set(true, good, at_noon);
    hub.get_nats_server().kill();
    ASSERT_TRUE(becomes(session_state::degraded));
    temperature.set(22.0, variable_quality::uncertain, at_one);

    hub.get_nats_server().start();

    expect_recovery();
    EXPECT_THAT(
        states.get(),
        testing::AllOf(Contains(session_state::degraded), Contains(session_state::ready)));
}

TEST_F(recovering_oven, comes_back_when_its_token_is_accepted_again) {
    start();
    hub.get_token_endpoint().answer_with({.status = 401, .body = {"{}"}});
    hub.get_nats_server().restart();
    ASSERT_TRUE(becomes(session_state::degraded, session_reason::access_denied));
    set_both();
    // The NATS client would have given up for good after the second refusal.
    auto const before = hub.get_token_endpoint().get_requests().size();
    ASSERT_TRUE(hub.get_token_endpoint().wait_until_requested(before + 3, patience));

    hub.get_token_endpoint().answer_normally();

    expect_recovery();
}

TEST_F(recovering_oven, notices_a_server_that_hangs_and_comes_back_with_it) {
    start();
    hub.get_nats_server().freeze();
    ASSERT_TRUE(becomes(session_state::degraded));
    set_both();

    hub.get_nats_server().thaw();

    expect_recovery();
}

TEST_F(recovering_oven, sends_every_change_of_the_outage_if_it_keeps_them) {
    auto const count = oven->declare<std::int64_t>("count", 0);
    oven->keep_changes(count.as_any(), 10);
    start();
    raw_peer peer{hub.get_nats_server().get_url(), hub.get_nats_server().get_token()};
    recorded<variable_value> counted;
    peer.on_message("v1.loc.oven.vars.evt.changed", [&](peer_message const& message) {
        for (auto const& item : change_event_in(message.bytes).items) {
            counted.add(item.value);
        }
    });
    hub.get_token_endpoint().answer_with({.status = 401, .body = {"{}"}});
    hub.get_nats_server().restart();
    ASSERT_TRUE(becomes(session_state::degraded));
    for (std::int64_t number = 1; number <= 3; ++number) {
        count.set(number);
    }
    peer.settle(); // it is connected again, and misses nothing

    hub.get_token_endpoint().answer_normally();

    ASSERT_TRUE(counted.wait_for_count(3));
    EXPECT_THAT(
        counted.get(),
        testing::ElementsAre(
            variable_value{std::int64_t{1}},
            variable_value{std::int64_t{2}},
            variable_value{std::int64_t{3}}));
}

// The hub takes messages of up to 8 MiB.
TEST_F(recovering_oven, drops_a_change_that_is_too_large_for_a_message) {
    auto const notes = oven->declare<std::string>("notes", "");
    oven->keep_changes(notes.as_any(), 10);
    start();

    notes.set(std::string(std::size_t{9} * 1024 * 1024, 'x'));
    notes.set("short", good, at_noon);

    EXPECT_TRUE(
        diagnostics.texts.wait_for("oven: dropped an event of 1 change, because it is larger than "
                                   "the server's max_payload"));
    EXPECT_TRUE(sees("notes", {std::string{"short"}, good, at_noon}));
    EXPECT_EQ(notes.as_any().get_dropped_changes(), 1U);
}

TEST_F(recovering_oven, is_known_to_a_registry_that_has_restarted) {
    start();
    set_both();

    hub.get_registry().restart();

    ASSERT_TRUE(hub.get_registry().wait_until_provider_listed("oven", patience));
    expect_recovery();
}

TEST_F(recovering_oven, registers_again_when_the_registry_changes_its_mind) {
    hub.get_registry().reject("oven");
    set_both();
    oven->start();
    ASSERT_TRUE(becomes(session_state::connecting, session_reason::definition_rejected));

    hub.get_registry().judge_normally();

    expect_recovery();
}

TEST_F(recovering_oven, registers_again_after_a_restarted_registry_has_rejected_it) {
    start();
    set_both();
    ASSERT_TRUE(sees("door", {true, good, at_noon})); // nothing is left to be sent
    hub.get_registry().reject("oven");
    hub.get_registry().restart();
    ASSERT_TRUE(becomes(session_state::degraded, session_reason::definition_rejected));

    hub.get_registry().judge_normally();

    expect_recovery();
}

TEST_F(recovering_oven, registers_again_after_a_restarted_registry_has_not_answered) {
    auto hasty = access();
    hasty.options.set_verdict_time_limit(std::chrono::seconds{1});
    provider_session mixer{"mixer", hasty, quick()};
    auto const speed = mixer.declare<double>("speed", 1.0);
    mixer.start();
    ASSERT_TRUE(mixer.wait_until_ready(patience));
    hub.get_registry().set_verdict_copies(0);
    hub.get_registry().restart();
    ASSERT_TRUE(
        await([&] { return mixer.get_status().reason == session_reason::registry_silent; }));
    speed.set(2.0, good, at_one);

    hub.get_registry().set_verdict_copies(1);

    ASSERT_TRUE(mixer.wait_until_ready(patience));
    EXPECT_TRUE(hub.get_registry().wait_until_provider_listed("mixer", patience));
    EXPECT_TRUE(sees("speed", {2.0, good, at_one}, "mixer"));
}

TEST_F(recovering_oven, waits_for_no_verdict_from_a_server_that_is_gone) {
    auto patient = access();
    patient.options.set_verdict_time_limit(std::chrono::hours{1});
    provider_session mixer{"mixer", patient, quick()};
    hub.get_registry().set_verdict_copies(0);
    mixer.start();
    ASSERT_TRUE(await([&] { return hub.get_registry().get_definition("mixer").has_value(); }));

    hub.get_nats_server().kill();
    hub.get_registry().set_verdict_copies(1);
    hub.get_nats_server().start();

    EXPECT_TRUE(mixer.wait_until_ready(patience));
}

TEST_F(recovering_oven, tells_no_secret_and_no_line_end) {
    auto careless = access();
    careless.server_url = "nats://developer:password@127.0.0.1:1/developer-secret";
    provider_session mixer{"mixer", careless, quick()};
    mixer.start();
    ASSERT_TRUE(
        await([&] { return mixer.get_status().reason == session_reason::server_unreachable; }));

    auto const text = mixer.get_status().text;

    EXPECT_THAT(text, HasSubstr("nats://127.0.0.1:1/***"));
    EXPECT_THAT(text, Not(HasSubstr("password")));
    EXPECT_THAT(text, Not(HasSubstr("\n")));
}

TEST_F(recovering_oven, shares_a_process_with_another_session) {
    provider_session mixer{"mixer", access(), quick()};
    auto const speed = mixer.declare<double>("speed", 1.0);
    mixer.start();
    start();
    ASSERT_TRUE(mixer.wait_until_ready(patience));

    hub.get_nats_server().restart();
    set_both();
    speed.set(2.0, good, at_one);

    expect_recovery();
    EXPECT_TRUE(sees("speed", {2.0, good, at_one}, "mixer"));
}

TEST_F(recovering_oven, does_not_wait_for_a_session_that_waits_long_before_its_next_attempt) {
    auto nowhere = access();
    nowhere.server_url = "nats://127.0.0.1:1";
    constexpr std::chrono::hours long_wait{1};
    provider_session patient{"patient", nowhere, quick().set_retry(long_wait, long_wait)};
    patient.start();
    ASSERT_TRUE(
        await([&] { return patient.get_status().reason == session_reason::server_unreachable; }));

    oven->start();

    EXPECT_TRUE(oven->wait_until_ready(patience));
}

TEST_F(recovering_oven, never_shows_one_variable_of_a_swapped_pair_as_the_other) {
    oven->stop();
    provider_session before{"pair", access(), quick()};
    before.declare<double>("a", 1.0).set(1.0);
    before.declare<double>("b", 2.0).set(2.0);
    auto const hash = before.content_hash();
    before.start();
    ASSERT_TRUE(before.wait_until_ready(patience));
    consumer watching{"watching", true, nullptr, nullptr};
    connect(watching);
    auto const connection = watching.attach_to_provider("pair");
    auto const old_fingerprint = connection->get_current_variables().fingerprint;

    before.stop();
    provider_session after{"pair", access(), quick()};
    after.declare<double>("b", 2.0).set(2.0);
    after.declare<double>("a", 1.0).set(1.0);
    EXPECT_EQ(after.content_hash(), hash); // the same set, in another order
    after.start();
    ASSERT_TRUE(after.wait_until_ready(patience));

    ASSERT_TRUE(await([&] {
        auto const variables = connection->get_current_variables();
        auto const changed = variables.fingerprint != old_fingerprint;
        for (auto const& [id, variable] : variables) {
            auto const value = std::get<0>(variable->get_value_with_timestamp());
            // Between a new definition and its values, a consumer of the core shows zeros.
            EXPECT_NE(value, variable_value{variable->get_path() == "a" ? 2.0 : 1.0});
        }
        return changed;
    }));
    EXPECT_EQ(connection->get_current_variables().fingerprint >> 32U, hash);
}

} // namespace

} // namespace arvenhold::corvel::hub
