#pragma once

#include <functional>

// The window toolkit's main loop (GTK), on the main thread.
namespace sorvanne::platform::ui {

// Connects to the display; false when there is none. Later calls give the first answer.
bool open();

// Runs the loop until quit() is called or the process is asked to end (SIGINT, SIGTERM, SIGHUP).
void run();
void quit();

// Runs the loop inside a handler (a modal question) until `answered` is true; false when quit()
// came first, which also ends the outer loop once the handler returns.
bool runNested(const std::function<bool()>& answered);

// Queues work for the loop from any thread; items run in the order in which they were posted.
void post(std::function<void()> work);

// Runs work on the loop once, after the given seconds. Main thread only.
void after(double seconds, std::function<void()> work);

}  // namespace sorvanne::platform::ui
