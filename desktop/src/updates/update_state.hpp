#pragma once
// The updater's managed state: the pending checked update and the busy flag. Registered at start, empty;
// the updates area fills it.

namespace tavik::updates {

struct UpdateState {};

}  // namespace tavik::updates
