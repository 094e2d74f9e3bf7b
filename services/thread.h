// A small worker-thread class: created suspended, resumed by its owner, with
// a stop request the worker polls, a cooperative pause the worker honours at
// its own checkpoints, and a synchronous call onto the main thread during
// which the worker waits.
//
// The pause is cooperative on purpose: a thread suspended at an arbitrary
// instruction may hold the heap lock or be inside a file-system call, and the
// main thread would then freeze on its next allocation. Here the worker only
// ever stops at `CheckPause`, between blocks and between files.
//
// Backends: Win32 (threads, events, and a hidden message window on the main
// thread that runs synchronous calls) and POSIX (std::thread; a synchronous
// call then runs directly under a lock, since native owners have no message
// loop).
#pragma once
#include <cstdint>

namespace quill {

class WorkerThread {
public:
    WorkerThread();
    virtual ~WorkerThread();  // requests a stop, lifts a pause and waits for the thread
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Lets the thread run (the first call starts it). False if it could not start.
    bool Resume();
    // Stop request: the worker looks at it between files.
    void Terminate();
    bool Terminated() const;
    // Cooperative pause: the worker stops at its next CheckPause until
    // ReleasePause. Safe to call from the main thread at any time.
    void RequestPause();
    void ReleasePause();
    // True once Execute has returned.
    bool Finished() const;
    // Waits up to `milliseconds` for the thread to end; true when it has
    // ended (or never started). On Windows the wait keeps serving
    // synchronous calls from the worker, so it cannot deadlock with them.
    bool WaitFor(uint32_t milliseconds);

    // Call once on the main thread before any worker runs (Windows: creates
    // the hidden window that carries synchronous calls).
    static void StartMainThreadCalls();

protected:
    virtual void Execute() = 0;
    // Runs fn(arg) on the main thread and waits for it.
    void Synchronize(void (*fn)(void*), void* arg);
    // Blocks while a pause is requested.
    void CheckPause();

private:
    struct State;
    State* state_;
    friend struct WorkerThreadAccess;
};

}  // namespace quill
