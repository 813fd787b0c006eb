// WS-Security UsernameToken with PasswordDigest:
// Base64(SHA-1(nonce + created + password)), the nonce fresh from the
// system's random source for every request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace onvif {

std::string Base64(const std::vector<std::uint8_t>& bytes);
std::optional<std::vector<std::uint8_t>> DecodeBase64(std::string_view text);

std::string PasswordDigest(const std::vector<std::uint8_t>& nonce, std::string_view created,
                           std::string_view password);

// The <wsse:Security> header element for a request made at createdUtc
// (already corrected to the recorder's clock); empty when the random source
// fails.
std::string SecurityHeader(std::string_view user, std::string_view password,
                           std::int64_t createdUtc);

}  // namespace onvif
