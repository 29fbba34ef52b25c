/*
 * Starts a program with pipes on its standard streams and lets a test feed it, wait for it, signal
 * it and collect its text. The constructor spawns the child and one reader thread for each
 * captured stream; the readers append to the stream's text under mutex_ and wake waiters through
 * changed_. Whether the child has ended is asked through reap, which collects the exit status once
 * and remembers it. pid_, ended_ and status_ have no lock, so calls on one object belong on one
 * thread.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace ctb::test {

namespace {

struct Pipe {
    int read = -1;
    int write = -1;
};

Pipe openPipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    return {fds[0], fds[1]};
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args, Streams streams) {
    Pipe in = openPipe();
    Pipe out = streams.captureOutput ? openPipe() : Pipe{};
    Pipe err = streams.captureErrors ? openPipe() : Pipe{};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates lose close-on-exec; every other end of the pipes closes at the exec.
    posix_spawn_file_actions_adddup2(&actions, in.read, 0);
    if (out.write >= 0) posix_spawn_file_actions_adddup2(&actions, out.write, 1);
    if (err.write >= 0) posix_spawn_file_actions_adddup2(&actions, err.write, 2);
    // The child starts with SIGPIPE at its default, whatever the test does with it.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    // write() ignores SIGPIPE for the whole test process, and an ignored signal stays ignored
    // across an exec.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int rc = ::posix_spawnp(&pid_, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);

    closeFd(in.read);
    // While the parent holds a copy of the write end, the reader gets no end of file, even after
    // the child has exited.
    closeFd(out.write);
    closeFd(err.write);
    input_ = in.write;
    out_.fd = out.read;
    err_.fd = err.read;
    // The destructor does not run when the constructor throws, so the remaining ends are closed by
    // hand, before any reader thread exists.
    if (rc != 0) {
        pid_ = -1;
        closeFd(input_);
        closeFd(out_.fd);
        closeFd(err_.fd);
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
    }
    for (Stream* s : {&out_, &err_}) {
        if (s->fd >= 0) s->reader = std::thread([this, s] { read(*s); });
        else s->ended = true;
    }
}

ChildProcess::~ChildProcess() {
    closeFd(input_);
    if (running()) {
        signal(SIGKILL);
        reap(true);
    }
    // The child's death closes its ends of the pipes, which lets the readers finish. Each
    // descriptor is closed only after the join, since until then its reader may be using it.
    for (Stream* s : {&out_, &err_}) {
        if (s->reader.joinable()) s->reader.join();
        closeFd(s->fd);
    }
}

void ChildProcess::read(Stream& s) {
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(s.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // Locked only after the read returns, so a silent child does not keep waiters from the
        // mutex.
        std::lock_guard lock(mutex_);
        if (n <= 0) {
            s.ended = true;
            changed_.notify_all();
            return;
        }
        s.text.append(buf, static_cast<size_t>(n));
        changed_.notify_all();
    }
}

void ChildProcess::write(const std::string& text) {
    // A child that stopped reading must not end the test with SIGPIPE: the write just fails.
    static const bool ignored = [] { return ::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
    (void)ignored;
    size_t done = 0;
    while (input_ >= 0 && done < text.size()) {
        const ssize_t n = ::write(input_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

void ChildProcess::closeInput() { closeFd(input_); }

bool ChildProcess::waitForErrors(const std::function<bool(const std::string&)>& seen, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // seen runs with mutex_ held, so it must not call output() or errors(). It is asked again
    // after the wait because the end of the stream also stops the wait, whether or not the text
    // satisfies it.
    return changed_.wait_for(lock, limit, [&] { return seen(err_.text) || err_.ended; }) && seen(err_.text);
}

bool ChildProcess::reap(bool block) {
    // The system may give a collected pid to another process, so waitpid is not called for it
    // again, and signal asks running() before it kills.
    if (ended_) return true;
    if (pid_ < 0) return false;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r != pid_) return false;
    ended_ = true;
    status_ = status;
    return true;
}

bool ChildProcess::waitForFinished(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    // Asked before the clock is read, so a limit of zero still finds a child that has already
    // ended.
    while (!reap(false)) {
        if (pid_ < 0 || std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool ChildProcess::running() { return pid_ >= 0 && !reap(false); }

void ChildProcess::signal(int sig) {
    if (running()) ::kill(pid_, sig);
}

int ChildProcess::exitCode() {
    if (!reap(false) || !WIFEXITED(status_)) return -1;
    return WEXITSTATUS(status_);
}

std::string ChildProcess::whole(Stream& s) {
    std::unique_lock lock(mutex_);
    // Once the child has ended its pipes reach their end soon (unless it left a descendant
    // holding them, which these programs do not).
    if (reap(false)) changed_.wait_for(lock, std::chrono::seconds(10), [&] { return s.ended; });
    return s.text;
}

std::string ChildProcess::output() { return whole(out_); }
std::string ChildProcess::errors() { return whole(err_); }

int timeScale() {
    // An unset, non-numeric, zero or negative value gives 1. With 4, scaled turns 500 ms into 2000
    // ms.
    const char* env = std::getenv("CTB_TEST_TIME_SCALE");
    const int scale = env ? std::atoi(env) : 1;
    return scale > 0 ? scale : 1;
}

}  // namespace ctb::test
