#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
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
    // Returns when every submitted item has finished.
    void waitIdle();

private:
    void run();

    const std::string name_;
    const int maxThreads_;
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<std::function<void()>> items_;
    std::vector<std::thread> threads_;
    int waiting_ = 0;
    int running_ = 0;
    bool stopping_ = false;
};

// Runs body(0) … body(count − 1) on the worker threads and returns when all are done.
void concurrentPerform(size_t count, const std::function<void(size_t)>& body);

}  // namespace sorvanne::platform
