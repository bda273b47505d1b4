// One full redraw of the largest preview (200 x 120, a 402 x 242 box) into an
// off-screen image on a private X server, until the server has drawn it.
#include <benchmark/benchmark.h>

#include "preview_box.h"
#include "private_x.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <random>
#include <string>

namespace {

class ExposedBox : public PreviewBox {
public:
    using PreviewBox::PreviewBox;
    void paint() { draw(); }
};

void BM_PreviewRedraw(benchmark::State &state)
{
    std::mt19937 random(20261214);
    sprite_image.width = 200;
    sprite_image.height = 120;
    sprite_image.reset_rows(preview_limits.row_capacity, preview_limits.row_storage);
    for (int j = 0; j < 120; j++) {
        for (int i = 0; i < 200; i++)
            sprite_image.row(j)[i] = random() & 1 ? '1' : '0';
    }
    ExposedBox box(0, 0, 402, 242);
    Fl_Offscreen canvas = fl_create_offscreen(402, 242);
    for (auto _ : state) {
        fl_begin_offscreen(canvas);
        box.paint();
        fl_end_offscreen();
        XSync(fl_display, False);
    }
    fl_delete_offscreen(canvas);
}

}  // namespace

BENCHMARK(BM_PreviewRedraw)->Unit(benchmark::kMillisecond);
int main(int argc, char **argv)
{
    PrivateX server;
    fl_open_display();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    fl_close_display();  // before the server goes
    return 0;
}
