// How many threads of work the machine gives this process.
#pragma once

namespace orrery {

// The cores this process may run on (its CPU affinity, as taskset or a container sets it), at
// least 1, for work that computes: frames, finds, imports. std::thread::hardware_concurrency
// counts every core of the machine instead, and fifteen threads of frames on the two cores a
// process is given wait on each other. Where the affinity cannot be read, the machine's count.
unsigned UsableCores();

}  // namespace orrery
