// asm_module as a process: streams, exit status, the data file's fate, and
// its pauses; and its body in-process, for the pauses it asks for.
#include "asm_listing.h"
#include "test_support.h"

#include <cerrno>
#include <algorithm>
#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string banner = "Brunvel ASM Generatior Module - v. 1.0";
const std::string wrong_count = banner +
                                "\n\tthe module is not correctly configured: please\n"
                                "\tprovide two parameters: the data file name and\n"
                                "\tthe output file name.\n";
const std::string failed_read = banner +
                                "\n\tthis module cannot open the data file or\n"
                                "\tthe file has a wrong format.\n";
const std::string failed_write = banner + "\n\tERROR while writing output file.\n";
const std::string good_sprite = "16\n3\n1000000000000001\n1111111111111111\n0101010101010101\n";

std::string random_bytes(std::size_t n)
{
    std::mt19937 random(20261214);
    std::string bytes(n, '\0');
    for (char &c : bytes)
        c = static_cast<char>(random() & 0xff);
    return bytes;
}

ProcessResult run_fast(const std::vector<std::string> &args)
{
    return run_process(ASM_MODULE_PROGRAM, args, {std::string("LD_PRELOAD=") + NOSLEEP_LIBRARY});
}

std::string done_line(const std::string &out)
{
    return banner + "\n\t...done. Output file: \"" + out + "\"\n";
}

TEST(AsmModule, GoodRunWritesTheListingAndConsumesTheData)
{
    ScratchDir dir;
    std::string data = dir.path("sprite.txt"), out = dir.path("sprite.asm");
    write_file(data, good_sprite);
    ProcessResult r = run_fast({data, out});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, done_line(out));
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(file_exists(data)) << "the data file is still there: " << read_file(data);
    EXPECT_EQ(read_file(out), read_file(std::string(TEST_GOLDEN_DIR) + "/width16.asm"));
}

TEST(AsmModule, SamePathForDataAndOutput)
{
    ScratchDir dir;
    std::string path = dir.path("sprite");
    write_file(path, good_sprite);
    ProcessResult r = run_fast({path, path});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, done_line(path));
    EXPECT_EQ(read_file(path), read_file(std::string(TEST_GOLDEN_DIR) + "/width16.asm"));
}

TEST(AsmModule, ReplacesAnExistingOutput)
{
    ScratchDir dir;
    std::string data = dir.path("sprite.txt"), out = dir.path("sprite.asm");
    write_file(data, good_sprite);
    write_file(out, std::string(100000, 'x'));
    ASSERT_EQ(run_fast({data, out}).exit_status, 0);
    EXPECT_EQ(read_file(out), read_file(std::string(TEST_GOLDEN_DIR) + "/width16.asm"));
}

struct FaultCase {
    const char *name;
    std::vector<std::string> args;  // "@data" and "@out" stand for scratch paths
    std::string data;               // content of @data; "" leaves it absent
    std::string err;                // expected standard error; "@out" is replaced
    bool data_kept;
    bool output_made;
};

void PrintTo(const FaultCase &c, std::ostream *os)
{
    *os << c.name;
}

std::string replace_all(std::string s, const std::string &from, const std::string &to)
{
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

class AsmModuleFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(AsmModuleFault, EndsWithStatusOneAndItsMessage)
{
    const FaultCase &c = GetParam();
    ScratchDir dir;
    std::string data = dir.path("sprite.txt"), out = dir.path("sprite.asm");
    if (!c.data.empty())
        write_file(data, c.data);
    std::vector<std::string> args;
    for (const auto &a : c.args)
        args.push_back(replace_all(replace_all(a, "@data", data), "@out", out));

    ProcessResult r = run_fast(args);

    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, replace_all(c.err, "@out", out));
    if (!c.data.empty()) {
        EXPECT_EQ(file_exists(data), c.data_kept);
    }
    EXPECT_EQ(file_exists(out), c.output_made);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AsmModuleFault,
    ::testing::Values(
        FaultCase{"no_argument", {}, good_sprite, wrong_count, true, false},
        FaultCase{"one_argument", {"@data"}, good_sprite, wrong_count, true, false},
        FaultCase{"three_arguments", {"@data", "@out", "x"}, good_sprite, wrong_count, true, false},
        FaultCase{"missing_data", {"@data", "@out"}, "", failed_read, false, false},
        FaultCase{"size_out_of_range", {"@data", "@out"}, "641\n3\n", failed_read, true, false},
        FaultCase{"bad_row", {"@data", "@out"}, "4\n3\n1021\n",
                  "file row 3, column 3, invalid character\n" + failed_read, true, false},
        FaultCase{"short_row", {"@data", "@out"}, "4\n3\n101\n",
                  "file row 2, invalid length: 3\n" + failed_read, true, false},
        FaultCase{"full_disk", {"@data", "/dev/full"}, good_sprite,
                  "Error saving to file\n/dev/full" + failed_write, false, false},
        FaultCase{"megabytes_of_random_bytes", {"@data", "@out"}, random_bytes(4 << 20),
                  failed_read, true, false},
        FaultCase{"one_very_long_line", {"@data", "@out"}, std::string(8 << 20, '1'), failed_read,
                  true, false},
        FaultCase{"very_long_row", {"@data", "@out"}, "640\n480\n" + std::string(5 << 20, '0'),
                  "file row 2, invalid length: 1279\n" + failed_read, true, false},
        FaultCase{"missing_output_folder", {"@data", "@out/none/x.asm"}, good_sprite,
                  "Error saving to file\n@out/none/x.asm" + failed_write, false, false}),
    [](const auto &test) { return std::string(test.param.name); });

// A 640 x 480 sprite of random pixels: its listing (157 KB) fills the
// output stream's buffer several times over.
std::string random_largest_sprite()
{
    std::mt19937 random(20261215);
    std::string text = "640\n480\n";
    for (int j = 0; j < 480; j++) {
        for (int i = 0; i < 640; i++)
            text += random() & 1 ? '1' : '0';
        text += '\n';
    }
    return text;
}

// A write that fails once, anywhere in the listing, is a failed listing:
// the first write (the header), one in the middle, and the last (made when
// the file is closed).  The number of writes comes from a run where none
// fails, whose listing must be the plain program's.
TEST(AsmModule, AWriteThatFailsOnceIsAFailedListing)
{
    ScratchDir dir;
    const std::string sprite = random_largest_sprite();
    std::string data = dir.path("sprite.txt"), out = dir.path("sprite.asm");
    std::string count_file = dir.path("writes");
    auto run_failing_at = [&](long at) {
        write_file(data, sprite);
        return run_process(ASM_MODULE_PROGRAM, {data, out},
                           {std::string("LD_PRELOAD=") + NOSLEEP_LIBRARY + " " + FAIL_WRITE_LIBRARY,
                            "FAIL_WRITE_PATH=" + out, "FAIL_WRITE_AT=" + std::to_string(at),
                            "FAIL_WRITE_COUNT=" + count_file});
    };

    write_file(data, sprite);
    ASSERT_EQ(run_fast({data, dir.path("plain.asm")}).exit_status, 0);
    ProcessResult none = run_failing_at(0);
    ASSERT_EQ(none.exit_status, 0) << none.err;
    EXPECT_EQ(read_file(out), read_file(dir.path("plain.asm")));
    long writes = std::stol(read_file(count_file));
    ASSERT_GE(writes, 3) << "the listing must span several writes";

    for (long at : {1L, writes / 2 + 1, writes}) {
        SCOPED_TRACE("write " + std::to_string(at) + " of " + std::to_string(writes) + " fails");
        unlink(count_file.c_str());
        ProcessResult r = run_failing_at(at);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Error saving to file\n" + out + failed_write);
        EXPECT_FALSE(file_exists(data)) << "the data file is still there: " << read_file(data);
        // The stream is closed after the failed write too: the file's
        // descriptor is not left to the process's end.
        EXPECT_TRUE(file_exists(count_file)) << "the listing's stream was never closed";
    }
}

// The tool that starts asm_module may read its streams through pipes: what
// the program has to say must be there while it pauses, not only when it
// ends, on the success path and on every fault path.  A preloaded pause
// tells on standard error that it has begun and lasts until the test closes
// the program's standard input.
struct PauseCase {
    const char *name;
    std::vector<std::string> args;  // "@data" and "@out" stand for scratch paths
    std::string data;               // content of @data; "" leaves it absent
    long fail_write_at;             // the write of the listing that fails; 0 for none
    std::string out;                // standard output when the pause begins; "@out" is replaced
    std::string err;                // standard error then, the probe's line included
    int exit_status;
};

void PrintTo(const PauseCase &c, std::ostream *os)
{
    *os << c.name;
}

// Whether text ends with the probe's "pause N\n", which may follow a message
// that has no line feed of its own.
bool ends_with_pause(const std::string &text)
{
    std::size_t at = text.rfind("pause ");
    if (at == std::string::npos || text.size() < at + 8 || text.back() != '\n')
        return false;
    return std::all_of(text.begin() + static_cast<long>(at) + 6, text.end() - 1,
                       [](char c) { return c >= '0' && c <= '9'; });
}

// Reads fd until the probe's line ends it, the stream ends, or nothing
// comes for 60 s (a hang detector).
std::string read_until_pause(int fd)
{
    std::string text;
    char c;
    while (!ends_with_pause(text)) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 60000) <= 0)
            break;
        ssize_t got = read(fd, &c, 1);
        if (got == 0 || (got < 0 && errno != EINTR))
            break;
        if (got == 1)
            text += c;
    }
    return text;
}

std::string read_what_is_there(int fd)
{
    fcntl(fd, F_SETFL, O_NONBLOCK);
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

class AsmModulePause : public ::testing::TestWithParam<PauseCase> {};

TEST_P(AsmModulePause, EverythingIsWrittenBeforeThePause)
{
    const PauseCase &c = GetParam();
    ScratchDir dir;
    std::string data = dir.path("sprite.txt"), out = dir.path("sprite.asm");
    if (!c.data.empty())
        write_file(data, c.data);
    std::vector<std::string> args{ASM_MODULE_PROGRAM};
    for (const auto &a : c.args)
        args.push_back(replace_all(replace_all(a, "@data", data), "@out", out));
    std::string preload = std::string("LD_PRELOAD=") + PAUSE_PROBE_LIBRARY;
    if (c.fail_write_at)
        preload += std::string(" ") + FAIL_WRITE_LIBRARY;
    std::vector<std::string> env{preload, "FAIL_WRITE_PATH=" + out,
                                 "FAIL_WRITE_AT=" + std::to_string(c.fail_write_at)};

    int in[2], stdout_pipe[2], stderr_pipe[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(stdout_pipe), 0);
    ASSERT_EQ(pipe(stderr_pipe), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(stdout_pipe[1], 1);
        dup2(stderr_pipe[1], 2);
        for (int fd : {in[0], in[1], stdout_pipe[0], stdout_pipe[1], stderr_pipe[0], stderr_pipe[1]})
            close(fd);
        for (const auto &e : env)
            putenv(const_cast<char *>(e.c_str()));
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(ASM_MODULE_PROGRAM, argv.data());
        _exit(127);
    }
    close(in[0]);
    close(stdout_pipe[1]);
    close(stderr_pipe[1]);

    // The program is inside its pause once the probe has said so: what it
    // has written by then is in the pipes.
    std::string err = read_until_pause(stderr_pipe[0]);
    EXPECT_EQ(err, replace_all(c.err, "@out", out));
    EXPECT_EQ(read_what_is_there(stdout_pipe[0]), replace_all(c.out, "@out", out));

    close(in[1]);  // ends the pause
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exit_status)
        << "wait status " << status << ", want exit status " << c.exit_status;
    close(stdout_pipe[0]);
    close(stderr_pipe[0]);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, AsmModulePause,
    ::testing::Values(
        PauseCase{"success", {"@data", "@out"}, good_sprite, 0, done_line("@out"), "pause 1\n", 0},
        PauseCase{"wrong_argument_count", {"@data"}, good_sprite, 0, "", wrong_count + "pause 5\n", 1},
        PauseCase{"missing_data", {"@data", "@out"}, "", 0, "", failed_read + "pause 5\n", 1},
        PauseCase{"bad_row", {"@data", "@out"}, "4\n3\n1021\n", 0, "",
                  "file row 3, column 3, invalid character\n" + failed_read + "pause 5\n", 1},
        PauseCase{"output_not_created", {"@data", "@out/none/x.asm"}, good_sprite, 0, "",
                  "Error saving to file\n@out/none/x.asm" + failed_write + "pause 5\n", 1},
        PauseCase{"write_fails", {"@data", "@out"}, good_sprite, 1, "",
                  "Error saving to file\n@out" + failed_write + "pause 5\n", 1}),
    [](const auto &test) { return std::string(test.param.name); });

TEST(AsmModule, DirectoryAsDataFileIsRefusedAndKept)
{
    ScratchDir dir;
    std::string folder = dir.path("folder");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ProcessResult r = run_fast({folder, dir.path("out.asm")});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, failed_read);
    EXPECT_TRUE(file_exists(folder));
    EXPECT_FALSE(file_exists(dir.path("out.asm"))) << "a listing was written: "
                                                   << read_file(dir.path("out.asm"));
}

// The data file is consumed only when it is the regular file that was read.
TEST(AsmModule, ConvertsFromAFifoAndLeavesIt)
{
    ScratchDir dir;
    std::string data = dir.path("sprite.fifo"), out = dir.path("sprite.asm");
    ProcessResult r;
    {
        FifoFeeder feeder(data, good_sprite);
        r = run_fast({data, out});
    }
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, done_line(out));
    EXPECT_EQ(read_file(out), read_file(std::string(TEST_GOLDEN_DIR) + "/width16.asm"));
    struct stat st;
    ASSERT_EQ(lstat(data.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the data path's mode is now " << std::oct << st.st_mode;
}

TEST(AsmModule, KeepsTheNextHandOverPutInPlaceDuringTheRead)
{
    ScratchDir dir;
    std::string data = dir.path("sprite.txt"), next = dir.path("next.txt");
    write_file(data, good_sprite);
    write_file(next, "3\n3\n111\n");
    ProcessResult r = run_process(
        ASM_MODULE_PROGRAM, {data, dir.path("sprite.asm")},
        {std::string("LD_PRELOAD=") + NOSLEEP_LIBRARY + " " + SWAP_ON_CLOSE_LIBRARY,
         "SWAP_IN=" + next, "SWAP_OVER=" + data});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_FALSE(file_exists(next)) << "the swap did not happen";
    EXPECT_EQ(read_file(data), "3\n3\n111\n");
    EXPECT_EQ(read_file(dir.path("sprite.asm")),
              read_file(std::string(TEST_GOLDEN_DIR) + "/width16.asm"));
}

// The shipped program really pauses: about five seconds after a fault and
// one after success.  The lower bounds hold on any machine; the upper ones
// are scaled figures (time_factor): a slow machine starts and ends the
// program slower, not its pause.
TEST(AsmModule, PausesFiveSecondsAfterAFaultAndOneAfterSuccess)
{
    ScratchDir dir;
    ProcessResult fault = run_process(ASM_MODULE_PROGRAM, {});
    EXPECT_EQ(fault.exit_status, 1);
    EXPECT_GE(fault.seconds, 4.9);
    EXPECT_LT(fault.seconds, 5 + 10 * time_factor());

    std::string data = dir.path("sprite.txt");
    write_file(data, good_sprite);
    ProcessResult good = run_process(ASM_MODULE_PROGRAM, {data, dir.path("out.asm")});
    EXPECT_EQ(good.exit_status, 0);
    EXPECT_GE(good.seconds, 0.9);
    EXPECT_LT(good.seconds, 1 + 4 * time_factor());
}

std::vector<unsigned> pauses;

void record_pause(unsigned seconds)
{
    pauses.push_back(seconds);
}

TEST(AsmModuleBody, AsksForOnePauseOfTheRightLength)
{
    ScratchDir dir;
    std::string data = dir.path("sprite.txt"), out = dir.path("out.asm");
    std::string program = "asm_module";
    std::vector<char *> one{program.data(), data.data()};
    std::vector<char *> two{program.data(), data.data(), out.data()};
    SpriteImage image;

    ::testing::internal::CaptureStderr();
    pauses.clear();
    EXPECT_EQ(asm_module_main(2, one.data(), image, record_pause), 1);
    EXPECT_EQ(pauses, std::vector<unsigned>{5});
    pauses.clear();
    EXPECT_EQ(asm_module_main(3, two.data(), image, record_pause), 1);  // no data file yet
    EXPECT_EQ(pauses, std::vector<unsigned>{5});
    ::testing::internal::GetCapturedStderr();

    write_file(data, good_sprite);
    ::testing::internal::CaptureStdout();
    pauses.clear();
    EXPECT_EQ(asm_module_main(3, two.data(), image, record_pause), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), done_line(out));
    EXPECT_EQ(pauses, std::vector<unsigned>{1});
    EXPECT_EQ(image.width, 16);
    EXPECT_STREQ(image.row(1), "1111111111111111");
}

}  // namespace
