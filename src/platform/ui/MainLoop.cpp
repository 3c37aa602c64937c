#include "platform/ui/MainLoop.h"

#include <clocale>
#include <deque>
#include <csignal>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <mutex>

namespace sorvanne::platform::ui {
namespace {

// One idle source drains a queue of our own, which keeps the posting order.
std::mutex postMutex;
std::deque<std::function<void()>> posted;
bool drainScheduled = false;

// Set by quit() for the loop that run() runs, and seen by every loop nested in it.
bool quitting = false;

gboolean drain(gpointer) {
    std::deque<std::function<void()>> items;
    {
        std::lock_guard lock(postMutex);
        items.swap(posted);
        drainScheduled = false;
    }
    for (auto& item : items) item();
    return G_SOURCE_REMOVE;
}

gboolean runOnce(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void deleteWork(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

bool open() {
    static const bool opened = [] {
        // Numbers printed by the game keep their "." whatever the user's locale; only messages
        // (the toolkit's own labels, system error texts) follow the user's language.
        gtk_disable_setlocale();
        std::setlocale(LC_MESSAGES, "");
        g_set_prgname("sorvanne");
        return gtk_init_check(nullptr, nullptr) != FALSE;
    }();
    return opened;
}

void run() {
    // A request to end the process ends the loop instead, so its owner can close what it started
    // (a running converter) before the process goes.
    auto quitOnSignal = [](gpointer) -> gboolean {
        quit();
        return G_SOURCE_CONTINUE;
    };
    guint sources[3];
    int n = 0;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sources[n++] = g_unix_signal_add(signal, quitOnSignal, nullptr);
    quitting = false;
    gtk_main();
    for (guint source : sources) g_source_remove(source);
}

void quit() {
    if (gtk_main_level() == 0) return;
    quitting = true;
    gtk_main_quit();
}

bool runNested(const std::function<bool()>& answered) {
    // Each iteration waits for one event; a request to end is one, so it is never left waiting.
    while (!answered() && !quitting) gtk_main_iteration();
    return !quitting;
}

void post(std::function<void()> work) {
    std::lock_guard lock(postMutex);
    posted.push_back(std::move(work));
    if (!drainScheduled) {
        drainScheduled = true;
        g_idle_add(drain, nullptr);
    }
}

void after(double seconds, std::function<void()> work) {
    const auto ms = static_cast<guint>(seconds > 0 ? seconds * 1000 + 0.5 : 0);
    g_timeout_add_full(G_PRIORITY_DEFAULT, ms, runOnce, new std::function<void()>(std::move(work)), deleteWork);
}

}  // namespace sorvanne::platform::ui
