// UTC instants as seconds since 1970 and their xs:dateTime / xs:duration
// texts, as the ONVIF services carry them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace onvif_sim {

// "2026-12-18T08:00:00Z".
std::string FormatDateTime(std::int64_t seconds);
// "20261218T080000Z", the form of an RTSP clock range.
std::string FormatClockTime(std::int64_t seconds);
// xs:dateTime with an optional fraction (dropped: the instant is floored to
// its second) and a zone of Z or +hh:mm / -hh:mm; no zone is read as UTC.
std::optional<std::int64_t> ParseDateTime(std::string_view text);
// xs:duration of days, hours, minutes and seconds ("PT1M", "P1DT2H",
// "PT0.5S" floored); years and months are refused.
std::optional<std::int64_t> ParseDuration(std::string_view text);
// The current time of the host, in seconds.
std::int64_t Now();

}  // namespace onvif_sim
