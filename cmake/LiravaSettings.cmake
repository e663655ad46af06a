# Values that real voicebanks from elsewhere would set differently.
# Each lives here once and reaches the code through generated headers.
set(LIRAVA_KEYSTREAM_Y 362436069 CACHE STRING "Model-container keystream constant y")
set(LIRAVA_KEYSTREAM_Z 521288629 CACHE STRING "Model-container keystream constant z")
set(LIRAVA_KEYSTREAM_W 88675123 CACHE STRING "Model-container keystream constant w")
set(LIRAVA_MEMBER_KEY_SUFFIX "Zel.Tvk.member-key.v1.00" CACHE STRING "Suffix hashed with every model member name (24 characters)")

set(LIRAVA_VDEF_PUBLIC_KEY "" CACHE STRING "Public key of .vdef definition files (exponent,modulus)")
set(LIRAVA_VDEF_SEED_0 123456789 CACHE STRING ".vdef descrambling seed word 0")
set(LIRAVA_VDEF_SEED_1 362436069 CACHE STRING ".vdef descrambling seed word 1")
set(LIRAVA_VDEF_SEED_2 521288629 CACHE STRING ".vdef descrambling seed word 2")
set(LIRAVA_VDEF_SEED_3 88675123 CACHE STRING ".vdef descrambling seed word 3")

function(lirava_apply_sanitizers target)
    if(LIRAVA_SANITIZE)
        target_compile_options(${target} PRIVATE -fsanitize=${LIRAVA_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
        target_link_options(${target} PRIVATE -fsanitize=${LIRAVA_SANITIZE})
    endif()
endfunction()

# The demo voicebank (tools/demovoice, docs/demo-voicebank.md) is signed with a fixture key whose
# public half lives in tools/demovoice/DemoKey.h. A build that sets no definition key of its own
# takes that one, so the run script sings out of the box; a product build sets
# LIRAVA_VDEF_PUBLIC_KEY (or turns LIRAVA_DEMO_VDEF_KEY off, which reads no definition at all).
option(LIRAVA_DEMO_VDEF_KEY "Read the demo voicebank's definitions when LIRAVA_VDEF_PUBLIC_KEY is empty" ON)
# A new demo key takes effect at the next build, not only at the next fresh configure.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../tools/demovoice/DemoKey.h)
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../tools/demovoice/DemoKey.h LIRAVA_DEMO_KEY_LINE REGEX "demoPublicKey = \"")
string(REGEX REPLACE ".*demoPublicKey = \"([^\"]*)\".*" "\\1" LIRAVA_DEMO_VDEF_PUBLIC_KEY "${LIRAVA_DEMO_KEY_LINE}")
if(LIRAVA_DEMO_VDEF_KEY AND LIRAVA_VDEF_PUBLIC_KEY STREQUAL "")
    set(LIRAVA_VDEF_PUBLIC_KEY "${LIRAVA_DEMO_VDEF_PUBLIC_KEY}")
endif()
