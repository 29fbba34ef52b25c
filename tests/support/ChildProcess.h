#pragma once
// A program a test runs beside itself (the server, its commands, the journal tools), with its
// standard input on a pipe and its output and errors read by threads of their own, so a child
// that writes much never blocks on a full pipe.
//
// Started with posix_spawn, not QProcess: Qt starts a child with a vfork-like clone whose child
// runs in the parent's memory before its exec, and ThreadSanitizer, which cannot follow that,
// stops seeing the locks of the thread that started it: every later lock of that thread went
// unseen and its guarded data read as raced.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ctb::test {

class ChildProcess {
public:
    struct Streams {
        bool captureOutput = true;  // otherwise the child writes to the test's own stream
        bool captureErrors = true;
    };
    // Throws std::runtime_error when the program cannot be started.
    ChildProcess(const std::string& program, const std::vector<std::string>& args, Streams streams);
    ChildProcess(const std::string& program, const std::vector<std::string>& args)
        : ChildProcess(program, args, Streams{}) {}
    ~ChildProcess();  // a child still running is killed
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void write(const std::string& text);
    void closeInput();

    // Waits until the errors read so far satisfy seen, the stream ends or the time is up.
    bool waitForErrors(const std::function<bool(const std::string&)>& seen, std::chrono::milliseconds limit);
    // Whether the child ended within the limit.
    bool waitForFinished(std::chrono::milliseconds limit);
    bool running();
    void signal(int sig);
    // The exit status of a child that ended on its own, -1 otherwise.
    int exitCode();
    // Everything read, whole once the child has ended.
    std::string output();
    std::string errors();

private:
    struct Stream {
        int fd = -1;
        std::string text;
        bool ended = false;
        std::thread reader;
    };
    void read(Stream& s);
    bool reap(bool block);
    std::string whole(Stream& s);

    pid_t pid_ = -1;
    int input_ = -1;
    bool ended_ = false;
    int status_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    Stream out_;
    Stream err_;
};

// Deadlines of tests that wait on another process: an instrumented build runs several times
// slower, and the sanitizer targets say by how much (CTB_TEST_TIME_SCALE, a whole factor).
int timeScale();
inline std::chrono::milliseconds scaled(std::chrono::milliseconds d) { return d * timeScale(); }

}  // namespace ctb::test
