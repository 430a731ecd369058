/*
 * Implements a topmost popup Win32 window that records the key and mouse messages dispatched to
 * it. The constructor registers the class and creates and shows the window. It stores this in the
 * window's user data so the static procedure can find the object, then brings the window to the
 * front. The procedure appends each input message to received and then does the default handling.
 * Messages arrive only while something pumps the thread's queue, which waitFor and the destructor
 * do through pump.
 */
#include "recordingwindow.h"

namespace {

const wchar_t *className = L"CorvaneRecordingWindow";

// The key range includes WM_CHAR, which typedText reads.
bool isInputMessage(UINT id)
{
    return (id >= WM_KEYFIRST && id <= WM_KEYLAST) || (id >= WM_MOUSEFIRST && id <= WM_MOUSELAST);
}

} // namespace

RecordingWindow::RecordingWindow(int x, int y, int width, int height)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &RecordingWindow::procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = className;
    windowClass.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
    RegisterClassW(&windowClass); // fails harmlessly when already registered
    window = CreateWindowExW(WS_EX_TOPMOST, className, L"Recording", WS_POPUP | WS_VISIBLE, x, y, width, height,
                             nullptr, nullptr, windowClass.hInstance, this);
    // Messages sent during CreateWindowExW arrive before this pointer is set; the procedure skips
    // them through its null check.
    SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(this));
    activate();
}

RecordingWindow::~RecordingWindow()
{
    DestroyWindow(window);
    // Draining the queue after destruction keeps leftover messages from being dispatched during a
    // later test.
    pump();
}

RECT RecordingWindow::screenRect() const
{
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

void RecordingWindow::activate()
{
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    SetActiveWindow(window);
    SetFocus(window);
    // Pumps messages for up to 2000 ms until the system reports this window as the foreground
    // window.
    waitFor([this] { return GetForegroundWindow() == window; }, 2000);
}

std::vector<RecordingWindow::Message> RecordingWindow::messages(UINT id) const
{
    std::vector<Message> matching;
    for (const Message &message : received) {
        if (message.id == id)
            matching.push_back(message);
    }
    return matching;
}

QString RecordingWindow::typedText() const
{
    QString text;
    for (const Message &message : messages(WM_CHAR))
        text.append(QChar(char16_t(message.wParam)));
    return text;
}

LRESULT CALLBACK RecordingWindow::procedure(HWND window, UINT id, WPARAM wParam, LPARAM lParam)
{
    auto *self = reinterpret_cast<RecordingWindow *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && isInputMessage(id))
        self->received.push_back({id, wParam, lParam});
    return DefWindowProcW(window, id, wParam, lParam);
}

void RecordingWindow::pump()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}
