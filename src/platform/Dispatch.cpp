/*
 * Supplies a monotonic clock, a counting semaphore, a threaded work queue and a parallel loop. In
 * the queue, submitters put work in items_ or delayed_ under mutex_; run(), on each queue thread,
 * moves due delayed items over, takes the front item and executes it unlocked. The counters
 * waiting_ and running_, under the same lock, decide when a thread is started and when waitIdle()
 * may return.
 */
#include "platform/Dispatch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <pthread.h>

namespace sorvanne::platform {

double mediaTime() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void Semaphore::wait() {
    std::unique_lock lock(mutex_);
    // The count is tested under the lock, so a signal sent before this wait is not lost and a
    // spurious wake-up goes back to waiting.
    ready_.wait(lock, [&] { return count_ > 0; });
    --count_;
}

void Semaphore::signal() {
    {
        std::lock_guard lock(mutex_);
        ++count_;
    }
    ready_.notify_one();
}

DispatchQueue::DispatchQueue(std::string name, int maxThreads)
    : name_(std::move(name)), maxThreads_(std::max(1, maxThreads)) {}

DispatchQueue::~DispatchQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        items_.clear();
        delayed_.clear();
    }
    wake_.notify_all();
    // A thread cannot join itself, so the queue must not be destroyed from one of its own work
    // items.
    for (std::thread& t : threads_) t.join();
}

void DispatchQueue::startThread() { threads_.emplace_back([this] { run(); }); }

void DispatchQueue::async(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(work));
        // At the thread limit with no thread waiting, the item just stays queued: a busy thread
        // looks at items_ again before it sleeps.
        if (waiting_ == 0 && static_cast<int>(threads_.size()) < maxThreads_) {
            startThread();
            return;
        }
    }
    wake_.notify_one();
}

void DispatchQueue::asyncAfter(double seconds, std::function<void()> work) {
    if (!(seconds > 0)) return async(std::move(work));
    const auto due = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    {
        std::lock_guard lock(mutex_);
        delayed_.emplace(due, std::move(work));
        // A waiting thread watches the earliest due time; it must look again.
        if (threads_.empty()) {
            startThread();
            return;
        }
    }
    wake_.notify_all();
}

void DispatchQueue::promoteDue() {
    const auto now = Clock::now();
    while (!delayed_.empty() && delayed_.begin()->first <= now) {
        items_.push_back(std::move(delayed_.begin()->second));
        delayed_.erase(delayed_.begin());
    }
}

void DispatchQueue::waitIdle() {
    std::unique_lock lock(mutex_);
    // A work item must not call this on its own queue: it counts in running_ itself, so the wait
    // would never end.
    idle_.wait(lock, [&] { return items_.empty() && delayed_.empty() && running_ == 0; });
}

void DispatchQueue::run() {
    // Thread names are limited to 15 characters.
    pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
    std::unique_lock lock(mutex_);
    for (;;) {
        ++waiting_;
        for (;;) {
            promoteDue();
            if (stopping_ || !items_.empty()) break;
            if (delayed_.empty()) wake_.wait(lock);
            else wake_.wait_until(lock, delayed_.begin()->first);
        }
        --waiting_;
        if (stopping_) return;
        std::function<void()> work = std::move(items_.front());
        items_.pop_front();
        ++running_;
        // Unlocked while the work runs, so that it can submit to this same queue and other threads
        // can take items.
        lock.unlock();
        work();
        lock.lock();
        --running_;
        if (items_.empty() && delayed_.empty() && running_ == 0) idle_.notify_all();
    }
}

void concurrentPerform(size_t count, const std::function<void(size_t)>& body) {
    // The caller is one of the workers: 3 items on 8 hardware threads start 2 threads. An unknown
    // hardware count, reported as 0, becomes 1.
    const size_t workers = std::min<size_t>(count, std::max(1u, std::thread::hardware_concurrency()));
    std::atomic<size_t> next{0};
    auto loop = [&] {
        for (size_t i = next++; i < count; i = next++) body(i);
    };
    std::vector<std::thread> threads;
    for (size_t w = 1; w < workers; ++w) threads.emplace_back(loop);
    if (count > 0) loop();
    for (std::thread& t : threads) t.join();
}

}  // namespace sorvanne::platform
