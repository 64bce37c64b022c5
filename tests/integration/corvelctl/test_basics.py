# SPDX-FileCopyrightText: 2026 Arvenhold
# SPDX-License-Identifier: Apache-2.0

"""Usage, version and contexts: what needs no hub."""

import json
import os
import re
import stat
import subprocess

from tool_run import HUB, PATIENCE, SECRET, TOOL, ToolTest, is_full, parse_objects

CONTEXT = ("--hub", "nats://plc:4222", "--token-url", "https://plc/token", "--client-id", "me")


class Usage(ToolTest):
    def test_explains_itself(self):
        result = self.expect(0, "--help")
        for word in ("providers", "context", "--hub", "--secret-file", "CORVEL_HUB", "Exit codes:"):
            self.assertIn(word, result.output)
        self.assertEqual(result.errors, "")

    def test_explains_every_command_in_120_columns(self):
        commands = re.findall(r"^  ([a-z]+)  ", self.expect(0, "--help").output.partition("Commands:")[2],
                              re.MULTILINE)
        self.assertIn("watch", commands)
        for command in commands:
            lines = self.expect(0, command, "--help").output.splitlines()
            self.assertLessEqual(max(map(len, lines)), 120, command)

    def test_says_which_file_to_give(self):
        for command, cure in (("provide", "browse PROVIDER -j >"), ("replay", "record PROVIDER -o ")):
            self.assertIn(": corvelctl " + cure, self.expect(2, command, "boiler").errors)

    def test_needs_a_command(self):
        result = self.expect(2)
        self.assertEqual(result.output, "")
        self.assertIn("corvelctl --help", result.errors)

    def test_asks_whether_another_command_was_meant(self):
        self.assertEqual(
            self.expect(2, "provider").errors,
            'corvelctl: no command "provider"; did you mean "provide" or "providers"?\n'
            "  see all commands: corvelctl --help\n")

    def test_names_the_commands_of_a_group(self):
        self.assertEqual(
            self.expect(2, "def").errors,
            'corvelctl: "def" needs a command: check fingerprint diff\n'
            "  see how it is used: corvelctl def --help\n")
        self.assertIn('no command "def dif"; did you mean "diff"? there are: check fingerprint diff',
                      self.expect(2, "def", "dif", "a", "b").errors)
        self.assertNotIn("Exit codes", self.expect(0, "def", "--help").output)

    def test_names_an_unknown_flag_and_the_help(self):
        result = self.expect(2, "providers", "--colour")
        self.assertIn("--colour", result.errors)
        self.assertIn("corvelctl providers --help", result.errors)
        self.assertIn('no flag "--ra"; did you mean "--raw"?',
                      self.expect(2, "read", "boiler", "--ra").errors)
        self.assertIn('no flag "--colour"; did you mean "--color"?',
                      self.expect(2, "--colour", "never", "providers").errors)

    def test_names_an_argument_too_many(self):
        self.assertIn('nothing expects the argument "extra"',
                      self.expect(2, "providers", "extra").errors)
        self.assertIn('no command "extra"', self.expect(2, "--hub=x", "extra").errors)

    def test_takes_no_secret_as_a_flag(self):
        for arguments in (("providers", "--client-secret", SECRET), ("--secret", SECRET, "providers")):
            self.assertIn("no flag takes a secret", self.expect(2, *arguments).errors)

    def test_shows_no_value_of_an_unknown_flag(self):
        self.assertIn('no flag "--password"\n', self.expect(2, "providers", "--password=" + SECRET).errors)
        self.assertIn('argument "nats://***@plc"', self.expect(2, "version", f"nats://me:{SECRET}@plc").errors)

    def test_refuses_numbers_out_of_range(self):
        for text in ("0", "x", "-1", "1.5"):
            self.assertEqual(self.expect(2, "watch", "--count", text).errors.splitlines()[0],
                             f'corvelctl: --count: "{text}" is no whole number from 1 on')
        self.assertIn('--port: "70000" is no whole number from 0 to 65535',
                      self.expect(2, "dev", "up", "--port", "70000").errors)

    def test_writes_errors_as_json_wherever_the_flag_stands(self):
        for arguments in (("version", "--timeout", "soon", "-j"), ("-j",), ("-j", "nope"),
                          ("read", "boiler", "--bogus", "-j"), ("def", "-j"), ("read", "-j")):
            error, = parse_objects(self.expect(2, *arguments).errors)
            self.assertEqual((error["type"], error["exit_code"]), ("error", 2))
        self.assertIn("no command is given", self.expect(2, "--quiet").errors)

    def test_refuses_a_time_limit_that_is_no_duration(self):
        self.assertIn("is no duration", self.expect(2, "version", "--timeout", "soon").errors)

    def test_shows_its_version(self):
        text = self.expect(0, "version").output
        self.assertRegex(text, r"^corvelctl \d+\.\d+\.\d+\n$")
        shown, = self.expect(0, "version", "--json").objects()
        self.assertEqual(text, f"corvelctl {shown['version']}\n")
        self.assertEqual(self.expect(0, "--version").output, text)
        self.assertEqual(self.expect(0, "--version", "--json").objects(), [shown])

    def test_explains_itself_as_json(self):
        for arguments in ((), ("dev", "fault")):
            shown, = self.expect(0, *arguments, "--help", "--json").objects()
            self.assertEqual(shown["text"], self.expect(0, *arguments, "--help").output)

    def test_explains_a_command_of_a_group_without_the_group(self):
        for command in ("version", "dev status", "context list"):
            self.assertTrue(self.expect(0, *command.split(), "--help").output.rstrip("\n").endswith(
                "Options of all commands: corvelctl --help"))


class ManPages(ToolTest):
    def show(self, program):
        shown = subprocess.run(
            ["man", "--warnings", "--local-file", f"{program}.1"], capture_output=True, text=True,
            check=True, env={**self.environment, "MANWIDTH": "80"})
        self.assertEqual(shown.stderr, "")
        return shown.stdout

    def test_have_everything_that_help_has(self):
        page = self.show(TOOL)
        commands = re.findall(r"^  ([a-z]+)  ", self.expect(0, "--help").output.partition("Commands:")[2],
                              re.MULTILINE)
        self.assertIn("watch", commands)
        for command in commands:
            self.assertIn(f"   corvelctl {command}", page)
        for text in ("--token-url URL", "corvelctl dev fault [OPTIONS] FAULT [DURATION]", "half-open",
                     "the registry rejected the definition"):
            self.assertIn(text, page)
        self.assertIn("corvel-dev-hub fault [OPTIONS] NAME [DURATION]", self.show(HUB))


class Connection(ToolTest):
    def test_says_what_is_missing(self):
        result = self.expect(2, "providers", "--hub", "nats://plc:4222")
        self.assertIn("--token-url (CORVEL_TOKEN_URL), --client-id (CORVEL_CLIENT_ID), "
                      "--secret-file (CORVEL_SECRET_FILE)\n", result.errors)
        self.assertIn("give everything, or nothing for the hub of `corvelctl dev up --demo`",
                      result.errors)
        self.assertIn("start a hub on this machine: corvelctl dev up --demo",
                      self.expect(2, "providers").errors)

    def test_recognises_swapped_urls(self):
        result = self.expect(2, "providers", "--hub", "http://plc/token", "--token-url",
                             "nats://plc:4222", "--client-id", "me", "--secret-file",
                             self.secret_file)
        self.assertEqual(
            result.errors,
            "corvelctl: the URLs are swapped: --hub is http://plc/token, --token-url is "
            "nats://plc:4222\n  --hub takes the one that begins with nats:// or tls://\n")

    def test_shows_no_password_of_a_url(self):
        """Every run checks that the secret is in no text."""
        rest = ("--client-id", "me", "--secret-file", self.secret_file)
        for hub, token_url, shown in (("https://U@x", "nats://U@y", ("https://***@x", "nats://***@y")),
                                      ("https://U@x", "https://U@y", ("https://***@x",)),
                                      ("nats://U@x", "tls://U@y", ("tls://***@y",)),
                                      ("nats://U@x", "U@y", (" ***@y",))):
            for command in (("providers",), ("context", "add", "plant")):
                result = self.expect(2, *command, "--hub", hub.replace("U", "me:" + SECRET), "--token-url",
                                     token_url.replace("U", "me:" + SECRET), *rest)
                for url in shown:
                    self.assertIn(url, result.errors)

    def test_writes_errors_as_json_too(self):
        result = self.expect(2, "providers", "--json")
        self.assertIn('{"v":1,"type":"error","exit_code":2,"text":"', result.errors)

    def test_needs_a_secret_file_that_is_there(self):
        result = self.expect(2, "providers", *CONTEXT, "--secret-file", self.folder / "nowhere")
        self.assertIn("No such file", result.errors)
        result = self.expect(2, "providers", *CONTEXT, "--secret-file", self.folder)
        self.assertIn(f"cannot use the secret file: cannot read {self.folder}: Is a directory",
                      result.errors)

    def test_needs_a_file_of_authorities_that_is_there(self):
        self.assertEqual(
            self.expect(2, "providers", *CONTEXT, "--secret-file", self.secret_file, "--ca-file",
                        self.folder / "nowhere").errors,
            f"corvelctl: cannot use the file of authorities: cannot read {self.folder}/nowhere: No "
            "such file or directory\n  give a PEM file with --ca-file (CORVEL_CA_FILE)\n")

    def test_needs_a_secret_in_the_file(self):
        empty = self.write_file("empty", "\n")
        self.assertIn("is empty", self.expect(
            2, "providers", *CONTEXT, "--secret-file", empty).errors)


class Contexts(ToolTest):
    def setUp(self):
        super().setUp()
        self.file = self.folder / ".config/corvelctl/contexts.json"

    def add(self, name, hub="nats://plc:4222"):
        return self.expect(0, "context", "add", name, "--hub", hub, *CONTEXT[2:], "--secret-file",
                           self.secret_file)

    def test_keeps_them_in_a_private_file_without_the_secret(self):
        self.add("plant")
        self.assertEqual(stat.S_IMODE(self.file.stat().st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(self.file.parent.stat().st_mode), 0o700)
        self.assertNotIn(SECRET, self.file.read_text(encoding="utf-8"))

    def test_uses_the_first_one_until_another_is_chosen(self):
        self.add("plant")
        self.add("bench", "nats://bench:4222")
        self.assertIn("* ", self.expect(0, "context", "list").output.splitlines()[2])
        self.expect(0, "context", "use", "bench")
        bench, plant = self.expect(0, "context", "list", "-j").objects()
        self.assertTrue(bench["current"])
        self.assertFalse(plant["current"])
        self.assertIn("nats://bench:4222", self.expect(0, "context", "show").output)

    def test_takes_the_servers_of_a_cluster(self):
        self.add("plant", "nats://one:4222,nats://two:4222")
        result = self.expect(2, "context", "add", "bad", "--hub", "nats://one:4222,http://two", *CONTEXT[2:],
                             "--secret-file", self.secret_file)
        self.assertIn("the URL of the hub is http://two", result.errors)

    def test_shows_one_without_passwords(self):
        self.add("plant", "nats://user:pass@plc:4222")
        shown, = self.expect(0, "context", "show", "plant", "-j").objects()
        self.assertEqual(shown["hub"], "nats://***@plc:4222")
        self.assertEqual(shown["secret_file"], str(self.secret_file))

    def test_shows_nothing_that_controls_a_terminal(self):
        self.add("a\u009b31m\u202e")
        for command in ("list", "show"):
            shown = self.expect(0, "context", command).output
            self.assertIn("a\\u009b31m\\u202e", shown)
            self.assertNotRegex(shown, "[\u0080-\u009f\u202e]")

    def test_asks_whether_another_name_was_meant(self):
        self.add("plant")
        self.assertEqual(
            self.expect(3, "context", "use", "plnat").errors,
            'corvelctl: no context "plnat"; did you mean "plant"?\n'
            "  see all contexts: corvelctl context list\n")

    def test_has_none_to_show_at_first(self):
        self.expect(3, "context", "show")
        self.assertIn("context add --help", self.expect(0, "context", "list").errors)

    def test_needs_every_setting(self):
        self.assertIn("a context needs --hub", self.expect(2, "context", "add", "plant").errors)

    def test_refuses_a_file_that_others_may_read(self):
        self.add("plant")
        self.file.chmod(0o640)
        result = self.expect(1, "context", "list")
        self.assertIn("others than its owner", result.errors)
        self.assertIn(f"chmod 600 {self.file}", result.errors)

    def test_refuses_a_file_of_something_else(self):
        self.add("plant")
        self.file.write_text("[]", encoding="utf-8")
        self.assertIn("not a file of contexts", self.expect(1, "context", "list").errors)

    def test_finds_their_folder_in_the_environment(self):
        self.environment["XDG_CONFIG_HOME"] = str(self.folder / "config")
        self.add("plant")
        self.assertTrue(os.path.exists(self.folder / "config/corvelctl/contexts.json"))


class Readers(ToolTest):
    """What reads standard output slowly, or not at all."""

    COUNT = 4000  # several pipes full

    def setUp(self):
        super().setUp()
        names = [f"{number:05}" for number in range(self.COUNT)]
        file = self.folder / ".config/corvelctl/contexts.json"
        file.parent.mkdir(parents=True)
        file.touch(0o600)
        file.write_text(json.dumps({
            "v": 1, "current": names[0],
            "contexts": {name: {"hub": "nats://plc:4222", "client_id": "me"} for name in names}}),
            encoding="utf-8")

    def test_command_ends_in_time_although_the_reader_is_stuck(self):
        process = self.start("context", "list", "--timeout", "2s")
        self.assertEqual(process.wait(PATIENCE), 6)
        self.assertIn("corvelctl: timeout after 2s", process.stderr.read())
        self.assertEqual(
            self.start("context", "list", "--timeout", "2s", stderr=subprocess.STDOUT).wait(PATIENCE), 6)

    def test_command_waits_for_a_non_blocking_pipe(self):
        reader, writer = os.pipe()
        os.set_blocking(writer, False)
        process = self.start("context", "list", "--timeout", "60s", stdout=writer)
        os.close(writer)
        with open(reader, encoding="utf-8") as output:
            self.wait_for(lambda: is_full(output), "a pipe that takes no more lines")
            self.assertEqual(len(output.readlines()), self.COUNT + 1)
        self.assertEqual((process.wait(PATIENCE), process.stderr.read()), (0, ""))
