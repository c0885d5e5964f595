// Stand-in for the NSS certificate database tool in the Firefox tests. It
// appends its command line to certutil.log beside itself, whether it holds
// the Administrators group to certutil-rights.log, and keeps each
// database as a text file of nicknames in the -d folder ("sql:" selects
// sql-db.txt, otherwise legacy-db.txt):
//   -D -n NICK -d DIR   removes NICK (exit 255 when absent)
//   -A -n NICK ... -d DIR   adds NICK
//   -L -d DIR   lists the nicknames on standard output
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "base/platform.h"

namespace {

std::vector<std::string> SplitArguments(const char* p) {
  std::vector<std::string> args;
  while (*p) {
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) break;
    std::string arg;
    bool quoted = false;
    for (; *p && (quoted || (*p != ' ' && *p != '\t')); ++p) {
      if (*p == '"') quoted = !quoted;
      else arg.push_back(*p);
    }
    args.push_back(arg);
  }
  return args;
}

std::string OwnFolder() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path, n);
  return s.substr(0, s.find_last_of('\\') + 1);
}

// The previous run of this tool may still hold a file for a moment after
// its end was reported (Wine closes a process's handles asynchronously):
// try again for a while before giving up.
template <typename Stream>
bool OpenWithRetry(Stream& stream, const std::string& file, std::ios::openmode mode) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    stream.open(file, mode);
    if (stream.is_open()) return true;
    stream.clear();
    Sleep(20);
  }
  return false;
}

std::vector<std::string> ReadLines(const std::string& file) {
  std::vector<std::string> lines;
  if (GetFileAttributesA(file.c_str()) == INVALID_FILE_ATTRIBUTES) return lines;
  std::ifstream in;
  OpenWithRetry(in, file, std::ios::in);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

void WriteLines(const std::string& file, const std::vector<std::string>& lines) {
  std::ofstream out;
  OpenWithRetry(out, file, std::ios::out | std::ios::trunc);
  for (const auto& line : lines) out << line << "\n";
}

}  // namespace

int main() {
  const char* commandLine = GetCommandLineA();
  {
    std::ofstream log;
    OpenWithRetry(log, OwnFolder() + "certutil.log", std::ios::out | std::ios::app);
    log << commandLine << "\n";
  }
  {
    // Whether it runs with the Administrators group, one line per run.
    BYTE admins[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof admins;
    BOOL member = FALSE;
    const bool known = CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &size) &&
                       CheckTokenMembership(nullptr, admins, &member);
    std::ofstream rights;
    OpenWithRetry(rights, OwnFolder() + "certutil-rights.log", std::ios::out | std::ios::app);
    rights << (known ? (member ? "administrator=1" : "administrator=0") : "administrator=unknown") << "\n";
  }
  const std::vector<std::string> args = SplitArguments(commandLine);
  std::string mode, nickname, dir;
  bool haveDir = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "-D" || args[i] == "-A" || args[i] == "-L") mode = args[i];
    else if (args[i] == "-n" && i + 1 < args.size()) nickname = args[++i];
    else if (args[i] == "-d" && i + 1 < args.size()) { dir = args[++i]; haveDir = true; }
  }
  if (!haveDir || mode.empty()) return 1;
  std::string kind = "legacy";
  if (dir.rfind("sql:", 0) == 0) {
    kind = "sql";
    dir = dir.substr(4);
  }
  const std::string db = (dir.empty() ? std::string() : dir + "\\") + kind + "-db.txt";
  std::vector<std::string> names = ReadLines(db);
  if (mode == "-L") {
    std::cout << "\nCertificate Nickname                                         Trust Attributes\n";
    for (const auto& name : names) std::cout << name << "                                            CT,C,C\n";
    return 0;
  }
  if (mode == "-A") {
    names.push_back(nickname);
    WriteLines(db, names);
    return 0;
  }
  std::vector<std::string> kept;
  for (const auto& name : names)
    if (name != nickname) kept.push_back(name);
  WriteLines(db, kept);
  return kept.size() == names.size() ? 255 : 0;
}
