// vyrc: the resource compiler's command line.
//   vyrc <output.cpp> <input.vyr>...
// Writes the output only when every input compiled; exits 1 otherwise.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tools/resource_compiler.h"

// Inputs are read whole, compiled together in one call, and the generated source goes to a side
// file that is renamed over the output as the last step. A failure before that rename therefore
// leaves an existing output as it was. Too few arguments exit with 2, which sets a wrong call
// apart from a failed run.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: vyrc <output.cpp> <input.vyr>...\n");
    return 2;
  }
  std::vector<ResourceSource> sources;
  for (int i = 2; i < argc; i++) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "vyrc: cannot read %s\n", argv[i]);
      return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    sources.push_back({argv[i], text.str()});
  }
  std::vector<vyres::Resource> resources;
  std::string error;
  if (!CompileResourceSources(sources, &resources, &error)) {
    std::fprintf(stderr, "vyrc: %s\n", error.c_str());
    return 1;
  }
  std::string source = GenerateContainerSource(vyres::WriteContainer(resources));
  std::string tmp = std::string(argv[1]) + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << source;
    // Flushing here brings out write errors that buffering would otherwise hold back until the
    // destructor, which cannot report them.
    if (!out.flush()) {
      std::fprintf(stderr, "vyrc: cannot write %s\n", tmp.c_str());
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), argv[1]) != 0) {
    std::fprintf(stderr, "vyrc: cannot replace %s\n", argv[1]);
    return 1;
  }
  return 0;
}
