/*
 * Checks how a delegate compares, calls and converts to bool. One table sets delegates made from
 * free functions, methods and lambdas against each other in both directions; the other tests call
 * them and look at what the callees wrote or returned. The helper callees write values that
 * differ, so the output tells which one ran.
 */
#include "core/delegate.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Handler = Delegate<void(std::vector<int>&)>;

void AppendOne(std::vector<int>& out) { out.push_back(1); }
void AppendTwo(std::vector<int>& out) { out.push_back(2); }

struct Base {
  virtual ~Base() = default;
  // 10 differs from the ids used in these tests (1, 2 and 3), so a call that missed the override
  // would show.
  virtual void Append(std::vector<int>& out) { out.push_back(10); }
};

struct Recorder : Base {
  explicit Recorder(int id) : Id(id) {}
  void Append(std::vector<int>& out) override { out.push_back(Id); }
  void AppendTwice(std::vector<int>& out) { out.insert(out.end(), {Id, Id}); }
  void AppendConst(std::vector<int>& out) const { out.push_back(-Id); }
  int Id;
};

TEST(Delegate, IdentityFollowsFunctionAndObject) {
  Recorder a(1), b(2);
  const auto lambda = [](std::vector<int>& out) { out.push_back(7); };
  // Copies of a delegate made from a lambda compare equal, while wrapping the same lambda again
  // gives a new identity. That is why this one is made once and copied, and the table also wraps
  // `lambda` twice.
  Handler lambdaDelegate(lambda);
  Handler lambdaCopy = lambdaDelegate;

  struct Case {
    const char* what;
    Handler left, right;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"same free function", Handler(&AppendOne), Handler(&AppendOne), true},
      {"different free functions", Handler(&AppendOne), Handler(&AppendTwo), false},
      {"same method, same object, made twice", Handler(&a, &Recorder::AppendTwice), Handler(&a, &Recorder::AppendTwice), true},
      {"same method, other object", Handler(&a, &Recorder::AppendTwice), Handler(&b, &Recorder::AppendTwice), false},
      {"other method, same object", Handler(&a, &Recorder::AppendTwice), Handler(&a, &Recorder::Append), false},
      {"const method", Handler(&a, &Recorder::AppendConst), Handler(&a, &Recorder::AppendConst), true},
      {"virtual slot through base and derived pointer", Handler(static_cast<Base*>(&a), &Base::Append), Handler(&a, &Base::Append), true},
      {"copies of one lambda delegate", lambdaDelegate, lambdaCopy, true},
      {"two delegates made from one lambda", Handler(lambda), Handler(lambda), false},
      {"free function vs member", Handler(&AppendOne), Handler(&a, &Recorder::Append), false},
      {"empty vs empty", Handler(), Handler(), true},
      {"empty vs free function", Handler(), Handler(&AppendOne), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.left == c.right, c.equal) << c.what;
    // Equality has to hold in both directions, whichever kind stands on the left.
    EXPECT_EQ(c.right == c.left, c.equal) << c.what << " (reversed)";
  }
}

TEST(Delegate, CallsWhatItWasMadeFrom) {
  Recorder a(3);
  int calls = 0;
  Handler counting([&calls](std::vector<int>& out) { out.push_back(++calls * 100); });
  Handler countingCopy = counting;

  std::vector<int> out;
  Handler{&AppendOne}(out);
  Handler{&a, &Recorder::AppendTwice}(out);
  Handler{&a, &Recorder::AppendConst}(out);
  Handler{static_cast<Base*>(&a), &Base::Append}(out);  // virtual: runs the override
  counting(out);
  countingCopy(out);  // copies share the one functor and its state
  // In order: AppendOne gives 1, AppendTwice 3 and 3, AppendConst -3, the override 3, and the
  // counter 1 * 100 and then 2 * 100.
  EXPECT_EQ(out, (std::vector<int>{1, 3, 3, -3, 3, 100, 200}));
}

TEST(Delegate, EmptyReportsAndThrowsWhenCalled) {
  Handler empty;
  // The cast gives the null the type of a function pointer. A delegate made from it counts as
  // empty and equals a default one.
  Handler fromNull(static_cast<void (*)(std::vector<int>&)>(nullptr));
  std::vector<int> out;
  EXPECT_FALSE(empty);
  EXPECT_FALSE(fromNull);
  EXPECT_TRUE(empty == fromNull);
  EXPECT_THROW(empty(out), std::bad_function_call);
  EXPECT_TRUE(Handler(&AppendOne));
}

TEST(Delegate, ReturnsTheCalleesResult) {
  struct Adder {
    int Base;
    int Add(int v) const { return Base + v; }
  };
  Adder adder{40};
  Delegate<int(int)> member(&adder, &Adder::Add);
  Delegate<int(int)> functor([](int v) { return v * 2; });
  // 40 + 2 through the bound object, and 21 * 2 from the functor.
  EXPECT_EQ(member(2), 42);
  EXPECT_EQ(functor(21), 42);
}

}  // namespace
