/*
 * Paints the shared sprite over a bordered ground, which is drawn first because it fills the whole
 * box.
 */
#include "preview_box.h"

#include <FL/fl_draw.H>

Fl_Color preview_pixel_colour(const SpriteImage &image, int i, int j)
{
    return image.pixel(i, j) ? FL_DARK_GREEN : FL_WHITE;
}

PreviewBox::PreviewBox(int x, int y, int w, int h, const char *label) : Fl_Box(x, y, w, h, label)
{
}

void PreviewBox::draw()
{
    fl_draw_box(FL_BORDER_BOX, x(), y(), w(), h(), FL_LIGHT1);
    const SpriteImage &image = sprite_image;
    for (int i = 0; i < image.width; i++) {
        for (int j = 0; j < image.height; j++) {
            fl_color(preview_pixel_colour(image, i, j));
            // The 1 skips the frame: in a 402-wide box, column 199 covers offsets 399 and 400,
            // leaving 401 to the frame.
            int px = x() + 2 * i + 1, py = y() + 2 * j + 1;
            fl_point(px, py);
            fl_point(px + 1, py);
            fl_point(px, py + 1);
            fl_point(px + 1, py + 1);
        }
    }
}
