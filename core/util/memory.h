// Handing memory back to the system after a big piece of transient work.
#pragma once

namespace peltrix::util {

// Returns the free memory the allocator still holds (in every thread's
// arena) to the system. A parsed file, a worker's page cache and the copies
// made while storing are freed at once but stay resident until then. Costs a
// walk over the free lists: call it after such work, not per frame.
void releaseFreedMemory();

}  // namespace peltrix::util
