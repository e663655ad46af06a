/*
 * Compiles the C interface header as C++; the test passes once it builds.
 */
#include <gtest/gtest.h>
#include "lirava_core.h"

TEST (CoreInterface, HeaderIsUsableFromCpp)
{
    SUCCEED();
}
