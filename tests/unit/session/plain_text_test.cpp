// SPDX-FileCopyrightText: 2026 Arvenhold
// SPDX-License-Identifier: Apache-2.0

#include "session/plain_text.hpp"

#include <gtest/gtest.h>

namespace arvenhold::corvel::hub {

namespace {

TEST(plain_text, is_the_first_line_that_is_not_blank_without_its_end) {
    EXPECT_EQ(plain_text(" \n\n  Provider oven: no answer \r\nmore\n"), "Provider oven: no answer");
    EXPECT_EQ(plain_text("\n \n"), "");
    EXPECT_EQ(plain_text(""), "");
}

TEST(plain_text, has_spaces_in_place_of_control_characters) {
    EXPECT_EQ(plain_text("no\tanswer\x1b[31m\x01!"), "no answer [31m !");
}

TEST(plain_text, hides_the_secret_wherever_it_is) {
    EXPECT_EQ(plain_text("s3cret refused (s3cret)", "s3cret"), "*** refused (***)");
}

TEST(plain_text, hides_nothing_if_the_secret_is_empty) {
    EXPECT_EQ(plain_text("refused", ""), "refused");
}

TEST(plain_text, leaves_user_and_password_out_of_urls) {
    EXPECT_EQ(
        plain_text("to nats://me:pass@host:4222, http://x@y/z?a@b: no"),
        "to nats://host:4222, http://y/z?a@b: no");
    EXPECT_EQ(plain_text("nats://host:4222 is not me@home"), "nats://host:4222 is not me@home");
}

} // namespace

} // namespace arvenhold::corvel::hub
