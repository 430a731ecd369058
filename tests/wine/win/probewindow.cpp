// A window of one known colour holding a text field, shown on the host's
// desktop in the Wine end-to-end test: the viewer must see it and operate it.
// It reports what reached the field to a file, rewritten whole on each
// change so that a reader never sees half of it:
//   clicks=N
//   click=X,Y        (the last click, in screen pixels)
//   text=TEXT        (UTF-8, the rest of the line)
//   corvane-probe-window REPORT_PATH X Y WIDTH HEIGHT
#include <windows.h>

#include <shellapi.h>

#include <cwchar>
#include <string>

namespace {

constexpr COLORREF probeColour = RGB(255, 0, 255);
constexpr int fieldMargin = 40;
constexpr int fieldHeight = 48;
constexpr int fieldId = 1;

struct ProbeState {
    std::wstring reportPath;
    HWND field = nullptr;
    WNDPROC fieldProcedure = nullptr;
    int clicks = 0;
    POINT lastClick{};
};

ProbeState state;

std::string utf8(const std::wstring &text)
{
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), bytes.data(), size, nullptr, nullptr);
    return bytes;
}

std::wstring fieldText()
{
    std::wstring text(size_t(GetWindowTextLengthW(state.field)) + 1, L'\0');
    text.resize(size_t(GetWindowTextW(state.field, text.data(), int(text.size()))));
    return text;
}

// Written beside the report and renamed over it: the rename replaces it at once.
void writeReport()
{
    const std::string report = "clicks=" + std::to_string(state.clicks) + "\nclick=" + std::to_string(state.lastClick.x)
                               + "," + std::to_string(state.lastClick.y) + "\ntext=" + utf8(fieldText()) + "\n";
    const std::wstring partial = state.reportPath + L".partial";
    HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    const BOOL complete = WriteFile(file, report.data(), DWORD(report.size()), &written, nullptr)
                          && written == report.size();
    CloseHandle(file);
    if (complete)
        MoveFileExW(partial.c_str(), state.reportPath.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// The field's own procedure sees its clicks first; the edit control keeps its
// behaviour. A press soon after another at the same place comes as a double click.
LRESULT CALLBACK fieldProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) {
        POINT at{short(LOWORD(lParam)), short(HIWORD(lParam))};
        ClientToScreen(window, &at);
        ++state.clicks;
        state.lastClick = at;
        writeReport();
    }
    return CallWindowProcW(state.fieldProcedure, window, message, wParam, lParam);
}

LRESULT CALLBACK probeProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(wParam) == fieldId && HIWORD(wParam) == EN_CHANGE)
            writeReport();
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

HWND createProbe(HINSTANCE instance, const RECT &area)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = probeProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    windowClass.hbrBackground = CreateSolidBrush(probeColour);
    windowClass.lpszClassName = L"CorvaneProbeWindow";
    if (!RegisterClassW(&windowClass))
        return nullptr;
    // No caption and no border: the window is exactly the area the test gave.
    HWND probe = CreateWindowExW(0, windowClass.lpszClassName, L"Corvane Probe", WS_POPUP, area.left, area.top,
                                 area.right - area.left, area.bottom - area.top, nullptr, nullptr, instance, nullptr);
    if (!probe)
        return nullptr;
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    state.field = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, fieldMargin,
                                  (height - fieldHeight) / 2, width - 2 * fieldMargin, fieldHeight, probe,
                                  reinterpret_cast<HMENU>(INT_PTR(fieldId)), instance, nullptr);
    if (!state.field)
        return nullptr;
    state.fieldProcedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(state.field, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(fieldProcedure)));
    return probe;
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    int count = 0;
    LPWSTR *arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments || count != 6)
        return 2;
    state.reportPath = arguments[1];
    const int x = _wtoi(arguments[2]);
    const int y = _wtoi(arguments[3]);
    const RECT area{x, y, x + _wtoi(arguments[4]), y + _wtoi(arguments[5])};
    LocalFree(arguments);

    HWND probe = createProbe(instance, area);
    if (!probe)
        return 1;
    ShowWindow(probe, SW_SHOW);
    UpdateWindow(probe);
    // The first report says the window is up.
    writeReport();
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
