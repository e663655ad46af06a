// Entry points of the C interface (lirava_core.h). Each one catches every
// exception so that nothing thrown inside the core reaches the caller.
#include "lirava_core.h"
