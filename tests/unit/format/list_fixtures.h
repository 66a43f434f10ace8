// list_fixtures.h - the archives the listing tests run on, and the listing cases with
// their golden outputs (tests/e2e/golden/list/<case>.txt, shared with the end-to-end test).
#pragma once

#include <string>
#include <vector>

namespace zoktest {

// Writes every fixture archive into dir (a host path).
void WriteListFixtures(const std::string& dir);

struct ListCase {
  const char* golden;                 // file name under tests/e2e/golden/list/
  std::vector<std::string> args;      // the command line after "zok": command, switches, archive, masks
};
const std::vector<ListCase>& ListCases();

// The golden directory in the source tree.
std::string GoldenDir();

}  // namespace zoktest
