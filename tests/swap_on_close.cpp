// Preloaded into asm_module by a test: when the program closes the stream of
// the file at $SWAP_OVER, the file $SWAP_IN is first renamed over that path,
// as a calling tool would put its next hand-over there while the module
// reads.  Everything else passes straight through to the C library.
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/stat.h>

extern "C" int fclose(FILE *stream)
{
    using Close = int (*)(FILE *);
    static Close real_fclose = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "fclose"));
    const char *in = std::getenv("SWAP_IN");
    const char *over = std::getenv("SWAP_OVER");
    struct stat open_file, at_path;
    if (in && over && fstat(fileno(stream), &open_file) == 0 && stat(over, &at_path) == 0 &&
        open_file.st_dev == at_path.st_dev && open_file.st_ino == at_path.st_ino)
        std::rename(in, over);
    return real_fclose(stream);
}
