// libFuzzer target for the sprite reader.  Each input is written as a data
// file and read under both sets of limits; beyond not crashing, the reader
// must agree with a plain, line-by-line model of the format: the result,
// the sizes, the one row message, every byte of the row table, and the data
// file gone exactly when the result is 0.
#include "sprite_file.h"
#include "test_support.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Model {
    int result = 0;
    long long width = 0, height = 0;
    std::string message;
    std::vector<std::string> rows;
};

long long number(const std::string &text)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        i++;
    bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        i++;
    long long v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++)
        v = v > INT_MAX ? v : v * 10 + (text[i] - '0');
    return negative ? -v : v;
}

Model model(const std::uint8_t *data, std::size_t size, const SpriteLimits &limits)
{
    Model m;
    m.rows.resize(limits.row_capacity);
    std::size_t pos = 0;
    for (int j = 0; pos < size; j++) {
        // One piece as fgets takes it: through a line feed, or buffer - 1 bytes.
        std::string piece;
        while (pos < size && piece.size() < static_cast<std::size_t>(limits.line_buffer - 1)) {
            piece += static_cast<char>(data[pos++]);
            if (piece.back() == '\n')
                break;
        }
        if (j > limits.last_line_index)
            return m;
        std::string text = piece.substr(0, piece.find_first_of(std::string("\r\n\0", 3)));
        auto fail = [&m](std::string message) {
            m.result = 1;
            m.message = std::move(message);
            return m;
        };
        if (j == 0) {
            m.width = number(text);
            if (m.width < limits.min_size || m.width > limits.max_width)
                return fail("");
        } else if (j == 1) {
            m.height = number(text);
            if (m.height < limits.min_size || m.height > limits.max_height)
                return fail("");
        } else if (static_cast<long long>(text.size()) != m.width) {
            return fail("file row " + std::to_string(j) + ", invalid length: " +
                        std::to_string(text.size()));
        } else {
            for (std::size_t i = 0; i < text.size(); i++)
                if (text[i] != '0' && text[i] != '1')
                    return fail("file row " + std::to_string(j + 1) + ", column " +
                                std::to_string(i + 1) + ", invalid character");
            m.rows[j - 2] = text;
        }
    }
    return m;
}

void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "reader disagrees with the model: %s\n", what);
        std::abort();
    }
}

int clamp(long long v)
{
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

// The data file lives in a folder under TMPDIR, removed when the run ends
// by itself; scripts/fuzz gives the fuzzer a TMPDIR of its own, removed
// however the run ends (libFuzzer leaves by _Exit on a signal or a fault).
const std::string &scratch_file()
{
    static const ScratchDir dir;
    static const std::string path = dir.path("sprite.txt");
    return path;
}

}  // namespace

std::string running_test_name()
{
    return "reader_fuzz";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string &path = scratch_file();
    for (const SpriteLimits *limits : {&preview_limits, &generator_limits}) {
        std::FILE *f = std::fopen(path.c_str(), "wb");
        require(f && std::fwrite(data, 1, size, f) == size && std::fclose(f) == 0, "write");
        reported_rows.clear();
        SpriteImage image;
        int result = load_sprite_file(path.c_str(), *limits, record_row, image);
        Model m = model(data, size, *limits);

        require(result == 0 || result == 1, "result is 0 or 1");
        require(result == m.result, "result");
        require(reported_rows.size() <= 1, "at most one row message");
        require(reported_rows.empty() ? m.message.empty() : reported_rows[0] == m.message, "row message");
        require(image.width == clamp(m.width) && image.height == clamp(m.height), "sizes");
        require((access(path.c_str(), F_OK) == 0) == (result != 0), "file gone exactly on 0");
        if (result == 0) {
            require(image.row_capacity == limits->row_capacity, "row table size");
            std::vector<char> entry(limits->row_storage);
            for (int r = 0; r < limits->row_capacity; r++) {
                std::fill(entry.begin(), entry.end(), '\0');
                std::memcpy(entry.data(), m.rows[r].data(), m.rows[r].size());
                require(std::memcmp(entry.data(), image.row(r), entry.size()) == 0, "row entry");
                require(m.rows[r].empty() || static_cast<int>(m.rows[r].size()) == image.width,
                        "stored rows are width characters");
            }
        }
        unlink(path.c_str());
    }
    return 0;
}
