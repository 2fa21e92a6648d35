// Copies every file of a folder into another as the command line writes an
// output: into a new temporary file beside the name, then renamed onto it
// (without replacing). The yardstick of that rule alone, for bench/run.sh:
//
//   copy_renamed <from folder> <to folder>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: copy_renamed <from folder> <to folder>\n", stderr);
    return 2;
  }
  const std::string from = argv[1], to = argv[2];
  if (::mkdir(to.c_str(), 0777) != 0) {
    std::perror(to.c_str());
    return 1;
  }
  DIR* dir = ::opendir(from.c_str());
  if (dir == nullptr) {
    std::perror(from.c_str());
    return 1;
  }
  std::vector<char> bytes;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const int in = ::open((from + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (in < 0 || ::fstat(in, &st) != 0) return 1;
    bytes.resize(static_cast<size_t>(st.st_size));
    if (::read(in, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return 1;
    ::close(in);
    const std::string target = to + "/" + name, temporary = to + "/." + name + ".Xq7Zp2";
    const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0 || ::write(out, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        ::close(out) != 0 ||
        ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
      std::perror(target.c_str());
      return 1;
    }
  }
  ::closedir(dir);
  return 0;
}
