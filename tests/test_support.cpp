#include "test_support.h"

#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

std::vector<std::string> reported_rows;

void record_row(const char *format, ...)
{
    // Longer messages are cut to 255 characters plus the terminator.
    char text[256];
    std::va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    reported_rows.emplace_back(text);
}

// The folder is named after the running test (each / a _), so that what a
// test stopped at its time limit leaves can be told apart: scripts/test
// removes it, and names any other test's leftover.
ScratchDir::ScratchDir()
{
    const char *base = std::getenv("TMPDIR");
    std::string name = running_test_name();
    for (char &c : name)
        if (c == '/')
            c = '_';
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + name + ".XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed");
    dir_ = buf.data();
}

static int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    return ::remove(path);
}

ScratchDir::~ScratchDir()
{
    // FTW_DEPTH visits contents before their folder, since remove fails on a folder that isn't
    // empty; FTW_PHYS deletes symbolic links themselves instead of following them.
    nftw(dir_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

double time_factor()
{
    const char *text = std::getenv("SPRITE_TIME_FACTOR");
    double factor = text ? std::atof(text) : 1;
    return factor >= 1 ? factor : 1;
}

void write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream f(path, std::ios::binary);
    f << bytes;
    if (!f)
        throw std::runtime_error("cannot write " + path);
}

// A file that can't be opened gives an empty string, not an error.
std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool file_exists(const std::string &path)
{
    struct stat st;
    // lstat doesn't follow links, so a dangling symbolic link counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

FifoFeeder::FifoFeeder(const std::string &path, std::string bytes,
                       std::function<void()> before_close)
    : path_(path)
{
    std::signal(SIGPIPE, SIG_IGN);  // a reader that stops early must not end the test
    if (mkfifo(path.c_str(), 0600) != 0)
        throw std::runtime_error("mkfifo failed: " + path);
    feeder_ = std::thread([path, bytes = std::move(bytes), before_close = std::move(before_close)] {
        int fd = open(path.c_str(), O_WRONLY);  // waits for the reader
        if (fd < 0)
            return;
        // A write may take only part: if 4 of 10 bytes go through, the next call starts at offset
        // 4 with 6 left.
        for (std::size_t done = 0; done < bytes.size();) {
            ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        // The write end is still open here, so the reader can't see end of file until before_close
        // returns.
        if (before_close)
            before_close();
        close(fd);
    });
}

FifoFeeder::~FifoFeeder()
{
    // Must come before the join, or a writer with no reader would block forever; O_NONBLOCK makes
    // this open return even without a writer.
    int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK);  // frees a writer still waiting
    feeder_.join();
    if (fd >= 0)
        close(fd);
}

ProcessResult run_process(const std::string &program, const std::vector<std::string> &args,
                          const std::vector<std::string> &extra_env)
{
    ScratchDir io;
    std::string out_path = io.path("out"), err_path = io.path("err");
    std::vector<std::string> env_strings;
    for (char **e = environ; *e; e++)
        env_strings.emplace_back(*e);
    env_strings.insert(env_strings.end(), extra_env.begin(), extra_env.end());
    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    // Pointers are taken only once env_strings is complete, because growing it could move the
    // strings.
    std::vector<char *> envp;
    for (auto &e : env_strings)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);

    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0)
            _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execve(program.c_str(), argv.data(), envp.data());
        // _exit skips the exit handlers and stdio buffers copied from the parent; 127 means execve
        // failed, 126 that a redirection couldn't be opened.
        _exit(127);
    }
    int status = 0;
    // Retries when a signal interrupts the wait.
    while (waitpid(pid, &status, 0) < 0)
        ;
    ProcessResult r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    return r;
}
