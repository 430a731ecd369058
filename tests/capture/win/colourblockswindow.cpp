/*
 * Creates and paints a Win32 test window. The window class is registered once per process. The
 * constructor passes the object's address through CreateWindowExW, and the window procedure stores
 * it at WM_NCCREATE so that later WM_PAINT messages reach paint(). The destructor destroys the
 * window and then drains the thread's queue, so messages still waiting for the window are handled
 * before the object is gone.
 */
#include "colourblockswindow.h"

namespace {

constexpr wchar_t className[] = L"CorvaneColourBlocksWindow";

void registerClassOnce(WNDPROC procedure)
{
    // A function-local static runs the registration once; later calls reuse the first result,
    // whatever procedure they pass.
    static const bool registered = [procedure] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
        windowClass.lpszClassName = className;
        return RegisterClassExW(&windowClass) != 0;
    }();
    Q_UNUSED(registered);
}

} // namespace

ColourBlocksWindow::ColourBlocksWindow(const RECT &placeOnScreen, const QList<Block> &blocks)
    : blocks(blocks)
{
    registerClassOnce(&ColourBlocksWindow::windowProcedure);
    // The tool-window style keeps it off the taskbar; if creation fails, window stays null and
    // isOpen() reports false.
    window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, className, L"Capture target", WS_POPUP,
                             placeOnScreen.left, placeOnScreen.top, placeOnScreen.right - placeOnScreen.left,
                             placeOnScreen.bottom - placeOnScreen.top, nullptr, nullptr, GetModuleHandleW(nullptr),
                             this);
    if (!window)
        return;
    ShowWindow(window, SW_SHOWNOACTIVATE);
    // Showing without activation leaves focus where it was; SetWindowPos puts the window on top
    // again, and UpdateWindow paints it at once.
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    UpdateWindow(window);
}

ColourBlocksWindow::~ColourBlocksWindow()
{
    if (window)
        DestroyWindow(window);
    processMessages();
}

void ColourBlocksWindow::processMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

LRESULT CALLBACK ColourBlocksWindow::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto *creation = reinterpret_cast<const CREATESTRUCTW *>(lParam);
        // Messages that arrive before WM_NCCREATE find no pointer stored, so self is null and they
        // go to the default procedure.
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    auto *self = reinterpret_cast<ColourBlocksWindow *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_PAINT && self) {
        self->paint();
        return 0;
    }
    if (message == WM_ERASEBKGND)
        return 1; // the blocks cover everything; erasing first would only flicker
    return DefWindowProcW(window, message, wParam, lParam);
}

void ColourBlocksWindow::paint()
{
    PAINTSTRUCT paintState;
    const HDC context = BeginPaint(window, &paintState);
    for (const Block &block : blocks) {
        // One brush per block, deleted right after use.
        const HBRUSH brush = CreateSolidBrush(block.colour);
        FillRect(context, &block.area, brush);
        DeleteObject(brush);
    }
    EndPaint(window, &paintState);
}
