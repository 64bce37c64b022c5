// SPDX-FileCopyrightText: 2026 Arvenhold
// SPDX-License-Identifier: Apache-2.0

#include "corvelctl/secrets.hpp"

#include "corvelctl/table.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace arvenhold::corvel::hub::ctl {

namespace {

constexpr std::string_view mask = "***";

void mask_secret(std::string& text, std::string_view secret) {
    if (secret.empty()) {
        return;
    }
    for (auto position = text.find(secret); position != std::string::npos;
         position = text.find(secret, position + mask.size())) {
        text.replace(position, secret.size(), mask);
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
