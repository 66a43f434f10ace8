// scratch_dir.cpp - fresh directories for unit tests (see scratch_dir.h).
#include "tests/support/scratch_dir.h"

#include <cstdlib>
#include <random>
#include <system_error>

namespace zoktest {

std::string MakeScratchDir(const std::string& tag) {
  const char* base = std::getenv("ZOK_TEST_TMP");
  // An empty variable counts as unset.
  std::filesystem::path root = base && *base ? base : std::filesystem::temp_directory_path();
  std::filesystem::create_directories(root);
  std::random_device rd;
  for (;;) {
    std::filesystem::path dir = root / (tag + "-" + std::to_string(rd()));
    // False means that the name is already taken, so another number is drawn.
    if (std::filesystem::create_directory(dir)) return dir.string();
  }
}

void ScratchDir::Make(const std::string& tag, bool enter) {
  // One object holds one directory at a time, so an earlier one goes first.
  Remove();
  path_ = MakeScratchDir(tag);
  if (enter) {
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
}

bool ScratchDir::Remove() {
  if (path_.empty()) return true;
  std::error_code back, removed;
  // Leaves the directory before deleting it, as some systems refuse to remove the current one. The
  // error codes keep failures from throwing, which matters because the destructor calls this.
  if (!old_cwd_.empty()) std::filesystem::current_path(old_cwd_, back);
  std::filesystem::remove_all(path_, removed);
  path_.clear();
  old_cwd_.clear();
  return !back && !removed;
}

}  // namespace zoktest
