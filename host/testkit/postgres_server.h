// A throw-away PostgreSQL server for tests and benchmarks, run by
// testdata/postgres/test_server.sh: started on first use, reached through a
// Unix socket in its own folder, and gone (server stopped, folder removed)
// when this process ends in any way, since the script stops at the end of
// its input, which only this process holds open.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

extern char** environ;

namespace vyhost {

// The ODBC driver the tests use for it: the Unicode build, whose narrow
// calls pass bytes in the connection's client encoding.
inline const char kPostgresDriverPath[] = "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so";

class PostgresServer {
 public:
  // scriptPath: test_server.sh. Starts the server; Ready() tells whether it
  // runs, and Unavailable() why not.
  explicit PostgresServer(const std::string& scriptPath) { Launch(scriptPath); }
  ~PostgresServer() {
    if (commands_ >= 0) close(commands_);  // the script stops the server and cleans up
    if (answers_) fclose(answers_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  bool Ready() const { return ready_; }
  const std::string& Unavailable() const { return unavailable_; }
  const std::string& Folder() const { return folder_; }
  const std::string& User() const { return user_; }
  const std::string& Password() const { return password_; }
  // A libpq connection string for the server's own database.
  std::string ConnInfo() const {
    return "host=" + folder_ + " dbname=postgres user=" + user_ + " password=" + password_;
  }

  // Stops the server (a fast shutdown) and starts it again on the same data.
  bool Stop() { return Command("stop") && !ready_; }
  bool Start() { return Command("start") && ready_; }

 private:
  void Launch(const std::string& scriptPath) {
    signal(SIGPIPE, SIG_IGN);  // a dead script shows as a failed write
    if (access(kPostgresDriverPath, R_OK) != 0) {
      unavailable_ = std::string("no PostgreSQL ODBC driver at ") + kPostgresDriverPath;
      return;
    }
    int toScript[2], fromScript[2];
    if (pipe2(toScript, O_CLOEXEC) != 0) return void(unavailable_ = "no pipe");
    if (pipe2(fromScript, O_CLOEXEC) != 0) {
      close(toScript[0]), close(toScript[1]);
      return void(unavailable_ = "no pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toScript[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromScript[1], 1);
    char* argv[] = {(char*)"bash", (char*)scriptPath.c_str(), nullptr};
    int spawned = posix_spawn(&pid_, "/bin/bash", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(toScript[0]);
    close(fromScript[1]);
    if (spawned != 0) {
      close(toScript[1]), close(fromScript[0]);
      pid_ = -1;
      return void(unavailable_ = "cannot run " + scriptPath);
    }
    commands_ = toScript[1];
    answers_ = fdopen(fromScript[0], "r");
    Answer();
  }

  bool Command(const char* command) {
    if (commands_ < 0) return false;
    std::string line = std::string(command) + "\n";
    if (write(commands_, line.data(), line.size()) != (ssize_t)line.size()) return false;
    return Answer();
  }
  // Reads one answer: "ready FOLDER USER PASSWORD", "stopped" or "failed REASON".
  bool Answer() {
    char line[512];
    if (!answers_ || !fgets(line, sizeof line, answers_)) {
      ready_ = false;
      unavailable_ = "the PostgreSQL test server script ended";
      return false;
    }
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "ready") {
      words >> folder_ >> user_ >> password_;
      ready_ = true;
      return true;
    }
    ready_ = false;
    if (word == "stopped") return true;
    std::string reason;
    std::getline(words >> std::ws, reason);
    unavailable_ = "PostgreSQL test server: " + (reason.empty() ? word : reason);
    return false;
  }

  pid_t pid_ = -1;
  int commands_ = -1;
  FILE* answers_ = nullptr;
  bool ready_ = false;
  std::string unavailable_;
  std::string folder_, user_, password_;
};

}  // namespace vyhost
