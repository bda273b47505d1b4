/*
 * Takes a sprite file from the command line to a window on the screen. The file is loaded first,
 * because the label texts and the window's measurements both come from the size it stores in
 * sprite_image. The PreviewBox reads the pixels from that same global whenever it draws, so the
 * sprite must stay unchanged while the window is open. Faults go to standard error and to a
 * dialog, and end with status 1.
 */
#include "preview_window.h"

#include "preview_box.h"
#include "sprite_file.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_ask.H>
#include <cstdarg>
#include <cstdio>

const char preview_banner[] = "Brunvel Small Preview Module - v. 1.0";

PreviewGeometry preview_geometry(int width, int height)
{
    PreviewGeometry g;
    g.box_w = 2 * width + 2;
    g.box_h = 2 * height + 2;
    // Small sprites share a minimum window width of 300: a width of 139 gives a box of 280 and a
    // window of 300, while 140 gives 282 and 302.
    g.window_w = g.box_w <= 280 ? 300 : g.box_w + 20;
    // The box starts at y 55, below the labels, which leaves 10 pixels under it.
    g.window_h = g.box_h + 65;
    return g;
}

void format_preview_labels(int width, int height, std::time_t when, PreviewLabels &labels)
{
    std::snprintf(labels.size, sizeof labels.size, "Sprite size: %d x %d", width, height);
    // Starts empty so that a failed time conversion leaves the label with its prefix alone.
    char stamp[100] = "";
    std::tm local;
    if (localtime_r(&when, &local))
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(labels.time, sizeof labels.time, "preview time: %s", stamp);
}

Fl_Window *build_preview_window(int width, int height, const PreviewLabels &labels)
{
    const Fl_Align top_left = FL_ALIGN_TOP | FL_ALIGN_LEFT | FL_ALIGN_INSIDE;
    PreviewGeometry g = preview_geometry(width, height);
    // The constructor makes the window FLTK's current group, so widgets created before end()
    // become its children and are deleted with it.
    Fl_Window *window = new Fl_Window(g.window_w, g.window_h, preview_banner);
    Fl_Box *size_box = new Fl_Box(10, 10, 190, 20, labels.size);
    size_box->align(top_left);
    size_box->labelsize(12);
    Fl_Box *time_box = new Fl_Box(10, 30, 190, 20, labels.time);
    time_box->align(top_left);
    time_box->labelsize(12);
    new PreviewBox(12, 55, g.box_w, g.box_h, nullptr);
    window->end();
    return window;
}

// Shows a bad data row in a message dialog; the text is never a format.
static void row_dialog(const char *format, ...)
{
    char text[256];
    std::va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    fl_message("%s", text);
}

static int fail(const char *text)
{
    std::fprintf(stderr, "%s\n%s\n", preview_banner, text);
    // Blocks until the user closes the dialog, so the standard error text has to come first.
    fl_alert("%s\n%s", preview_banner, text);
    return 1;
}

int preview_module_main(int argc, char **argv)
{
    // Every dialog says whose it is, among the user's other windows.
    fl_message_title_default(preview_banner);
    if (argc != 2)
        return fail("\tthe module is not correctly configured: please\n"
                    "\tprovide the data file only (i.e. one parameter).");
    if (load_sprite_file(argv[1], preview_limits, row_dialog))
        return fail("\tthis module cannot open the data file or\n"
                    "\tthe file has a wrong format.");

    static PreviewLabels labels;  // FLTK keeps the label addresses, not copies
    format_preview_labels(sprite_image.width, sprite_image.height, std::time(nullptr), labels);
    Fl_Window *window = build_preview_window(sprite_image.width, sprite_image.height, labels);
    window->show(1, argv);  // FLTK sees only the program name
    return Fl::run();
}
