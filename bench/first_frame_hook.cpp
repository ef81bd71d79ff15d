// SPDX-License-Identifier: GPL-3.0-or-later
// Preloaded into the real program by the scan benchmark, to time its first frame after launch
// without a hook in the program itself: GTK ends every frame it paints with
// gdk_window_end_draw_frame, so the first call that returns, flushed to the X server, is the
// first frame on the screen.
// It writes the steady clock's time in nanoseconds to the file FIRST_FRAME_FILE names and ends
// the process at once.
//
//   LD_PRELOAD=libfirst_frame_hook.so FIRST_FRAME_FILE=/tmp/t vornix
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

extern "C" void gdk_window_end_draw_frame(void* window, void* context) {
    using End = void (*)(void*, void*);
    static const End real = reinterpret_cast<End>(dlsym(RTLD_NEXT, "gdk_window_end_draw_frame"));
    if (real) real(window, context);
    // What the frame drew reaches the X server before the time is taken.
    using Flush = void (*)();
    if (const Flush flush = reinterpret_cast<Flush>(dlsym(RTLD_DEFAULT, "gdk_flush"))) flush();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::string ns = std::to_string(static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec) + "\n";
    if (const char* file = std::getenv("FIRST_FRAME_FILE")) {
        const int fd = open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0 && write(fd, ns.data(), ns.size()) < 0) std::perror("first_frame_hook");
        if (fd >= 0) close(fd);
    }
    _exit(0);
}
