// UTC instants (seconds since 1970) as ONVIF and RTSP write them: xs:dateTime
// "2024-03-31T01:30:00Z" and the RTSP clock form "20240331T013000Z".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

std::string UtcDateTimeText(std::int64_t seconds);
std::string UtcClockText(std::int64_t seconds);

// An xs:dateTime read strictly: a real date (no 31 February) of the years
// 0001 to 9999, hh:mm:ss with 24:00:00 as the next day's start and a leap
// second 60 taken as the next second, an optional fraction of at least one
// digit (dropped), and a zone of Z or +hh:mm / -hh:mm up to 14:00; no zone
// is read as UTC. White space around it is allowed, as XML collapses it.
// nullopt for anything else.
std::optional<std::int64_t> ParseUtcDateTime(std::string_view text);

}  // namespace platform
