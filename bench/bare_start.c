/* The floor under a headless start: a bare C process that opens and reads
 * the program's two data files, as the start does before the menu, and ends.
 *     bare_start DATA_FOLDER
 * scripts/bench.sh measures vexa's start to the menu beside it. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int readWhole(const char* folder, const char* name) {
    char path[4096];
    char buf[4096];
    snprintf(path, sizeof path, "%s/%s", folder, name);
    FILE* f = fopen(path, "rb");
    if (!f) return -1;
    size_t total = 0, n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) total += n;
    fclose(f);
    return (int)(total & 0x7F);
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const int a = readWhole(argv[1], "vexa.PAL");
    const int b = readWhole(argv[1], "vexa.ini");
    return a < 0 || b < 0 ? 1 : 0;
}
