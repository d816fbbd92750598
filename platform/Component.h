// The class-library component model that the widgets and screens stand on:
// objects with an owner that deletes them, a name and a tag, and events bound
// to an object's member function.
//
// Classes also publish their properties, events and (for screen modules)
// handler methods and component fields in a class table, through which the
// screen-definition reader (platform/Formreader) builds them by name. A class
// registers itself in its own source file:
//
//   const platform::TClassInfo& TMyPanel::StaticClass() {
//     static const platform::TClassInfo& info =
//         platform::TClassBuilder<TMyPanel, TBasePanel>("TMyPanel")
//             .Int("Speed", &TMyPanel::GetSpeed, &TMyPanel::SetSpeed)
//             .Event("OnDone", &TMyPanel::OnDone)
//             .Register();
//     return info;
//   }
//   VN_REGISTER_CLASS(TMyPanel)
#pragma once

#include <any>
#include <concepts>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/Classlib.h"
#include "platform/Object.h"

namespace platform {
class TClassInfo;
}

// A bound event handler (the class library's closure): a target object and a
// function called with the event's arguments. Empty until assigned; firing an
// empty event is the caller's choice to skip.
template <typename... Args>
class TEvent {
 public:
  TEvent() = default;
  TEvent(std::nullptr_t) {}

  template <class T, class R>
  TEvent(T* object, R (T::*method)(Args...))
      : object_(object), fn_([object, method](Args... args) { (object->*method)(args...); }) {}

  // A free function or lambda; `object` only identifies the target.
  TEvent(void* object, std::function<void(Args...)> fn) : object_(object), fn_(std::move(fn)) {}

  explicit operator bool() const { return static_cast<bool>(fn_); }
  void operator()(Args... args) const { fn_(args...); }
  void* Object() const { return object_; }

  // The name of the handler method a screen definition bound (for dumps);
  // null for handlers assigned in code.
  const char* HandlerName() const { return handler_; }
  void SetHandlerName(const char* name) { handler_ = name; }

 private:
  void* object_ = nullptr;
  std::function<void(Args...)> fn_;
  const char* handler_ = nullptr;
};

// An event whose handler returns a result (R is not void).
template <typename R, typename... Args>
class TFuncEvent {
 public:
  TFuncEvent() = default;
  TFuncEvent(std::nullptr_t) {}

  template <class T>
  TFuncEvent(T* object, R (T::*method)(Args...))
      : object_(object),
        fn_([object, method](Args... args) { return (object->*method)(args...); }) {}

  TFuncEvent(void* object, std::function<R(Args...)> fn) : object_(object), fn_(std::move(fn)) {}

  explicit operator bool() const { return static_cast<bool>(fn_); }
  R operator()(Args... args) const { return fn_(args...); }
  void* Object() const { return object_; }

  const char* HandlerName() const { return handler_; }
  void SetHandlerName(const char* name) { handler_ = name; }

 private:
  void* object_ = nullptr;
  std::function<R(Args...)> fn_;
  const char* handler_ = nullptr;
};

using TNotifyEvent = TEvent<TObject*>;

// The class library's input types: the shift and mouse-button state of an
// input event, the mouse buttons (left 0, right 1, middle 2) and a point.
enum TShiftStateItem : unsigned char {
  ssShift,
  ssAlt,
  ssCtrl,
  ssLeft,
  ssRight,
  ssMiddle,
  ssDouble
};

class TShiftState {
 public:
  constexpr TShiftState() = default;
  constexpr TShiftState(std::initializer_list<TShiftStateItem> items) {
    for (TShiftStateItem i : items) bits_ |= Bit(i);
  }
  constexpr bool Contains(TShiftStateItem i) const { return (bits_ & Bit(i)) != 0; }
  constexpr TShiftState& operator<<(TShiftStateItem i) {
    bits_ |= Bit(i);
    return *this;
  }
  constexpr TShiftState& operator>>(TShiftStateItem i) {
    bits_ &= static_cast<std::uint8_t>(~Bit(i));
    return *this;
  }
  constexpr bool Empty() const { return bits_ == 0; }
  friend constexpr bool operator==(TShiftState a, TShiftState b) { return a.bits_ == b.bits_; }

 private:
  static constexpr std::uint8_t Bit(TShiftStateItem i) {
    return static_cast<std::uint8_t>(1u << i);
  }
  std::uint8_t bits_ = 0;
};

enum TMouseButton : unsigned char { mbLeft, mbRight, mbMiddle };

struct TPoint {
  int x = 0;
  int y = 0;
};

// A component owned by another is deleted by its owner, in reverse order of
// creation; deleting an owned component early takes it off its owner's list.
class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;

  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const { return components_.at(index); }

  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }
  int Tag() const { return tag_; }
  void SetTag(int tag) { tag_ = tag; }

  // True while a screen definition is applying this component's properties.
  bool Loading() const { return loading_; }
  void BeginLoading() { loading_ = true; }
  // Called once every property of a screen definition has been applied.
  virtual void Loaded() { loading_ = false; }

  // Deletes every owned component, newest first (the destructor does this
  // after a subclass's destructor body has run).
  void DestroyComponents();

  // Moves this component to another owner (or none).
  void SetOwner(TComponent* owner);

  static const platform::TClassInfo& StaticClass();

 private:
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);

  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;
  std::string name_;
  int tag_ = 0;
  bool loading_ = false;
};

// The root of a screen module: a component that owns the components its
// screen definition lists, and publishes the handlers they bind.
class TDataModule : public TComponent {
 public:
  explicit TDataModule(TComponent* owner) : TComponent(owner) {}
  static const platform::TClassInfo& StaticClass();
};

namespace platform {

// The spellings of an enumeration's values, or of a set's members by bit
// number, as screen definitions write them.
struct TEnumNames {
  std::vector<std::pair<std::string_view, int>> items;

  const std::string_view* NameOf(int value) const;
  const int* ValueOf(std::string_view name) const;
};

enum class TPropKind { Int, Bool, String, Enum, Set, Component, Object, Event };

// One published property of a class. Every accessor takes an instance of the
// declaring class as a TObject*.
struct TPropInfo {
  std::string name;
  TPropKind kind = TPropKind::Int;
  // Int, Bool (0 or 1), Enum (the value) and Set (bit i for member i).
  std::function<int(TObject*)> getInt;
  std::function<void(TObject*, int)> setInt;
  const TEnumNames* names = nullptr;  // Enum and Set
  // String: bytes in the system code page.
  std::function<std::string(TObject*)> getString;
  std::function<void(TObject*, const std::string&)> setString;
  // Component: a reference to another component of the class refClass()
  // (a function, since a class may refer to its own kind).
  const TClassInfo& (*refClass)() = nullptr;
  std::function<TComponent*(TObject*)> getComponent;
  std::function<void(TObject*, TComponent*)> setComponent;
  // Object: a sub-object the instance owns, whose properties are set in place.
  const TClassInfo& (*objectClass)() = nullptr;
  std::function<TObject*(TObject*)> getObject;
  // Event: eventType is the type of the event member; setEvent takes a
  // std::any holding that type.
  std::type_index eventType = typeid(void);
  std::function<void(TObject*, const std::any&)> setEvent;
  std::function<const char*(TObject*)> getHandlerName;
};

// A published handler method of a module class, bindable to events of the
// type eventType.
struct THandlerInfo {
  std::string name;
  std::type_index eventType = typeid(void);
  std::function<std::any(TObject*)> make;  // the event bound to this method of the module
};

// A published component field of a module class, filled in with the
// component of the same name.
struct TFieldInfo {
  std::string name;
  const TClassInfo& (*fieldClass)() = nullptr;
  std::function<void(TObject*, TComponent*)> set;
};

// The class table of one class: its name, base class, factory and what it
// publishes. Made by TClassBuilder and kept for the life of the process.
class TClassInfo {
 public:
  const std::string& Name() const { return name_; }
  const TClassInfo* Parent() const { return parent_; }
  std::type_index Type() const { return type_; }
  bool InheritsFrom(const TClassInfo* other) const;

  // Components of concrete classes are made through their one-argument
  // constructor with the given owner.
  bool CanCreate() const { return static_cast<bool>(factory_); }
  TComponent* Create(TComponent* owner) const { return factory_(owner); }

  // The published properties and events, base class first, each class's in
  // the order it declared them; a property declared again by a subclass
  // replaces the inherited one and takes the subclass's place.
  const std::vector<const TPropInfo*>& Properties() const { return props_; }
  const TPropInfo* FindProperty(std::string_view name) const;
  int IndexOf(const TPropInfo* prop) const;
  const THandlerInfo* FindHandler(std::string_view name) const;
  const TFieldInfo* FindField(std::string_view name) const;

 private:
  template <class T, class Base>
  friend class TClassBuilder;
  friend const TClassInfo& RegisterClassInfo(std::unique_ptr<TClassInfo> info);

  std::string name_;
  const TClassInfo* parent_ = nullptr;
  std::type_index type_ = typeid(void);
  std::function<TComponent*(TComponent*)> factory_;
  std::deque<TPropInfo> ownProps_;
  std::deque<THandlerInfo> handlers_;
  std::deque<TFieldInfo> fields_;
  std::vector<const TPropInfo*> props_;
};

// Adds a finished class table to the process-wide registry; a second class
// of the same name is a programming fault (std::logic_error).
const TClassInfo& RegisterClassInfo(std::unique_ptr<TClassInfo> info);
// The registered class of this name, or null.
const TClassInfo* FindClass(std::string_view name);
// The registered class of the object's dynamic type, or null.
const TClassInfo* ClassOf(const TObject* object);

namespace detail {

template <class R, class... A>
using EventFor = std::conditional_t<std::is_void_v<R>, TEvent<A...>, TFuncEvent<R, A...>>;

template <class P>
concept HasClassTable = requires {
  { P::StaticClass() } -> std::same_as<const TClassInfo&>;
};

}  // namespace detail

// Builds the class table of T, derived from Base (void for a root class).
// Getters and setters are anything std::invoke can call with a T*: member
// functions of T or of its bases, or lambdas.
template <class T, class Base = void>
class TClassBuilder {
 public:
  explicit TClassBuilder(std::string name) : info_(new TClassInfo) {
    info_->name_ = std::move(name);
    info_->type_ = typeid(T);
    if constexpr (!std::is_void_v<Base>) {
      static_assert(std::is_base_of_v<Base, T>);
      info_->parent_ = &Base::StaticClass();
    }
    if constexpr (std::is_base_of_v<TComponent, T> && !std::is_abstract_v<T> &&
                  std::is_constructible_v<T, TComponent*>) {
      info_->factory_ = [](TComponent* owner) -> TComponent* { return new T(owner); };
    }
  }

  template <class G, class S>
  TClassBuilder& Int(std::string_view name, G get, S set) {
    return Ordinal(name, TPropKind::Int, nullptr, get, set);
  }
  template <class G, class S>
  TClassBuilder& Bool(std::string_view name, G get, S set) {
    return Ordinal(name, TPropKind::Bool, nullptr, get, set);
  }
  template <class G, class S>
  TClassBuilder& Enum(std::string_view name, const TEnumNames& names, G get, S set) {
    return Ordinal(name, TPropKind::Enum, &names, get, set);
  }
  // A set property: get and set an unsigned bit mask, bit i for member i.
  template <class G, class S>
  TClassBuilder& Set(std::string_view name, const TEnumNames& names, G get, S set) {
    return Ordinal(name, TPropKind::Set, &names, get, set);
  }

  // Text in the system code page. The setter takes a std::string, or
  // anything an AnsiString converts to (RvString).
  template <class G, class S>
  TClassBuilder& String(std::string_view name, G get, S set) {
    TPropInfo& p = Add(name, TPropKind::String);
    p.getString = [get](TObject* o) -> std::string {
      decltype(auto) v = std::invoke(get, static_cast<T*>(o));
      if constexpr (std::is_convertible_v<decltype(v), std::string>) {
        return std::string(v);
      } else {
        return AnsiString(v).str();
      }
    };
    p.setString = [set](TObject* o, const std::string& v) {
      if constexpr (std::is_invocable_v<S, T*, const std::string&>) {
        std::invoke(set, static_cast<T*>(o), v);
      } else {
        std::invoke(set, static_cast<T*>(o), AnsiString(v));
      }
    };
    return *this;
  }

  // A reference to another component; the getter's pointer type names the
  // class the referenced component must have.
  template <class G, class S>
  TClassBuilder& Component(std::string_view name, G get, S set) {
    using P = std::remove_pointer_t<std::decay_t<std::invoke_result_t<G, T*>>>;
    static_assert(detail::HasClassTable<P>, "the referenced class needs a class table");
    TPropInfo& p = Add(name, TPropKind::Component);
    p.refClass = &P::StaticClass;
    p.getComponent = [get](TObject* o) -> TComponent* {
      return std::invoke(get, static_cast<T*>(o));
    };
    p.setComponent = [set](TObject* o, TComponent* c) {
      std::invoke(set, static_cast<T*>(o), dynamic_cast<P*>(c));
    };
    return *this;
  }

  // A sub-object (such as a font) whose own published properties a
  // definition sets as Name.Property.
  template <class G>
  TClassBuilder& Object(std::string_view name, G get) {
    using P = std::remove_pointer_t<std::decay_t<std::invoke_result_t<G, T*>>>;
    static_assert(detail::HasClassTable<P>, "the sub-object's class needs a class table");
    TPropInfo& p = Add(name, TPropKind::Object);
    p.objectClass = &P::StaticClass;
    p.getObject = [get](TObject* o) -> TObject* { return std::invoke(get, static_cast<T*>(o)); };
    return *this;
  }

  // An event member (a TEvent or TFuncEvent field of T or of a base).
  template <class C, class E>
  TClassBuilder& Event(std::string_view name, E C::*member) {
    static_assert(std::is_base_of_v<C, T>);
    TPropInfo& p = Add(name, TPropKind::Event);
    p.eventType = typeid(E);
    p.setEvent = [member](TObject* o, const std::any& e) {
      static_cast<T*>(o)->*member = std::any_cast<const E&>(e);
    };
    p.getHandlerName = [member](TObject* o) -> const char* {
      const E& e = static_cast<T*>(o)->*member;
      return e ? (e.HandlerName() ? e.HandlerName() : "?") : nullptr;
    };
    return *this;
  }

  // A handler method that definitions bind to events by its name.
  template <class C, class R, class... A>
  TClassBuilder& Handler(std::string_view name, R (C::*method)(A...)) {
    static_assert(std::is_base_of_v<C, T>);
    using E = detail::EventFor<R, A...>;
    THandlerInfo& h = info_->handlers_.emplace_back();
    h.name = std::string(name);
    h.eventType = typeid(E);
    const char* handlerName = h.name.c_str();  // stable: the deque never moves its elements
    h.make = [method, handlerName](TObject* module) -> std::any {
      E e(static_cast<C*>(static_cast<T*>(module)), method);
      e.SetHandlerName(handlerName);
      return std::any(std::move(e));
    };
    return *this;
  }

  // A component field that is set to the component of the same name.
  template <class C, class P>
  TClassBuilder& Field(std::string_view name, P* C::*member) {
    static_assert(std::is_base_of_v<C, T> && std::is_base_of_v<TComponent, P>);
    static_assert(detail::HasClassTable<P>, "the field's class needs a class table");
    TFieldInfo& f = info_->fields_.emplace_back();
    f.name = std::string(name);
    f.fieldClass = &P::StaticClass;
    f.set = [member](TObject* module, TComponent* c) {
      static_cast<T*>(module)->*member = dynamic_cast<P*>(c);
    };
    return *this;
  }

  const TClassInfo& Register() { return RegisterClassInfo(std::move(info_)); }

 private:
  TPropInfo& Add(std::string_view name, TPropKind kind) {
    TPropInfo& p = info_->ownProps_.emplace_back();
    p.name = std::string(name);
    p.kind = kind;
    return p;
  }

  template <class G, class S>
  TClassBuilder& Ordinal(std::string_view name, TPropKind kind, const TEnumNames* names, G get,
                         S set) {
    using V = std::decay_t<std::invoke_result_t<G, T*>>;
    TPropInfo& p = Add(name, kind);
    p.names = names;
    p.getInt = [get](TObject* o) { return static_cast<int>(std::invoke(get, static_cast<T*>(o))); };
    p.setInt = [set](TObject* o, int v) {
      if constexpr (std::is_same_v<V, bool>) {
        std::invoke(set, static_cast<T*>(o), v != 0);
      } else {
        std::invoke(set, static_cast<T*>(o), static_cast<V>(v));
      }
    };
    return *this;
  }

  std::unique_ptr<TClassInfo> info_;
};

}  // namespace platform

// Registers T's class table when the program starts, so that definitions
// find the class by name.
#define VN_REGISTER_CLASS(T) \
  [[maybe_unused]] static const ::platform::TClassInfo& vn_class_registered_##T = T::StaticClass();
