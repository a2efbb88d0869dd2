// Picture links resolved against a set folder of 100 folders: exact names
// with the walk's folder listing (at 10 and 100 files a folder, which should
// cost the same), exact names listing the set folder for every link, and
// fuzzy names; beside the floor of one plain lookup of the file's known path.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/core/standin.h"
#include "host/files/files.h"
#include "links/picture_links.h"
#include "support/files.h"
#include "support/host_interface.h"

namespace {

constexpr int kFolders = 100;
constexpr int kLinks = 10000;

// The stand-in with C: on a fresh folder holding the set folder's pictures:
// folder F<f> holds P<f>_<i>.tif.
class PictureSet {
 public:
  explicit PictureSet(int filesPerFolder) : files_(filesPerFolder) {
    vyhost::ResetStandIn();
    std::string pattern = (std::filesystem::temp_directory_path() / "vybench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return;
    root_ = pattern;
    for (int f = 0; f < kFolders; f++) {
      std::filesystem::path folder = root_ / "Sets" / "Cat" / ("F" + std::to_string(f));
      std::filesystem::create_directories(folder);
      for (int i = 0; i < files_; i++) std::ofstream(folder / Name(f, i, ".tif")) << "II*";
    }
    std::filesystem::create_directories(root_ / "Docs");
    std::ofstream(root_ / "Docs" / "Cat.qxp") << "doc";
    if (!vyhost::MapDrive('C', root_.string()) || ObtainHostTables(vyhost::StartupRecord()) != 0) return;
    stored_ = HostNewHandle(kStoredRefNameOffset + 1);
    ready_ = stored_ && MakeFileSpec(&document_, 0, 0, "C:\\Docs\\Cat.qxp") == 0 &&
             MakeFileSpec(&setFolder_, 0, 0, "C:\\Sets\\Cat") == 0;
  }
  ~PictureSet() {
    if (stored_) HostDisposeHandle(stored_);
    ReleaseHostTables();
    vyhost::ResetStandIn();
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }

  static std::string Name(int f, int i, const char* extension) {
    return "P" + std::to_string(f) + "_" + std::to_string(i) + extension;
  }
  // The k-th link's picture: spread over every folder and file.
  std::string LinkName(int k, const char* extension) const {
    return Name((k * 37) % kFolders, (k * 11) % files_, extension);
  }

  bool ready_ = false;
  int files_;
  std::filesystem::path root_;
  HostHandle stored_ = 0;
  FileSpec document_, setFolder_;
};

void Report(benchmark::State& state, int64_t found) {
  state.SetItemsProcessed(state.iterations());
  state.counters["found"] = benchmark::Counter((double)found / (double)state.iterations());
}

// The walk's first link lists the folders it passes; one that names a
// picture in the last folder lists them all, before the clock runs.
void WarmUp(PictureSet& set, PictureFolderCache* cache, const char* extension, bool fuzzy) {
  std::string last = PictureSet::Name(kFolders - 1, 0, extension);
  (void)FindPictureFile(&set.document_, last.c_str(), &set.setFolder_, fuzzy, set.stored_, cache);  // found or not, the folders are listed
}

// One iteration is one link; a walk of kLinks links shares one listing
// (none: each link lists what it searches).
void RunLinks(benchmark::State& state, int filesPerFolder, const char* extension, bool fuzzy, bool walkListing) {
  PictureSet set(filesPerFolder);
  if (!set.ready_) return state.SkipWithError("no picture set");
  PictureFolderCache* cache = walkListing ? NewPictureFolderCache() : nullptr;
  if (cache) WarmUp(set, cache, extension, fuzzy);
  int64_t found = 0;
  int k = 0;
  for (auto _ : state) {
    std::string name = set.LinkName(k++ % kLinks, extension);
    found += FindPictureFile(&set.document_, name.c_str(), &set.setFolder_, fuzzy, set.stored_, cache);
  }
  DisposePictureFolderCache(cache);
  Report(state, found);
}

void BM_ExactWithWalkListing(benchmark::State& state) { RunLinks(state, (int)state.range(0), ".tif", false, true); }
BENCHMARK(BM_ExactWithWalkListing)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_ExactListingPerLink(benchmark::State& state) { RunLinks(state, 100, ".tif", false, false); }
BENCHMARK(BM_ExactListingPerLink)->Unit(benchmark::kMicrosecond);

// Names without their extension: every folder before the right one is
// searched for a fuzzy match.
void BM_FuzzyWithWalkListing(benchmark::State& state) { RunLinks(state, 100, "", true, true); }
BENCHMARK(BM_FuzzyWithWalkListing)->Unit(benchmark::kMicrosecond);

// The floor: the file's full path looked up and stored once per link.
void BM_FloorKnownPath(benchmark::State& state) {
  PictureSet set(100);
  if (!set.ready_) return state.SkipWithError("no picture set");
  int64_t found = 0;
  int k = 0;
  for (auto _ : state) {
    int link = k++ % kLinks;
    std::string path = "C:\\Sets\\Cat\\F" + std::to_string((link * 37) % kFolders) + "\\" + set.LinkName(link, ".tif");
    FileSpec spec;
    found += MakeFileSpec(&spec, 0, 0, path.c_str()) == 0 && StoreFileRef(set.stored_, &spec) == 0;
  }
  Report(state, found);
}
BENCHMARK(BM_FloorKnownPath)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
