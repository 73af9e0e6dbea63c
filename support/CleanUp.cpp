#include "CleanUp.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <unistd.h>
#include <utility>

namespace {

constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int SlotCount = 64;
constexpr std::size_t MaxPath = 4096;

enum : int { Free, Filling, Armed };

// Fixed storage: the handler may only read memory that is never freed or moved. Zeros from
// the start (constinit): writing each slot's state at start-up would touch all its 64 pages.
struct TSlot {
    std::atomic<int> State{Free};
    char Path[MaxPath];
};
constinit TSlot Slots[SlotCount]{};
std::atomic<int> Deferrals{0};
std::atomic<int> PendingSignal{0};

static_assert(std::atomic<int>::is_always_lock_free);

void RemoveRegistered() {
    for (TSlot& slot : Slots)
        if (slot.State.load() == Armed)
            unlink(slot.Path);
}

// Removes what is registered and ends the program by sig with its default action. Called in
// the handler, sig is blocked until the handler returns, and then ends the program.
void Stop(int sig) {
    RemoveRegistered();
    signal(sig, SIG_DFL);
    raise(sig);
}

void OnStopSignal(int sig) {
    const int saved = errno;
    if (Deferrals.load() > 0)
        PendingSignal.store(sig);
    else
        Stop(sig);
    errno = saved;
}

void InstallHandlers() {
    for (const int sig : StopSignals) {
        struct sigaction current {};
        // A program that ignores the signal (nohup) or handles it itself keeps doing so.
        if (sigaction(sig, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
            continue;
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        for (const int other : StopSignals)
            sigaddset(&action.sa_mask, other);
        action.sa_flags = SA_RESTART;
        sigaction(sig, &action, nullptr);
    }
}

} // namespace

TCleanUpEntry::TCleanUpEntry(const std::string& path) {
    static std::once_flag installed;
    std::call_once(installed, InstallHandlers);
    if (path.size() >= MaxPath)
        return;
    for (int i = 0; i < SlotCount; ++i) {
        int expected = Free;
        if (Slots[i].State.compare_exchange_strong(expected, Filling)) {
            std::memcpy(Slots[i].Path, path.c_str(), path.size() + 1);
            Slots[i].State.store(Armed);
            FSlot = i;
            return;
        }
    }
}

TCleanUpEntry& TCleanUpEntry::operator=(TCleanUpEntry&& other) noexcept {
    if (this != &other) {
        Release();
        FSlot = std::exchange(other.FSlot, -1);
    }
    return *this;
}

void TCleanUpEntry::Release() {
    if (FSlot >= 0)
        Slots[FSlot].State.store(Free);
    FSlot = -1;
}

TStopDeferral::TStopDeferral() {
    ++Deferrals;
}

TStopDeferral::~TStopDeferral() {
    if (--Deferrals == 0) {
        if (const int sig = PendingSignal.exchange(0); sig != 0)
            Stop(sig);
    }
}
