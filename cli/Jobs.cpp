/*
 * Runs numbered turns either directly on the calling thread or on a pool of worker threads, and
 * keeps every line a turn prints in the order of the turn numbers. While a worker runs a turn, the
 * thread-local Held pointer sends PrintLine and ReportLine into that turn's own vector instead of
 * the terminal. Workers take indices from an atomic counter and store each finished turn's lines
 * and escaped exception under the mutex, then signal the condition variable. The calling thread
 * waits for index 0, 1, 2 and so on in turn and emits each one's lines.
 */
#include "Jobs.h"

#include "Terminal.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

struct THeldLine {
    bool Error;
    std::string Text;
};

// Non-null only while a worker thread is inside a turn, pointing at that turn's local vector; on
// the calling thread and between turns it stays null, so lines go out at once.
thread_local std::vector<THeldLine>* Held = nullptr;

void Emit(const THeldLine& line) {
    if (line.Error)
        std::fprintf(stderr, "%s\n", line.Text.c_str());
    else
        Print(line.Text);
}

} // namespace

void PrintLine(const std::string& line) {
    if (Held != nullptr)
        Held->push_back({false, line});
    else
        Emit({false, line});
}

void ReportLine(const std::string& line) {
    if (Held != nullptr)
        Held->push_back({true, line});
    else
        Emit({true, line});
}

void RunInOrder(std::size_t count, unsigned jobs, const std::function<void(std::size_t)>& turn) {
    struct TResult {
        bool Done = false;
        std::vector<THeldLine> Lines;
        std::exception_ptr Error;
    };
    std::vector<TResult> results(count);
    std::mutex mutex;
    std::condition_variable finished;
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        // next++ is atomic, so each index goes to exactly one worker; a worker stops once the
        // value it takes reaches count.
        for (std::size_t i; (i = next++) < count;) {
            std::vector<THeldLine> lines;
            std::exception_ptr error;
            Held = &lines;
            try {
                turn(i);
            } catch (...) {
                error = std::current_exception();
            }
            // Reset before the next turn, or a line printed on this thread outside a turn would go
            // into a vector that no longer exists.
            Held = nullptr;
            {
                const std::lock_guard lock(mutex);
                results[i] = {true, std::move(lines), error};
            }
            finished.notify_all();
        }
    };

    std::vector<std::jthread> threads;
    // jobs of 0 or 1 starts no thread; otherwise at most one thread per turn starts, e.g. jobs 8
    // with 3 files starts 3.
    for (std::size_t t = 0; t < std::min<std::size_t>(jobs, count) && jobs > 1; ++t) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break; // the threads there are do the work
        }
    }
    // With no worker the turns run here in order, and since Held stays null their lines print as
    // they are written.
    if (threads.empty()) {
        for (std::size_t i = 0; i < count; ++i)
            turn(i);
        return;
    }
    std::exception_ptr first;
    for (std::size_t i = 0; i < count; ++i) {
        TResult result;
        {
            std::unique_lock lock(mutex);
            // Waits for turn i even when later turns are already done; their lines stay held in
            // results until every turn before them has been emitted.
            finished.wait(lock, [&] { return results[i].Done; });
            result = std::move(results[i]);
        }
        try {
            for (const THeldLine& line : result.Lines)
                Emit(line);
        } catch (...) {
            // Standard output failed: the turns still end, and the error is raised after.
            if (!first)
                first = std::current_exception();
        }
        // Only the first failure in index order is raised again, and a standard-output failure met
        // earlier takes precedence; later ones are dropped.
        if (result.Error && !first)
            first = result.Error;
    }
    if (first)
        std::rethrow_exception(first);
}
