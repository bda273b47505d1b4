// Preloaded into preview_module by the end-to-end test: when the program
// enters FLTK's event loop, the window it has built is written to the file
// $WINDOW_PROBE_OUT, a line for the window ("window W H TITLE") and one for
// each child ("child X Y W H LABEL", "(none)" for no label), so that the
// test reads the labels of the real window rather than of one of its own,
// and a last line "scheme NAME" for the scheme in use ("(none)" for FLTK's
// default).  Then the loop runs as it would.
#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

int Fl::run()
{
    if (const char *path = std::getenv("WINDOW_PROBE_OUT")) {
        if (std::FILE *f = std::fopen(path, "w")) {
            if (Fl_Window *w = Fl::first_window()) {
                std::fprintf(f, "window %d %d %s\n", w->w(), w->h(), w->label() ? w->label() : "(none)");
                for (int k = 0; k < w->children(); k++) {
                    Fl_Widget *c = w->child(k);
                    std::fprintf(f, "child %d %d %d %d %s\n", c->x(), c->y(), c->w(), c->h(),
                                 c->label() ? c->label() : "(none)");
                }
            }
            std::fprintf(f, "scheme %s\n", Fl::scheme() ? Fl::scheme() : "(none)");
            std::fclose(f);
        }
    }
    using Run = int (*)();
    static Run real_run = reinterpret_cast<Run>(dlsym(RTLD_NEXT, "_ZN2Fl3runEv"));
    return real_run ? real_run() : 1;
}
