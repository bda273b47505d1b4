// Sprite data file reader shared by asm_module and preview_module.
//
// A sprite data file is plain text: a width line, a height line, then one
// line of '0'/'1' characters per sprite row, top row first.  Each program
// reads it once into its SpriteImage with its own limits; a good read
// deletes the file, a bad one leaves it where it was.  Only a regular file is
// ever deleted, and only the one that was read.
#ifndef SPRITEFILE_SPRITE_FILE_H
#define SPRITEFILE_SPRITE_FILE_H

#include <cstdlib>
#include <memory>

// The limits one program applies to a data file.
struct SpriteLimits {
    int min_size;         // smallest accepted width and height
    int max_width;        // largest accepted width
    int max_height;       // largest accepted height
    int row_capacity;     // entries in the row table
    int row_storage;      // bytes per row entry, terminator included
    int line_buffer;      // bytes of the line buffer, terminator included
    int last_line_index;  // last line index that is processed
};

extern const SpriteLimits preview_limits;
extern const SpriteLimits generator_limits;

// One sprite.  The row table holds row_capacity entries of row_storage
// bytes each, all zero until a row is stored, so a row the file did not
// supply reads as an empty text: every pixel clear.
struct SpriteImage {
    int width = 0;
    int height = 0;
    int row_capacity = 0;  // entries in the row table
    int row_storage = 0;   // bytes per entry, terminator included

    // Gives the table capacity entries of storage bytes, all zero.  Returns
    // false, leaving the table empty, when memory runs out.
    bool reset_rows(int capacity, int storage);
    char *row(int r) { return rows_.get() + static_cast<long>(r) * row_storage; }
    const char *row(int r) const { return rows_.get() + static_cast<long>(r) * row_storage; }
    // Pixel (i, j) is set when character i of row j is '1'.  Pixels outside
    // the table are clear.
    bool pixel(int i, int j) const
    {
        return j >= 0 && j < row_capacity && i >= 0 && i < row_storage && row(j)[i] == '1';
    }

private:
    struct Free {
        void operator()(char *p) const { std::free(p); }
    };
    // calloc'd: a large table comes straight from zeroed pages, unwritten.
    std::unique_ptr<char, Free> rows_;
};

// The process's one sprite, filled once by load_sprite_file.
extern SpriteImage sprite_image;

// A printf-style sink for the message about a bad data row.
using RowReporter = void (*)(const char *format, ...);

// Reads the data file at path into image under limits.  Returns 0 when the
// file was read; 1 when it cannot be opened or read, a size line is out of
// range, or a data row breaks a rule.  A bad data row, and nothing else, is
// reported through reporter, once.  On 0 path is removed when it names a
// regular file (not a link to one) and that file is the one that was read;
// anything else there, a device, a FIFO, a link or a file put in its place
// during the read, stays.  On 1 the file is left in place.
int load_sprite_file(const char *path, const SpriteLimits &limits, RowReporter reporter,
                     SpriteImage &image);

// The same, into the process's sprite_image.
int load_sprite_file(const char *path, const SpriteLimits &limits, RowReporter reporter);

#endif
