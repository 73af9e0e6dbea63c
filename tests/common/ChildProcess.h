#pragma once
// Runs a piece of a test in a forked child, for what must not hang or harm the test process.

#include "TempDir.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <optional>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The sanitizers' allocators do not fail as the system's does when memory runs out.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool UnderSanitizer = true;
#else
inline constexpr bool UnderSanitizer = false;
#endif

// Tests run as root; permission cases drop to this user in a child.
inline constexpr uid_t Nobody = 65534;

inline void BecomeNobody() {
    if (setgroups(0, nullptr) != 0 || setgid(Nobody) != 0 || setuid(Nobody) != 0)
        _exit(126);
}

// The text that body returns in the child, or nothing when the child did not finish in time
// (it would have blocked) or died.
inline std::optional<std::string> RunInChild(const std::function<std::string()>& body,
                                             unsigned seconds = 10) {
    int fds[2];
    if (pipe(fds) != 0)
        return std::nullopt;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        alarm(seconds);
        std::string text;
        try {
            text = body();
        } catch (...) {
            text = "<unexpected exception>";
        }
        const char* p = text.data();
        std::size_t left = text.size();
        while (left > 0) {
            const ssize_t n = write(fds[1], p, left);
            if (n <= 0)
                break;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buffer[512];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return std::nullopt;
    return text;
}

// The message of the exception of type E that action raises, or a note that it raised none.
template <class E, class F> std::string MessageOf(F&& action) {
    try {
        action();
    } catch (const E& error) {
        return error.what();
    }
    return "<no error>";
}

// Names that no read may open, with the reason the open error gives: a missing file, a
// directory, a FIFO (an open must not block on it), a dangling link, a link loop, devices.
struct TUnreadableSource {
    std::string path, reason;
};
inline std::vector<TUnreadableSource> MakeUnreadableSources(const TTempDir& dir) {
    namespace fs = std::filesystem;
    fs::create_directory(dir / "dir");
    if (mkfifo((dir / "fifo").c_str(), 0666) != 0)
        throw fs::filesystem_error("mkfifo", std::error_code(errno, std::generic_category()));
    fs::create_symlink("missing", dir / "dangling");
    fs::create_symlink("loop2", dir / "loop1");
    fs::create_symlink("loop1", dir / "loop2");
    return {
        {(dir / "missing").string(), "No such file or directory"},
        {(dir / "dir").string(), "Is a directory"},
        {(dir / "fifo").string(), "Not a regular file"},
        {(dir / "dangling").string(), "No such file or directory"},
        {(dir / "loop1").string(), "Too many levels of symbolic links"},
        {"/dev/zero", "Not a regular file"},
        {"/dev/null", "Not a regular file"},
        {"/dev/urandom", "Not a regular file"},
    };
}

struct TProgramRun {
    int status = -1; // exit status, or -1 when the program did not exit by itself
    int signal = 0;  // what ended it otherwise; SIGALRM means it blocked
    std::string out, err;
};

// Starts a program with input on standard input, capturing both outputs through files in
// scratch; setup runs in the child just before the program starts (limits, another user).
inline pid_t StartProgram(std::vector<std::string> args, const TTempDir& scratch,
                          const std::vector<std::uint8_t>& input = {},
                          const std::function<void()>& setup = {}) {
    const auto in = scratch / "stdin", out = scratch / "stdout", err = scratch / "stderr";
    WriteBytes(in, input);
    const pid_t child = fork();
    if (child == 0) {
        const int fds[] = {open(in.c_str(), O_RDONLY),
                           open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                           open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)};
        for (int i = 0; i < 3; ++i)
            dup2(fds[i], i);
        if (setup)
            setup();
        // Survives the exec: a program that blocks is ended by it.
        alarm(20);
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return child;
}

// Waits for a program StartProgram started, and collects what it left in scratch.
inline TProgramRun FinishProgram(pid_t child, const TTempDir& scratch) {
    int status = 0;
    waitpid(child, &status, 0);
    const auto o = ReadBytes(scratch / "stdout"), e = ReadBytes(scratch / "stderr");
    TProgramRun run{-1, 0, std::string(o.begin(), o.end()), std::string(e.begin(), e.end())};
    if (WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        run.signal = WTERMSIG(status);
    return run;
}

inline TProgramRun RunProgram(std::vector<std::string> args, const TTempDir& scratch,
                              const std::vector<std::uint8_t>& input = {},
                              const std::function<void()>& setup = {}) {
    return FinishProgram(StartProgram(std::move(args), scratch, input, setup), scratch);
}
