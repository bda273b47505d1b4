// The preview window of preview_module, and the module's body.
#ifndef PREVIEW_PREVIEW_WINDOW_H
#define PREVIEW_PREVIEW_WINDOW_H

#include <ctime>

class Fl_Window;

extern const char preview_banner[];

struct PreviewGeometry {
    int box_w, box_h;        // the PreviewBox
    int window_w, window_h;  // the window
};

// Window and box sizes for a sprite of width x height pixels.
PreviewGeometry preview_geometry(int width, int height);

// The texts of the two labels; FLTK keeps their addresses, so they must
// outlive the window.
struct PreviewLabels {
    char size[128];
    char time[128];
};

// "Sprite size: W x H" and "preview time: " with when in local time.
void format_preview_labels(int width, int height, std::time_t when, PreviewLabels &labels);

// Builds, without showing it, the window for a sprite of width x height
// pixels: the size label, the time label and a PreviewBox.
Fl_Window *build_preview_window(int width, int height, const PreviewLabels &labels);

// preview_module from its command line to its exit status.
int preview_module_main(int argc, char **argv);

#endif
