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

/* ---- Timing model ---- */

/* The caller's note record (136 bytes); its layout is fixed by the plug-in side. */
struct TvkNote;

/* Notes to time; caller-owned, read only. */
typedef struct TvkNoteSequence
{
    const struct TvkNote* notes;
    int32_t count;
    int32_t timingSinger;     /* 0 <= timingSinger < the model's singer count */
    uint8_t insertBreaths;    /* nonzero: silences before singing become breaths */
    float timingShiftScale;   /* scales the predicted onset shift of sung notes */
} TvkNoteSequence;

/* One phoneme or silence of the sung part. phoneme holds at most 8 characters
   and no terminator when it has exactly 8. */
typedef struct TvkPhonemeSegment
{
    double startSec;
    double endSec;
    float pitchCents;
    uint8_t syllableStart;
    uint8_t nucleus;
    char phoneme[8];
    int32_t value;
} TvkPhonemeSegment;

/* count: on entry the capacity of items, on return the number written. */
typedef struct TvkSegmentSequence
{
    TvkPhonemeSegment* items;
    int32_t count;
} TvkSegmentSequence;

/* Frame-major output: frame f starts at data + f * dim; frames is capacity in, written out. */
typedef struct TvkFrameMatrix
{
    float* data;
    int32_t frames;
    int32_t dim;
} TvkFrameMatrix;

#ifdef __cplusplus
}
namespace Tvk
{
class TimingModel;
class PitchModel;
class PitchGenerator;
using NoteSequence = ::TvkNoteSequence;
using PhonemeSegment = ::TvkPhonemeSegment;
using SegmentSequence = ::TvkSegmentSequence;
using FrameMatrix = ::TvkFrameMatrix;
}
typedef Tvk::TimingModel TvkTimingModel;
typedef Tvk::PitchModel TvkPitchModel;
typedef Tvk::PitchGenerator TvkPitchGenerator;
extern "C" {
#else
typedef struct TvkTimingModel TvkTimingModel;
typedef struct TvkPitchModel TvkPitchModel;
typedef struct TvkPitchGenerator TvkPitchGenerator;
#endif

/** Creates a timing model from the bytes of a timing model file (not kept); null on failure. */
TvkTimingModel* Func_4cd84bb7 (const void* data, int32_t length);

/** Destroys a timing model; null is accepted. */
void Func_7b0b2f07 (TvkTimingModel* model);

/** Writes the model's singer count; 0, or -1 for a null argument. */
int32_t Func_ab21a6d2 (const TvkTimingModel* model, int32_t* singerCountOut);

/** Number of segments the notes give; -1 on failure. */
int32_t Func_9cbce37f (const TvkTimingModel* model, const TvkNoteSequence* notes);

/** Writes up to out->count segments and sets out->count to the number written; 0,
    or -1 on failure (count then unchanged). */
int32_t Func_cfc85a30 (const TvkTimingModel* model, const TvkNoteSequence* notes, TvkSegmentSequence* out);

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

/* ---- Pitch model and real-time pitch generator ---- */

/* What a pitch model gives: frame grid, floats per pitch-parameter frame, singers. */
typedef struct TvkPitchModelInfo
{
    int32_t sampleRate;
    int32_t hop;
    int32_t dim;
    int32_t singerCount;
    int32_t leadColumns;  /* columns before the per-singer or decoder columns */
    int32_t isHeuristic;  /* 1 rule-based, 0 network */
} TvkPitchModelInfo;

/* One step's input; caller-owned, read only. frame holds one pitch-parameter frame. */
typedef struct TvkPitchFrameInput
{
    const float* frame;
    float control;       /* [-1, 1] */
    float noiseAmount;   /* jitter amount, clamped to [0, 1] */
    int32_t singer;
    float vibratoDepth;  /* manual vibrato depth in cents (rule-based models) */
} TvkPitchFrameInput;

/* One step's output; pitchCents includes both vibrato terms. */
typedef struct TvkPitchFrameOutput
{
    float pitchCents;
    float autoVibratoCents;
    float manualVibratoCents;
    float transitionCents;
    float unitOffsetCents;
    float spareTermCents;
} TvkPitchFrameOutput;

/** Creates a pitch model from the bytes of a pitch model file (not kept); null on failure. */
TvkPitchModel* Func_5fd62874 (const void* data, int32_t length);

/** Destroys a pitch model (after its generators); null is accepted. */
void Func_68617beb (TvkPitchModel* model);

/** Fills out; 0, or -1 for a null argument. */
int32_t Func_95d13855 (const TvkPitchModel* model, TvkPitchModelInfo* out);

/** Byte length of the singer's name, or -1 when no name has that id. */
int32_t Func_24eb46fd (const TvkPitchModel* model, int32_t singerId);

/** Copies the singer's name into dst (at most capacity bytes, the rest zero-filled); 0, or -1 (dst untouched). */
int32_t Func_0339b314 (const TvkPitchModel* model, int32_t singerId, char* dst, int32_t capacity);

/** Number of pitch frames the segments give; 0 for none. */
int32_t Func_efe389ac (const TvkPitchModel* model, const TvkSegmentSequence* segments);

/** Writes up to out->frames frames (out->dim must be the model's dim) and sets out->frames; 0, or -1 on failure. */
int32_t Func_417eec3e (const TvkPitchModel* model, const TvkSegmentSequence* segments, TvkFrameMatrix* out);

/** Creates a pitch generator over a model (borrowed), warmed up with warmUp; null on failure. */
TvkPitchGenerator* Func_236a1ecf (const TvkPitchModel* model, const TvkPitchFrameInput* warmUp);

/** Destroys a pitch generator; null is accepted. */
void Func_95031259 (TvkPitchGenerator* generator);

/** The generator's delay in frames (0), or -1 for null. */
int32_t Func_52f85f15 (const TvkPitchGenerator* generator);

/** One frame: 0, or -1 on failure (out then unchanged). Allocates nothing. */
int32_t Func_2db29822 (TvkPitchGenerator* generator, const TvkPitchFrameInput* in, TvkPitchFrameOutput* out);

/**
    restore 0: keeps the generator's whole state aside; 1: returns it to the
    state kept last, as if the steps since had not been made. 0, or -1 (null,
    or nothing kept). Allocates nothing, takes no lock.
*/
int32_t Func_5c07ab19 (TvkPitchGenerator* generator, int32_t restore);

/* ---- Timbre model ---- */

#ifdef __cplusplus
}
namespace Tvk { class TimbreModel; }
typedef Tvk::TimbreModel TvkTimbreModel;
extern "C" {
#else
typedef struct TvkTimbreModel TvkTimbreModel;
#endif

/* What a timbre model gives: frame grid, singers, floats per acoustic frame, engine type. */
typedef struct TvkTimbreModelInfo
{
    int32_t sampleRate;
    int32_t hop;
    int32_t singerCount;
    int32_t dim;          /* 7 lead columns + the acoustic features (+ the decoder columns, engine type 2) */
    int32_t leadColumns;  /* 7 */
    int32_t engineType;   /* 0 spectral synthesizer, 1 neural vocoder, 2 decoder networks then the vocoder */
} TvkTimbreModelInfo;

/* One element of a named metadata array; name is NUL-terminated, caller-owned. */
typedef struct TvkMetadataQuery
{
    const char* name;
    int32_t index;
} TvkMetadataQuery;

/* The caller's bytes: length is the room at data on entry, 8 after a number is written. */
typedef struct TvkMetadataBuffer
{
    void* data;
    int32_t length;
} TvkMetadataBuffer;

/** Creates a timbre model from the bytes of a timbre model file (not kept); null on failure. */
TvkTimbreModel* Func_47a12a73 (const void* data, int32_t length);

/** Destroys a timbre model (after every rendering engine using it); null is accepted. */
void Func_2c6cd280 (TvkTimbreModel* model);

/** Fills out; 0 (-1 only for a null argument). */
int32_t Func_34c88d60 (const TvkTimbreModel* model, TvkTimbreModelInfo* out);

/** Bytes the metadata element needs: 8 for a number, the length of a string; -1 otherwise. */
int32_t Func_b8d5dd29 (const TvkTimbreModel* model, const TvkMetadataQuery* query);

/** Copies the metadata element: a number as float64 when length >= 8 (length becomes 8), a string
    NUL-filled to length when length >= its size (no terminator when equal); 0, or -1. */
int32_t Func_e7f8fafc (const TvkTimbreModel* model, const TvkMetadataQuery* query, TvkMetadataBuffer* buffer);

/** Byte length of the singer's name, or -1 when no name has that id. */
int32_t Func_31c06042 (const TvkTimbreModel* model, int32_t singerId);

/** Copies the singer's name into dst, the rest of capacity zero-filled (no terminator when capacity equals
    the length); 0, or -1 when no name has the id, capacity is below the length or negative. */
int32_t Func_3be9b737 (const TvkTimbreModel* model, int32_t singerId, char* dst, int32_t capacity);

/** Number of acoustic frames the segments give; 0 for none. */
int32_t Func_b2d96da8 (const TvkTimbreModel* model, const TvkSegmentSequence* segments);

/* ---- Timbre model: acoustic frames ---- */

/**
    Predicts one acoustic frame per frame period of the segments: 7 lead columns
    (the phoneme under the frame), the model's acoustic features and, for engine
    type 2, its decoder columns. out->dim must be the model's frame width and
    data must hold out->frames frames; writes up to that many and sets
    out->frames. 0, or -1 on failure (frames written before stay; out->frames
    keeps its value unless the decoder-column pass failed).
*/
int32_t Func_133d38ab (const TvkTimbreModel* model, const TvkSegmentSequence* segments, TvkFrameMatrix* out);

/* ---- Pitch and acoustic frames a slice at a time ---- */

/**
    A prediction of Func_417eec3e, Func_133d38ab, Func_9cbce37f or Func_cfc85a30
    taken apart into slices, so that the caller can stop between them. The slices run the very steps of
    the one call, the networks' state carried across, so the frames (and
    segments) written are bit for bit the one call's, wherever the slices fall.
*/
#ifdef __cplusplus
}
namespace Tvk { struct FrameJobHandle; }
typedef Tvk::FrameJobHandle TvkFrameJob;
extern "C" {
#else
typedef struct TvkFrameJob TvkFrameJob;
#endif

/**
    Starts Func_417eec3e's prediction over the same arguments. The model, the
    segment items and out (the record and its data) are borrowed until the job
    is destroyed; nothing is computed or written yet. Null for a null argument
    or when memory runs out.
*/
TvkFrameJob* Func_6e2d95b1 (const TvkPitchModel* model, const TvkSegmentSequence* segments, TvkFrameMatrix* out);

/** Starts Func_133d38ab's prediction, as Func_6e2d95b1 does. */
TvkFrameJob* Func_c1f4a38e (const TvkTimbreModel* model, const TvkSegmentSequence* segments, TvkFrameMatrix* out);

/**
    Starts the timing model in slices: Func_cfc85a30's segments into out, or
    with out null Func_9cbce37f's count (read with Func_5a0e7b19 once done).
    The model, the note array and out are borrowed until the job is destroyed.
    Null for a null model or notes, or when memory runs out.
*/
TvkFrameJob* Func_e3a1c9d2 (const TvkTimingModel* model, const TvkNoteSequence* notes, TvkSegmentSequence* out);

/** The segment count of a finished counting timing job; -1 otherwise. */
int32_t Func_5a0e7b19 (const TvkFrameJob* job);

/**
    Runs the next slice: about frames network steps of one frame (for the
    timing model: one note row of one layer) each; the setup and the timing
    model's assembly are slices of their own; frames below 1 count as 1.
    1 once the prediction is complete (out as the one call leaves it), 0 while
    slices remain, -1 on failure (out as the one call leaves it on failure) or
    for null; a finished job keeps answering 1 or -1.
*/
int32_t Func_0b7a5c3d (TvkFrameJob* job, int32_t frames);

/**
    Tells a job not yet run that only frames [first, end) of out are wanted. An
    acoustic-frame job of a model without an outer network then makes only the
    steps those frames need and leaves the network columns of the others zero;
    the wanted frames are bit for bit the one call's. Other jobs make every
    frame. 0, or -1 for a null job, a job already run, or end below first.
*/
int32_t Func_4f8a2c07 (TvkFrameJob* job, int32_t first, int32_t end);

/**
    Runs count independent tasks: calls task (taskContext, i) once for each i in
    [0, count) and returns once all have returned; it may run them at once on
    several threads. The tasks do not call back into the runner.
*/
typedef void (*TvkRunTasks) (void* context, int32_t count, void (*task) (void* taskContext, int32_t index), void* taskContext);

/**
    Tells a job not yet run that it may hand independent work to run (with
    context, borrowed until the job is destroyed): a pitch job of a network
    model then runs its frame decoder beside the sequence network, over the
    rows already made. The frames are bit for bit those made without it. 0, or
    -1 for a null job or run, or a job already run.
*/
int32_t Func_7c3e5a91 (TvkFrameJob* job, TvkRunTasks run, void* context);

/** Destroys a job, run to its end or not (rows written so far stay); null is accepted. */
void Func_98d4e6f2 (TvkFrameJob* job);

/* ---- Rendering engine ---- */

/** A rendering engine over a timbre model. */
#ifdef __cplusplus
}
namespace Tvk { class RenderEngine; }
typedef Tvk::RenderEngine TvkRenderEngine;
extern "C" {
#else
typedef struct TvkRenderEngine TvkRenderEngine;
#endif

/* One frame's input; caller-owned, read only, not kept after the call. */
typedef struct TvkRenderFrameInput
{
    const float* frame;   /* one acoustic frame of the timbre model's dim floats */
    float pitchCents;     /* sung pitch, cents relative to A4; [-5400, 4800] */
    float control;        /* power, [-1, 1] */
    int32_t singer;       /* below the timbre model's singer count */
    int32_t blendSinger;  /* a second singer blended in, or -1 for none */
    float blend;          /* weight toward blendSinger, [0, 1] */
    float formant;        /* formant shift as an all-pass warp amount, about [-0.3, 0.3] */
    float air;            /* breathiness on vowels, [-1, 1] */
} TvkRenderFrameInput;

/**
    Creates a rendering engine over a timbre model and, for the vocoder kinds,
    the vocoder handle *vocoderSlot (both borrowed: they must outlive the
    engine). warmUp's frame is the first frame the engine continues from.
    Returns null on any failure, with nothing allocated left behind.
*/
TvkRenderEngine* Func_6b47c126 (const TvkTimbreModel* model, Tvk_VocoderHandle* const* vocoderSlot,
                                const TvkRenderFrameInput* warmUp);

/** Destroys an engine (before its timbre model and vocoder); null is accepted. */
void Func_0425ac3f (TvkRenderEngine* engine);

/** The engine's output latency in samples at the timbre model's rate, or -1. */
int32_t Func_a5e8ddbb (const TvkRenderEngine* engine);

/** The processor level the kernels use: 2 (AVX2, FMA, F16C), 1 (SSE2) or 0. */
int32_t Func_2b8131bb (void);

/**
    Renders one frame (one hop) into out, two planes of 256 floats: the
    caller's sample i is out[i] + out[256 + i]. 0, or -1 on failure (the
    engine stays usable). Allocates nothing, takes no lock.
*/
int32_t Func_92864e29 (TvkRenderEngine* engine, const TvkRenderFrameInput* in, float* out);

/**
    restore 0: keeps the engine's whole state aside; 1: returns it to the state
    kept last, as if the frames since had not been rendered; for every engine
    kind, a vocoder's generator with it. 0, or -1 (null, or nothing kept).
    Allocates nothing, takes no lock.
*/
int32_t Func_3e91c4d7 (TvkRenderEngine* engine, int32_t restore);

/**
    1 when a frame (at least its 7 lead values) handed to Func_92864e29 makes
    the engine's next call render exact zeros in both planes, whatever its
    state: the frame lies inside a long silence. 0 otherwise, or for null.
*/
int32_t Func_d7a2f640 (const float* frame);

/* ---- Resynthesis engine: re-sings an incoming voice with a timbre model ---- */

#ifdef __cplusplus
}
namespace Tvk
{
class ResynthesisModel;
class ResynthesisEngine;
}
typedef Tvk::ResynthesisModel TvkResynthesisModel;
typedef Tvk::ResynthesisEngine TvkResynthesisEngine;
extern "C" {
#else
typedef struct TvkResynthesisModel TvkResynthesisModel;
typedef struct TvkResynthesisEngine TvkResynthesisEngine;
#endif

/* Create record; caller-owned, read only during the create call. */
typedef struct TvkResynthesisParams
{
    float f0Min;                         /* built-in tracker's range, Hz */
    float f0Max;
    const TvkResynthesisModel* f0Model;  /* neural f0 model, or null for the built-in tracker; borrowed */
    Tvk_VocoderHandle* vocoder;          /* read only for timbre models of engine type 1; borrowed */
} TvkResynthesisParams;

/* One block's input and settings. The samples are heard one call later. */
typedef struct TvkResynthesisControl
{
    float input[256];       /* full scale 1.0; the first hop entries are used */
    float pitchCents;       /* followInputPitch: cents added to the tracked pitch; else cents about A4 */
    float control;
    int32_t singer;
    int32_t blendSinger;    /* -1: none */
    float blend;
    uint8_t followInputPitch;
    uint8_t addLevelToControl;
    float formant;
    float air;
    float voicingThreshold; /* neural f0 model: voiced when the voicing score exceeds it */
    int32_t voicingMode;    /* -1 automatic; f0 model: 0 never, 1 always voiced; tracker: f0 times the mode */
    float inputGain;        /* scales the input of the f0 estimate only */
} TvkResynthesisControl;

/* One block's output: the first hop entries of each plane are written. */
typedef struct TvkResynthesisOutput
{
    float main[256];
    float second[256];      /* the spectral synthesizer's second plane; 0 on the vocoder path */
    float pitchCents;       /* tracked pitch lined up with the output; -40000 when unvoiced */
    float voiced;           /* 1.0 or 0.0 */
    float level;            /* measured input level in [-1, 1] */
} TvkResynthesisOutput;

/* A run of samples with one setting, no delay and no report. */
typedef struct TvkResynthesisBatch
{
    const float* input;
    const float* pitchCents; /* one value per sample */
    int32_t count;
    float control;
    int32_t singer;
    int32_t blendSinger;
    float blend;
    uint8_t followInputPitch;
    uint8_t addLevelToControl;
    float formant;
    float air;
    float voicingThreshold;
    int32_t voicingMode;
    float inputGain;
    float pitchFloorCents;
    float pitchCeilingCents;
} TvkResynthesisBatch;

typedef struct TvkResynthesisBatchOutput
{
    float* main;    /* count samples each */
    float* second;
} TvkResynthesisBatchOutput;

/** Loads an f0 model file from memory (not kept); null when damaged or unusable. */
TvkResynthesisModel* Func_4e22ccf5 (const void* data, int32_t length);

/** Destroys an f0 model after every engine using it; null is accepted. */
void Func_a1214ffe (TvkResynthesisModel* model);

/**
    Creates a resynthesis engine over a timbre model (borrowed, must outlive it).
    Null on failure, and for an analysis rate the f0 tracker has no row for or
    an analysis hop above 256.
*/
TvkResynthesisEngine* Func_b3549a42 (const TvkTimbreModel* model, const TvkResynthesisParams* params);

/** Destroys an engine; null is accepted. */
void Func_dfd72123 (TvkResynthesisEngine* engine);

/** Latency in samples between the input and the output that re-sings it; -1 on failure. */
int32_t Func_87a2cfb3 (const TvkResynthesisEngine* engine);

/** Func_87a2cfb3 plus the block delay of one analysis hop; -1 on failure. */
int32_t Func_67a90e12 (const TvkResynthesisEngine* engine);

/** Renders the previous call's input block (hop samples); 0, or -1 on failure. Allocates nothing. */
int32_t Func_e8258087 (TvkResynthesisEngine* engine, const TvkResynthesisControl* control, TvkResynthesisOutput* out);

/** Renders count samples straight through; 0, or -1 on failure. Allocates nothing. */
int32_t Func_bb2a2a42 (TvkResynthesisEngine* engine, const TvkResynthesisBatch* batch, const TvkResynthesisBatchOutput* out);

#ifdef __cplusplus
}
#endif
