// scratch_dir.h - fresh directories for unit tests, made below $ZOK_TEST_TMP (the build's
// test-tmp; else the system's temporary directory): MakeScratchDir for a directory the
// test removes itself, ScratchDir for one that is entered as the current directory and
// removed with everything in it when the test is done.
#pragma once

#include <filesystem>
#include <string>

namespace zoktest {

// Makes <root>/<tag>-<random number> and returns its path; the caller removes it. Throws
// std::filesystem::filesystem_error when the directory cannot be made.
std::string MakeScratchDir(const std::string& tag);

class ScratchDir {
 public:
  ScratchDir() = default;
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() { Remove(); }

  // Makes a directory with MakeScratchDir and, with enter, makes it the current
  // directory. Throws as MakeScratchDir does.
  void Make(const std::string& tag, bool enter = true);

  // Goes back to the directory that was current before Make (when it entered) and
  // removes the directory with its contents; does nothing when none is made. False when
  // either step failed.
  bool Remove();

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path old_cwd_;
};

}  // namespace zoktest
