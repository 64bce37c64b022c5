// SPDX-FileCopyrightText: 2026 Arvenhold
// SPDX-License-Identifier: Apache-2.0

#include "exchange_with_session.hpp"

#include <stdexcept>

namespace arvenhold::corvel::hub {

namespace {

using testing::HasSubstr;
using testing::Not;

class session_during_outages : public exchange_with_session {
protected:
    void start() {
        watcher.start();
        ASSERT_TRUE(becomes_live(temperature, 20.0));
    }

    consumer_session watcher{"watcher", access(), quick_settings()};
    followed_variable<double> temperature = watcher.follow<double>("oven", "temperature");
};

TEST_F(session_during_outages, shows_live_values_and_changes) {
    start_oven(77, 20.0);
    EXPECT_EQ(temperature.now().freshness, freshness::never_received);
    start();

    publish_temperature(21.5);

    EXPECT_TRUE(becomes_live(temperature, 21.5));
    EXPECT_EQ(temperature.now().when, at_noon);
    EXPECT_TRUE(temperature.now().is_good());
    EXPECT_TRUE(watcher.wait_until_ready(std::chrono::seconds{30}));
}

TEST_F(session_during_outages, says_in_words_that_it_is_starting_and_ready) {
    EXPECT_EQ(watcher.get_status().text, "starting");
    EXPECT_EQ(watcher.get_provider_status("oven").text, "starting");

    start_oven(77, 20.0);
    start();
    ASSERT_TRUE(watcher.wait_until_ready(std::chrono::seconds{30}));

    EXPECT_EQ(watcher.get_status().text, "ready");
    EXPECT_EQ(watcher.get_provider_status("oven").text, "ready");
}

TEST_F(session_during_outages, waits_for_a_hub_that_is_absent) {
    hub.get_nats_server().stop();
    watcher.start();
    ASSERT_TRUE(
        await([&] { return watcher.get_status().reason == session_reason::server_unreachable; }));
    EXPECT_EQ(watcher.get_status().state, session_state::connecting);

    hub.get_nats_server().start();
    start_oven(77, 20.0);

    EXPECT_TRUE(becomes_live(temperature, 20.0));
    EXPECT_TRUE(watcher.wait_until_ready(std::chrono::seconds{30}));
}

TEST_F(session_during_outages, waits_for_a_token) {
    hub.get_token_endpoint().answer_with({401, "text/plain", {"no"}});
    watcher.start();
    ASSERT_TRUE(
        await([&] { return watcher.get_status().reason == session_reason::access_denied; }));

    hub.get_token_endpoint().answer_normally();
    start_oven(77, 20.0);

    EXPECT_TRUE(becomes_live(temperature, 20.0));
}

TEST_F(session_during_outages, says_without_secrets_which_server_it_cannot_reach) {
    auto careless = access();
    careless.server_url = "nats://developer:password@127.0.0.1:1/developer-secret";
    consumer_session panel{"panel", careless, quick_settings()};
    panel.start();
    ASSERT_TRUE(
        await([&] { return panel.get_status().reason == session_reason::server_unreachable; }));

    auto const text = panel.get_status().text;

    EXPECT_THAT(text, HasSubstr("nats://127.0.0.1:1/***"));
    EXPECT_THAT(text, Not(HasSubstr("password")));
}

TEST_F(session_during_outages, reads_everything_again_after_a_restart_of_the_server) {
    start_oven(77, 20.0);
    start();

    hub.get_nats_server().kill();
    ASSERT_TRUE(becomes_stale(temperature));
    EXPECT_EQ(temperature.now().value, 20.0);
    oven.reset();
    hub.get_nats_server().start();
    start_oven(77, 25.0);

    EXPECT_TRUE(becomes_live(temperature, 25.0));
    EXPECT_TRUE(await([&] { return watcher.get_status().state == session_state::ready; }));
}

TEST_F(session_during_outages, shows_values_as_stale_while_the_server_hangs) {
    start_oven(77, 20.0);
    start();

    hub.get_nats_server().freeze();
    ASSERT_TRUE(becomes_stale(temperature));
    hub.get_nats_server().thaw();

    EXPECT_TRUE(becomes_live(temperature, 20.0));
}

TEST_F(session_during_outages, counts_the_age_of_stale_values) {
    start_oven(77, 20.0);
    start();
    auto const before = std::chrono::steady_clock::now();

    hub.get_nats_server().kill();
    ASSERT_TRUE(becomes_stale(temperature));
    auto const first = temperature.now().stale_for;

    EXPECT_TRUE(await([&] { return temperature.now().stale_for > first; }));
    EXPECT_LE(temperature.now().stale_for, std::chrono::steady_clock::now() - before);
}

TEST_F(session_during_outages, puts_its_states_into_words) {
    EXPECT_EQ(watcher.get_status().text, "starting");
    EXPECT_EQ(watcher.get_provider_status("oven").text, "starting");
    start_oven(77, 20.0);
    start();

    EXPECT_TRUE(await([&] { return watcher.get_status().text == "ready"; }));
    EXPECT_EQ(watcher.get_provider_status("oven").text, "ready");
    watcher.stop();
    EXPECT_EQ(watcher.get_status().text, "stopped");
}

TEST_F(session_during_outages, is_not_started_after_it_was_stopped) {
    watcher.stop();

    EXPECT_THROW(watcher.start(), std::logic_error);

    EXPECT_EQ(watcher.get_status().state, session_state::stopped);
}

// The registry has the providers announce their definitions again, after which everything is read.
TEST_F(session_during_outages, reads_everything_again_after_a_restart_of_the_registry) {
    start_oven(77, 20.0);
    recorded<shown> told;
    temperature.on_change([&](auto const& now) { told.add({now.value, now.freshness}); });
    start();
    ASSERT_TRUE(told.wait_for({20.0, freshness::live}));

    hub.get_registry().restart();
    ASSERT_TRUE(told.wait_for({20.0, freshness::stale}));
    told.forget();
    ASSERT_TRUE(becomes_live(temperature, 20.0));
    publish_temperature(26.0);

    EXPECT_TRUE(told.wait_for({26.0, freshness::live}));
    watcher.stop();
}

TEST_F(session_during_outages, says_that_the_registry_is_silent) {
    auto impatient = access();
    impatient.options.set_request_time_limit(std::chrono::milliseconds{100});
    consumer_session second{"second", impatient, quick_settings()};
    start_oven(77, 20.0);
    auto const followed = second.follow<double>("oven", "temperature");
    hub.get_registry().go_silent();
    second.start();

    ASSERT_TRUE(await([&] {
        return second.get_status().reason == session_reason::registry_silent;
    })) << second.get_status().text;

    hub.get_registry().speak_again();
    EXPECT_TRUE(becomes_live(followed, 20.0));
}

TEST_F(session_during_outages, repairs_two_sessions_of_one_process) {
    start_oven(77, 20.0);
    consumer_session second{"second", access(), quick_settings()};
    auto const seen = second.follow<double>("oven", "temperature");
    second.start();
    start();
    ASSERT_TRUE(becomes_live(seen, 20.0));

    hub.get_nats_server().kill();
    ASSERT_TRUE(becomes_stale(seen));
    ASSERT_TRUE(becomes_stale(temperature));
    hub.get_nats_server().start();

    EXPECT_TRUE(becomes_live(seen, 20.0));
    EXPECT_TRUE(becomes_live(temperature, 20.0));
}

TEST_F(session_during_outages, tells_that_a_provider_is_lost_after_its_stale_values) {
    start_oven(77, 20.0);
    recorded<std::string> told;
    temperature.on_change([&](auto const& now) {
        told.add(now.freshness == freshness::live ? "live" : "stale");
        if (now.value == 21.0 && now.freshness == freshness::live) {
            oven.reset(); // while the session's thread is busy
            EXPECT_TRUE(await([&] { return temperature.now().freshness == freshness::stale; }));
        }
    });
    watcher.set_status_handler([&](auto const& provider, auto const& status) {
        if (provider == "oven" && status.state == session_state::degraded) {
            told.add("lost");
        }
    });
    start();

    publish_temperature(21.0);

    ASSERT_TRUE(told.wait_for("lost"));
    EXPECT_THAT(told.get(), testing::ElementsAre("live", "live", "stale", "lost"));
}

TEST_F(session_during_outages, tells_loss_and_return_in_order_with_the_values) {
    start_oven(77, 20.0);
    recorded<shown> told;
    consumer_session second{"second", access(), quick_settings()};
    auto followed = second.follow<double>("oven", "temperature", change_queue::every(100));
    followed.on_change([&](auto const& now) { told.add({now.value, now.freshness}); });
    second.start();
    ASSERT_TRUE(told.wait_for({20.0, freshness::live}));
    publish_temperature(21.0);
    ASSERT_TRUE(told.wait_for({21.0, freshness::live}));

    oven.reset();
    ASSERT_TRUE(told.wait_for({21.0, freshness::stale}));
    start_oven(78, 22.0);
    ASSERT_TRUE(told.wait_for({22.0, freshness::live}));

    EXPECT_THAT(
        told.get(),
        testing::ElementsAre(
            shown{20.0, freshness::live},
            shown{21.0, freshness::live},
            shown{21.0, freshness::stale},
            shown{22.0, freshness::live}));
}

} // namespace

} // namespace arvenhold::corvel::hub
