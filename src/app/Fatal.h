#pragma once

#include <functional>
#include <string>

namespace sorvanne {

// Ends the process with status 1 after writing the message to standard error. In the windowed
// application, on the main thread, the message is also shown in an alert titled "Sorvanne" unless
// SORVANNE_NO_ALERT is set.
[[noreturn]] void fatal(const std::string& message);

// Installed by the windowed application: shows the alert and returns when it is dismissed.
void setFatalAlert(std::function<void(const std::string&)> alert);

// Called once by main so fatal knows the main thread.
void markMainThread();

}  // namespace sorvanne
