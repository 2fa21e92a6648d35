#include "cli/scan_command.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "cli/command_line.h"

namespace vornake::cli {

namespace {

constexpr const char* kScanner = "vornake-scan";

/// The folder of the running program, as the kernel found it.
std::string OwnFolder() {
  char path[PATH_MAX + 1];
  const ssize_t n = ::readlink("/proc/self/exe", path, PATH_MAX);
  if (n <= 0) return "";
  const std::string self(path, static_cast<size_t>(n));
  const size_t slash = self.rfind('/');
  return slash == std::string::npos ? "" : self.substr(0, slash + 1);
}

}  // namespace

int RunScanner(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(kScanner));
  for (size_t i = 1; i < args.size(); ++i) argv.push_back(const_cast<char*>(args[i].c_str()));
  argv.push_back(nullptr);
  // Beside the running program first, as an installed pair stands, then on
  // PATH, as git finds its commands; the arguments go on untouched, no shell.
  const std::string beside = OwnFolder() + kScanner;
  if (!OwnFolder().empty() && ::access(beside.c_str(), X_OK) == 0)
    ::execv(beside.c_str(), argv.data());
  ::execvp(kScanner, argv.data());
  std::fprintf(stderr, "vornake: scan: not installed (the vornake-scan package)\n");
  return kTrouble;
}

}  // namespace vornake::cli
