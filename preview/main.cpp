// preview_module DATAFILE: shows a sprite data file at double size.
#include "preview_window.h"

int main(int argc, char **argv)
{
    return preview_module_main(argc, argv);
}
