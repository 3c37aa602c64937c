/*
 * Ends the process on an unrecoverable error, with the message written and flushed before an alert
 * can block.
 */
#include "app/Fatal.h"

#include "platform/Paths.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace sorvanne {
namespace {
std::function<void(const std::string&)>& alertHook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}
std::thread::id& mainThread() {
    // Until markMainThread runs, the first thread to ask counts as the main one.
    static std::thread::id id = std::this_thread::get_id();
    return id;
}
}  // namespace

void setFatalAlert(std::function<void(const std::string&)> alert) { alertHook() = std::move(alert); }

void markMainThread() { mainThread() = std::this_thread::get_id(); }

void fatal(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    const bool onMain = std::this_thread::get_id() == mainThread();
    // Other threads skip the alert and go straight to the exit.
    if (alertHook() && onMain && !platform::environment("SORVANNE_NO_ALERT")) alertHook()(message);
    std::fflush(stdout);
    std::exit(1);
}

}  // namespace sorvanne
