#pragma once

#include <QList>

#include <windows.h>

// A plain Win32 window, topmost and without a frame, painted in solid blocks
// of known colours: something on the screen a capturer must find.
class ColourBlocksWindow {
public:
    struct Block {
        RECT area; // in the window's own coordinates
        COLORREF colour;
    };

    ColourBlocksWindow(const RECT &placeOnScreen, const QList<Block> &blocks);
    ~ColourBlocksWindow();
    ColourBlocksWindow(const ColourBlocksWindow &) = delete;
    ColourBlocksWindow &operator=(const ColourBlocksWindow &) = delete;

    bool isOpen() const { return window != nullptr; }
    // Handles what is waiting for this thread's windows, painting included.
    static void processMessages();

private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void paint();

    QList<Block> blocks;
    HWND window = nullptr;
};
