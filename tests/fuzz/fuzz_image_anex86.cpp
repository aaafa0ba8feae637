// The Anex86 (FDI/HDI) container reader on arbitrary bytes.
#include "fuzz_image.h"

VEXA_CONTAINER_FUZZ(openAnex86)
