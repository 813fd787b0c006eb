// The recorder's side of the login on a blocking socket, for tests that
// play a recorder of their own.
#pragma once

#include <optional>

#include "devices/protocol/auth.h"
#include "devices/protocol/frame.h"
#include "devices/protocol/messages.h"
#include "devices/protocol/recorder_identity.h"

namespace protocol::testing {

// A recorder identity of this process, for recorders that need no other.
const RecorderIdentity& TestIdentity();

// The client's Hello once it proved its password; from then on reader and
// writer are sealed. Nullopt (nothing sealed) when the login failed.
std::optional<Hello> AcceptLogin(FrameReader& reader, FrameWriter& writer, const Verifier& v,
                                 const RecorderIdentity& identity = TestIdentity());

}  // namespace protocol::testing
