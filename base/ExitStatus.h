#pragma once

namespace ordalis {

// Process exit status of a run of either front end.
enum ExitStatus : int {
    kExitCompleted = 0,  // the run completed, hosts found or not
    kExitRefused = 1,    // the arguments or the input were refused
    kExitFailed = 2,     // a failure stopped the run
};

}  // namespace ordalis
