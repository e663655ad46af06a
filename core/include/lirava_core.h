#pragma once
/*
    The synthesis core's C interface. Everything outside core/ reaches the core
    through this header only. Handles are opaque; create functions return null
    on failure, queries return -1 when the item is missing or the call fails,
    other functions return 0 on success and -1 on failure. No exception ever
    crosses this interface.
*/
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif
