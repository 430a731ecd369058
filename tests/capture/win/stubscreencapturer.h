#pragma once

#include "capture/iscreencapturer.h"

// Stands in for GDI behind the fallback: always starts, and every frame it
// gives is one pixel wide, so where a frame came from is plain to see.
class StubScreenCapturer final : public mirel::capture::IScreenCapturer {
public:
    bool initialize() override
    {
        ++initializations;
        return true;
    }

    std::optional<mirel::capture::CapturedFrame> captureFrame() override
    {
        mirel::capture::CapturedFrame frame;
        frame.width = 1;
        frame.height = 1;
        frame.pixels = QByteArray(4, char(0xFF));
        frame.sequence = ++framesGiven;
        return frame;
    }

    QString lastError() const override { return QStringLiteral("stub capturer error"); }

    int initializations = 0;
    quint64 framesGiven = 0;
};
