// A private X server (Xvfb) for the tests that draw, so that they never
// depend on, or disturb, a display of their surroundings.
#ifndef TESTS_PRIVATE_X_H
#define TESTS_PRIVATE_X_H

#include <string>
#include <sys/types.h>

class PrivateX {
public:
    // Starts Xvfb on a free display, 24-bit colour, and sets DISPLAY to it,
    // with FLTK_BACKEND=x11 and WAYLAND_DISPLAY unset.
    PrivateX();
    ~PrivateX();
    PrivateX(const PrivateX &) = delete;
    PrivateX &operator=(const PrivateX &) = delete;
    const std::string &display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

#endif
