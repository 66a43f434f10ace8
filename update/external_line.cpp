// external_line.cpp - the DOS command lines for other formats' archives and their
// translation into host program calls. See external_line.h.
#include "update/external_line.h"

#include "format/archive_state.h"

namespace {

struct ProgramWord {
  int op;
  const char* word[4];  // by format: [OTHER_ZIP], [OTHER_ARJ], [OTHER_LHA]; nullptr: none
};

// The program words by command and format; every word ends with a blank.
const ProgramWord kProgramWords[] = {
    {ARCH_OP_EXTRACT, {nullptr, "PKUNZIP ", "ARJ E ", "LHA E "}},
    {ARCH_OP_EXTRACT_PATHS, {nullptr, "PKUNZIP -D ", "ARJ X ", "LHA X "}},
    {ARCH_OP_TEST, {nullptr, "PKUNZIP -T ", "ARJ T ", "LHA T "}},
    {ARCH_OP_DELETE, {nullptr, "PKZIP -D ", "ARJ D ", "LHA D "}},
    {ARCH_OP_COMMENT, {nullptr, "PKZIP -Z ", "ARJ C ", nullptr}},
    {ARCH_OP_FILE_COMMENTS, {nullptr, "PKZIP -c ", "ARJ C ", nullptr}},
    {ARCH_OP_SFX, {nullptr, "ZIP2EXE ", "ARJ Y -JE ", "LHA S /X1 "}},
    {ARCH_OP_REPAIR, {nullptr, nullptr, nullptr, nullptr}},
};

int OpOf(const char command[3]) {
  switch (command[0]) {
    case 1:
    case 'E': return ARCH_OP_EXTRACT;
    case 'X': return ARCH_OP_EXTRACT_PATHS;
    case 'T': return ARCH_OP_TEST;
    case 'D': return ARCH_OP_DELETE;
    case 'C': return command[1] == 'F' ? ARCH_OP_FILE_COMMENTS : ARCH_OP_COMMENT;
    case 'S': return ARCH_OP_SFX;
    case 'R': return ARCH_OP_REPAIR;
    default: return ARCH_OP_UNKNOWN;
  }
}

// A path argument that begins with '-' gets "./" in front, so no program reads it as
// an option.
std::string PathArg(const std::string& host) { return !host.empty() && host[0] == '-' ? "./" + host : host; }

// A list entry in the host's spelling: '/' separators, a last part "*.*" (every name of
// a folder on DOS) as "*", which here also takes names without a dot. escape: the
// pattern syntax of Info-ZIP's programs, where '[', '*' and '?' of a real name are put
// in brackets (and a leading '-' too, for unzip, which reads options after the archive).
std::string HostName(const std::string& dos, bool escape, bool escape_dash) {
  std::string name;
  for (char c : dos) name += c == '\\' ? '/' : c;
  bool every = false;
  if (name == "*.*" || (name.size() > 4 && name.compare(name.size() - 4, 4, "/*.*") == 0)) {
    name.resize(name.size() - 3);
    every = true;
  }
  std::string out;
  for (size_t i = 0; i < name.size(); i++) {
    char c = name[i];
    if (escape && (c == '[' || c == '*' || c == '?'))
      out += std::string("[") + c + "]";
    else if (escape_dash && i == 0 && c == '-')
      out += "[-]";
    else
      out += c;
  }
  return every ? out + "*" : out;
}

// The names as arguments; false when one cannot be passed (a line break in a name).
bool AddNames(HostCall& call, const std::vector<std::string>& names, bool escape, bool escape_dash) {
  for (const std::string& n : names) {
    if (n.empty()) continue;
    if (n.find_first_of("\r\n") != std::string::npos) return false;
    call.argv.push_back(HostName(n, escape, escape_dash));
  }
  return true;
}

HostCall Refuse(const std::string& text) {
  HostCall call;
  call.refusal = text;
  return call;
}

// The directory a member goes to: the view directory, else the destination.
std::string TargetDir(const ArchiverLine& line) { return !line.view_dir.empty() ? line.view_dir : line.dest; }

HostCall ZipCall(const ArchiverLine& line, const std::vector<std::string>& names,
                 std::string (*host_path)(const std::string&)) {
  HostCall call;
  std::string archive = PathArg(host_path(line.archive));
  std::string target = TargetDir(line);
  switch (line.op) {
    case ARCH_OP_EXTRACT:
    case ARCH_OP_EXTRACT_PATHS:
    case ARCH_OP_TEST:
      // unzip asks for the password on the terminal when a member needs one.
      call.argv = {"unzip"};
      if (line.op == ARCH_OP_EXTRACT) call.argv.push_back("-j");
      if (line.op == ARCH_OP_TEST) call.argv.push_back("-t");
      if (line.op != ARCH_OP_TEST && !target.empty()) {
        call.argv.push_back("-d");
        call.argv.push_back(PathArg(host_path(target)));
      }
      call.argv.push_back(archive);
      if (!AddNames(call, names, true, true)) return Refuse("A member name cannot be passed to unzip");
      break;
    case ARCH_OP_DELETE:
      call.argv = {"zip", "-d", archive, "-@"};
      call.names_on_stdin = true;
      for (const std::string& n : names) {
        if (n.empty()) continue;
        if (n.find_first_of("\r\n") != std::string::npos) return Refuse("A member name cannot be passed to zip");
        call.stdin_text += HostName(n, true, false) + "\n";
      }
      break;
    case ARCH_OP_COMMENT:
      call.argv = {"zip", "-z", archive};  // zip reads the comment from the terminal
      break;
    case ARCH_OP_FILE_COMMENTS:
      return Refuse("zip cannot change the comments of files already in an archive");
    case ARCH_OP_SFX: {
      // ZIP2EXE: NAME.EXE is unzip's self-extractor followed by the archive, whose
      // offsets zip -A then adjusts.
      std::string host = host_path(line.archive);
      size_t slash = host.find_last_of('/');
      size_t dot = host.find_last_of('.');
      if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = host.size();
      bool lower = dot < host.size() && host[dot + 1] >= 'a' && host[dot + 1] <= 'z';
      call.sfx_module = "unzipsfx";
      call.sfx_target = PathArg(host.substr(0, dot) + (lower ? ".exe" : ".EXE"));
      call.argv = {"zip", "-q", "-A", call.sfx_target};
      break;
    }
    default:
      return Refuse("");
  }
  call.ok = true;
  return call;
}

HostCall ArjCall(const ArchiverLine& line, const std::vector<std::string>& names,
                 std::string (*host_path)(const std::string&)) {
  HostCall call;
  static const char* const kCommand[] = {"", "e", "x", "t", "d", "c", "c", "y", ""};
  call.argv = {"arj", kCommand[line.op]};
  if (line.op == ARCH_OP_SFX) call.argv.push_back("-je");
  if (line.op == ARCH_OP_COMMENT) call.argv.push_back("-z");
  bool extracting = line.op == ARCH_OP_EXTRACT || line.op == ARCH_OP_EXTRACT_PATHS;
  if (extracting) call.argv.push_back("-jyc");  // make the member's directories without asking
  if (line.paths_option) call.argv.push_back("-p");
  if (line.password) call.argv.push_back("-g?");  // arj asks for the password itself
  if (!line.work_dir.empty()) call.argv.push_back("-w" + host_path(line.work_dir));
  std::string target = TargetDir(line);
  if (!target.empty() && extracting)
    call.argv.push_back("-ht" + host_path(target));
  call.argv.push_back("--");  // no word after this is a switch
  call.argv.push_back(host_path(line.archive));
  if (line.op != ARCH_OP_COMMENT && line.op != ARCH_OP_SFX && !AddNames(call, names, false, false))
    return Refuse("A member name cannot be passed to arj");
  call.ok = true;
  return call;
}

HostCall LhaCall(const ArchiverLine& line, const std::vector<std::string>& names,
                 std::string (*host_path)(const std::string&)) {
  HostCall call;
  std::string archive = PathArg(host_path(line.archive));
  std::string target = TargetDir(line);
  switch (line.op) {
    case ARCH_OP_EXTRACT:
    case ARCH_OP_EXTRACT_PATHS:
    case ARCH_OP_TEST: {
      // lhasa: the command letters and options form one word; w= names the target.
      std::string word = line.op == ARCH_OP_TEST ? "t" : line.op == ARCH_OP_EXTRACT ? "ei" : "x";
      if (line.op != ARCH_OP_TEST && !target.empty()) word += "w=" + host_path(target);
      call.argv = {"lhasa", word, archive};
      break;
    }
    case ARCH_OP_DELETE:  // jlha: w= names its work directory
      call.argv = {"jlha", line.work_dir.empty() ? "d" : "dw=" + host_path(line.work_dir), archive};
      break;
    case ARCH_OP_SFX:
      return Refuse("No program here makes a self-extractor of an LHA archive");
    default:
      return Refuse("");
  }
  if (!AddNames(call, names, false, false)) return Refuse("A member name cannot be passed to lha");
  call.ok = true;
  return call;
}

}  // namespace

const char* ArchiverFormatName(int format) {
  switch (format) {
    case OTHER_ZIP: return "ZIP";
    case OTHER_ARJ: return "ARJ";
    case OTHER_LHA: return "LHA";
    default: return "other";
  }
}

ArchiverLine BuildArchiverLine(const ArchiverRequest& r) {
  ArchiverLine line;
  line.format = r.format;
  line.op = OpOf(r.command);
  if (line.op != ARCH_OP_UNKNOWN && r.format >= OTHER_ZIP && r.format <= OTHER_LHA) {
    for (const ProgramWord& w : kProgramWords)
      if (w.op == line.op && w.word[r.format] != nullptr) line.program = w.word[r.format];
    if (line.op == ARCH_OP_COMMENT && r.format == OTHER_ARJ) line.program += "-z ";
  }
  line.paths_option = !r.all_chosen && r.format != OTHER_ZIP;
  line.lha_c = r.format == OTHER_LHA;
  line.password = r.has_password && r.format != OTHER_LHA;
  if (r.format != OTHER_ZIP) line.work_dir = r.work_dir;
  line.archive = r.archive;
  if (r.command[0] == 1) line.view_dir = r.view_dir;
  line.dest = r.dest;
  if (line.op == ARCH_OP_SFX)
    line.names = r.format == OTHER_LHA ? " *.*" : "";
  else if (line.op != ARCH_OP_COMMENT)
    line.names = std::string(r.format == OTHER_ARJ ? " !" : " @") + r.list_file;
  return line;
}

std::string ArchiverLine::Text(const std::string& password_text) const {
  std::string text = program;
  if (paths_option) text += " -P";
  if (lha_c) text += " -C";
  if (password) text += (format == OTHER_ZIP ? "-S" : "-G") + password_text;
  if (!work_dir.empty()) text += " -W" + work_dir;
  text += " " + archive;
  if (!view_dir.empty()) text += " " + view_dir + "\\";
  if (!dest.empty()) text += " " + dest;
  return text + names;
}

HostCall TranslateArchiverLine(const ArchiverLine& line, const std::vector<std::string>& names,
                               std::string (*host_path)(const std::string&)) {
  std::string format = ArchiverFormatName(line.format);
  if (line.op == ARCH_OP_UNKNOWN) return Refuse("");
  if (line.program.empty()) return Refuse("No program handles this command for " + format + " archives");
  HostCall call;
  switch (line.format) {
    case OTHER_ZIP: call = ZipCall(line, names, host_path); break;
    case OTHER_ARJ: call = ArjCall(line, names, host_path); break;
    case OTHER_LHA: call = LhaCall(line, names, host_path); break;
    default: return Refuse("");
  }
  return call;
}
