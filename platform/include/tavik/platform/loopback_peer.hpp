#pragma once
// Who holds the other end of a connection accepted on 127.0.0.1. Any program on the machine can connect to a
// loopback port; the system knows which user owns each local socket, so a listener can tell the user's own
// programs from everyone else's before it gives a connection any of its room.

#include <ostream>

namespace tavik::platform {

// Own: the peer socket belongs to this process's user. Other: to another user. Unknown: the lookup failed
// (the peer has gone already, or the system does not tell); a caller that guards its room treats it as Other.
enum class PeerUser { Own, Other, Unknown };

// The value's name, as messages print it.
inline std::ostream& operator<<(std::ostream& out, PeerUser user) {
  switch (user) {
    case PeerUser::Own: return out << "Own";
    case PeerUser::Other: return out << "Other";
    case PeerUser::Unknown: return out << "Unknown";
  }
  return out << "PeerUser(" << static_cast<int>(user) << ")";
}

// For a connected TCP socket whose both ends are on this machine (its descriptor): the owner of the socket at
// the other end, compared with this process's effective user. Blocking but immediate; safe to call from any
// thread.
PeerUser loopback_peer_user(int connection);

// Whether this system tells the owner of a loopback peer at all: a connection this process makes to itself is
// looked up. False in a sandbox or under a kernel without the socket diagnostics, where every lookup is Unknown.
bool loopback_peer_lookup_available();

}  // namespace tavik::platform
