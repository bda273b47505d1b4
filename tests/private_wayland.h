// A private Wayland display (sway's headless backend, drawing in software)
// for the tests that draw as a Wayland client, so that they never depend on,
// or disturb, a desktop of their surroundings.
#ifndef TESTS_PRIVATE_WAYLAND_H
#define TESTS_PRIVATE_WAYLAND_H

#include <string>
#include <sys/types.h>

class PrivateWayland {
public:
    // Starts sway with a runtime folder of its own, waits until its socket
    // is there, and points WAYLAND_DISPLAY and XDG_RUNTIME_DIR at it, with
    // FLTK_BACKEND=wayland and DISPLAY unset.  Throws if sway does not start.
    PrivateWayland();
    // Stops sway and removes its folder.
    ~PrivateWayland();
    PrivateWayland(const PrivateWayland &) = delete;
    PrivateWayland &operator=(const PrivateWayland &) = delete;
    const std::string &display() const { return display_; }

private:
    void stop();

    pid_t pid_ = -1;
    std::string runtime_dir_;
    std::string display_;
};

#endif
