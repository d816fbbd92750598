/*
 * Checks ownership and events of TComponent through a subclass whose destructor writes its name to
 * a log held by the test. The order of the entries shows the order of deletion, and the log has to
 * outlive the components that point to it.
 */
#include "platform/Component.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Logged : public TComponent {
 public:
  Logged(TComponent* owner, std::string name, std::vector<std::string>* log)
      : TComponent(owner), log_(log) {
    SetName(std::move(name));
  }
  ~Logged() override { log_->push_back(Name()); }

  // The cast holds only because the test passes a Logged as the sender.
  void Fire(TObject* sender) { log_->push_back("fired by " + static_cast<Logged*>(sender)->Name()); }

 private:
  std::vector<std::string>* log_;
};

TEST(Component, OwnerDeletesInReverseCreationOrder) {
  std::vector<std::string> log;
  auto* root = new Logged(nullptr, "root", &log);
  new Logged(root, "a", &log);
  auto* b = new Logged(root, "b", &log);
  // Owned by b, so root counts three components and b1 goes right after b's own destructor body.
  new Logged(b, "b1", &log);
  new Logged(root, "c", &log);
  EXPECT_EQ(root->ComponentCount(), 3);
  delete root;
  // As in the class library, the owner's own destructor body runs first.
  EXPECT_EQ(log, (std::vector<std::string>{"root", "c", "b", "b1", "a"}));
}

TEST(Component, DeletedEarlyUnlinksFromOwner) {
  std::vector<std::string> log;
  auto* root = new Logged(nullptr, "root", &log);
  auto* a = new Logged(root, "a", &log);
  new Logged(root, "b", &log);
  // Unless a leaves root's list here, deleting root would delete it a second time.
  delete a;
  ASSERT_EQ(root->ComponentCount(), 1);
  EXPECT_EQ(root->Components(0)->Name(), "b");
  delete root;
  EXPECT_EQ(log, (std::vector<std::string>{"a", "root", "b"}));
}

TEST(Component, EventsBindMemberFunctions) {
  std::vector<std::string> log;
  Logged target(nullptr, "target", &log);
  Logged sender(nullptr, "sender", &log);
  TNotifyEvent empty;
  EXPECT_FALSE(empty);
  TNotifyEvent ev(&target, &Logged::Fire);
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev.Object(), &target);
  ev(&sender);
  EXPECT_EQ(log, (std::vector<std::string>{"fired by sender"}));
}

}  // namespace
