// The main job as a whole process: velarion-host update-document on the
// example catalogue scaled to 1,000 pages and 11,000 records (written by
// tools/make_catalogue.py into a temporary folder): load, update, save.
// Reports the child's wall time, its peak resident size (wait4) and links/s.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Example {
  std::string folder;
  ~Example() {
    std::error_code ec;
    if (!folder.empty()) fs::remove_all(folder, ec);
  }
};

// Runs argv with standard output into *out; false when it did not exit 0.
bool RunChild(const std::vector<std::string>& args, std::string* out, rusage* usage, double* seconds) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return false;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipeFds[1], STDOUT_FILENO);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) out->append(buffer, (size_t)n);
  ::close(pipeFds[0]);
  int status = 0;
  if (pid < 0 || ::wait4(pid, &status, 0, usage) != pid) return false;
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool MakeExample(Example* example) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vy_main_job_XXXXXX";
  if (!::mkdtemp(pattern.data())) return false;
  example->folder = pattern;
  std::string out;
  rusage usage;
  double seconds = 0;
  return RunChild({"/usr/bin/env", "python3", VY_SOURCE_DIR "/tools/make_catalogue.py", example->folder + "/job",
                   "--pages", "1000", "--records", "11000"},
                  &out, &usage, &seconds);
}

void BM_UpdateDocumentProcess(benchmark::State& state) {
  Example example;
  if (!MakeExample(&example)) {
    state.SkipWithError("cannot write the scaled example");
    return;
  }
  std::string job = example.folder + "/job";
  double links = 0, peakMiB = 0;
  for (auto _ : state) {
    std::string out;
    rusage usage;
    double seconds = 0;
    bool ok = RunChild({VY_HOST_PROGRAM, "update-document", job + "/Catalogue.json", "--set", job + "/Catalogue Set",
                        "--descriptor", "Catalogue.dd", "--snapshot", job + "/Products.txt", "--out",
                        job + "/updated.json", "--plugin", VY_PLUGIN},
                       &out, &usage, &seconds);
    size_t at = out.find("links treated: ");
    if (!ok || at == std::string::npos) {
      state.SkipWithError(("velarion-host failed:\n" + out).c_str());
      return;
    }
    links = std::atof(out.c_str() + at + 15);
    peakMiB = std::max(peakMiB, usage.ru_maxrss / 1024.0);
    state.SetIterationTime(seconds);
  }
  state.counters["links"] = links;
  state.counters["peak_rss_MiB"] = peakMiB;
  state.counters["links_per_s"] = benchmark::Counter(links * (double)state.iterations(), benchmark::Counter::kIsRate);
}
// Each iteration is a whole process; the rate is over the child's wall time.
BENCHMARK(BM_UpdateDocumentProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
