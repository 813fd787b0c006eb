// xs:duration texts as the ONVIF services carry them, and the host's clock.
// Instants and their texts are platform/utc_text.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace onvif_sim {

// xs:duration of days, hours, minutes and seconds ("PT1M", "P1DT2H",
// "PT0.5S" floored); years and months are refused.
std::optional<std::int64_t> ParseDuration(std::string_view text);
// The current time of the host, in seconds.
std::int64_t Now();

}  // namespace onvif_sim
