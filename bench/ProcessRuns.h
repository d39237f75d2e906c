// Whole processes run and measured for the benchmarks that set the engine beside another
// program: processor time, elapsed time and largest resident size, in paired rounds.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

struct Run {
    bool started = false;
    bool ok = false;
    double cpu = 0;  // seconds of processor time
    double wall = 0; // seconds elapsed
    double rss = 0;  // largest resident size, KiB
    std::string out; // what it printed
    std::string end; // how a run that did not succeed ended, and the last of what it wrote to stderr
};

// The strings as a null-ended array for exec.
inline std::vector<char*> pointers(const std::vector<std::string>& strings)
{
    std::vector<char*> result;
    for (const std::string& s : strings)
        result.push_back(const_cast<char*>(s.c_str()));
    result.push_back(nullptr);
    return result;
}

// The text of a file, removed.
inline std::string takeFile(const char* name)
{
    std::ifstream file(name);
    std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    unlink(name);
    return text;
}

// Runs a program to its end, its output captured.
inline Run run(const std::vector<std::string>& args)
{
    Run result;
    char outName[] = "/tmp/speed_table_XXXXXX";
    char errName[] = "/tmp/speed_table_XXXXXX";
    const int fd = mkstemp(outName);
    if (fd < 0)
        return result;
    const int errFd = mkstemp(errName);
    if (errFd < 0) {
        close(fd);
        unlink(outName);
        return result;
    }
    std::vector<char*> argv = pointers(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    result.started = spawned == 0;
    if (spawned == 0 && wait4(pid, &status, 0, &usage) == pid) {
        result.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        result.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                   + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        result.rss = double(usage.ru_maxrss);
        result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (WIFEXITED(status))
            result.end = "exit " + std::to_string(WEXITSTATUS(status));
        else if (WIFSIGNALED(status))
            result.end = "signal " + std::to_string(WTERMSIG(status));
    }
    close(fd);
    close(errFd);
    result.out = takeFile(outName);
    std::string err = takeFile(errName);
    if (!result.ok) {
        if (!result.started)
            result.end = "not started";
        if (err.size() > 400)
            err = "..." + err.substr(err.size() - 400);
        if (!err.empty())
            result.end += ": " + err;
    }
    return result;
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}


struct Pair {
    double ratio = 0; // median of a / b
    double a = 0;     // median of the a figures
    double b = 0;
    bool ok = true;
};

// Paired rounds of two measurements; figure() answers a figure of one run (negative: failed).
inline Pair paired(int rounds, const std::function<double()>& a, const std::function<double()>& b)
{
    std::vector<double> ratios, as, bs;
    Pair p;
    for (int r = 0; r < rounds; ++r) {
        double x, y;
        if (r % 2) {
            y = b();
            x = a();
        } else {
            x = a();
            y = b();
        }
        if (x <= 0 || y <= 0) {
            p.ok = false;
            continue;
        }
        ratios.push_back(x / y);
        as.push_back(x);
        bs.push_back(y);
    }
    p.ratio = median(ratios);
    p.a = median(as);
    p.b = median(bs);
    p.ok = p.ok && !ratios.empty();
    return p;
}

inline void row(const char* name, const char* target, const Pair& p, const std::string& detail)
{
    if (p.ok)
        std::printf("| %-44s | %6s | %6.2f | %s |\n", name, target, p.ratio, detail.c_str());
    else
        std::printf("| %-44s | %6s | %6s | %s |\n", name, target, "failed", detail.c_str());
}

inline std::string format(const char* pattern, double a, double b)
{
    char text[160];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}


} // namespace bench
