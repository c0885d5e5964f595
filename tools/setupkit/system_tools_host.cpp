/*
 * POSIX versions: a new file comes from an exclusive open, and a spawned program's output and
 * errors share one pipe, read to its end before the child is reaped so a full pipe never stalls
 * it.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/setupkit/system_tools.h"

extern char** environ;

std::FILE* CreateNewFile(const std::filesystem::path& path) {
  // O_EXCL fails on anything already there, even a dangling link; O_CLOEXEC keeps this descriptor
  // out of programs spawned later.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "wb");
  if (!file) ::close(fd);
  return file;
}

bool RunProgram(const std::string& program, const std::vector<std::string>& args, std::string& output,
                int& exitCode) {
  output.clear();
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return (output = "cannot make a pipe", false);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn, not posix_spawnp: the program is named by its path.
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  if (spawned != 0) {
    ::close(pipeEnds[0]);
    output = program + ": cannot start: " + std::strerror(spawned);
    return false;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(pipeEnds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return (output += program + ": lost track of it", false);
  }
  // A child ended by a signal yields false with exitCode left untouched.
  if (!WIFEXITED(status)) return (output += program + ": ended by a signal", false);
  exitCode = WEXITSTATUS(status);
  return true;
}
