// The widget that paints the process's sprite at double size.
#ifndef PREVIEW_PREVIEW_BOX_H
#define PREVIEW_PREVIEW_BOX_H

#include "sprite_file.h"

#include <FL/Enumerations.H>
#include <FL/Fl_Box.H>

// Colour of sprite pixel (i, j) in the preview: dark green when set, white
// when clear (rows the file did not supply are clear).
Fl_Color preview_pixel_colour(const SpriteImage &image, int i, int j);

// Paints sprite_image, each pixel a 2 x 2 block, inside a one-pixel black
// frame on a light grey ground.  Sized (2 * width + 2) x (2 * height + 2),
// the frame encloses exactly the doubled image.
class PreviewBox : public Fl_Box {
public:
    PreviewBox(int x, int y, int w, int h, const char *label = nullptr);

protected:
    void draw() override;
};

#endif
