// Helpers shared by the tests: scratch folders, files and child processes.
#ifndef TESTS_TEST_SUPPORT_H
#define TESTS_TEST_SUPPORT_H

#include <functional>
#include <string>
#include <thread>
#include <vector>

// The name of the test that runs, as ctest names it (test_name.cpp, for
// the GoogleTest programs; each other program that makes a ScratchDir
// defines its own).
std::string running_test_name();

// A fresh folder under $TMPDIR (or /tmp), NAME.XXXXXX with NAME the running
// test's, removed with its contents at the end.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    const std::string &dir() const { return dir_; }

private:
    std::string dir_;
};

// A RowReporter for tests: each formatted row message is added to
// reported_rows.
extern std::vector<std::string> reported_rows;
void record_row(const char *format, ...);

// The multiplier of the tests' time limits that are scaled figures:
// SPRITE_TIME_FACTOR, which scripts/test measures and sets (1 where it is
// not set).
double time_factor();

void write_file(const std::string &path, const std::string &bytes);
std::string read_file(const std::string &path);
bool file_exists(const std::string &path);

// Makes a FIFO at path and, on a thread of its own, writes bytes into it as
// soon as a reader opens it, runs before_close (if any) and closes its end.
// The destructor waits for that thread; if no reader came, it opens the FIFO
// itself so that the thread ends.  Meant for small contents (up to a pipe's
// buffer); SIGPIPE is ignored from the first FifoFeeder on.
class FifoFeeder {
public:
    FifoFeeder(const std::string &path, std::string bytes,
               std::function<void()> before_close = nullptr);
    ~FifoFeeder();
    FifoFeeder(const FifoFeeder &) = delete;
    FifoFeeder &operator=(const FifoFeeder &) = delete;

private:
    std::string path_;
    std::thread feeder_;
};

struct ProcessResult {
    int exit_status = -1;   // exit code, or -1 when killed by a signal
    std::string out;
    std::string err;
    double seconds = 0;     // wall time from start to exit
};

// Runs program with args, standard input from /dev/null, and extra_env
// ("NAME=value" entries) added to the environment.
ProcessResult run_process(const std::string &program, const std::vector<std::string> &args,
                          const std::vector<std::string> &extra_env = {});

#endif
