// vornake-scan: printed listing pages in, the listing read and settled by
// its sums out.

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "scan/page_images.h"
#include "scan/scan_command.h"
#include "scan/tesseract_engine.h"

int main(int argc, char** argv) {
  // Pages are read one engine a core: the engine's own OpenMP threads would
  // only contend with them. Its runtime reads the limit as it loads, before
  // main, so the program starts itself once more with the limit set.
  if (std::getenv("OMP_THREAD_LIMIT") == nullptr) {
    ::setenv("OMP_THREAD_LIMIT", "1", 1);
    ::execv("/proc/self/exe", argv);
    // Where that cannot be done the pages are read all the same.
  }
  using namespace vornake::scan;
  FilePageImages images;
  return RunScan(std::vector<std::string>(argv + 1, argv + argc), images, MakeTesseractEngine);
}
