// SPDX-FileCopyrightText: 2026 Arvenhold
// SPDX-License-Identifier: Apache-2.0

#include "corvelctl/secrets.hpp"

#include "corvelctl/table.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace arvenhold::corvel::hub::ctl {

namespace {

constexpr std::string_view mask = "***";

struct json_character {
    std::size_t size; // in the text
    std::string meaning;
};

// What a text begins with: an escape of JSON, which has so many bytes, or a byte.
json_character read_json_character(std::string_view text) {
    json_character byte{1, std::string{text.substr(0, 1)}};
    if (byte.meaning != "\\") {
        return byte;
    }
    for (std::size_t const size : {2U, 6U, 12U}) {
        auto const read =
            nlohmann::json::parse('"' + std::string{text.substr(0, size)} + '"', nullptr, false);
        if (read.is_string()) {
            return {size, read.get<std::string>()};
        }
    }
    return byte;
}

// How many bytes of the text are the secret, as it is or as a string of JSON has it; 0 if it begins with another text.
std::size_t measure_secret(std::string_view text, std::string_view secret) {
    if (text.starts_with(secret)) {
        return secret.size();
    }
    std::size_t size = 0;
    while (!secret.empty() && size < text.size()) {
        auto const next = read_json_character(text.substr(size));
        if (!secret.starts_with(next.meaning)) {
            return 0;
        }
        size += next.size;
        secret.remove_prefix(next.meaning.size());
    }
    return secret.empty() ? size : 0;
}

void mask_secret(std::string& text, std::string_view secret) {
    for (std::size_t position = 0; position < text.size(); ++position) {
        auto const size = measure_secret(std::string_view{text}.substr(position), secret);
        if (size > 0) {
            text.replace(position, size, mask);
            position += mask.size() - 1;
        }
    }
}

// "nats://user:password@host" becomes "nats://***@host", and "user:password@host" becomes "***@host".
void mask_credentials(std::string& text) {
    auto at = text.rfind('@');
    while (at != std::string::npos) {
        auto const before = text.find_last_of("/?# \"'\n", at);
        auto const begin = before == std::string::npos ? 0 : before + 1;
        if (text.substr(0, begin).ends_with("://") || text.find(':', begin) < at) {
            text.replace(begin, at - begin, mask);
        }
        at = begin == 0 ? std::string::npos : text.rfind('@', begin - 1);
    }
}

// Empty if it is none of RFC 6749.
std::string describe_error_object(nlohmann::json const& object) {
    std::string said;
    for (auto const* const key : {"error", "error_description"}) {
        if (object.is_object() && object.contains(key) && object[key].is_string()) {
            said += (said.empty() ? "" : ": ") + object[key].get<std::string>();
        }
    }
    return said;
}

} // namespace

std::string remove_secrets(std::string_view text, secret_list const& secrets) {
    std::string clean{text};
    auto const token = clean.find("access_token");
    if (token != std::string::npos) {
        clean.erase(token).append(mask);
    }
    for (auto const& secret : secrets) {
        mask_secret(clean, secret);
    }
    mask_credentials(clean);
    return clean;
}

std::string describe_token_reply(std::string_view reply, secret_list const& secrets) {
    auto const said = describe_error_object(nlohmann::json::parse(reply, nullptr, false));
    if (!said.empty()) {
        return remove_secrets(said, secrets);
    }
    constexpr std::size_t longest = 120;
    auto const clean = remove_secrets(reply, secrets);
    auto const line = clean.substr(0, clean.find_first_of("\r\n"));
    return line.size() > longest ? std::string{cut_text(line, longest)} + "..." : line;
}

} // namespace arvenhold::corvel::hub::ctl
