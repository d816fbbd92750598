// Callback objects: one object and one of its member functions behind a call
// of a fixed signature, so that a component can call back into its owner
// without knowing the owner's class. A callback is a plain value: it neither
// owns nor keeps its object alive, and copying it copies three fields.
#pragma once

#include <cstring>
#include <type_traits>

namespace DirectX {
class TDDraw;
}

// Raises std::logic_error("Invalid Callback"); kept out of line so that every
// call operator stays small.
[[noreturn]] void RvThrowInvalidCallback();

namespace rv_callback_detail {

// Room for any member-function pointer (two words in the Itanium ABI, which
// both g++ and clang use here). Unused bytes stay zero so that two bindings
// of one member compare equal byte for byte.
inline constexpr std::size_t kMemberSize = 2 * sizeof(void*);

struct Member {
  alignas(void*) unsigned char bytes[kMemberSize];
};

template <typename M>
void StoreMember(Member& dst, M member) {
  static_assert(sizeof(M) <= kMemberSize, "member-function pointer too large");
  static_assert(std::is_trivially_copyable_v<M>);
  std::memset(dst.bytes, 0, kMemberSize);
  std::memcpy(dst.bytes, &member, sizeof(M));
}

template <typename M>
M LoadMember(const void* src) {
  M member;
  std::memcpy(&member, src, sizeof(M));
  return member;
}

}  // namespace rv_callback_detail

// The common part of the four callback templates: invoker, object, member.
template <typename Invoker>
class RvCallbackFields {
 public:
  RvCallbackFields() { Clear(); }

  void Clear() {
    invoker_ = nullptr;
    object_ = nullptr;
    std::memset(member_.bytes, 0, sizeof(member_.bytes));
  }

  bool IsValid() const { return invoker_ != nullptr; }

  // Same object and same member function; the invokers are not compared.
  bool operator==(const RvCallbackFields& other) const {
    return object_ == other.object_ &&
           std::memcmp(member_.bytes, other.member_.bytes, sizeof(member_.bytes)) == 0;
  }

 protected:
  template <typename M>
  void Bind(Invoker invoker, void* object, M member) {
    Clear();
    invoker_ = invoker;
    object_ = object;
    rv_callback_detail::StoreMember(member_, member);
  }

  Invoker Checked() const {
    if (invoker_ == nullptr) RvThrowInvalidCallback();
    return invoker_;
  }

  Invoker invoker_;
  void* object_;
  rv_callback_detail::Member member_;
};

template <typename R>
class RvBaseCallback0 : public RvCallbackFields<R (*)(void*, const void*)> {
 public:
  using Invoker = R (*)(void*, const void*);
  R operator()() const { return this->Checked()(this->object_, &this->member_); }
};

template <typename R, typename A1>
class RvBaseCallback1 : public RvCallbackFields<R (*)(void*, const void*, A1)> {
 public:
  using Invoker = R (*)(void*, const void*, A1);
  R operator()(A1 a1) const { return this->Checked()(this->object_, &this->member_, a1); }
};

template <typename R, typename A1, typename A2>
class RvBaseCallback2 : public RvCallbackFields<R (*)(void*, const void*, A1, A2)> {
 public:
  using Invoker = R (*)(void*, const void*, A1, A2);
  R operator()(A1 a1, A2 a2) const {
    return this->Checked()(this->object_, &this->member_, a1, a2);
  }
};

template <typename R, typename A1, typename A2, typename A3>
class RvBaseCallback3 : public RvCallbackFields<R (*)(void*, const void*, A1, A2, A3)> {
 public:
  using Invoker = R (*)(void*, const void*, A1, A2, A3);
  R operator()(A1 a1, A2 a2, A3 a3) const {
    return this->Checked()(this->object_, &this->member_, a1, a2, a3);
  }
};

// Binders: made in place from an object and a member function, then copied
// into a variable of the base type.
template <class T, typename R>
class RvMethodCallback0 : public RvBaseCallback0<R> {
 public:
  using Method = R (T::*)();
  RvMethodCallback0(T* object, Method method) { this->Bind(&Invoke, object, method); }
  static R Invoke(void* object, const void* member) {
    return (static_cast<T*>(object)->*rv_callback_detail::LoadMember<Method>(member))();
  }
};

template <class T, typename R, typename A1>
class RvMethodCallback1 : public RvBaseCallback1<R, A1> {
 public:
  using Method = R (T::*)(A1);
  RvMethodCallback1(T* object, Method method) { this->Bind(&Invoke, object, method); }
  static R Invoke(void* object, const void* member, A1 a1) {
    return (static_cast<T*>(object)->*rv_callback_detail::LoadMember<Method>(member))(a1);
  }
};

template <class T, typename R, typename A1, typename A2>
class RvMethodCallback2 : public RvBaseCallback2<R, A1, A2> {
 public:
  using Method = R (T::*)(A1, A2);
  RvMethodCallback2(T* object, Method method) { this->Bind(&Invoke, object, method); }
  static R Invoke(void* object, const void* member, A1 a1, A2 a2) {
    return (static_cast<T*>(object)->*rv_callback_detail::LoadMember<Method>(member))(a1, a2);
  }
};

template <class T, typename R, typename A1, typename A2, typename A3>
class RvMethodCallback3 : public RvBaseCallback3<R, A1, A2, A3> {
 public:
  using Method = R (T::*)(A1, A2, A3);
  RvMethodCallback3(T* object, Method method) { this->Bind(&Invoke, object, method); }
  static R Invoke(void* object, const void* member, A1 a1, A2 a2, A3 a3) {
    return (static_cast<T*>(object)->*rv_callback_detail::LoadMember<Method>(member))(a1, a2,
                                                                                     a3);
  }
};

// The display-change listener: (display device, phase).
using RvDDrawNotifyEvent = RvBaseCallback2<void, DirectX::TDDraw*, int>;
