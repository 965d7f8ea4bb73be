// The helpers that carry work and answers: steps run in order or together, move-only functions,
// and callbacks bound to an object that may be gone.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/steps.hpp"
#include "base/unique_function.hpp"
#include "base/weak_binding.hpp"

namespace nuvro {
namespace {

using Next = std::function<void(Status<std::string>)>;

// Steps that say when they begin and keep what they are to answer, so that a test answers them
// in the order it likes.
struct HeldSteps {
  // Names in the order the steps began. A step from failing_at_once is listed here but adds
  // nothing to answers, so the two indexes can differ.
  std::vector<std::string> begun;
  std::vector<Next> answers;
  std::vector<Status<std::string>> heard;

  // The step only stores its callback and returns, so it stays pending until the test calls the
  // matching entry of answers. It captures this, so the HeldSteps must stay in place while a
  // runner can still call its steps.
  Step<std::string> step(const std::string& name) {
    return [this, name](Next next) {
      begun.push_back(name);
      answers.push_back(std::move(next));
    };
  }
  // Answers before it returns, so the runner hears the failure while it is still starting steps.
  Step<std::string> failing_at_once(const std::string& name) {
    return [this, name](const Next& next) {
      begun.push_back(name);
      next(Failure{name + " failed"});
    };
  }
  // Keeps every status instead of the last one, so the size of heard reveals a second report.
  std::function<void(Status<std::string>)> done() {
    return [this](Status<std::string> status) { heard.push_back(std::move(status)); };
  }
};

TEST(RunInOrder, EachStepBeginsOnceTheOneBeforeEndedWell) {
  HeldSteps steps;
  run_in_order<std::string>({steps.step("a"), steps.step("b"), steps.step("c")}, steps.done());
  EXPECT_EQ(steps.begun, std::vector<std::string>{"a"});
  steps.answers[0](Done{});
  EXPECT_EQ(steps.begun, (std::vector<std::string>{"a", "b"}));
  steps.answers[1](Done{});
  EXPECT_TRUE(steps.heard.empty());
  steps.answers[2](Done{});
  ASSERT_EQ(steps.heard.size(), 1u);
  EXPECT_TRUE(steps.heard[0]);
}

TEST(RunInOrder, TheFirstFailureEndsThemAndIsHeardOnce) {
  HeldSteps steps;
  run_in_order<std::string>({steps.step("a"), steps.step("b"), steps.step("c")}, steps.done());
  steps.answers[0](Failure{std::string("a failed")});
  EXPECT_EQ(steps.begun, std::vector<std::string>{"a"}) << "no step after a failure begins";
  ASSERT_EQ(steps.heard.size(), 1u);
  EXPECT_EQ(steps.heard[0].error(), "a failed");
}

TEST(RunTogether, AllBeginAtOnceAndSuccessWaitsForTheLast) {
  HeldSteps steps;
  run_together<std::string>({steps.step("a"), steps.step("b"), steps.step("c")}, steps.done());
  EXPECT_EQ(steps.begun, (std::vector<std::string>{"a", "b", "c"}));
  steps.answers[2](Done{});
  steps.answers[0](Done{});
  steps.answers[0](Done{});  // a step that answers twice counts once
  // Three answers have come by now, but only from c and a. A plain count of calls would have
  // reached three and reported success without b.
  EXPECT_TRUE(steps.heard.empty());
  steps.answers[1](Done{});
  ASSERT_EQ(steps.heard.size(), 1u);
  EXPECT_TRUE(steps.heard[0]);
}

TEST(RunTogether, AFailureIsHeardAtOnceAndStepsNotYetBegunAreNotBegun) {
  HeldSteps steps;
  run_together<std::string>({steps.step("a"), steps.failing_at_once("b"), steps.step("c")}, steps.done());
  // The failure of b arrives inside its own start, before c has had its turn.
  EXPECT_EQ(steps.begun, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(steps.heard.size(), 1u);
  EXPECT_EQ(steps.heard[0].error(), "b failed");
  // Index 0 is a, the only step here that kept its callback. Its late failure and its late success
  // must both be dropped.
  steps.answers[0](Failure{std::string("a failed too")});
  steps.answers[0](Done{});
  EXPECT_EQ(steps.heard.size(), 1u) << "nothing is heard after the first failure";
}

TEST(RunTogether, NoStepsSucceedAtOnce) {
  HeldSteps steps;
  run_together<std::string>({}, steps.done());
  run_in_order<std::string>({}, steps.done());
  ASSERT_EQ(steps.heard.size(), 2u);
  EXPECT_TRUE(steps.heard[0] && steps.heard[1]);
}

// What a function owns lives as long as the function holds it, in place or on the heap.
TEST(UniqueFunction, OwnsWhatItHoldsMovesItAndLetsItGoOnce) {
  // The padding makes this capture much larger than the bare shared_ptr, to force the heap case.
  // In-place storage big enough for it would leave that case untested.
  struct Large {
    std::shared_ptr<int> owned;
    char padding[128] = {};
  };
  // The use count is the probe: 1 for this variable, 2 while a function also holds it. Each round
  // must end at 1 or the next one starts wrong.
  auto owned = std::make_shared<int>(7);
  for (const bool large : {false, true}) {
    SCOPED_TRACE(large ? "on the heap" : "in place");
    UniqueFunction<int(int)> function;
    if (large)
      function = [held = Large{owned}](int add) { return *held.owned + add; };
    else
      function = [held = owned](int add) { return *held + add; };
    EXPECT_EQ(owned.use_count(), 2);
    EXPECT_EQ(function(1), 8);
    UniqueFunction<int(int)> moved = std::move(function);
    EXPECT_FALSE(function);  // NOLINT(bugprone-use-after-move): what a move leaves is empty
    EXPECT_EQ(moved(2), 9);
    EXPECT_EQ(owned.use_count(), 2) << "moved, not copied";
    // Assigning an empty function must destroy the old callable right away, not at the end of the
    // scope.
    moved = UniqueFunction<int(int)>();
    EXPECT_EQ(owned.use_count(), 1) << "let go when replaced";
  }
  auto only = std::make_unique<int>(3);
  // The captured unique_ptr makes this lambda impossible to copy, so compiling is already part of
  // the test.
  UniqueFunction<int()> move_only = [held = std::move(only)] { return *held; };
  EXPECT_EQ(move_only(), 3);
}

// The base class lets a weak reference be had from a plain pointer, provided a shared_ptr already
// owns the object.
struct Counter : std::enable_shared_from_this<Counter> {
  int calls = 0;
  int add(int by) { return calls += by; }
};

TEST(BindWeak, CallsWhileTheObjectLivesAndDoesNothingOnceItIsGone) {
  auto counter = std::make_shared<Counter>();
  auto bound = bind_weak(counter.get(), &Counter::add);
  EXPECT_EQ(bound(2), 2);
  EXPECT_EQ(bound(3), 5);
  EXPECT_EQ(counter.use_count(), 1) << "the binding keeps nothing alive";
  counter.reset();
  // A call that still ran would give 5 + 4 = 9; the 0 is the value-initialized int.
  EXPECT_EQ(bound(4), 0);
}

}  // namespace
}  // namespace nuvro
