// Data files must be regular files: opening a FIFO blocks until a writer
// comes, and a device such as /dev/zero never ends. Checked before opening.
#pragma once

#include "core/status.h"

namespace kelva {

// Success when `name` is a regular file (symbolic links followed) or does not
// exist at all, so that the caller's own open reports a missing file in its
// own words. Anything else fails with "<name>: not a regular file".
Status check_regular_file(const char* name, int exit_status = 1);

}  // namespace kelva
