#include <windows.h>

#include "services/thread.h"

namespace quill {

namespace {

constexpr UINT kSyncMessage = WM_APP + 0x51;
HWND g_syncWindow = nullptr;
DWORD g_mainThreadId = 0;

struct SyncCall {
    void (*fn)(void*);
    void* arg;
};

LRESULT CALLBACK SyncWindowProc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
    if (message == kSyncMessage) {
        auto* call = reinterpret_cast<SyncCall*>(lp);
        call->fn(call->arg);
        return 0;
    }
    return DefWindowProcA(window, message, wp, lp);
}

}  // namespace

struct WorkerThread::State {
    HANDLE thread = nullptr;
    HANDLE running = nullptr;  // manual-reset event; reset while a pause is requested
    volatile LONG terminated = 0;
    volatile LONG finished = 0;
};

struct WorkerThreadAccess {
    static DWORD WINAPI Run(void* param) {
        auto* self = static_cast<WorkerThread*>(param);
        self->Execute();
        InterlockedExchange(&self->state_->finished, 1);
        return 0;
    }
};

WorkerThread::WorkerThread() : state_(new State) {
    state_->running = CreateEventA(nullptr, TRUE, TRUE, nullptr);
}

WorkerThread::~WorkerThread() {
    if (state_->thread != nullptr) {
        if (!Finished()) {
            Terminate();
            ReleasePause();
            WaitFor(INFINITE);
        }
        CloseHandle(state_->thread);
    }
    if (state_->running != nullptr) CloseHandle(state_->running);
    delete state_;
}

void WorkerThread::StartMainThreadCalls() {
    if (g_syncWindow != nullptr) return;
    g_mainThreadId = GetCurrentThreadId();
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = SyncWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "QuillsetMainThreadCalls";
    RegisterClassExA(&wc);
    g_syncWindow = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
}

bool WorkerThread::Resume() {
    if (state_->thread == nullptr) {
        state_->thread = CreateThread(nullptr, 0, &WorkerThreadAccess::Run, this, 0, nullptr);
        return state_->thread != nullptr;
    }
    return true;
}

void WorkerThread::Terminate() { InterlockedExchange(&state_->terminated, 1); }
bool WorkerThread::Terminated() const { return InterlockedCompareExchange(&state_->terminated, 0, 0) != 0; }
void WorkerThread::RequestPause() { ResetEvent(state_->running); }
void WorkerThread::ReleasePause() { SetEvent(state_->running); }
bool WorkerThread::Finished() const { return InterlockedCompareExchange(&state_->finished, 0, 0) != 0; }

bool WorkerThread::WaitFor(uint32_t milliseconds) {
    if (state_->thread == nullptr) return true;
    const DWORD start = GetTickCount();
    for (;;) {
        DWORD left = INFINITE;
        if (milliseconds != INFINITE) {
            const DWORD spent = GetTickCount() - start;
            if (spent >= milliseconds) return WaitForSingleObject(state_->thread, 0) == WAIT_OBJECT_0;
            left = milliseconds - spent;
        }
        // Serve the worker's synchronous calls (sent messages) while waiting,
        // but no input: the owner is waiting, not interacting.
        const DWORD r = MsgWaitForMultipleObjects(1, &state_->thread, FALSE, left, QS_SENDMESSAGE);
        if (r == WAIT_OBJECT_0) return true;
        if (r == WAIT_OBJECT_0 + 1) {
            MSG m;
            PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
            continue;
        }
        if (r == WAIT_TIMEOUT) continue;
        return false;
    }
}

void WorkerThread::Synchronize(void (*fn)(void*), void* arg) {
    if (g_syncWindow != nullptr && GetCurrentThreadId() != g_mainThreadId) {
        SyncCall call{fn, arg};
        SendMessageA(g_syncWindow, kSyncMessage, 0, reinterpret_cast<LPARAM>(&call));
    } else {
        fn(arg);
    }
}

void WorkerThread::CheckPause() { WaitForSingleObject(state_->running, INFINITE); }

}  // namespace quill
