// The raw_hard_disk container reader on arbitrary bytes.
#include "fuzz_image.h"

VEXA_CONTAINER_FUZZ(openRawHardDisk)
