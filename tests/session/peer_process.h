// One test peer process, driven through its stdin and read through its stdout.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace sessiontest {

using Clock = std::chrono::steady_clock;

// A fresh application GUID per run: sessions of other test runs sharing the ports stay
// invisible.
inline std::string randomAppGuid() {
  std::random_device rd;
  char s[64];
  // The masks fix the version and variant digits of a random GUID: 0xABCD becomes 0x4BCD in the
  // third group, and 0xFFFF becomes 0xBFFF in the fourth.
  std::snprintf(s, sizeof s, "%08X-%04X-%04X-%04X-%04X%08X", rd(), rd() & 0xFFFF,
                (rd() & 0x0FFF) | 0x4000, (rd() & 0x3FFF) | 0x8000, rd() & 0xFFFF, rd());
  return s;
}

// The reader thread fills lines_ and the test's calls search it by index; mutex_ guards lines_ and
// done_. Lines are never removed, so an index stays valid as a starting point.
class Peer {
 public:
  struct Line {
    Clock::time_point at;
    std::string text;
  };

  Peer(std::string name, std::vector<std::string> args) : name_(std::move(name)) {
    int in[2], out[2];
    // Close-on-exec keeps these ends out of peers started later. A stray copy of the write end of
    // stdin would keep this child from seeing end of input. dup2 clears the flag on the child's 0
    // and 1.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    // Everything the child needs is built before fork: it only dups and execs.
    std::string program = SESSION_PEER;
    std::vector<char*> argv;
    argv.push_back(program.data());
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      execv(program.c_str(), argv.data());
      // Reached only if execv failed; _exit skips the exit handlers and stdio buffers copied from
      // the parent.
      _exit(127);
    }
    close(in[0]);
    // While the parent held this write end, readLoop would never get end of file and the join in
    // the destructor would hang.
    close(out[1]);
    stdin_ = in[1];
    // Started in the body, when the mutex and the line list, declared after reader_, already
    // exist.
    reader_ = std::thread([this, fd = out[0]] { readLoop(fd); });
  }

  ~Peer() {
    // End of input is the request to quit; a peer still running after 3 seconds is killed. The
    // join comes last because the reader ends only once the child's output is closed.
    if (stdin_ >= 0) close(stdin_);
    if (pid_ > 0 && !reaped_) {
      const auto until = Clock::now() + std::chrono::seconds(3);
      int status;
      while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (Clock::now() > until) {
          ::kill(pid_, SIGKILL);
          waitpid(pid_, &status, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    if (reader_.joinable()) reader_.join();
  }

  const std::string& name() const { return name_; }
  pid_t pid() const { return pid_; }

  // Sends a command; returns the index from which its answer is to be looked for.
  size_t send(const std::string& command) {
    size_t mark;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Taken before the write, so even an immediate answer lands at or after the mark.
      mark = lines_.size();
    }
    const std::string line = command + "\n";
    if (stdin_ >= 0 && write(stdin_, line.data(), line.size()) != ssize_t(line.size()))
      std::fprintf(stderr, "[%s] write failed\n", name_.c_str());
    return mark;
  }

  // Runs a command and returns its "ok ..." or "error ..." answer, "" on time-out.
  std::string run(const std::string& command, int timeoutMs = 30000) {
    const size_t mark = send(command);
    const std::string verb = command.substr(0, command.find(' '));
    return waitFor(
        [&](const std::string& l) {
          return l.rfind("ok " + verb, 0) == 0 || l.rfind("error " + verb, 0) == 0;
        },
        timeoutMs, mark);
  }

  // The first line from index `from` on that satisfies `match`, "" on time-out.
  template <typename Match>
  std::string waitFor(Match match, int timeoutMs, size_t from = 0, size_t* at = nullptr) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Kept across wake-ups, so a line that failed to match is not tested again.
    size_t i = from;
    for (;;) {
      for (; i < lines_.size(); ++i)
        if (match(lines_[i].text)) {
          if (at) *at = i;
          return lines_[i].text;
        }
      if (done_ || changed_.wait_until(lock, until) == std::cv_status::timeout) {
        // Lines may have arrived while the wait was timing out, so the rest is searched once more
        // before giving up.
        for (; i < lines_.size(); ++i)
          if (match(lines_[i].text)) {
            if (at) *at = i;
            return lines_[i].text;
          }
        return "";
      }
    }
  }

  std::string waitPrefix(const std::string& prefix, int timeoutMs, size_t from = 0) {
    return waitFor([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, timeoutMs, from);
  }

  // Waits until `count` lines from `from` on satisfy `match`.
  template <typename Match>
  bool waitCount(Match match, size_t count, int timeoutMs, size_t from = 0) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      size_t n = 0;
      for (size_t i = from; i < lines_.size(); ++i)
        if (match(lines_[i].text)) ++n;
      if (n >= count) return true;
      if (done_ || changed_.wait_until(lock, until) == std::cv_status::timeout) return false;
    }
  }

  std::vector<Line> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

  size_t size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_.size();
  }

  size_t countPrefix(const std::string& prefix, size_t from = 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (size_t i = from; i < lines_.size(); ++i)
      if (lines_[i].text.rfind(prefix, 0) == 0) ++n;
    return n;
  }

  // Stops or resumes the process (SIGSTOP, SIGCONT) without waiting for it.
  void signal(int sig) {
    // Once reaped, the pid may belong to another process, so nothing is sent to it.
    if (pid_ > 0 && !reaped_) ::kill(pid_, sig);
  }

  // Blocks until the process has ended, so the signal must be one that ends it.
  void kill(int sig) {
    if (pid_ <= 0 || reaped_) return;
    ::kill(pid_, sig);
    int status;
    waitpid(pid_, &status, 0);
    reaped_ = true;
  }

  void dump() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::fprintf(stderr, "---- %s: %zu lines\n", name_.c_str(), lines_.size());
    size_t shown = 0;
    for (const Line& l : lines_) {
      // Only "recv " lines advance the counter; from the 21st on they are left out, while other
      // lines are all printed.
      if (l.text.rfind("recv ", 0) == 0 && ++shown > 20) continue;
      std::fprintf(stderr, "[%s %8.3f] %s\n", name_.c_str(),
                   std::chrono::duration<double>(l.at - started_).count(), l.text.c_str());
    }
  }

 private:
  void readLoop(int fd) {
    std::string pending;
    char buf[4096];
    for (;;) {
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      pending.append(buf, size_t(n));
      size_t nl;
      // Locked only after read returns, so a silent peer does not block the waiting calls.
      std::lock_guard<std::mutex> lock(mutex_);
      // A read can end mid-line: "ok ho" stays pending until "st\n" completes it as "ok host".
      while ((nl = pending.find('\n')) != std::string::npos) {
        lines_.push_back({Clock::now(), pending.substr(0, nl)});
        pending.erase(0, nl + 1);
      }
      changed_.notify_all();
    }
    close(fd);
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock so that a waiter cannot miss it between its test of done_ and its wait.
    done_ = true;
    changed_.notify_all();
  }

  std::string name_;
  Clock::time_point started_ = Clock::now();
  pid_t pid_ = -1;
  bool reaped_ = false;
  int stdin_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Line> lines_;
  bool done_ = false;
};

// The number after "ok <verb> ", or 0.
inline unsigned answerNumber(const std::string& line) {
  const size_t a = line.find(' ');
  // For "ok create 42" a is 2 and b is 9, so parsing starts at "42"; "ok host" has no second space
  // and gives 0.
  const size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
  return b == std::string::npos ? 0 : unsigned(std::strtoul(line.c_str() + b + 1, nullptr, 10));
}

}  // namespace sessiontest
