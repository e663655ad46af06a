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

/* ---- Model files ---- */

/**
    The JSON text of a model file: the descrambled payload of a tagged
    container, the bytes themselves when untagged, nothing for 15 bytes or
    fewer. Writes it to out when capacity is large enough (out may be null to
    ask for the length) and returns its length; -1 on failure.
*/
int64_t Func_7b2b3a13 (const void* data, int64_t length, void* out, int64_t capacity);

#ifdef __cplusplus
}
#endif
