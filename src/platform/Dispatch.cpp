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
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void DispatchQueue::async(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(work));
        if (waiting_ == 0 && static_cast<int>(threads_.size()) < maxThreads_) {
            threads_.emplace_back([this] { run(); });
            return;
        }
    }
    wake_.notify_one();
}

void DispatchQueue::waitIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return items_.empty() && running_ == 0; });
}

void DispatchQueue::run() {
    // Thread names are limited to 15 characters.
    pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
    std::unique_lock lock(mutex_);
    for (;;) {
        ++waiting_;
        wake_.wait(lock, [&] { return stopping_ || !items_.empty(); });
        --waiting_;
        if (stopping_) return;
        std::function<void()> work = std::move(items_.front());
        items_.pop_front();
        ++running_;
        lock.unlock();
        work();
        lock.lock();
        --running_;
        if (items_.empty() && running_ == 0) idle_.notify_all();
    }
}

void concurrentPerform(size_t count, const std::function<void(size_t)>& body) {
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
