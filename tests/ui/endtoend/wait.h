#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

// Polls the condition until it holds or the time is up; one last look at the end.
template <typename Condition>
bool waitUntil(Condition condition, int timeoutMs, int intervalMs = 50)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (condition())
            return true;
        QCoreApplication::processEvents();
        QThread::msleep(static_cast<unsigned long>(intervalMs));
    }
    return condition();
}
