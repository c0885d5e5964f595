// Scheduled tasks against Wine's Task Scheduler 1.0. Each test uses a task
// name of its own and deletes it at the end, also when it fails.
//
// What Wine cannot show: its task object's IPersistFile::SaveCompleted is not
// implemented (E_NOTIMPL), so a create that saved the task still answers
// 0x80004001 there; on Windows it answers 0. The task itself is written by
// Save and is checked here field by field.
#include "sysops/tasks.h"

#include <mstask.h>

#include <gtest/gtest.h>

#include <string>

#include "base/codepage.h"
#include "base/platform.h"
#include "sysops/com_win.h"
#include "sysops/platform.h"

namespace {

constexpr Result kNotImplemented = 0x80004001;  // E_NOTIMPL
constexpr Result kTaskNotFound = 0x80070002;

std::wstring NewGuid() {
  char text[40] = {};
  NewGuidString(text, sizeof text);
  return ToWide(text, kCodePageUtf8);
}

// The create result: 0 on Windows; Wine's SaveCompleted answers E_NOTIMPL.
void ExpectCreated(Result result) { EXPECT_TRUE(result == kOk || result == kNotImplemented) << std::hex << result; }

struct TaskFields {
  std::wstring application, parameters, comment;
  DWORD flags = 0;
  WORD triggers = 0;
  TASK_TRIGGER trigger{};
};

// Reads a task back through the scheduler; the HRESULT of Activate or 0.
HRESULT ReadTask(const std::wstring& name, TaskFields* out) {
  ComApartment com;
  ComPtr<ITaskScheduler> scheduler;
  HRESULT hr = CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskScheduler,
                                scheduler.PutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<ITask> task;
  hr = scheduler->Activate(name.c_str(), IID_ITask, reinterpret_cast<IUnknown**>(task.Put()));
  if (FAILED(hr)) return hr;
  LPWSTR text = nullptr;
  if (SUCCEEDED(task->GetApplicationName(&text)) && text) {
    out->application = text;
    CoTaskMemFree(text);
  }
  text = nullptr;
  if (SUCCEEDED(task->GetParameters(&text)) && text) {
    out->parameters = text;
    CoTaskMemFree(text);
  }
  text = nullptr;
  if (SUCCEEDED(task->GetComment(&text)) && text) {
    out->comment = text;
    CoTaskMemFree(text);
  }
  task->GetFlags(&out->flags);
  task->GetTriggerCount(&out->triggers);
  ComPtr<ITaskTrigger> trigger;
  if (out->triggers && SUCCEEDED(task->GetTrigger(0, trigger.Put()))) {
    out->trigger.cbTriggerSize = sizeof out->trigger;
    trigger->GetTrigger(&out->trigger);
  }
  return S_OK;
}

class TaskTest : public testing::Test {
 protected:
  void SetUp() override { name_ = L"SetupTest-" + NewGuid(); }
  void TearDown() override {
    ComApartment com;
    ComPtr<ITaskScheduler> scheduler;
    if (SUCCEEDED(CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskScheduler,
                                   scheduler.PutVoid())))
      scheduler->Delete(name_.c_str());
  }
  const wchar_t* Name() const { return name_.c_str(); }
  std::wstring name_;
};

TEST_F(TaskTest, CreateWritesTheTask) {
  SYSTEMTIME before{};
  GetSystemTime(&before);
  ExpectCreated(ScheduledTaskOp(Name(), L"C:\\windows\\system32\\cmd.exe", L"/c exit 0", 15, kTaskCreate,
                                L"made by a test"));
  SYSTEMTIME after{};
  GetSystemTime(&after);
  TaskFields task;
  ASSERT_EQ(ReadTask(name_, &task), S_OK);
  EXPECT_EQ(task.application, L"C:\\windows\\system32\\cmd.exe");
  EXPECT_EQ(task.parameters, L"/c exit 0");
  EXPECT_EQ(task.comment, L"made by a test");
  EXPECT_TRUE(task.flags & TASK_FLAG_RUN_ONLY_IF_LOGGED_ON);
  ASSERT_EQ(task.triggers, 1);
  const TASK_TRIGGER& t = task.trigger;
  EXPECT_EQ(t.TriggerType, TASK_TIME_TRIGGER_DAILY);
  EXPECT_EQ(t.Type.Daily.DaysInterval, 1);
  EXPECT_EQ(t.MinutesInterval, 15u);
  EXPECT_EQ(t.MinutesDuration, 1440u);
  EXPECT_EQ(t.wStartHour, 0);
  EXPECT_EQ(t.wStartMinute, 1);
  // Today's UTC date (the clock may have passed midnight during the call).
  const bool onBefore = t.wBeginYear == before.wYear && t.wBeginMonth == before.wMonth && t.wBeginDay == before.wDay;
  const bool onAfter = t.wBeginYear == after.wYear && t.wBeginMonth == after.wMonth && t.wBeginDay == after.wDay;
  EXPECT_TRUE(onBefore || onAfter) << t.wBeginYear << '-' << t.wBeginMonth << '-' << t.wBeginDay;
}

TEST_F(TaskTest, ALogonTaskStartsAtLogonWithoutInterval) {
  // The interval is not read: 0 and a day's worth both create the task.
  for (const std::uint32_t interval : {0u, 1440u}) {
    ExpectCreated(ScheduledTaskOp(Name(), L"C:\\P\\agent.exe", L"-tray", interval, kTaskCreate, L"",
                                  TaskStart::kAtLogon));
    TaskFields task;
    ASSERT_EQ(ReadTask(name_, &task), S_OK) << interval;
    EXPECT_EQ(task.application, L"C:\\P\\agent.exe");
    EXPECT_EQ(task.parameters, L"-tray");
    ASSERT_EQ(task.triggers, 1);
    EXPECT_EQ(task.trigger.TriggerType, TASK_EVENT_TRIGGER_AT_LOGON);
    EXPECT_EQ(task.trigger.MinutesInterval, 0u);
  }
  // A later interval create replaces the logon task.
  ExpectCreated(ScheduledTaskOp(Name(), L"C:\\P\\agent.exe", L"", 10, kTaskCreate, L""));
  TaskFields task;
  ASSERT_EQ(ReadTask(name_, &task), S_OK);
  EXPECT_EQ(task.trigger.TriggerType, TASK_TIME_TRIGGER_DAILY);
}

TEST_F(TaskTest, SecondCreateReplacesTheFirst) {
  ExpectCreated(ScheduledTaskOp(Name(), L"C:\\first.exe", L"", 5, kTaskCreate, L""));
  ExpectCreated(ScheduledTaskOp(Name(), L"C:\\second.exe", nullptr, 30, kTaskCreate, nullptr));
  TaskFields task;
  ASSERT_EQ(ReadTask(name_, &task), S_OK);
  EXPECT_EQ(task.application, L"C:\\second.exe");
  EXPECT_EQ(task.triggers, 1) << "the old task's trigger is gone with it";
  EXPECT_EQ(task.trigger.MinutesInterval, 30u);
}

// An interval the scheduler cannot take (a whole day or more; a negative
// number in the script arrives as a huge unsigned one) fails before the
// existing task is touched.
TEST_F(TaskTest, RefusedIntervalKeepsTheExistingTask) {
  for (std::uint32_t interval : {1440u, 5000u, 0xFFFFFFFFu}) {
    ExpectCreated(ScheduledTaskOp(Name(), L"C:\\kept.exe", L"", 30, kTaskCreate, L""));
    EXPECT_NE(ScheduledTaskOp(Name(), L"C:\\new.exe", L"", interval, kTaskCreate, L""), kOk) << interval;
    TaskFields task;
    ASSERT_EQ(ReadTask(name_, &task), S_OK) << interval << ": the task is lost";
    EXPECT_EQ(task.application, L"C:\\kept.exe") << interval;
    EXPECT_EQ(task.trigger.MinutesInterval, 30u) << interval;
  }
  ExpectCreated(ScheduledTaskOp(Name(), L"C:\\new.exe", L"", 1439, kTaskCreate, L""));
}

TEST_F(TaskTest, RunEndAndDeleteTwice) {
  ExpectCreated(ScheduledTaskOp(Name(), L"C:\\windows\\system32\\cmd.exe", L"/c exit 0", 1, kTaskCreate, L""));
  // Wine runs the task through its scheduler service; either way the call
  // reaches the task and no error is invented.
  const Result run = ScheduledTaskOp(Name(), nullptr, nullptr, 0, kTaskRun, nullptr);
  EXPECT_TRUE(run == kOk || (run & 0x80000000u)) << std::hex << run;
  EXPECT_EQ(ScheduledTaskOp(Name(), nullptr, nullptr, 0, kTaskEnd, nullptr), kOk);
  EXPECT_EQ(ScheduledTaskOp(Name(), nullptr, nullptr, 0, kTaskDelete, nullptr), kOk);
  TaskFields gone;
  EXPECT_EQ(static_cast<Result>(ReadTask(name_, &gone)), kTaskNotFound);
  EXPECT_EQ(ScheduledTaskOp(Name(), nullptr, nullptr, 0, kTaskDelete, nullptr), kOk) << "a missing task is deleted";
}

TEST_F(TaskTest, MissingTaskCannotRunOrEnd) {
  EXPECT_EQ(ScheduledTaskOp(Name(), nullptr, nullptr, 0, kTaskRun, nullptr), kTaskNotFound);
  EXPECT_EQ(ScheduledTaskOp(Name(), nullptr, nullptr, 0, kTaskEnd, nullptr), kTaskNotFound);
}

TEST_F(TaskTest, NothingToDo) {
  struct Case {
    const char* what;
    const wchar_t* name;
    const wchar_t* application;
    std::uint32_t interval, operation;
  };
  const Case cases[] = {
      {"null name", nullptr, L"C:\\a.exe", 5, kTaskCreate},
      {"empty name", L"", L"C:\\a.exe", 5, kTaskDelete},
      {"create with interval 0", Name(), L"C:\\a.exe", 0, kTaskCreate},
      {"create without application", Name(), L"", 5, kTaskCreate},
      {"create with null application", Name(), nullptr, 5, kTaskCreate},
      {"unknown operation", Name(), L"C:\\a.exe", 5, 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScheduledTaskOp(c.name, c.application, nullptr, c.interval, c.operation, nullptr), kOk) << c.what;
    TaskFields task;
    EXPECT_EQ(static_cast<Result>(ReadTask(name_, &task)), kTaskNotFound) << c.what << ": nothing was created";
  }
}

}  // namespace
