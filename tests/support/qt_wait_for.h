// Deadline polls for Qt tests: the event loop keeps turning between polls, so queued repaints, timers
// and posted messages are delivered while the test waits.
#pragma once

#include <QTest>

#include "wait_for.h"

namespace kestrel::test {

struct ProcessEventsBetweenPolls {
    void operator()(std::chrono::milliseconds interval) const {
        QTest::qWait(static_cast<int>(interval.count()));
    }
};

// WaitFor that processes the GUI thread's events between the calls of `done`.
template <typename Done>
bool WaitForEvents(Done done, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000),
                   std::chrono::milliseconds interval = std::chrono::milliseconds(20)) {
    return WaitFor(done, timeout, interval, ProcessEventsBetweenPolls{});
}

}  // namespace kestrel::test
