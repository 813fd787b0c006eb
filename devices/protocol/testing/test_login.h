// The recorder's side of the login on a blocking socket, for tests that
// play a recorder of their own.
#pragma once

#include <optional>

#include "devices/protocol/auth.h"
#include "devices/protocol/frame.h"
#include "devices/protocol/messages.h"

namespace protocol::testing {

// The client's Hello once it proved its password; from then on reader and
// writer are sealed. Nullopt (nothing sealed) when the login failed.
std::optional<Hello> AcceptLogin(FrameReader& reader, FrameWriter& writer, const Verifier& v);

}  // namespace protocol::testing
