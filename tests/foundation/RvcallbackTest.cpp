/*
 * Exercises callbacks that tie an object to one of its member functions and are then called like a
 * function. RvMethodCallbackN makes the bound value, which is kept and called as the matching
 * RvBaseCallbackN. Target records what a call delivered in its public fields, so a test reads the
 * effect there. The callbacks reach the object itself and not a copy, so the object has to outlive
 * every call made through them.
 */
#include "foundation/Rvcallback.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

class Target {
 public:
  virtual ~Target() = default;
  void Tick(int n) { total += n; }
  bool Event(int code) { return code == 6; }
  int Other(int code) { return code + 1; }
  int Twice(int code) { return code * 2; }
  void Menu() { ++menu; }
  // Returns one less than count, so a 9 for a passed 10 shows that both the argument and the
  // result came through unchanged.
  int Read(void* buffer, int count) {
    last_buffer = buffer;
    return count - 1;
  }
  // Answers through the pointer: y = 96 with a non-null surface stores 196, which depends on all
  // three arguments.
  void Draw(void* surface, int y, int* out) { *out = y + (surface ? 100 : 0); }
  void Text(void* sender, std::string text) {
    last_sender = sender;
    text += "!";  // changes only this copy
    last_text = text;
  }
  virtual int Kind() { return 1; }

  int total = 0;
  int menu = 0;
  void* last_buffer = nullptr;
  void* last_sender = nullptr;
  std::string last_text;
};

class Derived : public Target {
 public:
  int Kind() override { return 2; }
};

TEST(Rvcallback, EmptyUntilBoundAndAfterClear) {
  RvBaseCallback1<void, int> cb;
  EXPECT_FALSE(cb.IsValid());
  Target t;
  cb = RvMethodCallback1<Target, void, int>(&t, &Target::Tick);
  EXPECT_TRUE(cb.IsValid());
  cb.Clear();
  EXPECT_FALSE(cb.IsValid());
  EXPECT_TRUE((cb == RvBaseCallback1<void, int>()));  // all fields zero again
}

TEST(Rvcallback, CallingAnEmptyCallbackRaisesInvalidCallback) {
  RvBaseCallback0<void> c0;
  RvBaseCallback2<int, void*, int> c2;
  RvBaseCallback3<void, void*, int, int*> c3;
  // Caught by hand because the message text is checked too, which EXPECT_THROW cannot do; the
  // other arities below check only the type.
  try {
    c0();
    FAIL() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Invalid Callback");
  }
  EXPECT_THROW(c2(nullptr, 4), std::logic_error);
  EXPECT_THROW(c3(nullptr, 1, nullptr), std::logic_error);
  EXPECT_FALSE(c0.IsValid());
}

TEST(Rvcallback, CallsTheBoundMemberWithEveryArity) {
  Target t;
  RvBaseCallback0<void> menu = RvMethodCallback0<Target, void>(&t, &Target::Menu);
  menu();
  EXPECT_EQ(t.menu, 1);

  RvBaseCallback1<bool, int> ev = RvMethodCallback1<Target, bool, int>(&t, &Target::Event);
  EXPECT_TRUE(ev(6));
  EXPECT_FALSE(ev(5));

  char buf[4];
  RvBaseCallback2<int, void*, int> rd = RvMethodCallback2<Target, int, void*, int>(&t, &Target::Read);
  EXPECT_EQ(rd(buf, 10), 9);
  EXPECT_EQ(t.last_buffer, buf);

  int out = 0;
  RvBaseCallback3<void, void*, int, int*> dr =
      RvMethodCallback3<Target, void, void*, int, int*>(&t, &Target::Draw);
  dr(&t, 96, &out);
  EXPECT_EQ(out, 196);
}

TEST(Rvcallback, ClassArgumentsArriveAsTheCalleesOwnCopy) {
  Target t;
  RvBaseCallback2<void, void*, std::string> log =
      RvMethodCallback2<Target, void, void*, std::string>(&t, &Target::Text);
  const std::string msg = "AllocErr";
  log(&t, msg);
  EXPECT_EQ(msg, "AllocErr");
  EXPECT_EQ(t.last_text, "AllocErr!");
  EXPECT_EQ(t.last_sender, &t);
}

TEST(Rvcallback, CopiesCallTheSameMemberOnTheSameObject) {
  Target t;
  RvBaseCallback1<void, int> a = RvMethodCallback1<Target, void, int>(&t, &Target::Tick);
  RvBaseCallback1<void, int> b = a;
  RvBaseCallback1<void, int> c;
  c = b;
  a(1);
  b(2);
  c(3);
  // The sum 1 + 2 + 3 shows that the original, the copy and the assigned copy all reached the one
  // object.
  EXPECT_EQ(t.total, 6);
}

TEST(Rvcallback, VirtualMembersDispatchOnTheObject) {
  Derived d;
  Target* base = &d;
  // The member pointer names Target::Kind, but a pointer to a virtual member still dispatches on
  // the object, so the call gives 2 and not 1.
  RvBaseCallback0<int> kind = RvMethodCallback0<Target, int>(base, &Target::Kind);
  EXPECT_EQ(kind(), 2);
}

TEST(Rvcallback, EqualityIsSameObjectAndSameMember) {
  Target t1, t2;
  using Cb = RvBaseCallback1<int, int>;
  Cb a = RvMethodCallback1<Target, int, int>(&t1, &Target::Other);
  Cb b = RvMethodCallback1<Target, int, int>(&t1, &Target::Other);  // bound elsewhere
  Cb other_object = RvMethodCallback1<Target, int, int>(&t2, &Target::Other);
  Cb other_member = RvMethodCallback1<Target, int, int>(&t1, &Target::Twice);
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == other_object);
  EXPECT_FALSE(a == other_member);
  EXPECT_FALSE(a == Cb());

  // The display-change listener type exists under its own name.
  static_assert(std::is_same_v<RvDDrawNotifyEvent, RvBaseCallback2<void, DirectX::TDDraw*, int>>);
}

TEST(Rvcallback, ExceptionsOfTheBoundMemberPassThrough) {
  struct Thrower {
    void Go(int) { throw std::runtime_error("boom"); }
  } th;
  // The target class here is local and unrelated to Target; the template needs no common base
  // class.
  RvBaseCallback1<void, int> cb = RvMethodCallback1<Thrower, void, int>(&th, &Thrower::Go);
  EXPECT_THROW(cb(1), std::runtime_error);
  // A throwing member does not unbind the callback, so it may be called again.
  EXPECT_TRUE(cb.IsValid());
}

}  // namespace
