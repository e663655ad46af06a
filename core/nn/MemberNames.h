#pragma once
/*
    The clear names behind every fixed member key of the model files. Files hold
    only the keys (MD5 of the name followed by the member-key suffix); the
    readers get them through the getters generated from this list, and the
    fixture writer and docs/model-files.md use the same list.

    One entry: X (namespace, group, getter, clear name). Several getters may
    share one name on purpose: the same member appears in several sections.
*/

#define LIRAVA_MEMBER_NAMES(X) \
    /* Layer objects of every network */ \
    X (Tvk, NetworkKeys, weights, "weight") \
    X (Tvk, NetworkKeys, bias, "bias") \
    /* Network section and its header */ \
    X (Tvk, NetworkKeys, header, "header") \
    X (Tvk, NetworkKeys, mode, "mode") \
    X (Tvk, NetworkKeys, causalValue, "causal") \
    X (Tvk, NetworkKeys, centredValue, "centred") \
    X (Tvk, NetworkKeys, groupCount, "group_count") \
    X (Tvk, NetworkKeys, inputGroupWidths, "input_size") \
    X (Tvk, NetworkKeys, inputTaps, "input_taps") \
    X (Tvk, NetworkKeys, kernelSize, "kernel_size") \
    X (Tvk, NetworkKeys, conditioningWidth, "conditioning_size") \
    X (Tvk, NetworkKeys, hasGlobalConditioning, "use_global_conditioning") \
    X (Tvk, NetworkKeys, convActivation, "conv_activation") \
    X (Tvk, NetworkKeys, denseActivation, "dense_activation") \
    X (Tvk, NetworkKeys, outputActivation, "output_activation") \
    X (Tvk, NetworkKeys, tanhValue, "tanh") \
    X (Tvk, NetworkKeys, leakyReluValue, "leaky_relu") \
    X (Tvk, NetworkKeys, identityValue, "identity") \
    X (Tvk, NetworkKeys, embeddingWidth, "embedding_size") \
    X (Tvk, NetworkKeys, embeddingCount, "embedding_count") \
    X (Tvk, NetworkKeys, embeddings, "embedding") \
    X (Tvk, NetworkKeys, inputConv, "input_conv") \
    X (Tvk, NetworkKeys, channels, "channels") \
    X (Tvk, NetworkKeys, dilations, "dilations") \
    X (Tvk, NetworkKeys, skipWidth, "skip_size") \
    X (Tvk, NetworkKeys, globalConditioning, "global_conditioning") \
    X (Tvk, NetworkKeys, layers, "layers") \
    X (Tvk, NetworkKeys, layerConv, "conv") \
    X (Tvk, NetworkKeys, layerConditioning, "conditioning") \
    X (Tvk, NetworkKeys, layerSkip, "skip") \
    X (Tvk, NetworkKeys, denseWidth, "dense_size") \
    X (Tvk, NetworkKeys, denseLayerCount, "dense_layer_count") \
    X (Tvk, NetworkKeys, denseStacks, "dense_stacks") \
    X (Tvk, NetworkKeys, headList, "heads") \
    X (Tvk, NetworkKeys, denseLayer, "dense") \
    X (Tvk, NetworkKeys, headOutputs, "head_outputs") \
    X (Tvk, NetworkKeys, headWidths, "output_size") \
    /* Projected network */ \
    X (Tvk, ProjectedNetworkKeys, header, "projected_header") \
    X (Tvk, ProjectedNetworkKeys, inputSize, "input_size") \
    X (Tvk, ProjectedNetworkKeys, outputSize, "output_size") \
    X (Tvk, ProjectedNetworkKeys, hiddenSize, "hidden_size") \
    X (Tvk, ProjectedNetworkKeys, projectionSize, "projection_size") \
    X (Tvk, ProjectedNetworkKeys, hiddenWeights, "hidden.weight") \
    X (Tvk, ProjectedNetworkKeys, hiddenBias, "hidden.bias") \
    X (Tvk, ProjectedNetworkKeys, projectionWeights, "projection.weight") \
    X (Tvk, ProjectedNetworkKeys, projectionBias, "projection.bias") \
    X (Tvk, ProjectedNetworkKeys, network, "network") \
    /* Recurrent block */ \
    X (Tvk, RecurrentBlockKeys, inputSize, "input_size") \
    X (Tvk, RecurrentBlockKeys, outputSize, "output_size") \
    X (Tvk, RecurrentBlockKeys, hiddenSize, "hidden_size") \
    X (Tvk, RecurrentBlockKeys, denseWeight, "dense.weight") \
    X (Tvk, RecurrentBlockKeys, denseBias, "dense.bias") \
    /* Timing model file */ \
    X (Tvk, TimingModelKeys, durationTable, "duration_table") \
    X (Tvk, TimingModelKeys, network, "header") \
    X (Tvk, TimingModelKeys, inputSize, "input_size") \
    X (Tvk, TimingModelKeys, hiddenSize, "hidden_size") \
    X (Tvk, TimingModelKeys, auxInputSize, "aux_input_size") \
    X (Tvk, TimingModelKeys, weights, "weights") \
    /* Pitch model file */ \
    X (Tvk, PitchModelKeys, heuristic, "heuristic") \
    X (Tvk, PitchModelKeys, singerList, "singer_list") \
    X (Tvk, PitchModelKeys, singerName, "name") \
    X (Tvk, PitchModelKeys, noteShapes, "note_shapes") \
    X (Tvk, PitchModelKeys, transition, "transition") \
    X (Tvk, PitchModelKeys, unitValuesA, "unit_values_a") \
    X (Tvk, PitchModelKeys, unitValuesB, "unit_values_b") \
    X (Tvk, PitchModelKeys, longShape, "Long") \
    X (Tvk, PitchModelKeys, shortEndShape, "ShortEnd") \
    X (Tvk, PitchModelKeys, shortShape, "Short") \
    X (Tvk, PitchModelKeys, vibratoRate, "vibrato_rate") \
    X (Tvk, PitchModelKeys, vibratoDepth, "vibrato_depth") \
    X (Tvk, PitchModelKeys, vibratoDelay, "vibrato_delay") \
    X (Tvk, PitchModelKeys, vibratoAttack, "vibrato_attack") \
    X (Tvk, PitchModelKeys, vibratoRelease, "vibrato_release") \
    X (Tvk, PitchModelKeys, minNoteLength, "min_note_length") \
    X (Tvk, PitchModelKeys, lengthScale, "length_scale") \
    X (Tvk, PitchModelKeys, transitionScale, "transition_scale") \
    X (Tvk, PitchModelKeys, shapeTilt, "shape_tilt") \
    X (Tvk, PitchModelKeys, riseAmplitude, "rise_amplitude") \
    X (Tvk, PitchModelKeys, fallAmplitude, "fall_amplitude") \
    X (Tvk, PitchModelKeys, minTransitionLength, "min_transition_length") \
    X (Tvk, PitchModelKeys, firstNoteFactor, "first_note_factor") \
    X (Tvk, PitchModelKeys, decoderConfig, "config") \
    X (Tvk, PitchModelKeys, sequenceNetwork, "sequence_network") \
    X (Tvk, PitchModelKeys, decoder, "pitch_decoder") \
    X (Tvk, PitchModelKeys, streamingNetwork, "streaming_network") \
    X (Tvk, PitchDecoderConfigKeys, binCount, "bin_count") \
    X (Tvk, PitchDecoderConfigKeys, rangeLow, "range_low") \
    X (Tvk, PitchDecoderConfigKeys, rangeHigh, "range_high") \
    X (Tvk, PitchDecoderConfigKeys, slopeWindowSeconds, "slope_window") \
    X (Tvk, PitchDecoderConfigKeys, extraValue1, "extra_value_1") \
    X (Tvk, PitchDecoderConfigKeys, extraValue2, "extra_value_2") \
    X (Tvk, PitchDecoderConfigKeys, extraValue3, "extra_value_3") \
    X (Tvk, PitchDecoderConfigKeys, controlInput, "control_input") \
    X (Tvk, PitchDecoderConfigKeys, secondInput, "second_input") \
    X (Tvk, PitchDecoderConfigKeys, targetPitchInput, "target_pitch_input") \
    X (Tvk, PitchDecoderConfigKeys, zeroInput, "zero_input") \
    X (Tvk, PitchDecoderConfigKeys, targetFlagInput, "target_flag_input") \
    X (Tvk, PitchDecoderConfigKeys, horizonFrames, "horizon_frames") \
    X (Tvk, PitchDecoderConfigKeys, horizonDecaySeconds, "horizon_decay") \
    X (Tvk, PitchDecoderConfigKeys, finalFlag, "final_flag") \
    /* Sections of a sequence-network model object */ \
    X (Tvk, ModelSectionKeys, singerTable, "singers") \
    X (Tvk, ModelSectionKeys, recurrentBlock, "phoneme_rnn") \
    X (Tvk, ModelSectionKeys, recurrentHeader, "header") \
    X (Tvk, ModelSectionKeys, phonemeEncoder, "phoneme_encoder") \
    X (Tvk, ModelSectionKeys, decoder, "decoder") \
    X (Tvk, ModelSectionKeys, phonemeTable, "phonemes") \
    X (Tvk, ModelSectionKeys, config, "config") \
    /* Model configuration record */ \
    X (Tvk, ModelConfigKeys, pitchRangeLow, "pitch_range_low") \
    X (Tvk, ModelConfigKeys, pitchRangeHigh, "pitch_range_high") \
    X (Tvk, ModelConfigKeys, minDuration, "min_duration") \
    X (Tvk, ModelConfigKeys, maxDuration, "max_duration") \
    X (Tvk, ModelConfigKeys, hopSize, "hop_size") \
    X (Tvk, ModelConfigKeys, sampleRate, "sample_rate") \
    X (Tvk, ModelConfigKeys, kind, "synth_kind") \
    X (Tvk, ModelConfigKeys, branchEnabled, "band_branch") \
    X (Tvk, ModelConfigKeys, kindWidth, "synth_kind_width") \
    X (Tvk, ModelConfigKeys, extraInput, "extra_input") \
    X (Tvk, ModelConfigKeys, phaseInput, "phase_input") \
    X (Tvk, ModelConfigKeys, firstPitchInputMode, "pitch_input_mode_1") \
    X (Tvk, ModelConfigKeys, secondPitchInputMode, "pitch_input_mode_2") \
    X (Tvk, ModelConfigKeys, relativeInputCountA, "relative_inputs_a") \
    X (Tvk, ModelConfigKeys, relativeInputCountB, "relative_inputs_b") \
    X (Tvk, ModelConfigKeys, outputStep, "output_step") \
    X (Tvk, ModelConfigKeys, followingContext, "following_context") \
    X (Tvk, ModelConfigKeys, precedingContext, "preceding_context") \
    X (Tvk, ModelConfigKeys, trailingOutputs, "trailing_outputs") \
    X (Tvk, ModelConfigKeys, withMarkFlag, "with_mark") \
    X (Tvk, ModelConfigKeys, blockLayout, "block_layout") \
    X (Tvk, ModelConfigKeys, reservedFlag, "reserved_flag") \
    X (Tvk, ModelConfigKeys, synthTable, "synth_table") \
    X (Tvk, ModelConfigKeys, slopeScale, "slope_scale") \
    X (Tvk, ModelConfigKeys, valueClasses, "value_classes") \
    X (Tvk, ModelConfigKeys, spareIntA, "spare_int_a") \
    X (Tvk, ModelConfigKeys, spareIntB, "spare_int_b") \
    /* Value names of the configuration's choice members */ \
    X (Tvk, ModelConfigValues, kindSourceFilter, "source_filter") \
    X (Tvk, ModelConfigValues, kindBandSplit, "band_split") \
    X (Tvk, ModelConfigValues, kindBandSplitWide, "band_split_wide") \
    X (Tvk, ModelConfigValues, kindBandSplitNarrow, "band_split_narrow") \
    X (Tvk, ModelConfigValues, pitchInputAbsolute, "absolute") \
    X (Tvk, ModelConfigValues, pitchInputRelative, "relative") \
    X (Tvk, ModelConfigValues, pitchInputNone, "none") \
    /* Neural vocoder file */ \
    X (NVGen, ModelKeys, config, "config") \
    X (NVGen, ModelKeys, hyperParameters, "generator_params") \
    X (NVGen, ModelKeys, network, "generator") \
    X (NVGen, ModelKeys, conditioningChannels, "aux_channels") \
    X (NVGen, ModelKeys, hiddenChannels, "channels") \
    X (NVGen, ModelKeys, kernelSize, "kernel_size") \
    X (NVGen, ModelKeys, upsampleFactors, "upsample_scales") \
    X (NVGen, ModelKeys, upsampleKernelSizes, "upsample_kernel_sizes") \
    X (NVGen, ModelKeys, spareInts, "spare_ints") \
    X (NVGen, ModelKeys, dilationTable, "resblock_dilations") \
    X (NVGen, ModelKeys, secondKernelSize, "second_kernel_size") \
    X (NVGen, ModelKeys, inputConv, "input_conv") \
    X (NVGen, ModelKeys, conditioningConv, "aux_conv") \
    X (NVGen, ModelKeys, stridedLayers, "downsamples") \
    X (NVGen, ModelKeys, upsampleLayers, "upsamples") \
    X (NVGen, ModelKeys, residualStacks, "resblocks") \
    X (NVGen, ModelKeys, firstConv, "conv1") \
    X (NVGen, ModelKeys, secondConv, "conv2") \
    X (NVGen, ModelKeys, outputConv, "output_conv") \
    X (NVGen, ModelKeys, normalizer, "stats") \
    X (NVGen, ModelKeys, mean, "mean") \
    X (NVGen, ModelKeys, std, "scale") \
    X (NVGen, ModelKeys, weight, "weight") \
    X (NVGen, ModelKeys, bias, "bias")
