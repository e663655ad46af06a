#pragma once
#include <climits>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/nn/ModelConfig.h"
#include "core/nn/NetworkState.h"
#include "core/nn/Network.h"
#include "core/nn/RecurrentBlock.h"

namespace Tvk
{
class Arena;

/** One timed phoneme of the input; spans are contiguous and in time order. */
struct PhonemeSpan
{
    double start = 0.0;
    double end = 0.0;
    std::string phoneme;
    std::int32_t value = -1;
};

using PhonemeIdMap = std::map<std::string, std::int32_t>;

/** Id of a span's phoneme in the model's map; sets *marked when the name starts with '!'. */
using PhonemeLookup = std::int32_t (*) (const std::string& phoneme, const PhonemeIdMap& ids, bool* marked);

/** Drops a leading '!' and looks the rest up; unknown names give 0. */
std::int32_t plainPhonemeId (const std::string& phoneme, const PhonemeIdMap& ids, bool* marked);

/**
    Phoneme spans to one row per frame: phoneme-level features, an optional
    encoder (a convolutional Network or a recurrent block), and a frame-level
    decoder that sees the encoded phoneme under each frame and where the frame
    lies inside it. Filled by the pitch and timbre loaders; read-only afterwards.
*/
struct SequenceNetwork
{
    PhonemeIdMap phonemeIds;
    /** The owners install the core's phoneme normalisation here. */
    PhonemeLookup phonemeLookup = plainPhonemeId;
    std::int32_t phonemeCount = 0;
    float minDuration = 0.0f;
    float maxDuration = 0.0f;
    std::int32_t followingContext = 0;
    std::int32_t precedingContext = 0;
    bool withMarkFlag = false;
    bool blockLayout = false;
    std::int32_t valueClasses = 0;
    float frameShift = 0.0f;
    bool useEncoder = false;
    bool useRecurrent = false;
    Network encoder;
    RecurrentBlock recurrent;
    Network decoder;

    /**
        Throws std::invalid_argument unless the networks fit together: the
        encoder (or recurrent block) takes the feature rows, the decoder the
        encoded width plus four timing values, neither needs conditioning, and
        each network with embeddings has vector embeddingRow. Loaders call it
        once the sections are in; run checks again.
    */
    void checkShapes (std::int32_t embeddingRow) const;

    /** Takes the durations, context widths, feature switches, value classes and frame period of a configuration. */
    void takeConfig (const ModelConfig& config) noexcept;

    /** Values per feature row. */
    std::int32_t featureWidth() const noexcept;

    /** Where a frame lies: its span, the time elapsed in it and the span's duration. */
    struct FramePlace
    {
        std::int32_t span;
        float elapsed;
        float duration;
    };

    /** The frames of the sequence (the last span's end over frameShift, truncated) and where each lies. */
    std::vector<FramePlace> alignFrames (const PhonemeSpan* spans, std::int32_t count) const;

    /** One feature row per span, row-major. */
    std::vector<float> buildInput (const PhonemeSpan* spans, std::int32_t count) const;

    /**
        The whole forward pass: frameCount rows of decoder.headWidths[0] floats.
        states[0] is the encoder's (created only when useEncoder), states[1] the
        decoder's. Refuses (std::invalid_argument) an empty sequence, widths the
        networks were not built for, and an embedding row a network lacks.
    */
    std::vector<float> run (const PhonemeSpan* spans, std::int32_t count, std::int32_t& frameCount,
                            std::int32_t embeddingRow, NetworkState* states) const;

    /**
        run taken apart so that its frame-level decoder can go a slice at a
        time: start does the phoneme-level work, each advance the next decoder
        steps; the steps, the state they carry and hence the rows are those of
        one run. The run keeps the pointer to the decoder's state.
    */
    struct FrameRun
    {
        std::vector<float> rows;          ///< frameCount rows of decoder.headWidths[0] floats once done
        std::int32_t frameCount = 0;
        std::int32_t embeddingRow = 0;
        std::vector<float> encoded;
        std::int32_t encodedWidth = 0;
        std::vector<FramePlace> frames;
        NetworkState* state = nullptr;    ///< the decoder's: the caller's, or freshStates[1]
        NetworkState freshStates[2];
        std::vector<float> input, skip, head;
        std::int64_t step = 0;            ///< next of warm-up + lag + frameCount decoder steps
        /** The rows wanted, set before the first advance: the others stay zero and the steps that only
            they need are skipped; a wanted row depends on the last remainingSpans[0] steps alone. */
        std::int32_t firstWanted = 0;
        std::int32_t endWanted = INT32_MAX;
        /** The decoder's steps run in batches of frames; their rows and scratch, made with the first. */
        NetworkBatch batch;
        std::vector<float> batchInputs, batchSkips;
        std::vector<const float*> batchFrames, denseIn;
        std::vector<float*> batchSkipRows, denseOut;

        FrameRun() = default;
        FrameRun (const FrameRun&) = delete; // state may point into it
        FrameRun& operator= (const FrameRun&) = delete;
    };

    /** The phoneme-level part of run (checks, features, encoder, frame places); states as run's. */
    void start (const PhonemeSpan* spans, std::int32_t count, std::int32_t embeddingRow, NetworkState* states,
                FrameRun& frameRun) const;

    /** start with streaming states made fresh in the arena, as runFresh makes them. */
    void startFresh (const std::vector<PhonemeSpan>& spans, std::int32_t embeddingRow, Arena& arena, FrameRun& frameRun) const;

    /** Up to steps more decoder steps; true once every row is made. */
    bool advance (FrameRun& frameRun, std::int64_t steps) const;

    /** Rows [0, rowsMade) are final (those not wanted stay zero); advance writes only rows after them. */
    std::int32_t rowsMade (const FrameRun& frameRun) const noexcept;

    /** run over the whole span list with streaming states made fresh in the arena (throws when it runs out). */
    std::vector<float> runFresh (const std::vector<PhonemeSpan>& spans, std::int32_t& frameCount,
                                 std::int32_t embeddingRow, Arena& arena) const;
};
} // namespace Tvk
