#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "services/thread.h"

namespace quill {

namespace {
std::mutex g_mainThreadCalls;  // native owners have no message loop: calls run in turn
}

struct WorkerThread::State {
    std::thread thread;
    std::atomic<bool> terminated{false};
    std::atomic<bool> finished{false};
    std::mutex mutex;
    std::condition_variable changed;
    bool paused = false;
};

WorkerThread::WorkerThread() : state_(new State) {}

WorkerThread::~WorkerThread() {
    if (state_->thread.joinable()) {
        Terminate();
        ReleasePause();
        state_->thread.join();
    }
    delete state_;
}

void WorkerThread::StartMainThreadCalls() {}

bool WorkerThread::Resume() {
    if (!state_->thread.joinable() && !state_->finished) {
        state_->thread = std::thread([this] {
            Execute();
            {
                std::lock_guard<std::mutex> lock(state_->mutex);
                state_->finished = true;
            }
            state_->changed.notify_all();
        });
    }
    return true;
}

void WorkerThread::Terminate() { state_->terminated = true; }
bool WorkerThread::Terminated() const { return state_->terminated; }

void WorkerThread::RequestPause() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->paused = true;
}

void WorkerThread::ReleasePause() {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->paused = false;
    }
    state_->changed.notify_all();
}

bool WorkerThread::Finished() const { return state_->finished; }

bool WorkerThread::WaitFor(uint32_t milliseconds) {
    if (!state_->thread.joinable()) return true;
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                    [this] { return state_->finished.load(); });
}

void WorkerThread::Synchronize(void (*fn)(void*), void* arg) {
    std::lock_guard<std::mutex> lock(g_mainThreadCalls);
    fn(arg);
}

void WorkerThread::CheckPause() {
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->changed.wait(lock, [this] { return !state_->paused; });
}

}  // namespace quill
