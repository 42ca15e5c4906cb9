/* Fails the build where musl's headers and the target disagree on the sizes
   that musl's maths relies on (the 64-bit words of a double). */
#include <stdint.h>

_Static_assert(sizeof(uint64_t) == 8 && sizeof(uint32_t) == 4, "musl's integer types have their sizes");
_Static_assert(sizeof(uintptr_t) == sizeof(void*), "musl's pointer-sized integer has a pointer's size");
