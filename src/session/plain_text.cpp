// SPDX-FileCopyrightText: 2026 Arvenhold
// SPDX-License-Identifier: Apache-2.0

#include "session/plain_text.hpp"

#include <algorithm>

namespace arvenhold::corvel::hub {

namespace {

constexpr std::string_view spaces = " \t\r\n\v\f";

std::string_view first_line(std::string_view text) {
    text.remove_prefix(std::min(text.find_first_not_of(spaces), text.size()));
    text = text.substr(0, text.find_first_of("\r\n"));
    return text.substr(0, text.find_last_not_of(spaces) + 1);
}

void replace_all(std::string& text, std::string_view wanted, std::string_view replacement) {
    auto position = text.find(wanted);
    while (position != std::string::npos) {
        text.replace(position, wanted.size(), replacement);
        position = text.find(wanted, position + replacement.size());
    }
}

// "nats://user:password@host" becomes "nats://host".
void remove_credentials(std::string& text) {
    constexpr std::string_view before = "://";
    auto position = text.find(before);
    while (position != std::string::npos) {
        position += before.size();
        auto const end = std::min(text.find_first_of("/?# \"'", position), text.size());
        auto const at = text.rfind('@', end);
        if (at != std::string::npos && at >= position && at < end) {
            text.erase(position, at + 1 - position);
        }
        position = text.find(before, position);
    }
}

} // namespace

std::string plain_text(std::string_view text, std::string_view secret) {
    std::string result{first_line(text)};
    std::replace_if(
        result.begin(),
        result.end(),
        [](char character) { return static_cast<unsigned char>(character) < ' '; },
        ' ');
    if (!secret.empty()) {
        replace_all(result, secret, "***");
    }
    remove_credentials(result);
    return result;
}

} // namespace arvenhold::corvel::hub
