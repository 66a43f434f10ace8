// external_line.h - the command lines for ZIP, ARJ and LHA archives, and their
// translation into calls of this host's programs: the one place where that is decided.
//
// BuildArchiverLine makes the DOS command line that the system gives PKZIP, PKUNZIP,
// ZIP2EXE, ARJ or LHA for a command, field by field (ArchiverLine; Text() shows it as
// one line). TranslateArchiverLine turns that line, with the names of the list file,
// into an argument vector for the host's programs: Info-ZIP unzip and zip, arj, lhasa
// (extract, test) and jlha (delete). Nothing is ever handed to a command interpreter:
// every name is one argument, names that could be read as options are written so that
// they cannot be, and a password is never put on the child's command line (the programs
// ask for it on the terminal). What a host program cannot do is refused with a message.
#pragma once

#include <string>
#include <vector>

enum ArchiverOp : int {
  ARCH_OP_UNKNOWN = 0,    // a command the table does not have
  ARCH_OP_EXTRACT,        // e, and the view command: without paths
  ARCH_OP_EXTRACT_PATHS,  // x
  ARCH_OP_TEST,           // t
  ARCH_OP_DELETE,         // d
  ARCH_OP_COMMENT,        // c: the archive comment
  ARCH_OP_FILE_COMMENTS,  // cf
  ARCH_OP_SFX,            // s
  ARCH_OP_REPAIR,         // r
};

// What a command asks for (the shell's choice and the switches).
struct ArchiverRequest {
  int format = 0;             // OTHER_ZIP, OTHER_ARJ, OTHER_LHA
  char command[3] = {};       // bytes 0 and 1 of the command word (1 = the view command)
  bool all_chosen = false;    // one mask for every entry of the archive folder
  bool has_password = false;  // -p was given (the password itself is not needed here)
  std::string work_dir;       // -w
  std::string archive;        // archive_name
  std::string view_dir;       // the view command's temporary directory
  std::string dest;           // the extraction destination (dest_path)
  std::string list_file;      // the list file's name
};

// The DOS command line of a command, field by field.
struct ArchiverLine {
  int format = 0;
  int op = ARCH_OP_UNKNOWN;
  std::string program;      // the program word with its blank: "ARJ E ", "PKZIP -D ", "" for none
  bool paths_option = false;  // " -P"
  bool lha_c = false;         // " -C"
  bool password = false;      // "-S" or "-G" and the password
  std::string work_dir;       // " -W" and it
  std::string archive;
  std::string view_dir;       // " ", D and "\"
  std::string dest;
  std::string names;          // " *.*", " @list", " !list" or nothing
  // The line as the DOS program would get it; the password shows as `password_text`.
  std::string Text(const std::string& password_text) const;
};

ArchiverLine BuildArchiverLine(const ArchiverRequest& request);

// A call of a host program.
struct HostCall {
  bool ok = false;
  std::string refusal;             // when !ok: the message to show
  std::vector<std::string> argv;   // argv[0] is the program, looked up in PATH
  bool names_on_stdin = false;     // the names go to the program's standard input
  std::string stdin_text;          // then: one name a line
  // A self-extractor made by putting a module in front of the archive: before the call,
  // sfx_target is made of the program sfx_module (found in PATH) and the archive; the
  // call then fixes the offsets in sfx_target.
  std::string sfx_module;
  std::string sfx_target;
};

// Translates a line; names: the list file's entries as the shell wrote them ('\'
// separators, "*.*" for every name of a folder). Host paths of the archive and the
// directories are taken through host_path (HostPath in the program, identity in tests).
HostCall TranslateArchiverLine(const ArchiverLine& line, const std::vector<std::string>& names,
                               std::string (*host_path)(const std::string&));

// The format's name in messages: "ZIP", "ARJ", "LHA".
const char* ArchiverFormatName(int format);
