# What the scripts that write a mended copy of one JUCE file share (included by them, cmake -P):
# they read IN into `code`, mend it and write OUT.

# Replaces the one text in `code`; fails when the original no longer has it (JUCE changed there,
# and the mend must be looked at again). MEND_SUBJECT names the code for that message.
function(mend unsafe safe)
    string(FIND "${code}" "${unsafe}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${IN}: ${MEND_SUBJECT} has changed; check it again")
    endif()
    string(REPLACE "${unsafe}" "${safe}" mended "${code}")
    set(code "${mended}" PARENT_SCOPE)
endfunction()

# Writes `code` to OUT only when it differs, so an unchanged copy rebuilds nothing.
function(write_mended_copy)
    set(old "")
    if(EXISTS ${OUT})
        file(READ ${OUT} old)
    endif()
    if(NOT old STREQUAL code)
        file(WRITE ${OUT} "${code}")
    endif()
endfunction()
