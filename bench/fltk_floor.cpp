// The least FLTK program that shows a window the size of the largest
// preview: the floor for preview_module's start-up.
#include <FL/Fl.H>
#include <FL/Fl_Window.H>

int main(int argc, char **argv)
{
    Fl_Window *window = new Fl_Window(422, 307, "floor");
    window->end();
    window->show(1, argv);
    (void)argc;
    return Fl::run();
}
