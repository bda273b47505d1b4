// The assembler listing: golden files, padding bits, write faults, and the
// bytes a real assembler makes of it.
#include "asm_listing.h"
#include "test_support.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace {

// Both folders come from macros set by the build. Each golden case name needs a .txt file in the
// first and a .asm file in the second.
const std::string fixtures = TEST_FIXTURES_DIR;
const std::string golden = TEST_GOLDEN_DIR;

// Drops the reader's row messages; a fixture that fails to load still shows through the result.
void ignore_row(const char *, ...) {}

// Loads a scratch copy, because a successful load removes the data file and would otherwise delete
// the fixture. The check is an EXPECT since ASSERT cannot be used in a function that returns a
// value.
SpriteImage load_fixture(const ScratchDir &dir, const std::string &name)
{
    std::string copy = dir.path(name + ".txt");
    write_file(copy, read_file(fixtures + "/" + name + ".txt"));
    SpriteImage image;
    EXPECT_EQ(load_sprite_file(copy.c_str(), generator_limits, ignore_row, image), 0) << name;
    return image;
}

// The bytes of a sprite packed the plain way, one pixel at a time.
std::string packed_bytes(const SpriteImage &image)
{
    std::string bytes;
    // Rounds up to whole bytes: width 9 gives (9 + 7) / 8 = 2.
    int n = (image.width + 7) / 8;
    for (int j = 0; j < image.height; j++)
        for (int k = 0; k < n; k++) {
            int byte = 0;
            // The leftmost pixel goes into the top bit. Positions past the width stay zero, so at
            // width 9 the second byte can only be $00 or $80.
            for (int b = 0; b < 8; b++)
                if (8 * k + b < image.width && image.pixel(8 * k + b, j))
                    byte |= 0x80 >> b;
            bytes += static_cast<char>(byte);
        }
    return bytes;
}

class GoldenListing : public ::testing::TestWithParam<const char *> {};

TEST_P(GoldenListing, MatchesByteForByte)
{
    ScratchDir dir;
    SpriteImage image = load_fixture(dir, GetParam());
    std::string out = dir.path("out.asm");
    ASSERT_EQ(write_asm_listing(image, out.c_str()), 0);
    EXPECT_EQ(read_file(out), read_file(golden + "/" + GetParam() + ".asm"));
}

INSTANTIATE_TEST_SUITE_P(Sprites, GoldenListing,
                         ::testing::Values("worked_example", "width8", "width9", "width10",
                                           "width16", "width640", "missing_rows", "empty",
                                           "height480"));

// Every width from 3 to 640 with every pixel set: each full byte is $ff and
// the last byte holds exactly width % 8 leading ones, the rest zero.
TEST(Listing, PaddingBitsAreZeroForEveryWidth)
{
    ScratchDir dir;
    std::string out = dir.path("out.asm");
    for (int width = 3; width <= 640; width++) {
        SpriteImage image;
        image.width = width;
        image.height = 1;
        // The image is built by hand here, so its rows need storage before row(0) can be filled.
        image.reset_rows(1, generator_limits.row_storage);
        std::fill_n(image.row(0), width, '1');
        ASSERT_EQ(write_asm_listing(image, out.c_str()), 0);

        std::string expected = "  defb ";
        for (int k = 0; k < width / 8; k++)
            expected += k ? ",$ff" : "$ff";
        if (width % 8) {
            char last[8];
            // Shifting 0xff00 right moves width % 8 ones into the low byte from its top: width 11
            // gives 0xff00 >> 3 = 0x1fe0, hence $e0. Widths below 8 have no full byte before this
            // one, so no comma.
            std::snprintf(last, sizeof last, "%s$%02x", width >= 8 ? "," : "",
                          (0xff00 >> (width % 8)) & 0xff);
            expected += last;
        }
        std::string text = read_file(out);
        std::size_t start = text.find("  defb ");
        ASSERT_NE(start, std::string::npos);
        EXPECT_EQ(text.substr(start, text.find('\n', start) - start), expected) << width;
    }
}

TEST(Listing, OnlyTheCharacterOneSetsABit)
{
    ScratchDir dir;
    std::string out = dir.path("out.asm");
    SpriteImage image;
    image.width = 9;
    image.height = 1;
    image.reset_rows(1, 16);
    std::string row = "1a0qQ1!11";  // odd bytes with the low bit set must stay clear
    std::copy(row.begin(), row.end(), image.row(0));
    ASSERT_EQ(write_asm_listing(image, out.c_str()), 0);
    // Characters 0, 5 and 7 are '1', giving $80 + $04 + $01 = $85; the ninth starts the second
    // byte, $80.
    EXPECT_NE(read_file(out).find("  defb $85,$80\n"), std::string::npos) << read_file(out);
}

TEST(Listing, ProcessRecordIsWrittenByTheShortForm)
{
    ScratchDir dir;
    std::string data = dir.path("s.txt"), out = dir.path("out.asm");
    write_file(data, "16\n3\n1000000000000001\n");
    // The forms without an image share one record in the process, so this load must come before
    // the write.
    ASSERT_EQ(load_sprite_file(data.c_str(), generator_limits, ignore_row), 0);
    ASSERT_EQ(write_asm_listing(out.c_str()), 0);
    EXPECT_NE(read_file(out).find("  defb $80,$01\n"), std::string::npos);
}

class ListingWriteFault : public ::testing::TestWithParam<const char *> {};

TEST_P(ListingWriteFault, IsReportedAndNotDone)
{
    ScratchDir dir;
    SpriteImage image = load_fixture(dir, "width16");
    // An absolute path is used as it stands; a relative one falls in the scratch folder, where its
    // parent does not exist. So /dev/full opens but fails on writing, while the other path cannot
    // be opened.
    std::string path = GetParam()[0] == '/' ? GetParam() : dir.path(GetParam());
    ::testing::internal::CaptureStderr();
    int result = write_asm_listing(image, path.c_str());
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(err, "Error saving to file\n" + path);
    // /dev/full is a device that exists regardless, so only the other path can be checked for
    // absence.
    if (path != "/dev/full") {
        EXPECT_FALSE(file_exists(path));
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, ListingWriteFault,
                         ::testing::Values("/dev/full", "no/such/folder/out.asm"));

TEST(Listing, RealAssemblerEmitsTheSpriteBytes)
{
    ScratchDir dir;
    for (const char *name : {"worked_example", "width9", "width640", "missing_rows"}) {
        SpriteImage image = load_fixture(dir, name);
        std::string source = dir.path("sprite.asm"), binary = dir.path("sprite.bin");
        ASSERT_EQ(write_asm_listing(image, source.c_str()), 0);
        ProcessResult r = run_process(PASMO_PROGRAM, {"--bin", source, binary});
        ASSERT_EQ(r.exit_status, 0) << name << ": " << r.out << r.err;
        // Rows missing from the data file count as zero bytes up to the image's height, and the
        // binary must hold nothing besides the sprite.
        EXPECT_EQ(read_file(binary), packed_bytes(image)) << name;
    }
}

}  // namespace
