// Screen capture on the X server named by $DISPLAY.
#include "capturebench.h"

#include "capture/xcb/xcbscreencapturer.h"

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <cstdlib>

using mirel::capture::XcbScreenCapturer;

namespace {

// Changes one pixel of the root window per call, through its own connection.
class PixelToggler {
public:
    // Opens its own connection to the display named by $DISPLAY, takes the root window of the
    // first screen, and creates a graphics context with no values set.
    PixelToggler()
        : connection(xcb_connect(nullptr, nullptr))
    {
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        gc = xcb_generate_id(connection);
        xcb_create_gc(connection, gc, root, 0, nullptr);
    }
    ~PixelToggler() { xcb_disconnect(connection); }

    void toggle()
    {
        // The XOR flips the foreground between 0 and 0x00ffffff, so each call paints the pixel at
        // (40, 40) opposite to the call before.
        colour ^= 0x00ffffff;
        xcb_change_gc(connection, gc, XCB_GC_FOREGROUND, &colour);
        const xcb_rectangle_t pixel{40, 40, 1, 1};
        xcb_poly_fill_rectangle(connection, root, gc, 1, &pixel);
        // GetInputFocus is a round trip, and its reply comes only after the server has handled the
        // fill, so the change is on screen before timing resumes. The xcb reply is malloc'd, hence
        // std::free.
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }

private:
    xcb_connection_t *connection;
    xcb_window_t root = 0;
    xcb_gcontext_t gc = 0;
    uint32_t colour = 0;
};

// Each iteration changes one pixel untimed, then times captures until one yields a frame. Items
// processed are iterations times the pixels of the last frame.
void captureChanged(benchmark::State &state, XcbScreenCapturer::CopyMethod method)
{
    XcbScreenCapturer capturer(method);
    if (!capturer.initialize()) {
        state.SkipWithError(capturer.lastError().toStdString().c_str());
        return;
    }
    PixelToggler toggler;
    qint64 pixels = 0;
    for (auto _ : state) {
        state.PauseTiming();
        toggler.toggle();
        state.ResumeTiming();
        std::optional<mirel::capture::CapturedFrame> frame;
        // Calls that return nothing are retried inside the timed part, so the wait for the change
        // to show is counted.
        while (!frame)
            frame = capturer.captureFrame();
        pixels = qint64(frame->width) * frame->height;
    }
    state.SetItemsProcessed(state.iterations() * pixels);
    // The label records the path the capturer reports, because SharedMemoryWhenAvailable does not
    // force MIT-SHM.
    state.SetLabel(capturer.usesSharedMemory() ? "MIT-SHM" : "GetImage");
}

void captureUnchanged(benchmark::State &state)
{
    XcbScreenCapturer capturer;
    if (!capturer.initialize()) {
        state.SkipWithError(capturer.lastError().toStdString().c_str());
        return;
    }
    // This untimed first call means every timed call follows an earlier capture.
    capturer.captureFrame();
    for (auto _ : state)
        benchmark::DoNotOptimize(capturer.captureFrame());
}

} // namespace

void registerCaptureBenchmarks()
{
    // Without a display, nothing is registered, and the other benchmarks still run.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    benchmark::RegisterBenchmark("capture_changed_screen_shm", captureChanged,
                                 XcbScreenCapturer::CopyMethod::SharedMemoryWhenAvailable)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("capture_changed_screen_getimage", captureChanged,
                                 XcbScreenCapturer::CopyMethod::GetImage)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("capture_unchanged_screen", captureUnchanged)->Unit(benchmark::kMicrosecond);
}
