#include "private_wayland.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// The name of the first socket in dir whose name starts with prefix, or "".
std::string socket_named(const std::string &dir, const std::string &prefix)
{
    std::string found;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            struct stat st;
            // The type test matters because libwayland puts a lock file beside its socket:
            // "wayland-1.lock" has the prefix too, but is a regular file.
            if (name.compare(0, prefix.size(), prefix) == 0 &&
                lstat((dir + "/" + name).c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
                found = name;
                break;
            }
        }
        closedir(d);
    }
    return found;
}

// FTW_DEPTH hands over a folder after its contents, so remove() finds it empty.
int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    return ::remove(path);
}

}  // namespace

PrivateWayland::PrivateWayland()
{
    char dir[] = "/tmp/private-wayland-XXXXXX";  // mkdtemp makes it 0700
    if (!mkdtemp(dir))
        throw std::runtime_error("mkdtemp failed");
    runtime_dir_ = dir;
    std::string log = runtime_dir_ + "/sway.log";
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        int quiet = open("/dev/null", O_RDONLY);
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(quiet, 0);
        dup2(out, 1);
        dup2(out, 2);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        setenv("XDG_RUNTIME_DIR", runtime_dir_.c_str(), 1);
        setenv("WLR_BACKENDS", "headless", 1);
        setenv("WLR_RENDERER", "pixman", 1);
        setenv("WLR_LIBINPUT_NO_DEVICES", "1", 1);
        execlp("sway", "sway", "-c", PRIVATE_WAYLAND_CONFIG, static_cast<char *>(nullptr));
        _exit(127);
    }
    // Ready when both its Wayland socket and its command socket are there:
    // within 60 s, a hang detector.
    for (int i = 0; i < 600; i++) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        std::string socket = socket_named(runtime_dir_, "wayland-");
        if (!socket.empty() && !socket_named(runtime_dir_, "sway-ipc.").empty()) {
            display_ = socket;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (display_.empty()) {
        stop();
        throw std::runtime_error("sway did not start (is the sway package installed?)");
    }
    unsetenv("DISPLAY");
    setenv("XDG_RUNTIME_DIR", runtime_dir_.c_str(), 1);
    setenv("WAYLAND_DISPLAY", display_.c_str(), 1);
    setenv("FLTK_BACKEND", "wayland", 1);
}

PrivateWayland::~PrivateWayland()
{
    stop();
}

void PrivateWayland::stop()
{
    // As the private X server: killed if a TERM has not ended it in 2 s (a
    // hang detector: nothing is judged by it).
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        bool ended = false;
        for (int i = 0; i < 20 && !ended; i++) {
            ended = waitpid(pid_, nullptr, WNOHANG) == pid_;
            if (!ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!ended) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    if (!runtime_dir_.empty())
        nftw(runtime_dir_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    runtime_dir_.clear();
}
