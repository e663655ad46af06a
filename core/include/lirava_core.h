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

/* ---- Neural vocoder ---- */

/** A loaded neural vocoder model; one handle may serve several rendering engines. */
#ifdef __cplusplus
namespace Tvk { struct VocoderHandle; }
typedef Tvk::VocoderHandle Tvk_VocoderHandle;
#else
typedef struct Tvk_VocoderHandle Tvk_VocoderHandle;
#endif

/**
    Loads a whole vocoder model file (plain or tagged container) from memory.
    Returns a new handle that owns the model, or null when the file is damaged,
    not a valid vocoder model, or memory runs out.
*/
Tvk_VocoderHandle* Func_0ecc5890 (const void* data, int32_t length);

/** Destroys the handle and its model; null is accepted. Every engine using it must be gone. */
void Func_2c8b9800 (Tvk_VocoderHandle* handle);

#ifdef __cplusplus
}
#endif
