// Preloaded into asm_module by a test that looks at the program during its
// pause: each pause writes "pause N\n" to standard error and then lasts
// until standard input reaches its end, so the test decides when it ends.
#include <cerrno>
#include <cstdio>
#include <unistd.h>

extern "C" unsigned sleep(unsigned seconds)
{
    char text[32];
    int n = std::snprintf(text, sizeof text, "pause %u\n", seconds);
    if (write(2, text, static_cast<std::size_t>(n)) != n)
        return seconds;
    char c;
    for (;;) {
        ssize_t got = read(0, &c, 1);
        if (got == 0 || (got < 0 && errno != EINTR))
            return 0;
    }
}
