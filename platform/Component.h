// The class-library component model that the widgets and screens stand on:
// objects with an owner that deletes them, a name and a tag, and events bound
// to an object's member function.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Root of every class-library object; events name their sender by it.
class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};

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

 private:
  void* object_ = nullptr;
  std::function<void(Args...)> fn_;
};

using TNotifyEvent = TEvent<TObject*>;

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

 private:
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);

  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;
  std::string name_;
  int tag_ = 0;
  bool loading_ = false;
};
