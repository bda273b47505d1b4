// The assembler listing of a sprite, and the body of asm_module.
#ifndef ASMGEN_ASM_LISTING_H
#define ASMGEN_ASM_LISTING_H

#include "sprite_file.h"

extern const char asm_banner[];

// Writes image to path as an assembler listing: a three-line comment header,
// one "  defb $xx,..." line per declared row with eight pixels to a byte
// (leftmost pixel in bit 7, bits past the width zero, rows the file did not
// supply all zero), and a closing empty line.  Returns 0 when every byte was
// written and the file closed.  Returns 1, after writing "Error saving to
// file\n" and the path to standard error, when the file cannot be created or
// a write or the close fails.
int write_asm_listing(const SpriteImage &image, const char *path);

// The same, for the process's sprite_image.
int write_asm_listing(const char *path);

// asm_module from its command line to its exit status, with image as the
// sprite record and pause as the way to wait the given number of seconds.
int asm_module_main(int argc, char **argv, SpriteImage &image, void (*pause)(unsigned));

#endif
