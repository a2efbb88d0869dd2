// A second process for tests: the test forks, the child runs a function on
// its copy of the stand-in and ends with _exit (never returning into the test
// framework); lines go from child to parent, "go" bytes from parent to child,
// and the parent can kill it with SIGKILL. Start it with no file open.
#pragma once
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    if (pid_ > 0) {
      Kill();
      (void)Wait();  // a child left running by a failed test ends with it
    }
    CloseFd(&fromChild_);
    CloseFd(&toChild_);
  }

  // Runs body in the child; its result is the child's exit status.
  bool Start(const std::function<int(ChildProcess&)>& body) {
    int up[2], down[2];
    if (::pipe(up) != 0) return false;
    if (::pipe(down) != 0) {
      ::close(up[0]);
      ::close(up[1]);
      return false;
    }
    pid_ = ::fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      ::close(up[0]);
      ::close(down[1]);
      fromChild_ = down[0];  // in the child: what the parent sends
      toChild_ = up[1];      // in the child: where its lines go
      ::_exit(body(*this));
    }
    ::close(up[1]);
    ::close(down[0]);
    fromChild_ = up[0];
    toChild_ = down[1];
    return true;
  }

  // Child side: one line to the parent; wait for the parent's go.
  void Say(const std::string& line) {
    std::string text = line + "\n";
    for (size_t done = 0; done < text.size();) {
      ssize_t n = ::write(toChild_, text.data() + done, text.size() - done);
      if (n <= 0) return;
      done += (size_t)n;
    }
  }
  bool AwaitGo() {
    char c;
    return ::read(fromChild_, &c, 1) == 1;
  }

  // Parent side: the next line (false at the end or after timeoutMs).
  bool ReadLine(std::string* line, int timeoutMs = 30000) {
    for (;;) {
      size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        *line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return true;
      }
      struct pollfd p = {fromChild_, POLLIN, 0};
      if (::poll(&p, 1, timeoutMs) <= 0) return false;
      char chunk[4096];
      ssize_t n = ::read(fromChild_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer_.append(chunk, (size_t)n);
    }
  }
  void Go() { (void)!::write(toChild_, "g", 1); }
  void Kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
  }
  // The exit status, or minus the signal that ended the child.
  int Wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? -WTERMSIG(status) : -1;
  }

 private:
  static void CloseFd(int* fd) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  pid_t pid_ = 0;
  int fromChild_ = -1;
  int toChild_ = -1;
  std::string buffer_;
};
