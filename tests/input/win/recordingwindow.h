#pragma once

#include <windows.h>

#include <QString>
#include <vector>

// A plain Win32 window that keeps every input message it receives, so a test
// can see what the system delivered for what the injector sent.
class RecordingWindow {
public:
    struct Message {
        UINT id;
        WPARAM wParam;
        LPARAM lParam;
    };

    RecordingWindow(int x, int y, int width, int height);
    ~RecordingWindow();
    RecordingWindow(const RecordingWindow &) = delete;
    RecordingWindow &operator=(const RecordingWindow &) = delete;

    HWND handle() const { return window; }
    RECT screenRect() const;
    // Brings it to the front with the keyboard focus.
    void activate();
    // Dispatches messages until the predicate holds or the time is up.
    template<typename Predicate>
    bool waitFor(Predicate done, int milliseconds = 3000);

    std::vector<Message> messages(UINT id) const;
    QString typedText() const;
    void clear() { received.clear(); }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT id, WPARAM wParam, LPARAM lParam);
    static void pump();

    HWND window = nullptr;
    std::vector<Message> received;
};

template<typename Predicate>
bool RecordingWindow::waitFor(Predicate done, int milliseconds)
{
    const ULONGLONG deadline = GetTickCount64() + ULONGLONG(milliseconds);
    while (!done()) {
        if (GetTickCount64() > deadline)
            return false;
        pump();
        Sleep(10);
    }
    return true;
}
