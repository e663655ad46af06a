# Precompiled JUCE (and GoogleTest) headers for the targets with the most JUCE-side translation
# units, the plug-in's shared code, the engine and the JUCE-side tests: parsing the module headers is most of
# each unit's compile time, and every build of the JUCE side (plain and each sanitizer) pays it.
# Off by default, as a compiler cache without PCH sloppiness caches no unit that uses one;
# scripts/test.sh turns it on.
option(LIRAVA_PRECOMPILE_HEADERS "Precompile the JUCE module headers for the plug-in code and its tests" OFF)

if(LIRAVA_PRECOMPILE_HEADERS AND TARGET LiravaBeta)
    set(lirava_pch_headers
        <juce_audio_utils/juce_audio_utils.h>
        <juce_audio_processors/juce_audio_processors.h>
        <juce_gui_extra/juce_gui_extra.h>
        <juce_dsp/juce_dsp.h>
        <juce_cryptography/juce_cryptography.h>)
    target_precompile_headers(LiravaBeta PRIVATE ${lirava_pch_headers})
    # JUCE's own module units set up their platform headers before including the module header,
    # so they build as they are (the mended copy of one among them too).
    file(GLOB lirava_juce_module_units
        ${lirava_juce_modules}/*/*.cpp ${lirava_juce_modules}/*/*.mm ${lirava_juce_modules}/*/*.c)
    list(APPEND lirava_juce_module_units ${CMAKE_BINARY_DIR}/generated/juce_gui_basics/juce_gui_basics.cpp)
    set_source_files_properties(${lirava_juce_module_units} TARGET_DIRECTORY LiravaBeta
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)

    if(TARGET lirava_engine)
        target_precompile_headers(lirava_engine PRIVATE ${lirava_pch_headers})
    endif()

    if(TARGET lirava_tests)
        target_precompile_headers(lirava_tests PRIVATE ${lirava_pch_headers} <gtest/gtest.h>)
    endif()
endif()
