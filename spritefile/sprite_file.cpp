#include "sprite_file.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

const SpriteLimits preview_limits = {3, 200, 120, 120, 201, 400, 121};
const SpriteLimits generator_limits = {3, 640, 480, 480, 641, 1280, 481};

SpriteImage sprite_image;

bool SpriteImage::reset_rows(int capacity, int storage)
{
    std::size_t bytes = static_cast<std::size_t>(capacity) * storage;
    rows_.reset(static_cast<char *>(std::calloc(bytes ? bytes : 1, 1)));
    bool ok = rows_ != nullptr;
    row_capacity = ok ? capacity : 0;
    row_storage = ok ? storage : 0;
    return ok;
}

// Reads a size line as atoi would: leading white space (within the line), an
// optional sign, then digits; anything after them is ignored and no digits
// give 0.  Unlike atoi, a value beyond the range of int is not wrapped: it
// saturates, so the range check refuses it.
static long long size_value(const char *s)
{
    while (*s != '\r' && *s != '\n' && std::isspace(static_cast<unsigned char>(*s)))
        s++;  // the line ends at its first CR or LF: no skipping past it
    bool negative = *s == '-';
    if (*s == '-' || *s == '+')
        s++;
    long long v = 0;
    for (; std::isdigit(static_cast<unsigned char>(*s)); s++)
        if (v <= INT_MAX)
            v = v * 10 + (*s - '0');
    return negative ? -v : v;
}

static int clamp_int(long long v)
{
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

// Index of the first character of s[0..n) that is neither '0' nor '1', or -1.
// Eight characters at a time: a byte is '0' or '1' exactly when it is 0x30
// with its lowest bit ignored.
static int first_bad_cell(const char *s, int n)
{
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s + i, 8);
        if ((w & 0xfefefefefefefefeULL) != 0x3030303030303030ULL)
            break;
    }
    for (; i < n; i++)
        if (s[i] != '0' && s[i] != '1')
            return i;
    return -1;
}

// Stores the number of a size line in size, even when out of range.
// Returns 0 when it lies in [min, max], else 1.
static int take_size(const char *line, int min, int max, int &size)
{
    long long v = size_value(line);
    size = clamp_int(v);
    return v < min || v > max ? 1 : 0;
}

static bool ends_line(char c)
{
    return c == '\0' || c == '\n' || c == '\r';
}

// Checks data row j (zero-based line index), the text in line, and stores
// it.  Returns 0, or 1 after reporting the row's one fault: a length other
// than the width first, else the first character other than '0' or '1'.
static int take_row(const char *line, int j, RowReporter reporter, SpriteImage &image)
{
    int width = image.width;
    int bad = first_bad_cell(line, width);  // stops at the line's end, if sooner
    if (bad < 0 && ends_line(line[width])) {
        char *entry = image.row(j - 2);
        std::memcpy(entry, line, width);
        entry[width] = '\0';
        return 0;
    }
    // Only the part before the first CR, LF or NUL counts.
    int length = static_cast<int>(std::strcspn(line, "\r\n"));
    if (length != width)
        reporter("file row %d, invalid length: %d", j, length);
    else
        reporter("file row %d, column %d, invalid character", j + 1, bad + 1);
    return 1;
}

// Reads the lines of f into image.  Returns 0 at the end of the file or after
// the last processed line, 1 on a read error or a line that breaks a rule.
static int read_lines(std::FILE *f, const SpriteLimits &limits, RowReporter reporter,
                      SpriteImage &image)
{
    // Zeroed, so that a row scan that runs past a short line's end reads
    // nothing unwritten; it stops at the line's terminator all the same.
    std::vector<char> buffer(limits.line_buffer);
    char *line = buffer.data();
    for (int j = 0;; j++) {
        if (!std::fgets(line, limits.line_buffer, f))
            return std::ferror(f) ? 1 : 0;
        if (j > limits.last_line_index)
            return 0;
        int status = j == 0   ? take_size(line, limits.min_size, limits.max_width, image.width)
                     : j == 1 ? take_size(line, limits.min_size, limits.max_height, image.height)
                              : take_row(line, j, reporter, image);
        if (status)
            return 1;
    }
}

// Removes path when it still names the regular file that was read, the one
// described by read_from (same device and inode, so the stream was that
// regular file too).  A device, a FIFO or a link at path, or a new file
// put in its place meanwhile (the next hand-over, say), is left alone.
static void consume(const char *path, const struct stat &read_from)
{
    struct stat now;
    if (lstat(path, &now) == 0 && S_ISREG(now.st_mode) && now.st_dev == read_from.st_dev &&
        now.st_ino == read_from.st_ino)
        unlink(path);
}

int load_sprite_file(const char *path, const SpriteLimits &limits, RowReporter reporter,
                     SpriteImage &image)
{
    image.width = 0;
    image.height = 0;
    if (!image.reset_rows(limits.row_capacity, limits.row_storage))
        return 1;

    std::FILE *f = std::fopen(path, "r");
    if (!f)
        return 1;
    std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
    int status = read_lines(f, limits, reporter, image);
    struct stat read_from;
    bool known = fstat(fileno(f), &read_from) == 0;
    std::fclose(f);
    if (status == 0 && known)
        consume(path, read_from);
    return status;
}

int load_sprite_file(const char *path, const SpriteLimits &limits, RowReporter reporter)
{
    return load_sprite_file(path, limits, reporter, sprite_image);
}
