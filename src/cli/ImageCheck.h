#pragma once
// update's check of the image against its digest list, before any port opens: what the run is
// told to check it against, and the question on a terminal when nothing names its digest.

#include "cli/Commands.h"
#include "cli/Output.h"
#include "update/Run.h"

namespace verup::cli {

// The trust the run is given (--sha256, --allow-unverified, or the person's yes on a terminal).
// kExitDone, or the exit status once the refusal was said: no reference and no terminal (without
// --allow-unverified), the question answered no, Ctrl-C at it. A mismatch is left to the run,
// which refuses it before it opens the port and says why.
int DecideImageTrust(Output& out, const UpdateOptions& options, ImageTrust& trust);

}  // namespace verup::cli
