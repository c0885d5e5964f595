#include "context/own_program.h"

#include <string>
#include <utility>

#include "base/run_log.h"
#include "base/runtime.h"
#include "context/command_line.h"
#include "sysops/files.h"
#include "sysops/platform.h"
#include "sysops/process.h"

namespace {

// What a self-deletion removes: the program's file and, for a copy in a
// folder of its own, the folder and then its marker (which stays when the
// folder does, so that a later run removes the folder).
struct SelfDeletion {
  WStr file;
  WStr folder;
  WStr marker;
  bool ownFolder = false;
};

// Only when the command cannot do it is the deletion left to the next
// restart: an entry there tells deployment tools a restart is due.
void DeleteAtRestart(const SelfDeletion& deletion) {
  DeferUntilRestart(deletion.file.c_str(), nullptr);
  if (deletion.ownFolder) {
    DeferUntilRestart(deletion.folder.c_str(), nullptr);
    DeferUntilRestart(deletion.marker.c_str(), nullptr);
  }
}

// The command that deletes them once this process has ended. Every path is
// quoted; /d: no AutoRun commands from the registry; /v:off: '!' is plain
// text.
WStr DeletionCommand(const WStr& shell, const SelfDeletion& deletion) {
  WStr command = JoinParts({L"\"", shell, L"\" /d /v:off /c del /f /q \"", deletion.file, L"\""});
  if (deletion.ownFolder)
    command += JoinParts({L" & rd \"", deletion.folder, L"\" & if not exist \"", deletion.folder, L"\" del /f /q \"",
                          deletion.marker, L"\""});
  return command;
}

// Starts the command interpreter of the system folder (never one the
// environment names, by its full path from that folder) on the deletion,
// at idle priority behind this process.
bool StartDeletion(const WStr& system, const SelfDeletion& deletion) {
  const WStr shell = JoinParts({system, L"\\cmd.exe"});
  ProcessStart how;
  how.application = shell.c_str();
  how.directory = system.c_str();
  how.hidden = true;
  how.suspended = true;
  StartedProcess child;
  if (StartProcess(how, DeletionCommand(shell, deletion), &child) != kOk) return false;
  SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
  SetFileAttributesW(deletion.file.c_str(), FILE_ATTRIBUTE_NORMAL);
  SetPriorityClass(child.process.get(), IDLE_PRIORITY_CLASS);
  ResumeThread(child.thread.get());
  // The child's handles stay open until this process ends.
  child.process.release();
  child.thread.release();
  return true;
}

}  // namespace

void OwnProgram::Hold() {
  const WStr self = ProgramFilePath();
  if (self.empty()) return;
  image_.reset(CreateFileW(self.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
}

void OwnProgram::HoldCopyFolder() {
  const WStr folder = FolderPart(ProgramFilePath());
  if (FileNamePart(folder).rfind(kCopyFolderStem, 0) != 0) return;
  // Held until the copy deletes itself: nobody renames the folder away
  // while the program in it runs, and later runs see that it is in use.
  if (const Result held = folder_.Hold(folder); held != kOk) LogParts({L"the copy's folder is not held"}, held);
}

void OwnProgram::MoveAside(bool elevated) {
  const WStr self = ProgramFilePath();
  const WStr parent = RunFolderParent(elevated);
  if (self.empty() || parent.empty() || folder_.Create(parent, kCopyFolderStem, elevated) != kOk) return;
  // Held, the file could not be renamed; the run has no more copies to make
  // from its path.
  image_.reset();
  if (!aside_.Move(self, JoinParts({folder_.path(), L"\\", FileNamePart(self)}))) {
    folder_.Remove();
    Hold();
  }
}

int OwnProgram::ScheduleDeletion(bool isCopy) {
  // An uninstall in place moved its file into a folder of its own.
  SelfDeletion deletion;
  deletion.file = aside_.moved() ? aside_.at() : ProgramFilePath();
  if (deletion.file.empty()) return 0;
  // The uninstall ran to its end: the program is not to be put back.
  if (aside_.moved()) DeleteFileW(OriginRecordPath(deletion.file).c_str());
  const WStr system = SystemDirectory();
  if (system.empty()) return 0;
  // The run is over: the program's file and its folder are let go so that
  // they can be deleted.
  image_.reset();
  folder_.Release();
  deletion.folder = FolderPart(deletion.file);
  deletion.ownFolder = (isCopy || aside_.moved()) && FileNamePart(deletion.folder).rfind(kCopyFolderStem, 0) == 0;
  deletion.marker = RunMarkerPath(deletion.folder);
  // The interpreter expands "%name%" even inside quotes, so a path holding
  // '%' is left to the restart-time deletion.
  if (deletion.file.find(L'%') != WStr::npos) {
    DeleteAtRestart(deletion);
    return 1;
  }
  if (!StartDeletion(system, deletion)) {
    DeleteAtRestart(deletion);
    return 0;
  }
  deletionStarted_ = true;
  LogParts({L"clean-up: this program is deleted after it ends: ", deletion.file});
  return 1;
}

bool OwnProgram::TakeInstanceLock(const char* name) {
  // Without a name the lock would be an unnamed mutex that protects nothing.
  if (!name || !*name) return false;
  UniqueKernelHandle probe;
  if (OpenNamedMutex(name, probe.put()) == kOk) return false;
  UniqueKernelHandle mutex;
  if (CreateNamedMutex(name, mutex.put()) != kOk || !mutex) return false;
  // Another instance may have created it between the two calls.
  if (GetLastError() == ERROR_ALREADY_EXISTS) return false;
  instanceLock_ = std::move(mutex);
  char fullName[260] = "";
  MutexName(name, fullName, sizeof fullName);
  LogParts({"instance lock: taken: ", fullName});
  return true;
}
