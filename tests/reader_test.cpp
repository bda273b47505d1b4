// The sprite data file reader: sizes, rows, messages and the file's fate.
#include "sprite_file.h"
#include "test_support.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

std::string repeat(const std::string &s, int times)
{
    std::string r;
    for (int i = 0; i < times; i++)
        r += s;
    return r;
}

std::string rows_of(int width, int count)
{
    return repeat(std::string(width, '1') + "\n", count);
}

// One file content and what load_sprite_file must make of it. A refused size still leaves the
// value read in width or height, so both are compared in refusals too. A last "" in rows demands
// that the row after the supplied ones is empty.
struct ReaderCase {
    const char *name;
    const SpriteLimits *limits;
    std::string content;
    int result;
    std::string message;              // "" when nothing is reported
    int width, height;                // expected after the call
    std::vector<std::string> rows;    // expected first rows, when result is 0
};

const SpriteLimits *G = &generator_limits;
const SpriteLimits *P = &preview_limits;

// The expected sizes show how far the read got: a refused width leaves height at 0, as for 641
// with the generator limits, while a refused height leaves both values. Numbers outside int are
// held at its ends, so 4294967299 must give 2147483647 and not the 3 that 32 bits would keep.
// Messages count the file's lines differently: on the first pixel line a wrong length is reported
// as row 2, a wrong character as row 3. A line too long for the buffer is reported by the part
// read, 500 ones as 399 with the preview limits.
std::vector<ReaderCase> reader_cases()
{
    // Contents with a NUL pass their length, 11 or 9, because a std::string made from a bare
    // literal would end at the NUL. Some literals are split, as in "\xb1" "000", because a hex
    // escape takes in all the hex digits that follow it, and an octal one up to three digits. The
    // lowest int is written as -2147483647 - 1 since 2147483648 alone does not fit in int.
    return {
        {"smallest", G, "3\n3\n101\n010\n111\n", 0, "", 3, 3, {"101", "010", "111"}},
        {"generator_largest", G, "640\n480\n" + rows_of(640, 2), 0, "", 640, 480,
         {std::string(640, '1'), std::string(640, '1'), ""}},
        {"preview_largest", P, "200\n120\n" + rows_of(200, 1), 0, "", 200, 120,
         {std::string(200, '1'), ""}},
        {"width_2", G, "2\n3\n11\n", 1, "", 2, 0, {}},
        {"height_2", P, "3\n2\n111\n", 1, "", 3, 2, {}},
        {"generator_width_641", G, "641\n3\n", 1, "", 641, 0, {}},
        {"generator_height_481", G, "3\n481\n", 1, "", 3, 481, {}},
        {"preview_width_201", P, "201\n3\n", 1, "", 201, 0, {}},
        {"preview_height_121", P, "3\n121\n", 1, "", 3, 121, {}},
        {"preview_accepts_generator_size_nowhere", P, "640\n3\n", 1, "", 640, 0, {}},
        {"number_after_cr_is_not_on_the_line", G, "\r5\n3\n", 1, "", 0, 0, {}},
        {"number_after_lf_is_not_on_the_line", G, " \n5\n", 1, "", 0, 0, {}},
        {"no_digits", G, "pixels\n3\n", 1, "", 0, 0, {}},
        {"negative", G, "-3\n3\n", 1, "", -3, 0, {}},
        {"beyond_int_never_wraps", G, "4294967299\n3\n111\n", 1, "", 2147483647, 0, {}},
        {"beyond_long_long_never_wraps", G, "18446744073709551619\n3\n111\n", 1, "",
         2147483647, 0, {}},
        {"far_below_int", G, "3\n-4294967293\n", 1, "", 3, -2147483647 - 1, {}},
        // At the edges of 32- and 64-bit integers: a reader that kept the
        // value in 32 bits (int, or long where long is 32 bits wide) would
        // take 2^32 + 640 for 640.
        {"int_max", G, "2147483647\n3\n", 1, "", 2147483647, 0, {}},
        {"int_max_plus_one", G, "2147483648\n3\n", 1, "", 2147483647, 0, {}},
        {"int_min", G, "3\n-2147483648\n", 1, "", 3, -2147483647 - 1, {}},
        {"int_min_minus_one", G, "3\n-2147483649\n", 1, "", 3, -2147483647 - 1, {}},
        {"two_to_32_plus_640", G, "4294967936\n3\n111\n", 1, "", 2147483647, 0, {}},
        {"two_to_64_plus_640", G, "18446744073709552256\n3\n111\n", 1, "", 2147483647, 0, {}},
        {"long_max", G, "3\n9223372036854775807\n", 1, "", 3, 2147483647, {}},
        {"trailing_words_ignored", G, "16 pixels\n  +3 rows\n" + rows_of(16, 3), 0, "", 16, 3,
         {std::string(16, '1')}},
        {"crlf", G, "4\r\n3\r\n1001\r\n0110\r\n1111\r\n", 0, "", 4, 3, {"1001", "0110", "1111"}},
        {"crlf_bad_character", G, "4\r\n3\r\n1x01\r\n", 1,
         "file row 3, column 2, invalid character", 4, 3, {}},
        {"last_line_without_lf", G, "3\n3\n100\n001", 0, "", 3, 3, {"100", "001", ""}},
        {"nul_ends_the_line", G, std::string("3\n3\n101\0zz\n", 11), 0, "", 3, 3, {"101"}},
        {"nul_shortens_the_line", G, std::string("3\n3\n10\0" "1\n", 9), 1,
         "file row 2, invalid length: 2", 3, 3, {}},
        {"trailing_space", G, "3\n3\n101 \n", 1, "file row 2, invalid length: 4", 3, 3, {}},
        {"short_row", G, "4\n3\n101\n", 1, "file row 2, invalid length: 3", 4, 3, {}},
        {"length_checked_before_characters", G, "4\n3\n1x1\n", 1, "file row 2, invalid length: 3",
         4, 3, {}},
        {"bad_character", G, "4\n3\n1021\n", 1, "file row 3, column 3, invalid character", 4, 3,
         {}},
        {"bad_character_second_row", G, "4\n3\n1010\n0111\n011 \n", 1,
         "file row 5, column 4, invalid character", 4, 3, {}},
        // The row check takes eight characters at a time: faults inside a
        // full block of eight, at its first and its last character.  '2' and
        // '3' differ from '0' and '1' only in their low bits.
        {"bad_character_at_block_start", G, "16\n3\n2111111111111111\n", 1,
         "file row 3, column 1, invalid character", 16, 3, {}},
        {"bad_character_at_block_end", G, "16\n3\n0000000300000000\n", 1,
         "file row 3, column 8, invalid character", 16, 3, {}},
        {"bad_character_at_second_block_end", G, "16\n3\n1111111111111112\n", 1,
         "file row 3, column 16, invalid character", 16, 3, {}},
        {"bad_character_in_only_block", G, "8\n3\n12000000\n", 1,
         "file row 3, column 2, invalid character", 8, 3, {}},
        // Bytes above 127: a negative char where char is signed, a large
        // one where it is unsigned; '0' and '1' with the top bit set must not
        // pass for them, in a block of eight or in a row's tail.
        {"high_byte_in_block", G, "16\n3\n0000\xb1" "00000000000\n", 1,
         "file row 3, column 5, invalid character", 16, 3, {}},
        {"high_byte_in_second_block", G, "16\n3\n1111111111111\xff" "11\n", 1,
         "file row 3, column 14, invalid character", 16, 3, {}},
        {"high_byte_in_tail", G, "5\n3\n1\xb0" "101\n", 1,
         "file row 3, column 2, invalid character", 5, 3, {}},
        {"high_byte_utf8", G, "4\n3\n1\xc3\xa9" "1\n", 1,
         "file row 3, column 2, invalid character", 4, 3, {}},
        {"short_row_of_wide_sprite", G, "16\n3\n101\n", 1, "file row 2, invalid length: 3", 16,
         3, {}},
        {"long_row_of_wide_sprite", G, "16\n3\n" + std::string(17, '1') + "\n", 1,
         "file row 2, invalid length: 17", 16, 3, {}},
        {"bad_character_late_in_long_row", G, "20\n3\n" + std::string(17, '0') + "2" + "00\n", 1,
         "file row 3, column 18, invalid character", 20, 3, {}},
        {"empty_line_after_rows", G, "3\n3\n101\n010\n111\n\n", 1, "file row 5, invalid length: 0",
         3, 3, {}},
        {"preview_line_longer_than_buffer", P, "200\n3\n" + std::string(500, '1') + "\n", 1,
         "file row 2, invalid length: 399", 200, 3, {}},
        {"generator_line_longer_than_buffer", G, "640\n3\n" + std::string(1300, '0') + "\n", 1,
         "file row 2, invalid length: 1279", 640, 3, {}},
        {"more_rows_than_height", G, "3\n3\n100\n010\n001\n110\n011\n", 0, "", 3, 3,
         {"100", "010", "001", "110", "011", ""}},
        {"fewer_rows_than_height", G, "3\n5\n111\n", 0, "", 3, 5, {"111", ""}},
        {"preview_last_processed_line_is_checked", P, "3\n3\n" + rows_of(3, 119) + "12x\n", 1,
         "file row 122, column 2, invalid character", 3, 3, {}},
        {"preview_lines_past_the_last_ignored", P, "3\n3\n" + rows_of(3, 120) + "junk\n", 0, "",
         3, 3, {"111"}},
        {"generator_lines_past_the_last_ignored", G, "3\n3\n" + rows_of(3, 480) + "x\nyy\n", 0,
         "", 3, 3, {"111"}},
        {"empty_file", G, "", 0, "", 0, 0, {""}},
        {"size_lines_only", P, "5\n4\n", 0, "", 5, 4, {"", "", ""}},
    };
}

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReaderCase. Without it a failure would print the struct's bytes.
void PrintTo(const ReaderCase &c, std::ostream *os)
{
    *os << c.name;
}

class ReaderTest : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderTest, ReadsOrRefuses)
{
    const ReaderCase &c = GetParam();
    ScratchDir dir;
    std::string path = dir.path("sprite.txt");
    write_file(path, c.content);
    // The list outlives a single test, so messages of an earlier case would otherwise count
    // against this one.
    reported_rows.clear();
    SpriteImage image;

    int result = load_sprite_file(path.c_str(), *c.limits, record_row, image);

    EXPECT_EQ(result, c.result);
    // front() is evaluated only when the expectation fails, that is, when the list has an entry;
    // on an empty list it would be undefined.
    if (c.message.empty())
        EXPECT_TRUE(reported_rows.empty()) << reported_rows.front();
    else
        EXPECT_EQ(reported_rows, std::vector<std::string>{c.message});
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    // A successful read removes its file and a refusal leaves it. That holds for the empty file
    // too, which gives 0 and is gone afterwards.
    EXPECT_EQ(file_exists(path), result != 0);
    EXPECT_EQ(image.row_capacity, c.limits->row_capacity);
    EXPECT_EQ(image.row_storage, c.limits->row_storage);
    // Rows beyond the listed ones go unchecked, so refusals, which list none, skip this loop. For
    // "fewer_rows_than_height" it compares "111" and then an empty second row.
    for (std::size_t r = 0; r < c.rows.size(); r++)
        EXPECT_EQ(std::string(image.row(static_cast<int>(r))), c.rows[r]) << "row " << r;
}

// The case name becomes part of the test's name, where googletest accepts only letters, digits and
// underscores and wants no duplicates.
INSTANTIATE_TEST_SUITE_P(Cases, ReaderTest, ::testing::ValuesIn(reader_cases()),
                         [](const auto &test) { return std::string(test.param.name); });

TEST(Reader, MissingFileIsRefusedSilently)
{
    ScratchDir dir;
    reported_rows.clear();
    SpriteImage image;
    EXPECT_EQ(load_sprite_file(dir.path("absent").c_str(), generator_limits, record_row, image), 1);
    EXPECT_EQ(reported_rows, std::vector<std::string>{});
}

// On Linux a folder can be opened for reading and fails at the first read. A reader that took that
// failure for the end of the file would see an empty file, which counts as good, and go on to
// remove the path; remove() does delete an empty folder.
TEST(Reader, DirectoryIsAReadErrorAndStays)
{
    ScratchDir dir;
    std::string sub = dir.path("folder");
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    reported_rows.clear();
    SpriteImage image;
    EXPECT_EQ(load_sprite_file(sub.c_str(), generator_limits, record_row, image), 1);
    EXPECT_EQ(reported_rows, std::vector<std::string>{});
    EXPECT_TRUE(file_exists(sub));
}

// What a path names now, without following a link.
std::string what_is(const std::string &path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return "nothing";
    // The content is part of the answer, so that a new file at the path can be told from the one
    // that was read.
    if (S_ISREG(st.st_mode))
        return "file: " + read_file(path);
    if (S_ISFIFO(st.st_mode))
        return "fifo";
    if (S_ISCHR(st.st_mode))
        return "character device";
    if (S_ISLNK(st.st_mode)) {
        // readlink() writes no terminator, so the string is cut by the returned length; a failure,
        // -1, gives an empty name.
        char target[256] = "";
        ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        return "link to " + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    return "something else";
}

enum class DataPath { regular, fifo, fifo_replaced_while_read, char_device, link };

struct DataPathCase {
    const char *name;
    DataPath kind;
    int width;                // of the sprite read
    std::string path_after;   // what_is(the data path) after the read
    std::string target_after; // what_is(a link's target) after the read
};

void PrintTo(const DataPathCase &c, std::ostream *os)
{
    *os << c.name;
}

const std::string hand_over = "3\n3\n101\n010\n111\n";

class ReaderDataPath : public ::testing::TestWithParam<DataPathCase> {};

// A good read removes the data path only when it names the regular file that
// was read.
TEST_P(ReaderDataPath, RemovesOnlyTheRegularFileThatWasRead)
{
    const DataPathCase &c = GetParam();
    ScratchDir dir;
    std::string path = dir.path("sprite.txt"), target = dir.path("target.txt");
    // Declared out here so that it outlives the switch and feeds the read below; empty in the
    // cases without a fifo.
    std::optional<FifoFeeder> feeder;
    switch (c.kind) {
    case DataPath::regular:
        write_file(path, hand_over);
        break;
    case DataPath::fifo:
        feeder.emplace(path, hand_over);
        break;
    case DataPath::fifo_replaced_while_read:
        // The new file is written under another name first, so the rename puts it at the path
        // complete and in one step. A stream already open on the fifo still reads the fifo, so the
        // path then names a file that was not read and must survive.
        feeder.emplace(path, hand_over, [&] {
            write_file(dir.path("next.txt"), "next hand-over");
            rename(dir.path("next.txt").c_str(), path.c_str());
        });
        break;
    case DataPath::char_device:
        // A null device node of the scratch folder's own, never one of /dev.
        if (geteuid() != 0)
            GTEST_SKIP() << "making a device node needs root";
        if (mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0)
            GTEST_SKIP() << "mknod is not permitted here";
        break;
    case DataPath::link:
        write_file(target, hand_over);
        // The target is relative and resolved from the link's own folder, which keeps the scratch
        // folder's path out of the expected "link to target.txt".
        ASSERT_EQ(symlink("target.txt", path.c_str()), 0);
        break;
    }
    reported_rows.clear();
    SpriteImage image;

    EXPECT_EQ(load_sprite_file(path.c_str(), generator_limits, record_row, image), 0);
    // Ends the feeder before the path is looked at, and while dir and path, which its callback
    // holds by reference, still exist.
    feeder.reset();

    EXPECT_EQ(reported_rows, std::vector<std::string>{});
    EXPECT_EQ(image.width, c.width);
    // The null device gives no bytes, so like the empty file it reads as width 0 and has no rows
    // to compare.
    if (c.width == 3) {
        EXPECT_STREQ(image.row(2), "111");
    }
    EXPECT_EQ(what_is(path), c.path_after);
    EXPECT_EQ(what_is(target), c.target_after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderDataPath,
    ::testing::Values(
        DataPathCase{"regular_file_is_removed", DataPath::regular, 3, "nothing", "nothing"},
        DataPathCase{"fifo_is_kept", DataPath::fifo, 3, "fifo", "nothing"},
        DataPathCase{"file_put_in_its_place_during_the_read_is_kept",
                     DataPath::fifo_replaced_while_read, 3, "file: next hand-over", "nothing"},
        DataPathCase{"character_device_is_kept", DataPath::char_device, 0, "character device",
                     "nothing"},
        DataPathCase{"link_and_its_target_are_kept", DataPath::link, 3, "link to target.txt",
                     "file: " + hand_over}),
    [](const auto &test) { return std::string(test.param.name); });

TEST(Reader, CrLfReadsLikeLf)
{
    ScratchDir dir;
    std::string lf = "5\n3\n10101\n01010\n11011\n";
    std::string crlf = "5\r\n3\r\n10101\r\n01010\r\n11011\r\n";
    write_file(dir.path("lf"), lf);
    write_file(dir.path("crlf"), crlf);
    SpriteImage a, b;
    ASSERT_EQ(load_sprite_file(dir.path("lf").c_str(), preview_limits, record_row, a), 0);
    ASSERT_EQ(load_sprite_file(dir.path("crlf").c_str(), preview_limits, record_row, b), 0);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    // Compares the whole storage of each row, not just up to its terminator, so a CR left behind
    // the end, or stale bytes in the rows past the third, would show.
    for (int r = 0; r < a.row_capacity; r++)
        ASSERT_EQ(std::memcmp(a.row(r), b.row(r), a.row_storage), 0) << "row " << r;
}

// With a 4 by 3 sprite and one supplied row, (3, 0) is the last set pixel and (4, 0) the first
// past the width. (0, 480) and (-1, 0) lie outside the table of 480 rows, where pixel() must
// answer false.
TEST(Reader, UnsuppliedRowsAndPixelsPastTheWidthAreClear)
{
    ScratchDir dir;
    write_file(dir.path("s"), "4\n3\n1111\n");
    SpriteImage image;
    ASSERT_EQ(load_sprite_file(dir.path("s").c_str(), generator_limits, record_row, image), 0);
    EXPECT_TRUE(image.pixel(0, 0));
    EXPECT_TRUE(image.pixel(3, 0));
    EXPECT_FALSE(image.pixel(4, 0));
    EXPECT_FALSE(image.pixel(0, 1));
    EXPECT_FALSE(image.pixel(3, 2));
    EXPECT_FALSE(image.pixel(0, 480));
    EXPECT_FALSE(image.pixel(-1, 0));
}

// The second file supplies one row where the first gave three, so a table that was not cleared
// would still show "111" in row 1.
TEST(Reader, SecondReadStartsFromAnEmptyTable)
{
    ScratchDir dir;
    write_file(dir.path("a"), "3\n3\n111\n111\n111\n");
    write_file(dir.path("b"), "3\n3\n010\n");
    SpriteImage image;
    ASSERT_EQ(load_sprite_file(dir.path("a").c_str(), generator_limits, record_row, image), 0);
    ASSERT_EQ(load_sprite_file(dir.path("b").c_str(), generator_limits, record_row, image), 0);
    EXPECT_STREQ(image.row(0), "010");
    EXPECT_STREQ(image.row(1), "");
}

// Without an image argument the reader fills the global sprite_image. Its 120 rows come from the
// preview limits.
TEST(Reader, ProcessRecordIsFilledByTheShortForm)
{
    ScratchDir dir;
    write_file(dir.path("s"), "3\n4\n110\n");
    ASSERT_EQ(load_sprite_file(dir.path("s").c_str(), preview_limits, record_row), 0);
    EXPECT_EQ(sprite_image.width, 3);
    EXPECT_EQ(sprite_image.height, 4);
    EXPECT_STREQ(sprite_image.row(0), "110");
    EXPECT_EQ(sprite_image.row_capacity, 120);
}

}  // namespace
