// Preloaded into asm_module by a test: the stream that fopen opens for
// writing at $FAIL_WRITE_PATH passes its output to the file unchanged,
// except that its $FAIL_WRITE_AT-th write (counting from 1; 0 for none)
// fails with ENOSPC and writes nothing, as on a disk that is full for a
// moment.  When the stream is closed, the number of writes it was asked for
// goes into the file $FAIL_WRITE_COUNT, if that is set.  Every other fopen
// passes straight through to the C library.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

struct Target {
    int fd;
    long writes;
    long fail_at;
};

ssize_t write_once_failing(void *cookie, const char *data, std::size_t size)
{
    auto *t = static_cast<Target *>(cookie);
    if (++t->writes == t->fail_at) {
        errno = ENOSPC;
        return -1;
    }
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = write(t->fd, data + done, size - done);
        if (n < 0)
            return done > 0 ? static_cast<ssize_t>(done) : -1;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

int close_target(void *cookie)
{
    auto *t = static_cast<Target *>(cookie);
    if (const char *count = std::getenv("FAIL_WRITE_COUNT")) {
        if (FILE *f = std::fopen(count, "w")) {  // never the target: its path differs
            std::fprintf(f, "%ld\n", t->writes);
            std::fclose(f);
        }
    }
    int status = close(t->fd);
    delete t;
    return status;
}

using Open = FILE *(*)(const char *, const char *);

FILE *open_file(Open real_open, const char *path, const char *mode)
{
    const char *target = std::getenv("FAIL_WRITE_PATH");
    const char *at = std::getenv("FAIL_WRITE_AT");
    if (target && at && std::strcmp(path, target) == 0 && mode[0] == 'w') {
        int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd < 0)
            return nullptr;
        cookie_io_functions_t io{nullptr, write_once_failing, nullptr, close_target};
        return fopencookie(new Target{fd, 0, std::atol(at)}, mode, io);
    }
    return real_open(path, mode);
}

}  // namespace

extern "C" FILE *fopen(const char *path, const char *mode)
{
    static Open real_open = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "fopen"));
    return open_file(real_open, path, mode);
}

extern "C" FILE *fopen64(const char *path, const char *mode)
{
    static Open real_open = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "fopen64"));
    return open_file(real_open, path, mode);
}
