#include <mstask.h>

#include "base/platform.h"
#include "sysops/com_win.h"
#include "sysops/tasks.h"

namespace {

constexpr HRESULT kTaskNotFound = static_cast<HRESULT>(0x80070002);  // HRESULT of ERROR_FILE_NOT_FOUND
constexpr HRESULT kTaskIsRunning = 0x00041301;                       // SCHED_S_TASK_RUNNING
constexpr HRESULT kTaskFileInUse = static_cast<HRESULT>(0x80070020);  // HRESULT of ERROR_SHARING_VIOLATION

const wchar_t* Text(const WChar* s) { return s ? s : L""; }

// Deletes the task `name`. The scheduler's service reads a task's file
// whenever it changes (as right after it was made or ended), and another
// program may hold it open too: a file in use is asked for again, for up
// to 3 seconds, before the delete fails.
HRESULT DeleteTask(ITaskScheduler* scheduler, const WChar* name) {
  HRESULT hr = scheduler->Delete(name);
  for (int attempt = 0; hr == kTaskFileInUse && attempt < 30; ++attempt) {
    Sleep(100);
    hr = scheduler->Delete(name);
  }
  return hr;
}

constexpr std::uint32_t kTriggerMinutes = 1440;  // the trigger repeats over a whole day

HRESULT CreateTask(ITaskScheduler* scheduler, const WChar* name, const WChar* application,
                   const WChar* parameters, std::uint32_t intervalMinutes, const WChar* comment, TaskStart start) {
  // The scheduler takes no interval as long as the trigger's duration or
  // longer; refusing it here keeps an existing task of the name in place.
  if (start == TaskStart::kEveryInterval && intervalMinutes >= kTriggerMinutes) return E_INVALIDARG;
  HRESULT hr = DeleteTask(scheduler, name);
  if (FAILED(hr) && hr != kTaskNotFound) return hr;
  ComPtr<ITask> task;
  hr = scheduler->NewWorkItem(name, CLSID_CTask, IID_ITask, reinterpret_cast<IUnknown**>(task.Put()));
  if (FAILED(hr)) return hr;
  // ITask is an IScheduledWorkItem; its flags are set through that base
  // directly, as a task object need not answer a QueryInterface for it.
  {
    IScheduledWorkItem* item = task.Get();
    DWORD flags = 0;
    item->GetFlags(&flags);
    item->SetFlags(flags | TASK_FLAG_RUN_ONLY_IF_LOGGED_ON);
  }
  task->SetApplicationName(application);
  task->SetParameters(Text(parameters));
  wchar_t user[kMaxPath] = {};
  DWORD userLength = kMaxPath;
  if (!GetUserNameW(user, &userLength)) user[0] = L'\0';
  task->SetAccountInformation(user, nullptr);
  task->SetComment(Text(comment));

  WORD triggerIndex = 0;
  ComPtr<ITaskTrigger> trigger;
  hr = task->CreateTrigger(&triggerIndex, trigger.Put());
  if (FAILED(hr)) return hr;
  SYSTEMTIME today{};
  GetSystemTime(&today);  // the UTC date
  TASK_TRIGGER data{};
  data.cbTriggerSize = sizeof data;
  data.wBeginYear = today.wYear;
  data.wBeginMonth = today.wMonth;
  data.wBeginDay = today.wDay;
  if (start == TaskStart::kAtLogon) {
    data.TriggerType = TASK_EVENT_TRIGGER_AT_LOGON;
  } else {
    data.wStartHour = 0;
    data.wStartMinute = 1;
    data.MinutesDuration = kTriggerMinutes;
    data.MinutesInterval = intervalMinutes;
    data.TriggerType = TASK_TIME_TRIGGER_DAILY;
    data.Type.Daily.DaysInterval = 1;
  }
  hr = trigger->SetTrigger(&data);
  if (FAILED(hr)) return hr;

  ComPtr<IPersistFile> file;
  hr = task->QueryInterface(IID_IPersistFile, file.PutVoid());
  if (FAILED(hr)) return hr;
  file->Save(nullptr, TRUE);
  return file->SaveCompleted(nullptr);
}

HRESULT ActivateTask(ITaskScheduler* scheduler, const WChar* name, ComPtr<ITask>* task) {
  return scheduler->Activate(name, IID_ITask, reinterpret_cast<IUnknown**>(task->Put()));
}

}  // namespace

static_assert(sizeof(TASK_TRIGGER) == 48, "the trigger record the scheduler expects");

Result ScheduledTaskOp(const WChar* name, const WChar* application, const WChar* parameters,
                       std::uint32_t intervalMinutes, std::uint32_t operation, const WChar* comment,
                       TaskStart start) {
  if (!name || !*name) return kOk;
  if (operation == kTaskCreate &&
      (!application || !*application || (start == TaskStart::kEveryInterval && intervalMinutes == 0)))
    return kOk;

  ComApartment com;
  if (!com.Ok()) return static_cast<Result>(com.Result());
  ComPtr<ITaskScheduler> scheduler;
  HRESULT hr = CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskScheduler,
                                scheduler.PutVoid());
  if (FAILED(hr)) return static_cast<Result>(hr);

  switch (operation) {
    case kTaskCreate:
      hr = CreateTask(scheduler.Get(), name, application, parameters, intervalMinutes, comment, start);
      break;
    case kTaskDelete:
      hr = DeleteTask(scheduler.Get(), name);
      if (hr == kTaskNotFound) hr = S_OK;
      break;
    case kTaskRun: {
      ComPtr<ITask> task;
      hr = ActivateTask(scheduler.Get(), name, &task);
      if (SUCCEEDED(hr)) hr = task->Run();
      break;
    }
    case kTaskEnd: {
      ComPtr<ITask> task;
      hr = ActivateTask(scheduler.Get(), name, &task);
      if (FAILED(hr)) break;
      HRESULT status = S_OK;
      hr = task->GetStatus(&status);
      if (SUCCEEDED(hr) && status == kTaskIsRunning) hr = task->Terminate();
      break;
    }
    default:
      hr = S_OK;
      break;
  }
  return FAILED(hr) ? static_cast<Result>(hr) : kOk;
}
