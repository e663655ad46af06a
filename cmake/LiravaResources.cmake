# The editor's embedded resources: fonts from the set-up cache, images rasterised from the SVG
# templates in ui/kit/resources/artwork, the JSON documents and the licence page, compiled by
# JUCE's binary-data generator into the namespace BinaryData in this order.
set(LIRAVA_RESOURCE_DIR ${CMAKE_SOURCE_DIR}/ui/kit/resources)
set(LIRAVA_FONT_CACHE ${CMAKE_SOURCE_DIR}/.cache/fonts CACHE PATH "Fonts put there by scripts/fonts.sh")
set(LIRAVA_GENERATED_RESOURCES ${CMAKE_BINARY_DIR}/resources)
file(MAKE_DIRECTORY ${LIRAVA_GENERATED_RESOURCES}/svg)

set(LIRAVA_RESOURCE_FONTS MPLUS1p-Regular.ttf Roboto-Medium.ttf Roboto-Regular.ttf Roboto-SemiBold.ttf)
set(LIRAVA_RESOURCE_IMAGES
    image_icon_arrow_button_down_disabled.png image_icon_arrow_button_down_hover.png
    image_icon_arrow_button_down_normal.png image_icon_arrow_button_up_disabled.png
    image_icon_arrow_button_up_hover.png image_icon_arrow_button_up_normal.png
    image_icon_check.png image_icon_check_circle.png
    image_icon_close_button_hover.png image_icon_close_button_normal.png
    image_icon_copy_button_hover.png image_icon_copy_button_normal.png
    image_icon_info_button_hover.png image_icon_info_button_normal.png
    image_icon_open_in_new.png
    image_icon_settings_button_hover.png image_icon_settings_button_normal.png
    image_knob_large_arrow_hover.png image_knob_large_arrow_normal.png
    image_knob_large_base_hover.png image_knob_large_base_normal.png
    image_knob_medium_arrow_hover.png image_knob_medium_arrow_normal.png
    image_knob_medium_base_hover.png image_knob_medium_base_normal.png
    image_knob_small_arrow_hover.png image_knob_small_arrow_normal.png
    image_knob_small_base_hover.png image_knob_small_base_normal.png
    image_listbox_button_down_hover.png image_listbox_button_down_normal.png
    image_logo_company.png image_logo_product.png
    image_switch_ellipse_hover.png image_switch_ellipse_normal.png
    image_switch_off_hover.png image_switch_off_normal.png
    image_switch_on_hover.png image_switch_on_normal.png)
set(LIRAVA_RESOURCE_DOCUMENTS APDC.json EULA.json PrivacyPolicy.json ThirdParty.html UsageDataSharing.json LongTexts.json)

# Fonts: the files scripts/fonts.sh checked, checked again here against the recorded sums.
file(STRINGS ${LIRAVA_RESOURCE_DIR}/fonts/fonts.txt lirava_font_lines REGEX "^[^# ]+ +[0-9a-f]+ +")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${LIRAVA_RESOURCE_DIR}/fonts/fonts.txt)
foreach(line IN LISTS lirava_font_lines)
    string(REGEX REPLACE " +" ";" fields "${line}")
    list(GET fields 0 name)
    list(GET fields 1 expected)
    set(file ${LIRAVA_FONT_CACHE}/${name})
    if(NOT EXISTS ${file})
        message(FATAL_ERROR "${file} is missing: run scripts/setup.sh (or scripts/fonts.sh) first")
    endif()
    file(SHA256 ${file} actual)
    if(NOT actual STREQUAL expected)
        message(FATAL_ERROR "${file} has SHA-256 ${actual}, not the recorded ${expected}: run scripts/fonts.sh again")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
endforeach()

# Images.
find_program(LIRAVA_RSVG_CONVERT rsvg-convert)
if(NOT LIRAVA_RSVG_CONVERT)
    message(FATAL_ERROR "rsvg-convert is missing (Debian package librsvg2-bin): run scripts/setup.sh first")
endif()

function(lirava_artwork file template width height)
    foreach(pair IN LISTS ARGN)
        string(FIND "${pair}" "=" at)
        string(SUBSTRING "${pair}" 0 ${at} key)
        math(EXPR at "${at} + 1")
        string(SUBSTRING "${pair}" ${at} -1 value)
        set(${key} "${value}")
    endforeach()
    get_filename_component(stem ${file} NAME_WE)
    set(svg ${LIRAVA_GENERATED_RESOURCES}/svg/${stem}.svg)
    configure_file(${LIRAVA_RESOURCE_DIR}/artwork/${template}.svg.in ${svg} @ONLY)
    set(draw ${LIRAVA_RSVG_CONVERT} --width ${width} --height ${height} --format png
             --output ${LIRAVA_GENERATED_RESOURCES}/${file} ${svg})
    if(NOT EXISTS ${LIRAVA_GENERATED_RESOURCES}/${file})
        execute_process(COMMAND ${draw} COMMAND_ERROR_IS_FATAL ANY)
    endif()
    add_custom_command(OUTPUT ${LIRAVA_GENERATED_RESOURCES}/${file}
        COMMAND ${draw}
        DEPENDS ${svg}
        COMMENT "Drawing ${file}"
        VERBATIM)
    set_property(GLOBAL APPEND PROPERTY LIRAVA_ARTWORK ${file})
endfunction()

include(${LIRAVA_RESOURCE_DIR}/artwork/artwork.cmake)
get_property(lirava_drawn GLOBAL PROPERTY LIRAVA_ARTWORK)
list(SORT lirava_drawn)
set(lirava_listed ${LIRAVA_RESOURCE_IMAGES})
list(SORT lirava_listed)
if(NOT lirava_drawn STREQUAL lirava_listed)
    message(FATAL_ERROR "artwork.cmake draws [${lirava_drawn}] but the resource list has [${lirava_listed}]")
endif()

# The licence page, from the licence files the packages ship (and the few kept here).
set(lirava_page_args -DSECTIONS=${LIRAVA_RESOURCE_DIR}/licences/sections.txt
    -DLICENCES=${LIRAVA_RESOURCE_DIR}/licences -DFONTS=${LIRAVA_FONT_CACHE})
execute_process(COMMAND ${CMAKE_COMMAND} ${lirava_page_args} -DLIST_FILES=ON
        -DOUTPUT=${LIRAVA_GENERATED_RESOURCES}/licence-files.txt -P ${CMAKE_SOURCE_DIR}/cmake/ThirdPartyPage.cmake
    RESULT_VARIABLE lirava_page_result)
if(NOT lirava_page_result EQUAL 0)
    message(FATAL_ERROR "the licence page cannot be written: run scripts/setup.sh first")
endif()
file(STRINGS ${LIRAVA_GENERATED_RESOURCES}/licence-files.txt lirava_licence_files)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${LIRAVA_RESOURCE_DIR}/licences/sections.txt)
set(lirava_write_page ${CMAKE_COMMAND} ${lirava_page_args} -DOUTPUT=${LIRAVA_GENERATED_RESOURCES}/ThirdParty.html
    -P ${CMAKE_SOURCE_DIR}/cmake/ThirdPartyPage.cmake)
if(NOT EXISTS ${LIRAVA_GENERATED_RESOURCES}/ThirdParty.html)
    execute_process(COMMAND ${lirava_write_page} COMMAND_ERROR_IS_FATAL ANY)
endif()
add_custom_command(OUTPUT ${LIRAVA_GENERATED_RESOURCES}/ThirdParty.html
    COMMAND ${lirava_write_page}
    DEPENDS ${CMAKE_SOURCE_DIR}/cmake/ThirdPartyPage.cmake ${LIRAVA_RESOURCE_DIR}/licences/sections.txt
            ${lirava_licence_files}
    COMMENT "Writing the licence page"
    VERBATIM)

set(LIRAVA_RESOURCE_FILES)
foreach(name IN LISTS LIRAVA_RESOURCE_FONTS)
    list(APPEND LIRAVA_RESOURCE_FILES ${LIRAVA_FONT_CACHE}/${name})
endforeach()
foreach(name IN LISTS LIRAVA_RESOURCE_IMAGES)
    list(APPEND LIRAVA_RESOURCE_FILES ${LIRAVA_GENERATED_RESOURCES}/${name})
endforeach()
foreach(name IN LISTS LIRAVA_RESOURCE_DOCUMENTS)
    if(name STREQUAL "ThirdParty.html")
        list(APPEND LIRAVA_RESOURCE_FILES ${LIRAVA_GENERATED_RESOURCES}/${name})
    else()
        list(APPEND LIRAVA_RESOURCE_FILES ${LIRAVA_RESOURCE_DIR}/documents/${name})
    endif()
endforeach()

# JUCE's generator checks that its inputs exist when configuring (so a missing generated file is made
# then, above), and its command depends only on its list file, so the inputs are added to it.
juce_add_binary_data(lirava_resources NAMESPACE BinaryData HEADER_NAME BinaryData.h SOURCES ${LIRAVA_RESOURCE_FILES})
set(lirava_binary_data_code ${CMAKE_BINARY_DIR}/juce_binarydata_lirava_resources/JuceLibraryCode/BinaryData1.cpp)
add_custom_command(OUTPUT ${lirava_binary_data_code} APPEND
    COMMAND ${CMAKE_COMMAND} -DFILE=${lirava_binary_data_code} -P ${CMAKE_SOURCE_DIR}/cmake/BinaryDataNullName.cmake
    DEPENDS ${LIRAVA_RESOURCE_FILES} ${CMAKE_SOURCE_DIR}/cmake/BinaryDataNullName.cmake)
set_target_properties(lirava_resources PROPERTIES POSITION_INDEPENDENT_CODE ON)
