#pragma once

namespace ordalis {

// Process exit status of a run of either front end.
enum ExitStatus : int {
    kExitCompleted = 0,  // the run completed, hosts found or not
    kExitRefused = 1,    // the arguments or the input were refused
    kExitFailed = 2,     // a failure stopped the run
    // The run completed, every address probed, but slowed by a fault (worker threads the
    // system refused): the report is whole, the machine needs a look.
    kExitDegraded = 3,
};

}  // namespace ordalis
