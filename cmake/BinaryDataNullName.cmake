# JUCE's generated getNamedResourceOriginalFilename hands its argument straight to strcmp, so a
# null name would crash; make it answer null like getNamedResource does.
# cmake -DFILE=<generated BinaryData1.cpp> -P BinaryDataNullName.cmake
file(READ ${FILE} code)
set(unsafe "if (strcmp (namedResourceList[i], resourceNameUTF8) == 0)")
set(safe "if (resourceNameUTF8 != nullptr && strcmp (namedResourceList[i], resourceNameUTF8) == 0)")
string(FIND "${code}" "${safe}" done)
if(done EQUAL -1)
    string(FIND "${code}" "${unsafe}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${FILE}: the original-filename lookup has changed; check its null handling")
    endif()
    string(REPLACE "${unsafe}" "${safe}" code "${code}")
    file(WRITE ${FILE} "${code}")
endif()
