// The processors the process may run on, for sizing its worker threads.
#pragma once

/// The processors this process may run on: a container or taskset can allow fewer than the
/// machine has. At least 1.
int ProcessorsAvailable();
