// The preview window's layout and labels, the fault dialogs as FLTK shows
// them, and the PreviewBox's pixels as FLTK really draws them: on an X
// server, or as a Wayland client when PREVIEW_TEST_BACKEND=wayland (FLTK
// 1.4), at scale factors 1 and 2 and at the fractional 1.25 and 1.5 that
// desktops set on many laptops.
// GoogleTest comes before the X headers, whose macros (None, Bool) clash with it.
#include <gtest/gtest.h>

#include "preview_box.h"
#include "preview_window.h"
#include "private_wayland.h"
#include "private_x.h"
#include "test_support.h"

#include <FL/Fl.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <sys/stat.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <random>

namespace {

struct GeometryCase {
    int width, height;
    int box_w, box_h, window_w, window_h;
};

void PrintTo(const GeometryCase &c, std::ostream *os)
{
    *os << c.width << " x " << c.height;
}

class Geometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(Geometry, WindowAndChildren)
{
    const GeometryCase &c = GetParam();
    PreviewGeometry g = preview_geometry(c.width, c.height);
    EXPECT_EQ(g.box_w, c.box_w);
    EXPECT_EQ(g.box_h, c.box_h);
    EXPECT_EQ(g.window_w, c.window_w);
    EXPECT_EQ(g.window_h, c.window_h);

    PreviewLabels labels;
    format_preview_labels(c.width, c.height, 0, labels);
    std::unique_ptr<Fl_Window> window(build_preview_window(c.width, c.height, labels));
    EXPECT_EQ(window->w(), c.window_w);
    EXPECT_EQ(window->h(), c.window_h);
    EXPECT_STREQ(window->label(), "Brunvel Small Preview Module - v. 1.0");
    EXPECT_EQ(window->resizable(), nullptr);
    EXPECT_FALSE(window->shown());
    EXPECT_EQ(Fl_Group::current(), nullptr);  // the window has been ended
    ASSERT_EQ(window->children(), 3);

    const char *texts[] = {labels.size, labels.time};
    for (int k = 0; k < 2; k++) {
        Fl_Widget *box = window->child(k);
        EXPECT_EQ(dynamic_cast<PreviewBox *>(box), nullptr);
        EXPECT_EQ(box->x(), 10);
        EXPECT_EQ(box->y(), 10 + 20 * k);
        EXPECT_EQ(box->w(), 190);
        EXPECT_EQ(box->h(), 20);
        EXPECT_EQ(box->align(), 21u);
        EXPECT_EQ(box->labelsize(), 12);
        EXPECT_EQ(box->box(), FL_NO_BOX);
        EXPECT_EQ(box->label(), texts[k]);  // the buffer itself, not a copy
    }
    Fl_Widget *preview = window->child(2);
    EXPECT_NE(dynamic_cast<PreviewBox *>(preview), nullptr);
    EXPECT_EQ(preview->x(), 12);
    EXPECT_EQ(preview->y(), 55);
    EXPECT_EQ(preview->w(), c.box_w);
    EXPECT_EQ(preview->h(), c.box_h);
    EXPECT_EQ(preview->label(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Geometry,
                         ::testing::Values(GeometryCase{139, 8, 280, 18, 300, 83},
                                           GeometryCase{140, 8, 282, 18, 302, 83},
                                           GeometryCase{16, 3, 34, 8, 300, 73},
                                           GeometryCase{16, 120, 34, 242, 300, 307},
                                           GeometryCase{200, 120, 402, 242, 422, 307},
                                           GeometryCase{0, 0, 2, 2, 300, 67}));

class Labels : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *tz = std::getenv("TZ");
        saved_ = tz ? tz : "";
        had_ = tz != nullptr;
    }
    void TearDown() override
    {
        if (had_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    static void zone(const char *tz)
    {
        setenv("TZ", tz, 1);
        tzset();
    }

private:
    std::string saved_;
    bool had_ = false;
};

TEST_F(Labels, SizeAndLocalTime)
{
    const std::time_t when = 1797226206;  // 2026-12-14 05:30:06 UTC
    PreviewLabels labels;
    zone("UTC0");
    format_preview_labels(16, 8, when, labels);
    EXPECT_STREQ(labels.size, "Sprite size: 16 x 8");
    EXPECT_STREQ(labels.time, "preview time: 2026-12-14 05:30:06");

    zone("XST-19");  // nineteen hours east: just after midnight, the next day
    format_preview_labels(200, 120, when, labels);
    EXPECT_STREQ(labels.size, "Sprite size: 200 x 120");
    EXPECT_STREQ(labels.time, "preview time: 2026-12-15 00:30:06");

    zone("XST+9");
    format_preview_labels(3, 3, std::time_t{0}, labels);
    EXPECT_STREQ(labels.time, "preview time: 1969-12-31 15:00:00");

    // Every field below 10: each is two digits, with a leading zero.
    zone("UTC0");
    format_preview_labels(3, 3, 1772683382, labels);  // 2026-03-05 04:03:02 UTC
    EXPECT_STREQ(labels.time, "preview time: 2026-03-05 04:03:02");
}

// preview_module's fault dialogs, read from the windows that FLTK shows:
// for each dialog in turn, its title and the labels of all its widgets.  A
// timeout looks for the modal dialog, notes them and closes it, as a user
// would.
std::vector<std::vector<std::string>> shown_dialogs;
std::vector<std::string> shown_titles;

void note_labels(Fl_Widget *w, std::vector<std::string> &labels)
{
    if (w->label())
        labels.emplace_back(w->label());
    if (Fl_Group *g = w->as_group())
        for (int k = 0; k < g->children(); k++)
            note_labels(g->child(k), labels);
}

void read_and_close_dialog(void *)
{
    if (Fl_Window *dialog = Fl::modal()) {
        shown_dialogs.emplace_back();
        shown_titles.emplace_back(dialog->label() ? dialog->label() : "(none)");
        note_labels(dialog, shown_dialogs.back());
        dialog->hide();
    }
    Fl::repeat_timeout(0.02, read_and_close_dialog);
}

const std::string preview_banner_text = "Brunvel Small Preview Module - v. 1.0";
const std::string wrong_count_text = preview_banner_text +
                                     "\n\tthe module is not correctly configured: please\n"
                                     "\tprovide the data file only (i.e. one parameter).";
const std::string failed_read_text = preview_banner_text +
                                     "\n\tthis module cannot open the data file or\n"
                                     "\tthe file has a wrong format.";

struct DialogCase {
    const char *name;
    std::vector<std::string> args;     // "@data" stands for the data file
    std::string data;                  // its content; "" leaves it absent
    std::vector<std::string> dialogs;  // the text each dialog shows, in order
    std::vector<std::string> icons;    // the label of each one's icon: fl_alert's "!",
                                       // fl_message's "i"
    std::string err;                   // standard error
};

void PrintTo(const DialogCase &c, std::ostream *os)
{
    *os << c.name;
}

class PreviewDialogs : public ::testing::TestWithParam<DialogCase> {
protected:
    static void SetUpTestSuite() { x_server_ = new PrivateX; }
    static void TearDownTestSuite()
    {
        delete x_server_;
        x_server_ = nullptr;
    }

private:
    static PrivateX *x_server_;
};

PrivateX *PreviewDialogs::x_server_ = nullptr;

TEST_P(PreviewDialogs, ShowTheirTextsAndEndWithOne)
{
    const DialogCase &c = GetParam();
    ScratchDir dir;
    std::string data = dir.path("sprite.txt");
    if (!c.data.empty())
        write_file(data, c.data);
    std::vector<std::string> args{"preview_module"};
    for (const auto &a : c.args)
        args.push_back(a == "@data" ? data : a);
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    shown_dialogs.clear();
    shown_titles.clear();
    Fl::add_timeout(0.02, read_and_close_dialog);
    ::testing::internal::CaptureStderr();
    int status = preview_module_main(static_cast<int>(args.size()), argv.data());
    std::string err = ::testing::internal::GetCapturedStderr();
    Fl::remove_timeout(read_and_close_dialog);

    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, c.err);
    ASSERT_EQ(shown_dialogs.size(), c.dialogs.size());
    ASSERT_EQ(c.icons.size(), c.dialogs.size());
    for (std::size_t k = 0; k < c.dialogs.size(); k++) {
        const std::vector<std::string> &labels = shown_dialogs[k];
        EXPECT_NE(std::find(labels.begin(), labels.end(), c.dialogs[k]), labels.end())
            << "dialog " << k + 1 << " does not show \"" << c.dialogs[k] << "\"; its labels are "
            << ::testing::PrintToString(labels);
        // The dialog's kind, by its icon: the one-character labels it has.
        std::vector<std::string> icons;
        std::copy_if(labels.begin(), labels.end(), std::back_inserter(icons),
                     [](const std::string &l) { return l.size() == 1; });
        EXPECT_EQ(icons, std::vector<std::string>{c.icons[k]})
            << "the icon of dialog " << k + 1 << "; its labels are " << ::testing::PrintToString(labels);
        EXPECT_EQ(shown_titles[k], preview_banner_text) << "the title of dialog " << k + 1;
    }
    if (!c.data.empty()) {
        EXPECT_EQ(read_file(data), c.data);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PreviewDialogs,
    ::testing::Values(
        DialogCase{"no_argument", {}, "", {wrong_count_text}, {"!"}, wrong_count_text + "\n"},
        DialogCase{"two_arguments", {"@data", "@data"}, "3\n3\n111\n", {wrong_count_text}, {"!"},
                   wrong_count_text + "\n"},
        DialogCase{"missing_data", {"@data"}, "", {failed_read_text}, {"!"},
                   failed_read_text + "\n"},
        DialogCase{"size_out_of_range", {"@data"}, "201\n3\n", {failed_read_text}, {"!"},
                   failed_read_text + "\n"},
        DialogCase{"bad_character", {"@data"}, "4\n3\n1021\n",
                   {"file row 3, column 3, invalid character", failed_read_text}, {"i", "!"},
                   failed_read_text + "\n"},
        DialogCase{"bad_length", {"@data"}, "4\n3\n101\n",
                   {"file row 2, invalid length: 3", failed_read_text}, {"i", "!"},
                   failed_read_text + "\n"}),
    [](const auto &test) { return std::string(test.param.name); });

void ignore_row(const char *, ...) {}

// Loads text into the process's sprite_image, which PreviewBox paints.
void load_sprite(const std::string &text)
{
    ScratchDir dir;
    write_file(dir.path("s.txt"), text);
    ASSERT_EQ(load_sprite_file(dir.path("s.txt").c_str(), preview_limits, ignore_row), 0);
}

// The private X server makes nothing in /tmp: no socket in /tmp/.X11-unix
// (a folder that it would make, owned by the user, on a system that has
// none) and no lock file, which a server that is killed would leave.
TEST(PrivateXServer, MakesNothingInTmp)
{
    PrivateX x;
    std::string number = x.display().substr(1);
    for (const std::string &path : {"/tmp/.X11-unix/X" + number, "/tmp/.X" + number + "-lock"}) {
        struct stat st;
        EXPECT_NE(lstat(path.c_str(), &st), 0) << "the private X server " << x.display() << " made " << path;
    }
}

TEST(PixelColour, SetIsDarkGreenClearAndMissingAreWhite)
{
    load_sprite("3\n4\n100\n001\n");
    EXPECT_EQ(preview_pixel_colour(sprite_image, 0, 0), FL_DARK_GREEN);
    EXPECT_EQ(preview_pixel_colour(sprite_image, 1, 0), FL_WHITE);
    EXPECT_EQ(preview_pixel_colour(sprite_image, 2, 1), FL_DARK_GREEN);
    EXPECT_EQ(preview_pixel_colour(sprite_image, 0, 3), FL_WHITE);  // row not supplied
}

struct Rgb {
    unsigned char r, g, b;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};

std::ostream &operator<<(std::ostream &os, const Rgb &c)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02X %02X %02X", c.r, c.g, c.b);
    return os << text;
}

const Rgb black{0, 0, 0}, white{0xff, 0xff, 0xff}, green{0x00, 0x91, 0x00},
    grey{0xcb, 0xcb, 0xcb}, red{0xff, 0x00, 0x00};

// A window that counts its drawings, so that a test can wait for the first.
class CanvasWindow : public Fl_Window {
public:
    using Fl_Window::Fl_Window;
    int drawings = 0;

protected:
    void draw() override
    {
        Fl_Window::draw();
        drawings++;
    }
};

// The pixel that FLTK draws at scale factor s and that device pixel d
// shows, along one axis: the one under the device pixel's centre.
int drawn_pixel(int d, float s)
{
    return static_cast<int>(std::floor((d + 0.5) / s));
}

// An image read back from FLTK, in device pixels.
struct Canvas {
    int w, h;
    float scale;
    std::vector<Rgb> pixels;
    // The device pixel under the centre of FLTK's pixel (x, y).
    Rgb at(int x, int y) const
    {
        auto device = [this](int v) { return static_cast<std::size_t>((static_cast<float>(v) + 0.5f) * scale); };
        return pixels[device(y) * static_cast<std::size_t>(w) + device(x)];
    }
};

// Shows a PreviewBox of bw x bh at (ox, oy) in a red window of canvas_w x
// canvas_h, at FLTK's current scale, and reads the window back at its full
// resolution, as FLTK drew it for the display.
Canvas paint_box(int ox, int oy, int bw, int bh, int canvas_w, int canvas_h, float scale)
{
    CanvasWindow window(canvas_w, canvas_h, "canvas");
    window.color(FL_RED);
    PreviewBox box(ox, oy, bw, bh);
    window.end();
    window.show();
    for (int i = 0; i < 200 && (window.drawings == 0 || window.damage()); i++)
        Fl::wait(0.05);
    EXPECT_GT(window.drawings, 0) << "the window was never drawn";
#if FL_API_VERSION >= 10400
    std::unique_ptr<Fl_RGB_Image> image(fl_capture_window(&window, 0, 0, canvas_w, canvas_h));
    Canvas canvas{image->data_w(), image->data_h(), scale, {}};
    const uchar *data = reinterpret_cast<const uchar *>(image->data()[0]);
    int depth = image->d();
    int line = image->ld() ? image->ld() : canvas.w * depth;
#else
    Canvas canvas{canvas_w, canvas_h, scale, {}};
    window.make_current();
    std::vector<uchar> read(static_cast<std::size_t>(canvas_w) * canvas_h * 3);
    fl_read_image(read.data(), 0, 0, canvas_w, canvas_h);
    const uchar *data = read.data();
    int depth = 3, line = canvas_w * 3;
#endif
    window.hide();
    for (int y = 0; y < canvas.h; y++)
        for (int x = 0; x < canvas.w; x++) {
            const uchar *p = data + static_cast<std::size_t>(y) * line + x * depth;
            canvas.pixels.push_back(Rgb{p[0], p[1], p[2]});
        }
    return canvas;
}

// What the box at (ox, oy) must look like for sprite_image at FLTK's pixel
// (px, py): red outside it, a black frame, each sprite pixel a 2 x 2 block,
// grey where no pixel falls.
Rgb expected_at(int px, int py, int ox, int oy, int bw, int bh)
{
    int x = px - ox, y = py - oy;
    if (x < 0 || y < 0 || x >= bw || y >= bh)
        return red;
    if (x == 0 || y == 0 || x == bw - 1 || y == bh - 1)
        return black;
    int i = (x - 1) / 2, j = (y - 1) / 2;
    if (i >= sprite_image.width || j >= sprite_image.height)
        return grey;
    return sprite_image.pixel(i, j) ? green : white;
}

// Where the pixel tests draw: as a Wayland client of a private compositor
// when PREVIEW_TEST_BACKEND is "wayland", else on a private X server.
bool on_wayland()
{
    const char *backend = std::getenv("PREVIEW_TEST_BACKEND");
    return backend && std::string(backend) == "wayland";
}

// The parameter is FLTK's scale factor.
class PreviewPixels : public ::testing::TestWithParam<float> {
protected:
    static void SetUpTestSuite()
    {
        if (!on_wayland())
            x_server_ = new PrivateX;
#if FL_API_VERSION >= 10400
        else
            wayland_ = new PrivateWayland;
#endif
    }
    static void TearDownTestSuite()
    {
        delete x_server_;
        x_server_ = nullptr;
        delete wayland_;
        wayland_ = nullptr;
    }

    void SetUp() override
    {
#if FL_API_VERSION < 10400
        if (on_wayland())
            GTEST_SKIP() << "FLTK " << FL_MAJOR_VERSION << "." << FL_MINOR_VERSION << " has no Wayland backend";
        if (GetParam() != 1)
            GTEST_SKIP() << "FLTK " << FL_MAJOR_VERSION << "." << FL_MINOR_VERSION << " draws at scale factor 1 only";
        fl_open_display();
#else
        fl_open_display();
        if (on_wayland())
            ASSERT_NE(fl_wl_display(), nullptr) << "FLTK did not take the Wayland display";
        else
            ASSERT_NE(fl_x11_display(), nullptr) << "FLTK did not take the X display";
        Fl::screen_scale(0, GetParam());
#endif
    }

    Canvas paint(int ox, int oy, int bw, int bh, int canvas_w, int canvas_h)
    {
        return paint_box(ox, oy, bw, bh, canvas_w, canvas_h, GetParam());
    }

    // Paints sprite_image at its natural size, or larger by extra pixels,
    // and compares every device pixel of the canvas with the pixel FLTK
    // draws under its centre.
    void check(int extra = 0)
    {
        const int ox = 5, oy = 7;
        const float s = GetParam();
        int bw = 2 * sprite_image.width + 2 + extra, bh = 2 * sprite_image.height + 2 + extra;
        int cw = bw + 12, ch = bh + 14;
        Canvas canvas = paint(ox, oy, bw, bh, cw, ch);
        ASSERT_EQ(canvas.w, static_cast<int>(static_cast<float>(cw) * s));
        ASSERT_EQ(canvas.h, static_cast<int>(static_cast<float>(ch) * s));
        int wrong = 0;
        for (int py = 0; py < canvas.h; py++)
            for (int px = 0; px < canvas.w; px++) {
                Rgb want = expected_at(drawn_pixel(px, s), drawn_pixel(py, s), ox, oy, bw, bh);
                Rgb got = canvas.pixels[static_cast<std::size_t>(py) * canvas.w + px];
                if (!(got == want) && wrong++ < 5)
                    ADD_FAILURE() << "at device pixel (" << px << ", " << py << "): " << got
                                  << ", want " << want << " (drawn pixel " << drawn_pixel(px, s)
                                  << ", " << drawn_pixel(py, s) << ")";
            }
        EXPECT_EQ(wrong, 0);
    }

private:
    static PrivateX *x_server_;
    static PrivateWayland *wayland_;
};

PrivateX *PreviewPixels::x_server_ = nullptr;
PrivateWayland *PreviewPixels::wayland_ = nullptr;

TEST_P(PreviewPixels, ThreeByThree)
{
    load_sprite("3\n3\n101\n010\n110\n");
    check();
}

TEST_P(PreviewPixels, OnlyTopLeftPixelSet)
{
    load_sprite("5\n4\n10000\n00000\n00000\n00000\n");
    check();
    Canvas canvas = paint(0, 0, 12, 10, 12, 10);
    EXPECT_EQ(canvas.at(1, 1), green);
    EXPECT_EQ(canvas.at(2, 2), green);
    EXPECT_EQ(canvas.at(3, 1), white);
}

TEST_P(PreviewPixels, MissingRowsAreWhite)
{
    load_sprite("4\n6\n1111\n1001\n");
    check();
}

TEST_P(PreviewPixels, EmptySpriteShowsOnlyTheFrame)
{
    load_sprite("");
    check();
}

TEST_P(PreviewPixels, GroundShowsOnlyWhereNoPixelFalls)
{
    load_sprite("3\n3\n111\n000\n101\n");
    check(6);
}

TEST_P(PreviewPixels, RandomLargestSprite)
{
    std::mt19937 random(20261214);
    std::string text = "200\n120\n";
    for (int j = 0; j < 120; j++) {
        for (int i = 0; i < 200; i++)
            text += random() & 1 ? '1' : '0';
        text += '\n';
    }
    load_sprite(text);
    check();
}

// Scale factor 1.5 as "scale_1_5": test names hold no dot.
std::string scale_name(const ::testing::TestParamInfo<float> &test)
{
    char text[32];
    std::snprintf(text, sizeof text, "scale_%g", static_cast<double>(test.param));
    std::string name = text;
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Scales, PreviewPixels, ::testing::Values(1.0f, 2.0f, 1.25f, 1.5f),
                         scale_name);

}  // namespace
