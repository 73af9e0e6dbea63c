#pragma once
// Many files' work spread over threads, with what each prints kept in the order of the files.

#include <cstddef>
#include <functional>
#include <string>

// Runs turn(i) for each i below count, on up to jobs threads (on the calling thread alone
// when jobs is 1 or no thread can be started). The lines the turns write through PrintLine
// and ReportLine come out in the order of i, each turn's together, as soon as the turns
// before it are done. A turn should catch its own errors; one that escapes is raised again
// once every turn has ended.
void RunInOrder(std::size_t count, unsigned jobs, const std::function<void(std::size_t)>& turn);

// One line on standard output, or on standard error; held back while a turn runs on a thread.
void PrintLine(const std::string& line);
void ReportLine(const std::string& line);
