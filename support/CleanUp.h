#pragma once
// Files of this run that must not outlive it: when the program is stopped by SIGINT, SIGTERM
// or SIGHUP, the handler removes them and ends the program by the same signal, so that the
// status is the usual 128 + signal.

#include <string>

// Registers path (a temporary file, an unfinished backup) until Release or destruction. The
// handlers are installed with the first registration, for each of the signals whose
// disposition is still the default. A path that finds no free slot, or is too long for one,
// is not registered: it stays on a stop, as it would without this list.
class TCleanUpEntry {
public:
    TCleanUpEntry() = default;
    explicit TCleanUpEntry(const std::string& path);
    ~TCleanUpEntry() { Release(); }
    TCleanUpEntry(const TCleanUpEntry&) = delete;
    TCleanUpEntry& operator=(const TCleanUpEntry&) = delete;
    TCleanUpEntry& operator=(TCleanUpEntry&& other) noexcept;

    void Release();

private:
    int FSlot = -1;
};

// While one lives, a stop waits: the work it guards (overwriting a file in place) is finished
// first, and the program ends when the last one is destroyed.
class TStopDeferral {
public:
    TStopDeferral();
    ~TStopDeferral();
    TStopDeferral(const TStopDeferral&) = delete;
    TStopDeferral& operator=(const TStopDeferral&) = delete;
};
