// external_line_test.cpp - the command lines for ZIP, ARJ and LHA archives and their
// translation into host program calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/archive_state.h"
#include "update/external_line.h"

namespace {

// Identity path mapping for TranslateArchiverLine, so the expected argv shows the translation of
// the line alone and no path change.
std::string Same(const std::string& path) { return path; }

// Copies at most two command letters. The second is read only when the first is not zero, so an
// empty string is never read past its end; a one-letter command such as "E" leaves a zero there.
// The fixed list name is what shows up as !LIST or @LIST in the expected texts.
ArchiverRequest Request(int format, const char* command, const char* archive) {
  ArchiverRequest r;
  r.format = format;
  r.command[0] = command[0];
  r.command[1] = command[0] ? command[1] : 0;
  r.archive = archive;
  r.list_file = "LIST";
  return r;
}

// The DOS lines, as the programs of that system would get them.
TEST(ExternalLine, DosLines) {
  // The text is compared as a whole, so spacing counts too, such as the two spaces after the ARJ
  // command letter. The request holds only a flag for the password; the word itself is given to
  // Text.
  struct Case {
    const char* label;
    ArchiverRequest request;
    const char* text;
  };
  std::vector<Case> cases;
  {
    // The password follows -G and the directory follows -W without a space. The ARJ cases without
    // a password keep a bare -P.
    ArchiverRequest r = Request(OTHER_ARJ, "E", "ARC.ARJ");
    r.has_password = true;
    r.work_dir = "C:\\TMP";
    cases.push_back({"arj e with password and work dir", r, "ARJ E  -P-Gpw -WC:\\TMP ARC.ARJ !LIST"});
  }
  {
    // The view command is the byte 1, not a letter, so no command shows in the line. The view
    // directory stands where a destination would and gets a closing backslash.
    ArchiverRequest r = Request(OTHER_ZIP, "\x01", "ARC.ZIP");
    r.view_dir = "$ZOK$_ABCDEF";
    r.work_dir = "C:\\TMP";  // ZIP gets no work directory
    cases.push_back({"zip view", r, "PKUNZIP  ARC.ZIP $ZOK$_ABCDEF\\ @LIST"});
  }
  {
    ArchiverRequest r = Request(OTHER_ARJ, "X", "ARC.ARJ");
    // Choosing a whole folder changes nothing in this line: the list file is still named.
    r.all_chosen = true;
    r.dest = "OUT\\";
    cases.push_back({"arj x of a whole folder", r, "ARJ X  ARC.ARJ OUT\\ !LIST"});
  }
  {
    ArchiverRequest r = Request(OTHER_LHA, "D", "ARC.LZH");
    r.work_dir = "TMP";
    r.has_password = true;  // LHA has no passwords
    cases.push_back({"lha d with work dir", r, "LHA D  -P -C -WTMP ARC.LZH @LIST"});
  }
  cases.push_back({"zip password", [] {
                     ArchiverRequest r = Request(OTHER_ZIP, "T", "A.ZIP");
                     r.has_password = true;
                     return r;
                   }(),
                   "PKUNZIP -T -Spw A.ZIP @LIST"});
  // C and CF share the ARJ letter C. The archive comment takes -z and no list; the file comments
  // drop -z and name the list.
  cases.push_back({"arj archive comment", Request(OTHER_ARJ, "C", "A.ARJ"), "ARJ C -z  -P A.ARJ"});
  cases.push_back({"arj file comments", Request(OTHER_ARJ, "CF", "A.ARJ"), "ARJ C  -P A.ARJ !LIST"});
  // LHA makes the self-extracting file from *.* instead of the list, while ZIP changes to another
  // program and passes the archive alone.
  cases.push_back({"lha sfx", Request(OTHER_LHA, "S", "A.LZH"), "LHA S /X1  -P -C A.LZH *.*"});
  cases.push_back({"zip sfx", Request(OTHER_ZIP, "S", "A.ZIP"), "ZIP2EXE  A.ZIP"});
  // With no program the text begins with the space that would follow its name, and the options are
  // still built. Refusals shows this same LHA command being turned down in the translation.
  cases.push_back({"lha comment: no program", Request(OTHER_LHA, "C", "A.LZH"), " -P -C A.LZH"});
  cases.push_back({"zip repair: no program", Request(OTHER_ZIP, "R", "A.ZIP"), " A.ZIP @LIST"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Every case gets the password, so those that must not use it also show that it stays out of
    // the line.
    EXPECT_EQ(BuildArchiverLine(c.request).Text("pw"), c.text);
  }
}

// The host calls: every name one argument, nothing that can be read as an option or a
// command, no password on the command line.
TEST(ExternalLine, HostCalls) {
  const std::vector<std::string> names = {"-x", "DIR\\*.*", "a;rm -rf x.zip", "$(touch PWNED).arj", "b[1]?.txt"};
  struct Case {
    const char* label;
    ArchiverRequest request;
    std::vector<std::string> argv;
    std::string stdin_text;
  };
  std::vector<Case> cases;
  {
    // An archive name with a leading dash gets "./" in front so that unzip cannot read it as an
    // option. The password flag leaves no trace in the arguments.
    ArchiverRequest r = Request(OTHER_ZIP, "E", "-a.zip");
    r.dest = "out/";
    r.has_password = true;
    cases.push_back({"zip e",
                     r,
                     {"unzip", "-j", "-d", "out/", "./-a.zip", "[-]x", "DIR/*", "a;rm -rf x.zip",
                      "$(touch PWNED).arj", "b[[]1][?].txt"},
                     ""});
  }
  cases.push_back({"zip x", Request(OTHER_ZIP, "X", "a.zip"),
                   {"unzip", "a.zip", "[-]x", "DIR/*", "a;rm -rf x.zip", "$(touch PWNED).arj", "b[[]1][?].txt"}, ""});
  cases.push_back({"zip t", Request(OTHER_ZIP, "T", "a.zip"),
                   {"unzip", "-t", "a.zip", "[-]x", "DIR/*", "a;rm -rf x.zip", "$(touch PWNED).arj", "b[[]1][?].txt"},
                   ""});
  // Here the names go to standard input, one to a line, so "-x" needs no brackets, but pattern
  // characters are still quoted. A line break inside a name would split it in two, which is why
  // Refusals expects that to fail.
  cases.push_back({"zip d", Request(OTHER_ZIP, "D", "a.zip"),
                   {"zip", "-d", "a.zip", "-@"},
                   "-x\nDIR/*\na;rm -rf x.zip\n$(touch PWNED).arj\nb[[]1][?].txt\n"});
  cases.push_back({"zip c", Request(OTHER_ZIP, "C", "a.zip"), {"zip", "-z", "a.zip"}, ""});
  // Only the last extension is replaced: a.b.zip gives a.b.exe.
  cases.push_back({"zip s", Request(OTHER_ZIP, "S", "-dir/a.b.zip"), {"zip", "-q", "-A", "./-dir/a.b.exe"}, ""});
  // The dot in the folder D.X is not taken for an extension, so .EXE is added, in upper case like
  // the name.
  cases.push_back({"zip s upper case", Request(OTHER_ZIP, "S", "D.X/ARC"), {"zip", "-q", "-A", "D.X/ARC.EXE"}, ""});
  {
    // For arj the "--" ends the options, so neither "-a.arj" nor "-x" needs a prefix. The password
    // becomes "-g?", which makes arj ask for it.
    ArchiverRequest r = Request(OTHER_ARJ, "\x01", "-a.arj");
    r.view_dir = "$ZOK$_ABCDEF";
    r.has_password = true;
    r.work_dir = "tmp";
    cases.push_back({"arj view",
                     r,
                     {"arj", "e", "-jyc", "-p", "-g?", "-wtmp", "-ht$ZOK$_ABCDEF", "--", "-a.arj", "-x", "DIR/*",
                      "a;rm -rf x.zip", "$(touch PWNED).arj", "b[1]?.txt"},
                     ""});
  }
  {
    ArchiverRequest r = Request(OTHER_ARJ, "D", "a.arj");
    r.all_chosen = true;
    cases.push_back({"arj d of a folder", r,
                     {"arj", "d", "--", "a.arj", "-x", "DIR/*", "a;rm -rf x.zip", "$(touch PWNED).arj", "b[1]?.txt"},
                     ""});
  }
  cases.push_back({"arj c", Request(OTHER_ARJ, "C", "a.arj"), {"arj", "c", "-z", "-p", "--", "a.arj"}, ""});
  cases.push_back({"arj s", Request(OTHER_ARJ, "S", "a.arj"), {"arj", "y", "-je", "-p", "--", "a.arj"}, ""});
  {
    // The destination is joined to the command letters as "xw=out/", and the archive gets "./"
    // because no "--" is used here.
    ArchiverRequest r = Request(OTHER_LHA, "X", "-a.lzh");
    r.dest = "out/";
    cases.push_back({"lha x", r,
                     {"lhasa", "xw=out/", "./-a.lzh", "-x", "DIR/*", "a;rm -rf x.zip", "$(touch PWNED).arj",
                      "b[1]?.txt"},
                     ""});
  }
  cases.push_back({"lha e", Request(OTHER_LHA, "E", "a.lzh"),
                   {"lhasa", "ei", "a.lzh", "-x", "DIR/*", "a;rm -rf x.zip", "$(touch PWNED).arj", "b[1]?.txt"}, ""});
  // Deleting goes to jlha, since lhasa only lists, tests and extracts.
  cases.push_back({"lha d", Request(OTHER_LHA, "D", "a.lzh"),
                   {"jlha", "d", "a.lzh", "-x", "DIR/*", "a;rm -rf x.zip", "$(touch PWNED).arj", "b[1]?.txt"}, ""});
  {
    ArchiverRequest r = Request(OTHER_LHA, "D", "a.lzh");
    r.work_dir = "tmp";
    cases.push_back({"lha d with work dir", r,
                     {"jlha", "dw=tmp", "a.lzh", "-x", "DIR/*", "a;rm -rf x.zip", "$(touch PWNED).arj", "b[1]?.txt"},
                     ""});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The same names go to every case, so the comment and self-extracting cases also show that
    // names are left out where the command takes none.
    HostCall call = TranslateArchiverLine(BuildArchiverLine(c.request), names, Same);
    ASSERT_TRUE(call.ok) << call.refusal;
    EXPECT_EQ(call.argv, c.argv);
    EXPECT_EQ(call.names_on_stdin, !c.stdin_text.empty());
    EXPECT_EQ(call.stdin_text, c.stdin_text);
  }
}

// Commands that no program here carries out are refused with a message; an unknown
// command is refused without one (the caller ends it like a bad command line).
TEST(ExternalLine, Refusals) {
  struct Case {
    const char* label;
    ArchiverRequest request;
    std::vector<std::string> names;
    bool with_message;
  };
  // Each request still goes through BuildArchiverLine; the refusal comes from the translation,
  // which must leave argv empty so that there is nothing to run.
  const std::vector<Case> cases = {
      {"lha c: no program", Request(OTHER_LHA, "C", "a.lzh"), {}, true},
      {"lha cf: no program", Request(OTHER_LHA, "CF", "a.lzh"), {"A"}, true},
      {"arj r: no program", Request(OTHER_ARJ, "R", "a.arj"), {}, true},
      {"zip cf: zip cannot", Request(OTHER_ZIP, "CF", "a.zip"), {"A"}, true},
      {"lha s: no maker", Request(OTHER_LHA, "S", "a.lzh"), {}, true},
      {"a line break in a name", Request(OTHER_ARJ, "E", "a.arj"), {"A\nB"}, true},
      {"a line break for zip -@", Request(OTHER_ZIP, "D", "a.zip"), {"A\nB"}, true},
      {"unknown command", Request(OTHER_ZIP, "Q", "a.zip"), {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HostCall call = TranslateArchiverLine(BuildArchiverLine(c.request), c.names, Same);
    EXPECT_FALSE(call.ok);
    EXPECT_TRUE(call.argv.empty());
    // Compares both ways: a missing message fails, and so does a message for the unknown command.
    EXPECT_EQ(!call.refusal.empty(), c.with_message) << call.refusal;
  }
}

}  // namespace
