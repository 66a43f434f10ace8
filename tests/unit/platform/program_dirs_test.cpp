// program_dirs_test.cpp - where the program's own files live: the per-user configuration
// directory from the environment, the shipped-file search, and making the directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/platform.h"

namespace {

// Sets or removes environment variables for one test and puts them back afterwards.
class ScopedEnv {
 public:
  void Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old != nullptr, old ? old : ""});
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->had)
        setenv(it->name.c_str(), it->value.c_str(), 1);
      else
        unsetenv(it->name.c_str());
    }
  }

 private:
  struct Saved {
    std::string name;
    bool had;
    std::string value;
  };
  std::vector<Saved> saved_;
};

TEST(ConfigDir, FollowsTheTestSettingThenXdgThenHome) {
  struct Case {
    const char* program_dir;
    const char* xdg;
    const char* home;
    const char* expected;
  } cases[] = {
      {"/t/prog", "/x", "/h", "/t/prog/"},       // the test setting points everything at one place
      {nullptr, "/x/cfg", "/h", "/x/cfg/zok/"},
      {nullptr, "/x/cfg/", "/h", "/x/cfg/zok/"},
      {nullptr, "relative", "/h", "/h/.config/zok/"},  // a relative value is ignored
      {nullptr, "", "/h/", "/h/.config/zok/"},
      {nullptr, nullptr, "/home/u", "/home/u/.config/zok/"},
  };
  for (const Case& c : cases) {
    ScopedEnv env;
    env.Set("ZOK_PROGRAM_DIR", c.program_dir);
    env.Set("XDG_CONFIG_HOME", c.xdg);
    env.Set("HOME", c.home);
    EXPECT_EQ(c.expected, DosConfigDir()) << (c.xdg ? c.xdg : "(no XDG)") << " " << c.home;
    if (c.program_dir == nullptr) {
      EXPECT_NE("", DosDataDir());
    }
  }
}

TEST(ConfigDir, IsMadeWithItsParentsAndPrivate) {
  const char* base = std::getenv("ZOK_TEST_TMP");
  std::string root = std::string(base ? base : "/tmp") + "/config-dir-test-" + std::to_string(getpid());
  ScopedEnv env;
  env.Set("ZOK_PROGRAM_DIR", nullptr);
  env.Set("XDG_CONFIG_HOME", (root + "/a/b").c_str());
  ASSERT_EQ(0, DosMakeConfigDir());
  struct stat st;
  ASSERT_EQ(0, stat((root + "/a/b/zok").c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(0700u, st.st_mode & 0777);
  EXPECT_EQ(0, DosMakeConfigDir()) << "an existing directory is fine";
  std::system(("rm -rf '" + root + "'").c_str());
}

TEST(ShippedFile, BesideTheProgramFirstThenTheDataDirectory) {
  ScopedEnv env;
  env.Set("ZOK_PROGRAM_DIR", nullptr);
  std::string exe = DosProgramPath();
  std::string beside = exe.substr(0, exe.find_last_of('/') + 1);
  // Nothing of that name anywhere: the place beside the program is named.
  EXPECT_EQ(beside + "NO-SUCH-MODULE.SFX", DosShippedFile("NO-SUCH-MODULE.SFX"));
  EXPECT_EQ(beside + "../share/zok/", DosDataDir());
  env.Set("ZOK_PROGRAM_DIR", "/t/prog");
  EXPECT_EQ("", DosDataDir()) << "tests see one directory only";
  EXPECT_EQ("/t/prog/X.SFX", DosShippedFile("X.SFX"));
}

}  // namespace
