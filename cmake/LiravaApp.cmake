# The JUCE side: one static library (the plug-in's shared code, built once)
# holding every JUCE subsystem, linked by the plug-in formats, the tests and
# the tools.
find_package(JUCE CONFIG REQUIRED)
find_package(CURL REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIRAVA_AUDIO_CODECS REQUIRED IMPORTED_TARGET flac vorbisfile vorbisenc vorbis ogg)

# The plug-in formats compile a mended copy of JUCE's VST3 client (see cmake/Vst3StateTrailer.cmake)
# with a mended plug-in message thread beside it (cmake/PluginMessageThread.cmake).
get_target_property(lirava_juce_modules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
set(lirava_vst3_client_original "${lirava_juce_modules}/juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp")

# JUCE's headers and the VST3 SDK's are read as system headers: their warnings are not ours to act
# on, and left in they hide the ones that are.
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:SHELL:-isystem ${lirava_juce_modules}>"
                    "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-isystem ${lirava_juce_modules}/juce_audio_processors/format_types/VST3_SDK>")
set(LIRAVA_VST3_CLIENT "${CMAKE_BINARY_DIR}/generated/juce_vst3/juce_VST3_Wrapper.cpp")
execute_process(COMMAND ${CMAKE_COMMAND} -DIN=${lirava_vst3_client_original} -DOUT=${LIRAVA_VST3_CLIENT}
        -P ${CMAKE_SOURCE_DIR}/cmake/Vst3StateTrailer.cmake
    RESULT_VARIABLE lirava_vst3_client_result)
if(NOT lirava_vst3_client_result EQUAL 0)
    message(FATAL_ERROR "JUCE's VST3 client could not be mended")
endif()
set(lirava_message_thread_original "${lirava_juce_modules}/juce_audio_plugin_client/utility/juce_LinuxMessageThread.h")
execute_process(COMMAND ${CMAKE_COMMAND} -DIN=${lirava_message_thread_original}
        -DOUT=${CMAKE_BINARY_DIR}/generated/juce_vst3/juce_LinuxMessageThread.h
        -P ${CMAKE_SOURCE_DIR}/cmake/PluginMessageThread.cmake
    RESULT_VARIABLE lirava_message_thread_result)
if(NOT lirava_message_thread_result EQUAL 0)
    message(FATAL_ERROR "JUCE's plug-in message thread could not be mended")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${lirava_vst3_client_original} ${CMAKE_SOURCE_DIR}/cmake/Vst3StateTrailer.cmake
    ${lirava_message_thread_original} ${CMAKE_SOURCE_DIR}/cmake/PluginMessageThread.cmake
    ${CMAKE_SOURCE_DIR}/cmake/JuceFileMend.cmake)
# The X11 window's frame clock pauses while the window is unmapped (cmake/LinuxFrameClock.cmake):
# the module's unit is compiled from a copy that includes the two mended files.
set(lirava_gui_basics_mended "${CMAKE_BINARY_DIR}/generated/juce_gui_basics")
execute_process(COMMAND ${CMAKE_COMMAND} -DMODULE=${lirava_juce_modules}/juce_gui_basics -DOUT_DIR=${lirava_gui_basics_mended}
        -P ${CMAKE_SOURCE_DIR}/cmake/LinuxFrameClock.cmake
    RESULT_VARIABLE lirava_frame_clock_result)
if(NOT lirava_frame_clock_result EQUAL 0)
    message(FATAL_ERROR "JUCE's X11 frame clock could not be mended")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${lirava_juce_modules}/juce_gui_basics/juce_gui_basics.cpp
    ${lirava_juce_modules}/juce_gui_basics/native/juce_linux_Windowing.cpp
    ${lirava_juce_modules}/juce_gui_basics/native/x11/juce_linux_XWindowSystem.cpp
    ${CMAKE_SOURCE_DIR}/cmake/LinuxFrameClock.cmake)
get_target_property(sources juce_gui_basics INTERFACE_SOURCES)
list(TRANSFORM sources REPLACE "^.*/juce_gui_basics/juce_gui_basics\\.cpp$" "${lirava_gui_basics_mended}/juce_gui_basics.cpp")
set_target_properties(juce_gui_basics PROPERTIES INTERFACE_SOURCES "${sources}")

foreach(format VST3 Standalone)
    get_target_property(sources juce_audio_plugin_client_${format} INTERFACE_SOURCES)
    list(TRANSFORM sources REPLACE "^.*/juce_audio_plugin_client_VST3\\.cpp$" "${LIRAVA_VST3_CLIENT}")
    set_target_properties(juce_audio_plugin_client_${format} PROPERTIES INTERFACE_SOURCES "${sources}")
endforeach()

juce_add_plugin(LiravaBeta
    PRODUCT_NAME "Lirava Beta"
    COMPANY_NAME "Lirava"
    BUNDLE_ID "com.lirava.beta"
    VERSION 1.2.5
    FORMATS VST3 Standalone
    PLUGIN_MANUFACTURER_CODE Tsly
    PLUGIN_CODE Pwix
    IS_SYNTH TRUE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    VST3_CATEGORIES Instrument Synth
    COPY_PLUGIN_AFTER_BUILD FALSE)

# JUCE's own module units (the mended VST3 client among them) are another project's code: they
# compile without warnings, as their headers read as system headers do in ours.
file(GLOB lirava_juce_own_units
    ${lirava_juce_modules}/*/*.cpp ${lirava_juce_modules}/*/*.c ${lirava_juce_modules}/*/*.mm)
set_property(SOURCE ${lirava_juce_own_units} ${LIRAVA_VST3_CLIENT} ${lirava_gui_basics_mended}/juce_gui_basics.cpp
    TARGET_DIRECTORY LiravaBeta
    APPEND PROPERTY COMPILE_OPTIONS -w)

set(LIRAVA_JUCE_MODULES
    juce_analytics juce_audio_basics juce_audio_devices juce_audio_formats
    juce_audio_processors juce_audio_utils juce_core juce_cryptography
    juce_data_structures juce_dsp juce_events juce_graphics juce_gui_basics
    juce_gui_extra)

file(GLOB_RECURSE LIRAVA_APP_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/plugin/*.cpp
    ${CMAKE_SOURCE_DIR}/voicebank/*.cpp
    ${CMAKE_SOURCE_DIR}/settings/*.cpp
    ${CMAKE_SOURCE_DIR}/ui/*.cpp
    ${CMAKE_SOURCE_DIR}/devtools/*.cpp
    ${CMAKE_SOURCE_DIR}/util/*.cpp)
list(FILTER LIRAVA_APP_SOURCES EXCLUDE REGEX "/plugin/standalone/StandaloneMain\\.cpp$")
target_sources(LiravaBeta PRIVATE ${LIRAVA_APP_SOURCES})

# The standalone app starts through our entry point, which checks its settings file before
# JUCE's standalone holder parses it.
# Sections nothing reaches from the entry points stay out of the binaries (see the compile options).
target_link_options(LiravaBeta_VST3 PRIVATE -Wl,--gc-sections)
target_link_options(LiravaBeta_Standalone PRIVATE -Wl,--gc-sections)
# Clang links a sanitizer's runtime into executables only: a sanitized plug-in takes it from its
# sanitized host, so JUCE's no-undefined rule is lifted for it there.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND "${CMAKE_CXX_FLAGS} ${LIRAVA_SANITIZE}" MATCHES "(address|thread|memory|undefined)"
   AND NOT "${CMAKE_MODULE_LINKER_FLAGS}" MATCHES "-shared-libsan")
    target_link_options(LiravaBeta_VST3 PRIVATE -Wl,-z,undefs)
endif()
target_sources(LiravaBeta_Standalone PRIVATE ${CMAKE_SOURCE_DIR}/plugin/standalone/StandaloneMain.cpp)
target_compile_definitions(LiravaBeta_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_ENTRYPOINT=1)

# The whole table goes into the plug-in (and is exported with it), used yet or not.
include(cmake/LiravaResources.cmake)
target_link_libraries(LiravaBeta PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,lirava_resources>")

target_compile_definitions(LiravaBeta
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=1
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_PLUGINHOST_VST3=1
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

target_include_directories(LiravaBeta PUBLIC ${CMAKE_SOURCE_DIR})

# Definition-file key and keystream seeds for the voicebank code.
configure_file(${CMAKE_SOURCE_DIR}/voicebank/VoiceBankConfig.h.in
    ${CMAKE_BINARY_DIR}/generated/voicebank/VoiceBankConfig.h @ONLY)
target_include_directories(LiravaBeta PUBLIC ${CMAKE_BINARY_DIR}/generated)

target_link_libraries(LiravaBeta
    PRIVATE
        juce::juce_analytics juce::juce_audio_utils juce::juce_audio_processors
        juce::juce_cryptography juce::juce_dsp juce::juce_gui_extra
        juce::juce_recommended_config_flags juce::juce_recommended_lto_flags
        CURL::libcurl PkgConfig::LIRAVA_AUDIO_CODECS
    PUBLIC
        lirava_core
        juce::juce_recommended_warning_flags)

# The JUCE modules' include folders and definitions, for code compiled against their headers
# outside the plug-in's own target (scope PRIVATE or INTERFACE).
function(lirava_use_juce_module_headers target scope)
    foreach(module ${LIRAVA_JUCE_MODULES})
        target_include_directories(${target} ${scope}
            $<TARGET_PROPERTY:juce::${module},INTERFACE_INCLUDE_DIRECTORIES>)
        target_compile_definitions(${target} ${scope}
            $<TARGET_PROPERTY:juce::${module},INTERFACE_COMPILE_DEFINITIONS>)
    endforeach()
endfunction()

include(cmake/LiravaEngine.cmake)
target_link_libraries(LiravaBeta PRIVATE lirava_engine)

add_library(lirava_app ALIAS LiravaBeta)

# Usage requirements of the JUCE modules for code that links lirava_app
# (tests, tools) without compiling the modules a second time.
add_library(lirava_app_usage INTERFACE)
lirava_use_juce_module_headers(lirava_app_usage INTERFACE)
target_include_directories(lirava_app_usage INTERFACE
    $<TARGET_PROPERTY:LiravaBeta,INCLUDE_DIRECTORIES>
    $<TARGET_PROPERTY:juce::juce_vst3_headers,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_definitions(lirava_app_usage INTERFACE
    $<TARGET_PROPERTY:LiravaBeta,COMPILE_DEFINITIONS>)
target_link_libraries(lirava_app_usage INTERFACE LiravaBeta CURL::libcurl PkgConfig::LIRAVA_AUDIO_CODECS)

# Where tests and tools find the built plug-in bundle.
get_target_property(LIRAVA_VST3_ARTEFACTS LiravaBeta_VST3 LIBRARY_OUTPUT_DIRECTORY)
set(LIRAVA_VST3_BUNDLE "${CMAKE_BINARY_DIR}/LiravaBeta_artefacts/$<CONFIG>/VST3/Lirava Beta.vst3")
