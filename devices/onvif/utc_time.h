// Times on the wire: xs:dateTime in UTC ("2024-03-31T01:30:00Z").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace onvif {

// Seconds since 1970 UTC of an xs:dateTime. A time without a zone is taken
// as UTC; fractions of a second are dropped; "+hh:mm"/"-hh:mm" offsets are
// applied. nullopt when the text is not a date and time.
std::optional<std::int64_t> ParseDateTime(std::string_view text);
// "YYYY-MM-DDThh:mm:ssZ".
std::string FormatDateTime(std::int64_t utcSeconds);

}  // namespace onvif
