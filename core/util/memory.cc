/*
 * On glibc trims the allocator's free memory; elsewhere does nothing.
 */
#include "core/util/memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace peltrix::util {

void releaseFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace peltrix::util
