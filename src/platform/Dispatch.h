#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sorvanne::platform {

// The media clock: monotonic seconds.
double mediaTime();

// A counting semaphore that can be created with any initial count.
class Semaphore {
public:
    explicit Semaphore(int count) : count_(count) {}
    void wait();
    void signal();

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    int count_;
};

// Work items run in order of submission on at most `maxThreads` threads named after the queue
// (a serial queue has one). Threads start on demand. Destroying the queue drops the items that
// have not started and waits for the running ones.
class DispatchQueue {
public:
    DispatchQueue(std::string name, int maxThreads);
    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    void async(std::function<void()> work);
    // Submits `work` once `seconds` have passed (at once for 0 or less); items falling due at the
    // same moment keep their order of submission.
    void asyncAfter(double seconds, std::function<void()> work);
    // Returns when every submitted item, delayed ones included, has finished.
    void waitIdle();

private:
    using Clock = std::chrono::steady_clock;

    void run();
    void startThread();  // under mutex_
    void promoteDue();   // under mutex_: delayed items now due join the queue

    const std::string name_;
    const int maxThreads_;
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<std::function<void()>> items_;
    std::multimap<Clock::time_point, std::function<void()>> delayed_;
    std::vector<std::thread> threads_;
    int waiting_ = 0;
    int running_ = 0;
    bool stopping_ = false;
};

// Runs body(0) … body(count − 1) on the worker threads and returns when all are done.
void concurrentPerform(size_t count, const std::function<void(size_t)>& body);

}  // namespace sorvanne::platform
