// setupkit trial: an installer installed and uninstalled in a throwaway Wine
// prefix, with snapshots of drive C: and the registry before, between and
// after, so an author sees what a release would leave on a customer's
// machine before it ships.
#include "tools/setupkit/trial.h"

#include <iostream>

#ifndef _WIN32
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

#include "base/sha256.h"
#include "tools/setupkit/system_tools.h"
#endif

#ifdef _WIN32
int RunTrial(const std::vector<std::string>&) {
  std::cerr << "setupkit trial: trial runs on Linux with Wine; use the Linux build of setupkit\n";
  return 2;
}
#else

namespace fs = std::filesystem;

namespace {
constexpr int kTrialOk = 0;
constexpr int kTrialFailed = 1;
constexpr int kTrialUsage = 2;

// One entry per file, folder, registry key and registry value: its name as
// Windows shows it ("C:\...", "HKLM\...", "HKLM\... : Name") and what it holds.
using Snapshot = std::map<std::string, std::string>;

// Wine's own settings, which it may rewrite on any start. The registry
// files' time stamps ("#time=", the time after a key) are never read, and
// anything that changes between two runs of nothing is left out as well.
// A product's leftovers in a temporary folder are leftovers: not listed here.
const char* const kVolatilePrefixes[] = {
    "HKCU\\Software\\Wine\\",
    "HKLM\\Software\\Wine\\",
};

const char kTrialFolder[] = "C:\\trial";

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && Lower(text.substr(0, prefix.size())) == Lower(prefix);
}

bool IsVolatile(const std::string& name) {
  for (const char* prefix : kVolatilePrefixes) {
    if (StartsWithNoCase(name, prefix)) return true;
  }
  return false;
}

bool InsideFolder(const std::string& name, const std::string& folder) {
  if (folder.empty()) return false;
  std::string f = folder;
  if (f.back() == '\\') f.pop_back();
  return Lower(name) == Lower(f) || StartsWithNoCase(name, f + "\\") || StartsWithNoCase(name, f + " : ");
}

// ---- The prefix and its ways out ----

// Removes every drive but C: and replaces every link below drive_c that
// leads out of the prefix (Wine links Documents, Desktop and the like to the
// author's home) by an empty folder: an installer under trial must have no
// way to read or change the author's files. Returns what it cut.
std::vector<std::string> CutWaysOut(const fs::path& prefix) {
  std::vector<std::string> cut;
  std::error_code ec;
  for (const auto& device : fs::directory_iterator(prefix / "dosdevices", ec)) {
    if (device.path().filename() == "c:") continue;
    fs::remove(device.path(), ec);
    cut.push_back("drive or device " + device.path().filename().string());
  }
  const fs::path inside = fs::weakly_canonical(prefix, ec);
  std::vector<fs::path> links;
  for (auto it = fs::recursive_directory_iterator(prefix / "drive_c", ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (ec) break;
    if (it->is_symlink(ec)) links.push_back(it->path());
  }
  for (const fs::path& link : links) {
    fs::path target = fs::read_symlink(link, ec);
    if (target.is_relative()) target = link.parent_path() / target;
    const std::string resolved = fs::weakly_canonical(target, ec).string();
    if (resolved.rfind(inside.string() + "/", 0) == 0) continue;
    fs::remove(link, ec);
    fs::create_directory(link, ec);
    std::string name = "C:\\" + fs::relative(link, prefix / "drive_c", ec).string();
    std::replace(name.begin(), name.end(), '/', '\\');
    cut.push_back("link " + name + " to " + target.string());
  }
  return cut;
}

// ---- Snapshots ----

std::string FileFacts(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string hash = Sha256Hex(Sha256(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  return std::to_string(bytes.size()) + " bytes, sha256 " + hash.substr(0, 16);
}

void SnapshotFiles(const fs::path& driveC, Snapshot& into) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(driveC, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (ec) break;
    std::string name = "C:\\" + fs::relative(it->path(), driveC, ec).string();
    std::replace(name.begin(), name.end(), '/', '\\');
    if (InsideFolder(name, kTrialFolder)) continue;
    if (it->is_symlink(ec)) {
      into[name] = "link to " + fs::read_symlink(it->path(), ec).string();
    } else if (it->is_directory(ec)) {
      into[name] = "folder";
    } else {
      into[name] = FileFacts(it->path());
    }
  }
}

// Wine's registry files write "\\" for a backslash in key and value names.
std::string UnescapeRegName(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

// system.reg (HKLM) or user.reg (HKCU) as written by wineserver: "[Key] time",
// "#..." metadata lines, "Name"=data and @=data, data continued by a
// trailing backslash.
void SnapshotRegistry(const fs::path& file, const std::string& root, Snapshot& into) {
  std::ifstream in(file);
  std::string line, key;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      const std::size_t close = line.rfind(']');
      key = root + "\\" + UnescapeRegName(line.substr(1, close == std::string::npos ? 0 : close - 1));
      into[key] = "key";
      continue;
    }
    if (key.empty()) continue;
    while (!line.empty() && line.back() == '\\') {
      std::string more;
      if (!std::getline(in, more)) break;
      line.pop_back();
      line += more.substr(more.find_first_not_of(' ') == std::string::npos ? 0 : more.find_first_not_of(' '));
    }
    std::string name;
    std::size_t equals = 0;
    if (line[0] == '@') {
      name = "(default)";
      equals = 1;
    } else if (line[0] == '"') {
      std::size_t i = 1;
      while (i < line.size() && line[i] != '"') i += line[i] == '\\' ? 2 : 1;
      name = UnescapeRegName(line.substr(1, i - 1));
      equals = i + 1;
    } else {
      continue;
    }
    if (equals >= line.size() || line[equals] != '=') continue;
    into[key + " : " + name] = line.substr(equals + 1);
  }
}

// ---- Running in the prefix ----

struct Wine {
  std::string wine64, wineserver, timeout;
  fs::path prefix;
};

std::string Found(const std::vector<std::string>& candidates) {
  for (const std::string& c : candidates) {
    if (::access(c.c_str(), X_OK) == 0) return c;
  }
  return {};
}

std::string Quiet(const Wine& wine, const std::vector<std::string>& args, int& code) {
  std::string output;
  std::vector<std::string> line = args;
  std::string program = wine.wine64;
  // A run that hangs (a message box nobody can see) ends after ten minutes.
  if (!wine.timeout.empty()) {
    line.insert(line.begin(), {"600", wine.wine64});
    program = wine.timeout;
  }
  code = -1;
  RunProgram(program, line, output, code);
  int ignored = 0;
  std::string more;
  RunProgram(wine.wineserver, {"-w"}, more, ignored);  // every process ended, registry written out
  return output;
}

Snapshot Take(const Wine& wine) {
  Snapshot s;
  SnapshotFiles(wine.prefix / "drive_c", s);
  SnapshotRegistry(wine.prefix / "system.reg", "HKLM", s);
  SnapshotRegistry(wine.prefix / "user.reg", "HKCU", s);
  return s;
}

// Runs PROGRAM ARGS through a batch file, which records the whole exit code
// (a Linux exit status keeps only its low byte: 3010 would read 194).
int RunInPrefix(const Wine& wine, const std::string& name, const std::string& commandLine) {
  const fs::path folder = wine.prefix / "drive_c" / "trial";
  {
    std::ofstream batch(folder / (name + ".cmd"), std::ios::binary);
    batch << "@echo off\r\nstart \"\" /wait " << commandLine << "\r\necho %ERRORLEVEL%>" << kTrialFolder << "\\"
          << name << ".code\r\n";
  }
  int wineCode = 0;
  Quiet(wine, {"cmd", "/c", std::string(kTrialFolder) + "\\" + name + ".cmd"}, wineCode);
  std::ifstream code(folder / (name + ".code"));
  int value = -1;
  if (!(code >> value)) return -1;
  return value;
}

// ---- Reading the results ----

std::string Unquote(std::string data) {
  if (data.rfind("str(2):", 0) == 0) data = data.substr(7);
  if (data.size() < 2 || data.front() != '"' || data.back() != '"') return {};
  return UnescapeRegName(data.substr(1, data.size() - 2));
}

std::vector<std::string> StepLines(const fs::path& log) {
  std::vector<std::string> lines;
  std::ifstream in(log, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // "2026-01-01 12:00:00.000 text": the time is dropped.
    const std::size_t second = line.find(' ', line.find(' ') + 1);
    if (second != std::string::npos && line.size() > 4 && line[4] == '-') line = line.substr(second + 1);
    if (line.rfind("action line", 0) == 0 || line.find("list:") != std::string::npos ||
        line.rfind("exit code", 0) == 0) {
      lines.push_back(line);
    }
  }
  return lines;
}

bool NotImplemented(const std::string& line) {
  return line.find("0x80004001") != std::string::npos || line.find("0x00000078") != std::string::npos;
}

// The install's log line that names `name` (files by path; registry entries
// by their key as the engine writes it, without the 32-bit view's node).
std::string MadeBy(const std::string& name, const std::vector<std::string>& installSteps) {
  std::string want = name;
  const std::size_t colon = want.find(" : ");
  if (colon != std::string::npos) want = want.substr(0, colon) + "\\" + want.substr(colon + 3);
  if (StartsWithNoCase(want, "HKLM\\")) want = "HKEY_LOCAL_MACHINE\\" + want.substr(5);
  if (StartsWithNoCase(want, "HKCU\\")) want = "HKEY_CURRENT_USER\\" + want.substr(5);
  const std::string node = "wow6432node\\";
  std::string lowered = Lower(want);
  const std::size_t at = lowered.find(node);
  if (at != std::string::npos) lowered.erase(at, node.size());
  for (const std::string& line : installSteps) {
    if (line.rfind("action line", 0) == 0 && Lower(line).find(lowered) != std::string::npos) return line;
  }
  // A File step's description names its source, not where it goes: the
  // step that copies a file of the same name is the likely one.
  const std::size_t slash = lowered.rfind('\\');
  if (slash == std::string::npos) return {};
  const std::string leaf = lowered.substr(slash);
  for (const std::string& line : installSteps) {
    if (line.rfind("action line", 0) == 0 && Lower(line).find(leaf + "\"") != std::string::npos) return line;
  }
  return {};
}

std::string View(const std::string& name) {
  return Lower(name).find("\\wow6432node\\") != std::string::npos ? " (32-bit view)" : "";
}

struct Uninstaller {
  std::string key, commandLine, folder, from;
};

// The product's uninstall entry: a key the install made under
// ...\CurrentVersion\Uninstall, in either view.
Uninstaller FindUninstaller(const Snapshot& before, const Snapshot& after) {
  Uninstaller u;
  for (const auto& [name, value] : after) {
    if (value != "key" || before.count(name)) continue;
    const std::string lowered = Lower(name);
    const std::string tail = "microsoft\\windows\\currentversion\\uninstall\\";
    const std::size_t at = lowered.find(tail);
    if (at == std::string::npos || lowered.find('\\', at + tail.size()) != std::string::npos) continue;
    u.key = name;
    break;
  }
  if (u.key.empty()) return u;
  auto value = [&](const char* valueName) {
    const auto it = after.find(u.key + " : " + valueName);
    return it == after.end() ? std::string() : Unquote(it->second);
  };
  std::string program;
  if (!(u.commandLine = value("QuietUninstallString")).empty()) {
    u.from = "QuietUninstallString";
  } else if (!(u.commandLine = value("UninstallString")).empty()) {
    u.from = "UninstallString";
    u.commandLine += " /QUIET";
  }
  if (u.commandLine.empty()) return u;
  u.commandLine += std::string(" /LOG=") + kTrialFolder + "\\uninstall.log";
  if (u.commandLine[0] == '"') {
    program = u.commandLine.substr(1, u.commandLine.find('"', 1) - 1);
  } else {
    program = u.commandLine.substr(0, u.commandLine.find(' '));
  }
  u.folder = value("InstallLocation");
  if (u.folder.empty()) u.folder = program.substr(0, program.rfind('\\'));
  return u;
}

void PrintSteps(const char* what, int code, const std::vector<std::string>& steps) {
  std::cout << what << ": exit code " << code << "\n";
  if (steps.empty()) std::cout << "  (no log written)\n";
  for (const std::string& line : steps) std::cout << "  " << line << "\n";
}

bool Succeeded(int code) { return code == 0 || code == 3010; }

int Usage(const std::string& problem) {
  std::cerr << "setupkit trial: " << problem << "\n(setupkit --help shows the usage)\n";
  return kTrialUsage;
}

int Missing(const std::string& what) {
  std::cerr << "setupkit trial: " << what << "\n";
  return kTrialUsage;
}

// Sets up the throwaway prefix: made by wineboot, then cut off from the
// author's files; the installer is copied to C:\trial.
bool MakePrefix(Wine& wine, const fs::path& installer, std::vector<std::string>& cut, std::string& problem) {
  char folder[] = "/tmp/setupkit-trial.XXXXXX";
  if (!::mkdtemp(folder)) return (problem = "cannot make a temporary folder in /tmp", false);
  wine.prefix = fs::path(folder) / "prefix";
  ::setenv("WINEPREFIX", wine.prefix.c_str(), 1);
  ::setenv("WINEDEBUG", "-all", 1);
  ::setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
  // Quiet runs open no window; without a display a stray one fails instead
  // of waiting for a click nobody can give.
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  int code = 0;
  Quiet(wine, {"wineboot.exe", "-i"}, code);
  if (!fs::is_directory(wine.prefix / "drive_c" / "windows")) {
    return (problem = "wineboot made no prefix in " + wine.prefix.string(), false);
  }
  cut = CutWaysOut(wine.prefix);
  std::error_code ec;
  fs::create_directory(wine.prefix / "drive_c" / "trial", ec);
  fs::copy_file(installer, wine.prefix / "drive_c" / "trial" / installer.filename(), ec);
  if (ec) return (problem = "cannot copy " + installer.string() + " into the prefix: " + ec.message(), false);
  // Wine starts in the current folder; one inside the prefix keeps it there.
  fs::current_path(wine.prefix / "drive_c", ec);
  return true;
}

void RemovePrefix(const Wine& wine) {
  int code = 0;
  std::string output;
  RunProgram(wine.wineserver, {"-k"}, output, code);
  std::error_code ec;
  fs::current_path("/tmp", ec);
  fs::remove_all(wine.prefix.parent_path(), ec);
}

// Prints the differences from `before` to `after` that pass `keep`.
template <typename Keep>
int PrintChanges(const Snapshot& before, const Snapshot& after, const Snapshot& ignore, Keep keep,
                 const std::vector<std::string>* installSteps) {
  int count = 0;
  for (const auto& [name, value] : after) {
    if (ignore.count(name) || IsVolatile(name) || !keep(name)) continue;
    const auto old = before.find(name);
    if (old != before.end() && old->second == value) continue;
    ++count;
    std::cout << "  " << (old == before.end() ? "+ " : "~ ") << name << View(name) << " = " << value << "\n";
    if (installSteps) {
      const std::string line = MadeBy(name, *installSteps);
      if (!line.empty()) std::cout << "      made by: " << line << "\n";
    }
  }
  if (!installSteps) {
    for (const auto& [name, value] : before) {
      if (after.count(name) || ignore.count(name) || IsVolatile(name) || !keep(name)) continue;
      ++count;
      std::cout << "  - " << name << View(name) << "\n";
    }
  }
  return count;
}
}  // namespace

int RunTrial(const std::vector<std::string>& args) {
  std::string operand, engine = "64";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--engine") {
      if (i + 1 >= args.size() || (args[i + 1] != "32" && args[i + 1] != "64")) return Usage("--engine needs 32 or 64");
      engine = args[++i];
    } else if (!args[i].empty() && args[i][0] == '-') {
      return Usage("unknown option " + args[i]);
    } else if (operand.empty()) {
      operand = args[i];
    } else {
      return Usage("trial needs exactly one SETUP.exe");
    }
  }
  if (operand.empty()) return Usage("trial needs exactly one SETUP.exe");
  std::error_code ec;
  const fs::path installer = fs::absolute(operand, ec);
  if (!fs::is_regular_file(installer, ec)) return Usage(operand + ": no such file");
  if (engine == "32") {
    return Missing(
        "a trial of the 32-bit engine needs a 32-bit Wine of its own prefix; this machine's 32-bit bench "
        "(cmake/bench32.sh) runs only its build tree's prefix. Use --engine 64 with an installer of the "
        "64-bit engine");
  }
  Wine wine;
  wine.wine64 = Found({"/usr/lib/wine/wine64", "/usr/bin/wine64", "/usr/local/bin/wine64"});
  wine.wineserver = Found({"/usr/lib/wine/wineserver", "/usr/bin/wineserver", "/usr/local/bin/wineserver"});
  wine.timeout = Found({"/usr/bin/timeout", "/bin/timeout"});
  if (wine.wine64.empty()) return Missing("wine64 is missing (looked in /usr/lib/wine, /usr/bin, /usr/local/bin)");
  if (wine.wineserver.empty()) return Missing("wineserver is missing (looked in /usr/lib/wine, /usr/bin, /usr/local/bin)");

  std::string problem;
  std::vector<std::string> cut;
  if (!MakePrefix(wine, installer, cut, problem)) {
    std::cerr << "setupkit trial: " << problem << "\n";
    if (!wine.prefix.empty()) RemovePrefix(wine);
    return kTrialFailed;
  }
  std::cout << "trial of " << installer.filename().string() << " under " << wine.wine64
            << " in a throwaway prefix with no drive but C: and no link out of it\n";
  for (const std::string& way : cut) std::cout << "  cut off: " << way << "\n";
  // Every Windows has both views' uninstall keys; a new Wine prefix lacks
  // the 32-bit one, which a product's entry would otherwise make and leave.
  int code = 0;
  Quiet(wine, {"reg", "add", "HKLM\\Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall", "/f"}, code);
  // Two runs of nothing: what differs between them is Wine's own doing.
  const Snapshot first = Take(wine);
  Quiet(wine, {"cmd", "/c", "exit"}, code);
  const Snapshot before = Take(wine);
  Snapshot ignore;
  for (const auto& [name, value] : before) {
    const auto it = first.find(name);
    if (it == first.end() || it->second != value) ignore[name] = value;
  }
  for (const auto& [name, value] : first) {
    if (!before.count(name)) ignore[name] = value;
  }

  const std::string trial = kTrialFolder;
  CutWaysOut(wine.prefix);
  const int installCode = RunInPrefix(wine, "install", "\"" + trial + "\\" + installer.filename().string() +
                                                           "\" /QUIET /LOG=" + trial + "\\install.log");
  const Snapshot installed = Take(wine);
  const std::vector<std::string> installSteps = StepLines(wine.prefix / "drive_c" / "trial" / "install.log");
  PrintSteps("install", installCode, installSteps);

  Uninstaller u = FindUninstaller(before, installed);
  if (u.commandLine.empty()) {
    u.from = u.key.empty() ? "no uninstall entry found" : "the uninstall entry names no uninstaller";
    u.commandLine = "\"" + trial + "\\" + installer.filename().string() + "\" /UNINSTALL /QUIET /LOG=" + trial +
                    "\\uninstall.log";
  }
  CutWaysOut(wine.prefix);
  const int uninstallCode = RunInPrefix(wine, "uninstall", u.commandLine);
  const Snapshot after = Take(wine);
  const std::vector<std::string> uninstallSteps = StepLines(wine.prefix / "drive_c" / "trial" / "uninstall.log");
  std::cout << "uninstaller: " << u.commandLine << " (" << u.from << ")\n";
  PrintSteps("uninstall", uninstallCode, uninstallSteps);

  std::cout << "changed by the install outside the product's folder (" << (u.folder.empty() ? "none found" : u.folder)
            << ") and its uninstall key (" << (u.key.empty() ? "none found" : u.key) << "):\n";
  const int outside = PrintChanges(
      before, installed, ignore,
      [&](const std::string& name) { return !InsideFolder(name, u.folder) && !InsideFolder(name, u.key); }, nullptr);
  if (outside == 0) std::cout << "  nothing\n";

  std::cout << "left by the uninstall (present after it, absent before the install):\n";
  Snapshot leftOnly;
  for (const auto& [name, value] : after) {
    if (!before.count(name)) leftOnly[name] = value;
  }
  const int left = PrintChanges(before, leftOnly, ignore, [](const std::string&) { return true; }, &installSteps);
  if (left == 0) std::cout << "  nothing left\n";

  std::vector<std::string> notImplemented;
  for (const auto* steps : {&installSteps, &uninstallSteps}) {
    for (const std::string& line : *steps) {
      if (NotImplemented(line)) notImplemented.push_back(line);
    }
  }
  std::cout << "not shown by Wine: access lists (Wine keeps none), the Firefox step (no Firefox in the prefix)";
  if (notImplemented.empty()) {
    std::cout << "; no step was answered \"not implemented\"\n";
  } else {
    std::cout << "; steps Wine answered \"not implemented\", whose effect is unknown:\n";
    for (const std::string& line : notImplemented) std::cout << "  " << line << "\n";
  }
  RemovePrefix(wine);
  const bool ok = Succeeded(installCode) && Succeeded(uninstallCode) && left == 0;
  std::cout << (ok ? "trial passed" : "trial failed") << "\n";
  return ok ? kTrialOk : kTrialFailed;
}
#endif
