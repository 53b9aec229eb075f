// Starts a program on an X display and measures it from the outside: the time
// from the start of the process to its first top-level window being mapped,
// and its peak resident memory (from the kernel's accounting of the child, over
// its run up to a fixed time after the map).
//
//   startup_probe SETTLE_MS TIMEOUT_MS PROGRAM [ARGS...]
//
// prints "map_ms=<ms> peak_kb=<kB>" and exits 0, or exits 1 when no window was
// mapped in time.
#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: startup_probe SETTLE_MS TIMEOUT_MS PROGRAM [ARGS...]\n");
        return 2;
    }
    const int settleMs = std::atoi(argv[1]);
    const int timeoutMs = std::atoi(argv[2]);

    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "startup_probe: no X display\n");
        return 2;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i) {
        xcb_screen_next(&it);
    }
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, it.data->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);

    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[3], argv + 3);
        std::perror("startup_probe: exec");
        _exit(127);
    }

    double mappedAt = -1;
    pollfd pfd{xcb_get_file_descriptor(c), POLLIN, 0};
    while (mappedAt < 0 && msSince(start) < timeoutMs) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            const auto type = e->response_type & 0x7f;
            if (type == XCB_MAP_NOTIFY && mappedAt < 0) {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(e);
                if (!map->override_redirect) {
                    mappedAt = msSince(start);
                }
            }
            std::free(e);
        }
        if (mappedAt < 0) {
            poll(&pfd, 1, 5);
        }
    }
    if (mappedAt >= 0) {
        usleep(static_cast<useconds_t>(settleMs) * 1000);
    }
    kill(child, SIGTERM);
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    xcb_disconnect(c);
    if (mappedAt < 0) {
        std::fprintf(stderr, "startup_probe: no window mapped within %d ms\n", timeoutMs);
        return 1;
    }
    std::printf("map_ms=%.1f peak_kb=%ld\n", mappedAt, usage.ru_maxrss);
    return 0;
}
