// asm_module DATAFILE OUTFILE: converts a sprite data file into an
// assembler listing of defb lines.
#include "asm_listing.h"

#include <unistd.h>

static void pause_seconds(unsigned seconds)
{
    sleep(seconds);
}

int main(int argc, char **argv)
{
    return asm_module_main(argc, argv, sprite_image, pause_seconds);
}
