// SPDX-FileCopyrightText: 2026 Arvenhold
// SPDX-License-Identifier: Apache-2.0

// The program corvel-dev-hub, run as its users run it.

#include "connect_attempt.hpp"
#include "dev_hub/child_process.hpp"
#include "support/await.hpp"
#include "support/raw_peer.hpp"
#include "token_attempt.hpp"
#include "wire_messages.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace arvenhold::corvel::hub::dev {
namespace {

using testing::HasSubstr;
using testing::Optional;

constexpr char const* program = CORVEL_HUB_DEV_HUB_PROGRAM;

// "my%20%22client%22:my%20secret"
constexpr char const* authorization = "Basic bXklMjAlMjJjbGllbnQlMjI6bXklMjBzZWNyZXQ=";

// The process numbers of a process's children.
std::vector<pid_t> get_children(pid_t parent) {
    std::vector<pid_t> children;
    auto const tasks = "/proc/" + std::to_string(parent) + "/task";
    for (auto const& task : std::filesystem::directory_iterator{tasks}) {
        std::ifstream file{task.path() / "children"};
        for (pid_t child = 0; file >> child;) {
            children.push_back(child);
        }
    }
    return children;
}

bool is_gone(pid_t pid) {
    return ::kill(pid, 0) != 0;
}

std::uint64_t count_reconnects(connect_attempt const& client) {
    natsStatistics* created = nullptr;
    natsStatistics_Create(&created);
    std::unique_ptr<natsStatistics, decltype(&natsStatistics_Destroy)> const counts{
        created, &natsStatistics_Destroy};
    natsConnection_GetStats(client.connection.get(), created);
    std::uint64_t reconnects = 0;
    natsStatistics_GetCounts(created, nullptr, nullptr, nullptr, nullptr, &reconnects);
    return reconnects;
}

class running_program : public testing::Test {
protected:
    child_process child{
        program,
        {"--client-id",
         "my \"client\"",
         "--client-secret",
         "my secret",
         "--probe-interval",
         "50",
         "--verdict-delay",
         "0",
         "--max-payload",
         "100000"}};
    nlohmann::json access;
    pid_t server = -1;

    void SetUp() override {
        ASSERT_TRUE(child.wait_until_output_contains("\"}\n", patience)) << child.get_output();
        auto const output = child.get_output();
        auto const line = output.find("{\"");
        access = nlohmann::json::parse(output.substr(line, output.find('\n', line) - line));
        auto const children = get_children(child.get_pid());
        ASSERT_EQ(children.size(), 1U);
        server = children.front();
    }

    std::string get_token() {
        std::string const url = access["token_url"];
        httplib::Client client{url.substr(0, url.rfind('/'))};
        httplib::Headers const headers{{"Authorization", authorization}};
        auto const response = client.Post(
            "/token",
            headers,
            "grant_type=client_credentials&scope=hub.variables.readonly",
            "application/x-www-form-urlencoded");
        return nlohmann::json::parse(response->body)["access_token"];
    }
};

TEST_F(running_program, prints_what_a_client_needs_to_connect) {
    EXPECT_EQ(access["client_id"], "my \"client\"");
    EXPECT_EQ(access["client_secret"], "my secret");
    EXPECT_EQ(try_to_connect(access["nats_url"], get_token()).status, NATS_OK);
    auto const output = child.get_output();
    EXPECT_THAT(output, HasSubstr("The hub is ready. Ctrl-C ends it.\n"));
    EXPECT_THAT(output, HasSubstr("\n  NATS server     " + std::string{access["nats_url"]} + "\n"));
    EXPECT_THAT(
        output, HasSubstr("\n  token endpoint  " + std::string{access["token_url"]} + "\n"));
    EXPECT_THAT(output, HasSubstr("\n  client id       my \"client\"\n"));
    EXPECT_THAT(output, HasSubstr("\n  client secret   my secret\n"));
}

TEST_F(running_program, passes_its_options_on) {
    auto const client = try_to_connect(access["nats_url"], get_token());

    EXPECT_EQ(natsConnection_GetMaxPayload(client.connection.get()), 100'000);
}

TEST_F(running_program, writes_events) {
    EXPECT_TRUE(child.wait_until_output_contains(" registry ready\n", patience));
}

class ending_signal : public running_program, public testing::WithParamInterface<int> {};

TEST_P(ending_signal, ends_program_and_server) {
    child.send_signal(GetParam());

    ASSERT_TRUE(child.wait_until_ended(patience));
    EXPECT_THAT(child.get_exit_code(), Optional(0));
    EXPECT_TRUE(is_gone(server));
}

INSTANTIATE_TEST_SUITE_P(
    every_signal, ending_signal, testing::Values(SIGINT, SIGTERM), [](auto const& given) {
        return given.param == SIGINT ? "interrupt" : "terminate";
    });

TEST_F(running_program, takes_the_server_with_it_when_it_is_killed) {
    auto const token = get_token();

    child.send_signal(SIGKILL);

    // Not by its process number: who inherits the process may be slow to take note of its end.
    EXPECT_TRUE(
        await([&] { return try_to_connect(access["nats_url"], token).status == NATS_NO_SERVER; }));
}

TEST_F(running_program, restarts_the_server_on_user_signal_one) {
    auto const token = get_token();

    child.send_signal(SIGUSR1);

    EXPECT_TRUE(await([this] { return is_gone(server); }));
    EXPECT_TRUE(await([&] { return try_to_connect(access["nats_url"], token).status == NATS_OK; }));
}

TEST_F(running_program, restarts_the_registry_on_user_signal_two) {
    raw_peer peer{access["nats_url"], get_token()};
    auto states = peer.listen("v1.loc.registry.state.evt.changed");

    child.send_signal(SIGUSR2);

    EXPECT_EQ(decode_registry_state(states.take().bytes), 1);
}

// The command that injects a fault, run as from another terminal.
class fault_command : public running_program {
protected:
    std::string port;
    std::string token;

    void SetUp() override {
        running_program::SetUp();
        std::string const url = access["nats_url"];
        port = url.substr(url.rfind(':') + 1);
        token = get_token();
    }

    // What the command prints.
    std::string inject(std::string const& name, std::vector<std::string> const& more) {
        std::vector<std::string> arguments{"fault", name, "--nats-port", port};
        arguments.insert(arguments.end(), more.begin(), more.end());
        child_process const command{program, arguments};
        EXPECT_TRUE(command.wait_until_ended(patience));
        EXPECT_THAT(command.get_exit_code(), Optional(0));
        return command.get_output();
    }

    // Gives an active fault a duration that is over at once, and waits for its end.
    void end(std::string const& name, std::vector<std::string> more = {}) {
        more.emplace_back("1ms");
        inject(name, more);
        ASSERT_TRUE(child.wait_until_output_contains(" fault ended: " + name + "  ", patience));
    }

    natsStatus connect() {
        return try_to_connect(access["nats_url"], token).status;
    }

    int fetch_token(std::chrono::milliseconds limit = patience) {
        return request_token(access["token_url"], authorization, limit);
    }
};

TEST_F(fault_command, takes_the_server_away_and_brings_it_back) {
    EXPECT_EQ(inject("nats-down", {"10m"}), "nats-server is away for 10 min\n");
    EXPECT_EQ(connect(), NATS_NO_SERVER);

    end("nats-down");

    EXPECT_EQ(connect(), NATS_OK);
    EXPECT_TRUE(child.is_running());
}

TEST_F(fault_command, freezes_and_thaws_the_server) {
    EXPECT_EQ(inject("freeze", {"10m"}), "nats-server is frozen for 10 min\n");
    EXPECT_EQ(connect(), NATS_TIMEOUT);

    end("freeze");

    EXPECT_EQ(connect(), NATS_OK);
}

TEST_F(fault_command, leaves_connections_open_that_carry_nothing) {
    auto const client = try_to_connect(access["nats_url"], token);
    EXPECT_EQ(
        inject("half-open", {"10m"}),
        "connections to nats-server look open and carry nothing for 10 min\n");
    EXPECT_EQ(natsConnection_FlushTimeout(client.connection.get(), 100), NATS_TIMEOUT);
    EXPECT_EQ(natsConnection_Status(client.connection.get()), NATS_CONN_STATUS_CONNECTED);
    EXPECT_EQ(connect(), NATS_TIMEOUT);

    end("half-open");

    EXPECT_EQ(connect(), NATS_OK);
    EXPECT_TRUE(await([&client] { return count_reconnects(client) == 1; }));
}

TEST_F(fault_command, restarts_the_server) {
    EXPECT_EQ(inject("server-restart", {}), "nats-server is killed and started again\n");

    EXPECT_TRUE(is_gone(server));
    EXPECT_EQ(connect(), NATS_OK);
}

TEST_F(fault_command, closes_and_opens_the_token_endpoint) {
    EXPECT_EQ(inject("token-down", {"10m"}), "the token endpoint refuses connections for 10 min\n");
    EXPECT_EQ(fetch_token(), 0);

    end("token-down");

    EXPECT_EQ(fetch_token(), 200);
}

TEST_F(fault_command, delays_tokens) {
    EXPECT_EQ(
        inject("token-slow", {"10m", "--delay", "20m"}),
        "the token endpoint answers after 20 min, for 10 min\n");
    EXPECT_EQ(fetch_token(std::chrono::milliseconds{100}), -1);

    end("token-slow", {"--delay", "20m"});

    EXPECT_EQ(fetch_token(), 200);
}

TEST_F(fault_command, refuses_tokens) {
    EXPECT_EQ(inject("token-refuse", {"10m"}), "the token endpoint refuses tokens for 10 min\n");
    EXPECT_EQ(fetch_token(), 401);

    end("token-refuse");

    EXPECT_EQ(fetch_token(), 200);
}

TEST_F(fault_command, silences_the_registry) {
    raw_peer peer{access["nats_url"], token};
    auto const list = [&](std::chrono::milliseconds limit) {
        return peer.request("v1.loc.registry.providers.qry.read", make_list_query(), limit).status;
    };
    EXPECT_EQ(inject("registry-silent", {"10m"}), "the registry does not answer for 10 min\n");
    EXPECT_EQ(list(std::chrono::milliseconds{100}), NATS_TIMEOUT);

    end("registry-silent");

    EXPECT_EQ(list(patience), NATS_OK);
}

TEST_F(fault_command, makes_the_hub_print_begin_and_end) {
    inject("token-refuse", {"1ms"});

    EXPECT_TRUE(child.wait_until_output_contains(
        " fault begun: token-refuse  the token endpoint refuses tokens for 1 ms\n", patience));
    EXPECT_TRUE(child.wait_until_output_contains(
        " fault ended: token-refuse  the token endpoint grants tokens again\n", patience));
}

TEST_F(fault_command, lasts_ten_seconds_by_default) {
    EXPECT_EQ(inject("token-refuse", {}), "the token endpoint refuses tokens for 10 s\n");
}

TEST_F(fault_command, leaves_a_hub_that_ends_at_once) {
    inject("freeze", {"10m"});

    child.send_signal(SIGTERM);

    ASSERT_TRUE(child.wait_until_ended(patience));
    EXPECT_THAT(child.get_exit_code(), Optional(0));
    EXPECT_TRUE(is_gone(server));
}

TEST_F(fault_command, finds_no_hub_that_has_ended) {
    child.send_signal(SIGTERM);
    ASSERT_TRUE(child.wait_until_ended(patience));

    child_process const command{program, {"fault", "freeze", "--nats-port", port}};

    ASSERT_TRUE(command.wait_until_ended(patience));
    EXPECT_THAT(command.get_exit_code(), Optional(1));
    EXPECT_EQ(
        command.get_output(),
        "corvel-dev-hub: no development hub runs with nats-server on port " + port + "\n");
}

struct wrong_usage {
    char const* name;
    std::vector<std::string> arguments;
    char const* message;
};

class wrong_fault : public testing::TestWithParam<wrong_usage> {};

TEST_P(wrong_fault, is_refused_with_a_reason) {
    child_process const command{program, GetParam().arguments};

    ASSERT_TRUE(command.wait_until_ended(patience));
    EXPECT_THAT(command.get_exit_code(), Optional(2));
    EXPECT_THAT(command.get_output(), HasSubstr(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(
    every_mistake,
    wrong_fault,
    testing::Values(
        wrong_usage{"no_name", {"fault"}, "NAME is required\n"},
        wrong_usage{
            "unknown_name",
            {"fault", "flood"},
            "NAME: flood not in {nats-down,freeze,half-open,server-restart,token-down,token-slow,"
            "token-refuse,registry-silent,registry-reject}\n"},
        wrong_usage{
            "no_duration",
            {"fault", "freeze", "soon"},
            "soon is no duration; write 10, 10s, 3m or 500ms, at most 24 hours\n"},
        wrong_usage{
            "duration_of_a_restart",
            {"fault", "server-restart", "10s"},
            "server-restart has no duration\n"},
        wrong_usage{
            "delay_of_another_fault",
            {"fault", "freeze", "10s", "--delay", "3s"},
            "--delay belongs to token-slow\n"},
        wrong_usage{
            "option_of_the_hub",
            {"--token-port", "8080", "fault", "freeze"},
            "fault excludes --token-port\n"}),
    [](auto const& given) { return std::string{given.param.name}; });

TEST(program, explains_faults) {
    child_process const child{program, {"fault", "--help"}};

    ASSERT_TRUE(child.wait_until_ended(patience));
    EXPECT_THAT(child.get_exit_code(), Optional(0));
    for (auto const* const word :
         {"nats-down",
          "freeze",
          "server-restart",
          "token-down",
          "token-slow",
          "token-refuse",
          "registry-silent",
          "registry-reject",
          "DURATION",
          "--delay",
          "--nats-port",
          "Exit code: 0 "}) {
        EXPECT_THAT(child.get_output(), HasSubstr(word));
    }
}

TEST_F(running_program, ends_with_a_message_when_the_server_ends) {
    ::kill(server, SIGKILL);

    ASSERT_TRUE(child.wait_until_ended(patience));
    EXPECT_THAT(child.get_exit_code(), Optional(1));
    EXPECT_THAT(child.get_output(), HasSubstr("nats-server has ended\n"));
}

TEST(program, explains_itself) {
    child_process const child{program, {"--help"}};

    ASSERT_TRUE(child.wait_until_ended(patience));
    EXPECT_THAT(child.get_exit_code(), Optional(0));
    for (auto const* const word :
         {"--nats-port",
          "--token-port",
          "--nats-server",
          "--max-payload",
          "--client-id",
          "--client-secret",
          "--verdict-delay",
          "--probe-interval",
          "SIGUSR1",
          "SIGUSR2",
          "fault ",
          "Exit code: 0 "}) {
        EXPECT_THAT(child.get_output(), HasSubstr(word));
    }
}

TEST(program, finds_the_server_without_a_path) {
    child_process const child{"/usr/bin/env", {"PATH=/nowhere", program}};

    EXPECT_TRUE(child.wait_until_output_contains("The hub is ready.", patience));
}

TEST(program, refuses_an_unknown_option) {
    child_process const child{program, {"--unknown"}};

    ASSERT_TRUE(child.wait_until_ended(patience));
    EXPECT_THAT(child.get_exit_code(), Optional(2));
    EXPECT_THAT(child.get_output(), HasSubstr("--unknown"));
}

TEST(program, says_which_package_is_missing) {
    child_process const child{program, {"--nats-server", "no-such-program-anywhere"}};

    ASSERT_TRUE(child.wait_until_ended(patience));
    EXPECT_THAT(child.get_exit_code(), Optional(1));
    EXPECT_EQ(
        child.get_output(),
        "corvel-dev-hub: no-such-program-anywhere was not found; the Debian package nats-server "
        "has it: apt-get install nats-server\n");
}

} // namespace
} // namespace arvenhold::corvel::hub::dev
