// window_wait RUNS [--copy SRC DST] COMMAND [ARG...]: starts COMMAND RUNS
// times on the X display of $DISPLAY and prints, one per line, the
// milliseconds from its start to the mapping of its first top-level window;
// each run is then ended.  With --copy, SRC is copied to DST before each run,
// untimed (for programs that consume their input).
#include <X11/Xlib.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

static void copy_file(const char *from, const char *to)
{
    std::FILE *in = std::fopen(from, "rb");
    std::FILE *out = std::fopen(to, "wb");
    if (!in || !out) {
        std::perror("window_wait: copy");
        std::exit(1);
    }
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        if (std::fwrite(buffer, 1, n, out) != n)
            std::exit(1);
    std::fclose(in);
    if (std::fclose(out) != 0)
        std::exit(1);
}

static double one_run(Display *display, char **command)
{
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, True);  // drop what earlier runs left
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        execvp(command[0], command);
        _exit(127);
    }
    double ms = -1;
    while (ms < 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && !event.xmap.override_redirect)
            ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count();
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return ms;
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: window_wait RUNS COMMAND [ARG...]\n");
        return 2;
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "window_wait: no X display\n");
        return 1;
    }
    int runs = std::atoi(argv[1]);
    char **command = argv + 2;
    const char *from = nullptr, *to = nullptr;
    if (argc >= 6 && std::string(argv[2]) == "--copy") {
        from = argv[3];
        to = argv[4];
        command = argv + 5;
    }
    for (int r = 0; r < runs; r++) {
        if (from)
            copy_file(from, to);
        std::printf("%.2f\n", one_run(display, command));
    }
    XCloseDisplay(display);
    return 0;
}
