// The nfd container reader on arbitrary bytes.
#include "fuzz_image.h"

VEXA_CONTAINER_FUZZ(openNfd)
