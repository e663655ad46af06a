# The engine: a library below the plug-in layer. JUCE's modules are compiled once, in the
# plug-in's shared code; the engine compiles against their headers with the plug-in's exact
# definitions and flags (headers that differ between the two would break the one-definition rule).
#
# Its include root holds links to the folders below the plug-in layer and nothing else, so an
# include of plugin/, ui/ or devtools/, whether in the engine or in a lower header it includes,
# does not compile.
set(LIRAVA_ENGINE_INCLUDE_ROOT ${CMAKE_BINARY_DIR}/engine_include_root)
set(LIRAVA_ENGINE_VISIBLE_FOLDERS engine core voicebank settings util)
file(REMOVE_RECURSE ${LIRAVA_ENGINE_INCLUDE_ROOT})
file(MAKE_DIRECTORY ${LIRAVA_ENGINE_INCLUDE_ROOT})
foreach(folder ${LIRAVA_ENGINE_VISIBLE_FOLDERS})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${LIRAVA_ENGINE_INCLUDE_ROOT}/${folder} SYMBOLIC)
endforeach()

file(GLOB_RECURSE LIRAVA_ENGINE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/engine/*.cpp)
add_library(lirava_engine STATIC ${LIRAVA_ENGINE_SOURCES})

# The plug-in's include directories without the source root, which would show every folder.
string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" lirava_source_root_pattern "${CMAKE_SOURCE_DIR}")
target_include_directories(lirava_engine PRIVATE
    ${LIRAVA_ENGINE_INCLUDE_ROOT}
    "$<FILTER:$<TARGET_PROPERTY:LiravaBeta,INCLUDE_DIRECTORIES>,EXCLUDE,^${lirava_source_root_pattern}/?$>")
lirava_use_juce_module_headers(lirava_engine PRIVATE)
target_compile_definitions(lirava_engine PRIVATE $<TARGET_PROPERTY:LiravaBeta,COMPILE_DEFINITIONS>)
target_compile_options(lirava_engine PRIVATE $<TARGET_PROPERTY:LiravaBeta,COMPILE_OPTIONS>)

foreach(property CXX_VISIBILITY_PRESET VISIBILITY_INLINES_HIDDEN)
    get_target_property(value LiravaBeta ${property})
    if(value)
        set_target_properties(lirava_engine PROPERTIES ${property} ${value})
    endif()
endforeach()

# JUCE's compiled modules and the voicebank's file readers the engine calls live in the plug-in's
# shared code: whoever links the engine links that too (the two archives are a static cycle).
target_link_libraries(lirava_engine
    PRIVATE
        juce::juce_recommended_config_flags juce::juce_recommended_lto_flags
        juce::juce_recommended_warning_flags
    PUBLIC
        lirava_core
    INTERFACE
        LiravaBeta)
