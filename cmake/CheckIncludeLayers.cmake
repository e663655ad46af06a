# Checks which folders a source file may include from (cmake -P, run as a test):
#   - the developer tools see the processor only through plugin/PluginProcessorDebugInterface.h;
#   - nothing below the user interface (plugin, engine, voicebank, settings, util, core) includes
#     ui/, and nothing below the plug-in includes devtools/ (the processor owns the tools it makes).
#   SOURCE_DIR  the tree to check
#   SELF_TEST   ON: check a small tree with one breach of each rule made here, and expect exactly those
if(SELF_TEST)
    set(SOURCE_DIR "${CMAKE_CURRENT_BINARY_DIR}/include-layers-self-test")
    file(REMOVE_RECURSE "${SOURCE_DIR}")
    file(WRITE "${SOURCE_DIR}/devtools/Tool.cpp" "#include \"plugin/PluginProcessorDebugInterface.h\"\n#include \"plugin/PluginProcessor.h\"\n")
    file(WRITE "${SOURCE_DIR}/devtools/Climb.h" "  #  include \"../plugin/SequenceStorage.h\"\n")
    file(WRITE "${SOURCE_DIR}/voicebank/Window.cpp" "#include <juce_core/juce_core.h>\n#include \"ui/kit/LiravaLook.h\"\n")
    file(WRITE "${SOURCE_DIR}/plugin/Processor.cpp" "#include \"devtools/DebugTools.h\"\n#include \"ui/editor/PluginEditor.h\"\n")
    file(WRITE "${SOURCE_DIR}/settings/Settings.cpp" "#include \"devtools/DebugWindow.h\"\n#include \"util/ParserInputGuard.h\"\n")
    file(WRITE "${SOURCE_DIR}/ui/editor/Editor.cpp" "#include \"plugin/PluginProcessor.h\"\n")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/IncludeLines.cmake)
set(failures "")
function(check_folder folder)
    set(forbidden ${ARGN})
    file(GLOB_RECURSE files "${SOURCE_DIR}/${folder}/*")
    list(FILTER files INCLUDE REGEX "\\.(h|hpp|cpp|inl|ipp|in)$")
    foreach(file ${files})
        lirava_includes("${file}" names paths)
        foreach(name candidate IN ZIP_LISTS names paths)
            foreach(rule ${forbidden})
                # A rule is a folder, or folder!allowed-file.
                string(REPLACE "!" ";" parts "${rule}")
                list(GET parts 0 banned)
                list(LENGTH parts count)
                set(allowed "")
                if(count GREATER 1)
                    list(GET parts 1 allowed)
                endif()
                if(candidate MATCHES "^(\\./)*${banned}/" AND NOT candidate STREQUAL allowed)
                    file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
                    list(APPEND failures "${shown} includes ${name}")
                endif()
            endforeach()
        endforeach()
    endforeach()
    set(failures "${failures}" PARENT_SCOPE)
endfunction()

check_folder(devtools "plugin!plugin/PluginProcessorDebugInterface.h")
check_folder(plugin ui)
foreach(below engine voicebank settings util core)
    check_folder(${below} ui devtools)
endforeach()
list(SORT failures)

if(SELF_TEST)
    set(expected "devtools/Climb.h includes ../plugin/SequenceStorage.h"
                 "devtools/Tool.cpp includes plugin/PluginProcessor.h"
                 "plugin/Processor.cpp includes ui/editor/PluginEditor.h"
                 "settings/Settings.cpp includes devtools/DebugWindow.h"
                 "voicebank/Window.cpp includes ui/kit/LiravaLook.h")
    file(REMOVE_RECURSE "${SOURCE_DIR}")
    if(NOT failures STREQUAL expected)
        string(REPLACE ";" "\n  " shown "${failures}")
        message(FATAL_ERROR "the include check found\n  ${shown}\nin its own breaches")
    endif()
    message(STATUS "the include check finds each of its own breaches and nothing else")
    return()
endif()

if(failures)
    string(REPLACE ";" "\n  " shown "${failures}")
    message(FATAL_ERROR "includes against the layers:\n  ${shown}")
endif()
message(STATUS "every include keeps to its layer")
