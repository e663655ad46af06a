# Writes the licence page (ThirdParty.html) from the section list and the licence files it names.
# cmake -DSECTIONS=sections.txt -DLICENCES=<folder of kept texts> -DFONTS=<font cache> -DOUTPUT=page.html -P ThirdPartyPage.cmake
# Also usable with -DLIST_FILES=ON -DOUTPUT=<file>: writes the licence files the page reads, one a line.

function(licence_file source out)
    if(source MATCHES "^deb:(.+)$")
        set(path /usr/share/doc/${CMAKE_MATCH_1}/copyright)
    elseif(source MATCHES "^common:(.+)$")
        set(path /usr/share/common-licenses/${CMAKE_MATCH_1})
    elseif(source MATCHES "^font:(.+)$")
        set(path ${FONTS}/${CMAKE_MATCH_1})
    elseif(source MATCHES "^file:(.+)$")
        set(path ${LICENCES}/${CMAKE_MATCH_1})
    else()
        message(FATAL_ERROR "${SECTIONS}: unknown licence source '${source}'")
    endif()
    if(NOT EXISTS ${path})
        message(FATAL_ERROR "licence page: ${path} is missing (run scripts/setup.sh)")
    endif()
    set(${out} ${path} PARENT_SCOPE)
endfunction()

function(escape_html text out)
    string(REPLACE "&" "&amp;" text "${text}")
    string(REPLACE "<" "&lt;" text "${text}")
    string(REPLACE ">" "&gt;" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

file(STRINGS ${SECTIONS} lines REGEX "^[^#]")
set(files)
set(body)
foreach(line IN LISTS lines)
    string(REPLACE "|" ";" fields "${line}")
    list(LENGTH fields count)
    if(NOT count EQUAL 4)
        message(FATAL_ERROR "${SECTIONS}: '${line}' is not name | licence | address | sources")
    endif()
    list(GET fields 0 name)
    list(GET fields 1 licence)
    list(GET fields 2 address)
    list(GET fields 3 sources)
    string(STRIP "${name}" name)
    string(STRIP "${licence}" licence)
    string(STRIP "${address}" address)
    string(STRIP "${sources}" sources)
    string(REPLACE " " ";" sources "${sources}")

    set(text)
    foreach(source IN LISTS sources)
        licence_file(${source} path)
        list(APPEND files ${path})
        file(READ ${path} part)
        string(APPEND text "${part}")
    endforeach()
    string(STRIP "${text}" text)
    escape_html("${text}" text)
    escape_html("${name}" name)
    escape_html("${licence}" licence)
    string(APPEND body "<h2>${name}</h2>\n<p><b>${licence}</b></p>\n<p><a href=\"${address}\">${address}</a></p>\n<pre>${text}</pre>\n")
endforeach()

if(LIST_FILES)
    string(REPLACE ";" "\n" files "${files}")
    file(WRITE ${OUTPUT} "${files}\n")
    return()
endif()

file(WRITE ${OUTPUT} "<!DOCTYPE html>
<html lang=\"en\">
<head>
<meta charset=\"utf-8\">
<title>Third Party Software Licenses</title>
<style>
pre { background-color: rgba(230, 230, 230, 0.4); padding: 16px; border-radius: 3px; overflow: auto; margin-bottom: 4em; }
</style>
</head>
<body>
<h1>Third Party Software Licenses</h1>
<p>LiravaBeta includes the following third-party software.</p>
${body}</body>
</html>
")
