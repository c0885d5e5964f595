/*
 * Tests RunActionList and RunFinishList with a "Step" kind that writes its creation, Run and
 * deletion into a Journal, next to a callback that records every progress report and answers from
 * a list. The main walk builds each element's description from a template, reports phase 0 before
 * Run and phase 1 after it with done/total, and acts on the callback's answer. The finish walk
 * uses neither descriptions nor a callback and ends at the first failure. g_journal must be set
 * before any Step is created, since its constructor writes through it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/action_factory.h"
#include "actions/action_runner.h"
#include "test_document.h"
#include "tests/support/wide_print.h"

namespace {

// What the test kinds and the callback saw, in order.
struct Journal {
  std::vector<std::string> events;
  // Passed to both walks as the stop request; a Step sets it to 1 during its Run.
  StopRequest stop{0};
  std::string stopAfterRunOf;  // the Run of this action sets the stop request
  std::vector<int> answers;    // callback answers in turn (0 when used up)
  std::size_t nextAnswer = 0;
};
// StepAction has no user pointer, so it reaches the journal through this pointer, set in SetUp and
// cleared in TearDown.
Journal* g_journal = nullptr;

// "Step" test kind: Id (mandatory), Code (result of Run, default 0).
class StepAction : public SetupAction {
 public:
  explicit StepAction(ScriptElement* element) : SetupAction(element) { g_journal->events.push_back("create"); }
  ~StepAction() override { g_journal->events.push_back("delete " + id_); }

 protected:
  // A missing Id gives kErrNoAttribute and an empty one kErrInvalidArg, as
  // AttributeErrorsSurfaceInDescribe shows; Code defaults to 0.
  Result ParseAttributes() override {
    WideString id;
    Result r = ReadMandatory("Id", id);
    if (r != kOk) return r;
    id_ = FromWide(id.View());
    code_ = ReadInt("Code", 0);
    return kOk;
  }
  // Fills the "step $[id]" template, so the callback sees for example 'step a'.
  Result FillDescription(WideString& text, InstallInfo*) override {
    FillPlaceholder(text, WS("$[id]"), WideString(ToWide(id_).c_str()));
    return kOk;
  }
  // The Code attribute becomes the result. A matching stopAfterRunOf raises the stop request,
  // which the walk checks before the next element.
  Result Run(InstallInfo*) override {
    g_journal->events.push_back("run " + id_);
    if (id_ == g_journal->stopAfterRunOf) g_journal->stop = 1;
    return static_cast<Result>(code_);
  }

 private:
  std::string id_;
  int code_ = 0;
};

// Answers are handed out in order, then 0. Each event line records name, description, phase,
// result, done/total and the answer given.
int Callback(ProgressInfo* p, void* user) {
  auto* journal = static_cast<Journal*>(user);
  const int answer = journal->nextAnswer < journal->answers.size() ? journal->answers[journal->nextAnswer++] : 0;
  journal->events.push_back("cb " + FromWide(p->actionName.View()) + " '" + FromWide(p->description.View()) +
                            "' phase " + std::to_string(p->phase) + " result " + std::to_string(p->result) +
                            " done " + std::to_string(p->done) + "/" + std::to_string(p->total) + " -> " +
                            std::to_string(answer));
  return answer;
}

// Templates by kind name; a kind with no entry here, such as "Other", makes the main walk end with
// kErrNoDescription.
const char kDescriptions[] =
    "<ActionDescString><Step><en_us>step $[id]</en_us></Step><Plain><en_us>p</en_us></Plain></ActionDescString>";

class WalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_journal = &journal;
    factory.Register("Step", &CreateAction<StepAction>);
    descriptions = MakeDocument(kDescriptions);
  }
  void TearDown() override { g_journal = nullptr; }

  Result Walk(const std::string& list, bool withCallback = true) {
    auto doc = MakeDocument("<Action name='Insall'>" + list + "</Action>");
    return RunActionList(doc.root.get(), descriptions.root.get(), nullptr, &factory, &progress,
                         withCallback ? &Callback : nullptr, &journal, &journal.stop);
  }
  Result Finish(const std::string& list) {
    auto doc = MakeDocument("<Action name='Install Finish'>" + list + "</Action>");
    return RunFinishList(doc.root.get(), nullptr, &factory, &journal.stop);
  }

  Journal journal;
  ActionFactory factory{false};
  TestDocument descriptions;
  ProgressInfo progress;
};

using Events = std::vector<std::string>;

TEST_F(WalkTest, EmptyListCallsNothing) {
  progress.total = 5;
  EXPECT_EQ(Walk("<!-- nothing -->"), kOk);
  EXPECT_EQ(progress.total, 0);
  EXPECT_TRUE(journal.events.empty());
  EXPECT_EQ(Finish(""), kOk);
}

TEST_F(WalkTest, DescribesReportsAndExecutesEachAction) {
  // The comment node is not counted (total 2). b's result 5 is reported in phase 1, yet with the
  // callback answering 0 the walk ends with kOk.
  EXPECT_EQ(Walk("<Step Id='a'/><!-- c --><Step Id='b' Code='5'/>"), kOk);
  EXPECT_EQ(journal.events, (Events{"create", "cb Step 'step a' phase 0 result 0 done 0/2 -> 0", "run a",
                                    "cb Step 'step a' phase 1 result 0 done 1/2 -> 0", "delete a", "create",
                                    "cb Step 'step b' phase 0 result 0 done 1/2 -> 0", "run b",
                                    "cb Step 'step b' phase 1 result 5 done 2/2 -> 0", "delete b"}));
}

TEST_F(WalkTest, WithoutCallbackFailuresGoOnAndTheLastCodeIsReturned) {
  // Without a callback, a's 7 followed by b's 0 gives kOk, while b's 7 is returned; done counts
  // both actions.
  EXPECT_EQ(Walk("<Step Id='a' Code='7'/><Step Id='b'/>", false), kOk);
  EXPECT_EQ(Walk("<Step Id='a'/><Step Id='b' Code='7'/>", false), 7u);
  EXPECT_EQ(progress.done, 2);
}

TEST_F(WalkTest, UnhandledElementStopsTheMainWalkOnly) {
  // The element the factory cannot make is reported as "file", still with a's description, result
  // -1 and done 1/3. The finish walk skips it instead.
  EXPECT_EQ(Walk("<Step Id='a'/><file/><Step Id='b'/>"), kErrNotDefined);
  EXPECT_EQ(journal.events.back(), "cb file 'step a' phase 1 result -1 done 1/3 -> 0");
  journal.events.clear();
  EXPECT_EQ(Finish("<Step Id='a'/><file/><Step Id='b'/>"), kOk);
  EXPECT_EQ(journal.events, (Events{"create", "run a", "delete a", "create", "run b", "delete b"}));
}

TEST_F(WalkTest, MissingTemplateEndsTheMainWalkBeforeTheActionRuns) {
  factory.Register("Other", &CreateAction<StepAction>);
  EXPECT_EQ(Walk("<Other Id='x'/><Step Id='b'/>"), kErrNoDescription);
  EXPECT_EQ(journal.events, (Events{"create", "delete x"}));
  journal.events.clear();
  EXPECT_EQ(Finish("<Other Id='x'/>"), kOk);
  EXPECT_EQ(journal.events, (Events{"create", "run x", "delete x"}));
}

TEST_F(WalkTest, AttributeErrorsSurfaceInDescribe) {
  EXPECT_EQ(Walk("<Step/>"), kErrNoAttribute);
  EXPECT_EQ(Walk("<Step Id=''/>"), kErrInvalidArg);
  EXPECT_EQ(Finish("<Step Id='a'/><Step/><Step Id='c'/>"), kErrNoAttribute);
}

// Answer 2 after Run runs the same action object again without a new create, then 0 lets the walk
// go on.
TEST_F(WalkTest, RepeatAfterExecutionRunsTheActionAgain) {
  journal.answers = {0, 2, 0, 0};
  EXPECT_EQ(Walk("<Step Id='a' Code='9'/>"), kOk);
  EXPECT_EQ(journal.events, (Events{"create", "cb Step 'step a' phase 0 result 0 done 0/1 -> 0", "run a",
                                    "cb Step 'step a' phase 1 result 9 done 1/1 -> 2",
                                    "cb Step 'step a' phase 0 result 0 done 0/1 -> 0", "run a",
                                    "cb Step 'step a' phase 1 result 9 done 1/1 -> 0", "delete a"}));
}

TEST_F(WalkTest, RepeatBeforeExecutionMeansGoOn) {
  journal.answers = {2, 0};
  EXPECT_EQ(Walk("<Step Id='a'/>"), kOk);
  EXPECT_EQ(progress.done, 1);
}

TEST_F(WalkTest, StopBeforeExecutionSkipsTheAction) {
  journal.answers = {1};
  // Answer 1 before Run deletes a without running it, and b is never created.
  EXPECT_EQ(Walk("<Step Id='a'/><Step Id='b'/>"), kErrStopped);
  EXPECT_EQ(journal.events, (Events{"create", "cb Step 'step a' phase 0 result 0 done 0/2 -> 1", "delete a"}));
}

TEST_F(WalkTest, StopAfterAFailureEndsWithStopped) {
  journal.answers = {0, 1};
  // The stop answer after a's failing Run wins over its code 3.
  EXPECT_EQ(Walk("<Step Id='a' Code='3'/><Step Id='b'/>"), kErrStopped);
  EXPECT_EQ(journal.events.back(), "delete a");
}

TEST_F(WalkTest, StopRequestIsSeenBetweenElements) {
  journal.stopAfterRunOf = "a";
  // The stop set during a's Run ends the walk with kOk before b is created. The finish walk sees
  // it the same way, because a raises it again there.
  EXPECT_EQ(Walk("<Step Id='a'/><Step Id='b'/>"), kOk);
  EXPECT_EQ(journal.events, (Events{"create", "cb Step 'step a' phase 0 result 0 done 0/2 -> 0", "run a",
                                    "cb Step 'step a' phase 1 result 0 done 1/2 -> 0", "delete a"}));
  journal.events.clear();
  journal.stop = 0;
  EXPECT_EQ(Finish("<Step Id='a'/><Step Id='b'/>"), kOk);
  EXPECT_EQ(journal.events, (Events{"create", "run a", "delete a"}));
}

TEST_F(WalkTest, FinishWalkEndsAtTheFirstFailure) {
  // Returns b's 6; c is never created.
  EXPECT_EQ(Finish("<Step Id='a'/><Step Id='b' Code='6'/><Step Id='c'/>"), 6u);
  EXPECT_EQ(journal.events, (Events{"create", "run a", "delete a", "create", "run b", "delete b"}));
}

TEST_F(WalkTest, NullArgumentsAreRefused) {
  EXPECT_EQ(RunActionList(nullptr, nullptr, nullptr, &factory, nullptr, nullptr, nullptr, nullptr), kErrInvalidArg);
  auto doc = MakeDocument("<Action><Step Id='a'/></Action>");
  EXPECT_EQ(RunActionList(doc.root.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            kErrInvalidArg);
  EXPECT_EQ(RunFinishList(nullptr, nullptr, &factory, nullptr), kErrInvalidArg);
  // No descriptions element: like a missing template.
  EXPECT_EQ(RunActionList(doc.root.get(), nullptr, nullptr, &factory, nullptr, nullptr, nullptr, nullptr),
            kErrNoDescription);
}

}  // namespace
