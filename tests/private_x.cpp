#include "private_x.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

PrivateX::PrivateX()
{
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        close(fds[0]);
        int quiet = open("/dev/null", O_RDWR);
        dup2(quiet, 0);
        dup2(quiet, 1);
        dup2(quiet, 2);
        std::string fd = std::to_string(fds[1]);
        // -noreset: a server that resets when its last client leaves drops
        // a client that connects meanwhile.  -nolisten unix: reached by its
        // abstract socket alone, it makes nothing in /tmp.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
               "-nolisten", "tcp", "-nolisten", "unix", "-noreset", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty())
        throw std::runtime_error("Xvfb did not start (is the xvfb package installed?)");
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
    // FLTK 1.4 would rather take a Wayland display of the surroundings.
    unsetenv("WAYLAND_DISPLAY");
    setenv("FLTK_BACKEND", "x11", 1);
}

// Xvfb may miss a TERM that comes while it is still starting, and then
// waits for clients for ever; a server that is killed leaves nothing
// behind (-nolisten unix), so one that has not ended 2 s after its TERM is
// killed (a hang detector: nothing is judged by it).
PrivateX::~PrivateX()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 20; i++) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}
