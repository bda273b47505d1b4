/*
 * Runs the conversion as a chain in which each step needs the one before it: check the argument
 * count, load the sprite, write its listing. A fault at any step ends the run through fail, which
 * reports on standard error and gives status 1.
 */
#include "asm_listing.h"

#include <cstdarg>
#include <cstdio>

static void report_row(const char *format, ...)
{
    std::va_list ap;
    va_start(ap, format);
    std::vfprintf(stderr, format, ap);
    va_end(ap);
    std::fputs("\n", stderr);
}

static int fail(const char *text, void (*pause)(unsigned))
{
    std::fprintf(stderr, "%s\n%s", asm_banner, text);
    pause(5);
    return 1;
}

int asm_module_main(int argc, char **argv, SpriteImage &image, void (*pause)(unsigned))
{
    if (argc != 3)
        return fail("\tthe module is not correctly configured: please\n"
                    "\tprovide two parameters: the data file name and\n"
                    "\tthe output file name.\n",
                    pause);
    if (load_sprite_file(argv[1], generator_limits, report_row, image))
        return fail("\tthis module cannot open the data file or\n"
                    "\tthe file has a wrong format.\n",
                    pause);
    if (write_asm_listing(image, argv[2]))
        return fail("\tERROR while writing output file.\n", pause);
    std::printf("%s\n\t...done. Output file: \"%s\"\n", asm_banner, argv[2]);
    // A piped stdout is fully buffered, so without this flush the line would appear only after the
    // pause.
    std::fflush(stdout);
    pause(1);
    return 0;
}
