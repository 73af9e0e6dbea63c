#pragma once
// Runs a piece of a test in a forked child, for what must not hang or harm the test process.

#include <functional>
#include <optional>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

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
