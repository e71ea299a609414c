#pragma once
// CPU seconds used so far, to tell whether the generator or the relay was
// the busy one during the measured part.

#include <sys/types.h>

namespace fanout {

double SelfCpuSeconds();
// Negative when the process cannot be read (for example a relay elsewhere).
double ProcessCpuSeconds(pid_t pid);

}  // namespace fanout
