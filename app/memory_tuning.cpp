/*
 * Turns on mimalloc's large-page option; without mimalloc it does nothing.
 */
#include "memory_tuning.h"

#ifdef KRO_HAVE_MIMALLOC
#include <mimalloc.h>
#endif

void UseLargeMemoryPages()
{
#ifdef KRO_HAVE_MIMALLOC
    mi_option_enable(mi_option_large_os_pages);
#endif
}
