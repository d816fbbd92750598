/*
 * Implements component ownership and the process-wide registry of class tables. An owner and its
 * components stay linked both ways through SetOwner, which construction, destruction and moves all
 * use. Each StaticClass builds its table once, base class first, and RegisterClassInfo merges the
 * inherited properties before storing it. Later lookups go by class name or by an object's dynamic
 * type, and a mutex guards the registry's maps.
 */
#include "platform/Component.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>

TComponent::TComponent(TComponent* owner) {
  SetOwner(owner);
}

// Owned components go first, while this object's list still exists for their destructors to unlink
// from; then this one leaves its own owner.
TComponent::~TComponent() {
  DestroyComponents();
  SetOwner(nullptr);
}

void TComponent::DestroyComponents() {
  // Each owned destructor unlinks itself from this list.
  while (!components_.empty()) delete components_.back();
}

void TComponent::SetOwner(TComponent* owner) {
  // Setting the same owner again keeps the component's place in the list, and with it the deletion
  // order.
  if (owner == owner_) return;
  if (owner_) owner_->RemoveComponent(this);
  owner_ = owner;
  if (owner_) owner_->InsertComponent(this);
}

void TComponent::InsertComponent(TComponent* component) {
  components_.push_back(component);
}

void TComponent::RemoveComponent(TComponent* component) {
  // Searching from the back finds the newest component at once, which is the usual case while
  // DestroyComponents runs.
  auto it = std::find(components_.rbegin(), components_.rend(), component);
  // A reverse iterator's base() is one past its element, hence the next: for the last of three,
  // base() is the end and next(it).base() is index 2.
  if (it != components_.rend()) components_.erase(std::next(it).base());
}

const platform::TClassInfo& TComponent::StaticClass() {
  static const platform::TClassInfo& info = platform::TClassBuilder<TComponent>("TComponent")
                                                .Int("Tag", &TComponent::Tag, &TComponent::SetTag)
                                                .Register();
  return info;
}

const platform::TClassInfo& TDataModule::StaticClass() {
  static const platform::TClassInfo& info =
      platform::TClassBuilder<TDataModule, TComponent>("TDataModule").Register();
  return info;
}

VN_REGISTER_CLASS(TComponent)
VN_REGISTER_CLASS(TDataModule)

namespace platform {

const std::string_view* TEnumNames::NameOf(int value) const {
  for (const auto& item : items)
    if (item.second == value) return &item.first;
  return nullptr;
}

const int* TEnumNames::ValueOf(std::string_view name) const {
  for (const auto& item : items)
    if (item.first == name) return &item.second;
  return nullptr;
}

// A class counts as inheriting from itself; a null argument gives false.
bool TClassInfo::InheritsFrom(const TClassInfo* other) const {
  for (const TClassInfo* c = this; c; c = c->parent_)
    if (c == other) return true;
  return false;
}

// No walk up the parents is needed, since props_ already includes the inherited properties.
const TPropInfo* TClassInfo::FindProperty(std::string_view name) const {
  for (const TPropInfo* p : props_)
    if (p->name == name) return p;
  return nullptr;
}

// Compares addresses, not names: a base property that this class redeclared gives -1.
int TClassInfo::IndexOf(const TPropInfo* prop) const {
  for (std::size_t i = 0; i < props_.size(); ++i)
    if (props_[i] == prop) return static_cast<int>(i);
  return -1;
}

// Handlers are not merged like properties, so this climbs from the subclass up and the most
// derived one of a name wins.
const THandlerInfo* TClassInfo::FindHandler(std::string_view name) const {
  for (const TClassInfo* c = this; c; c = c->parent_)
    for (const THandlerInfo& h : c->handlers_)
      if (h.name == name) return &h;
  return nullptr;
}

const TFieldInfo* TClassInfo::FindField(std::string_view name) const {
  for (const TClassInfo* c = this; c; c = c->parent_)
    for (const TFieldInfo& f : c->fields_)
      if (f.name == name) return &f;
  return nullptr;
}

namespace {

// The deque owns the tables and both maps point into them. std::less<> lets byName be searched
// with a string_view.
struct Registry {
  std::mutex lock;
  std::deque<std::unique_ptr<TClassInfo>> classes;
  std::map<std::string, const TClassInfo*, std::less<>> byName;
  std::map<std::type_index, const TClassInfo*> byType;
};

// Created on first use, so classes can register during static initialisation in whatever order
// their source files run.
Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

const TClassInfo& RegisterClassInfo(std::unique_ptr<TClassInfo> info) {
  // The full property list: the base class's, with redeclared names taken
  // out, then this class's own.
  if (info->parent_) {
    for (const TPropInfo* p : info->parent_->props_) {
      const bool redeclared =
          std::any_of(info->ownProps_.begin(), info->ownProps_.end(),
                      [p](const TPropInfo& own) { return own.name == p->name; });
      // If the base lists Tag, Left and this class redeclares Tag, the result is Left, Tag.
      if (!redeclared) info->props_.push_back(p);
    }
  }
  for (const TPropInfo& p : info->ownProps_) {
    // The count includes p itself, so 1 means unique.
    if (std::count_if(info->ownProps_.begin(), info->ownProps_.end(),
                      [&p](const TPropInfo& q) { return q.name == p.name; }) != 1) {
      throw std::logic_error("property published twice: " + info->name_ + "." + p.name);
    }
    info->props_.push_back(&p);
  }
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  // Checked before anything is stored, so a duplicate leaves the registry unchanged.
  if (r.byName.count(info->name_) || r.byType.count(info->type_)) {
    throw std::logic_error("class registered twice: " + info->name_);
  }
  const TClassInfo* stored = info.get();
  r.classes.push_back(std::move(info));
  r.byName.emplace(stored->name_, stored);
  r.byType.emplace(stored->type_, stored);
  return *stored;
}

const TClassInfo* FindClass(std::string_view name) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.byName.find(name);
  return it == r.byName.end() ? nullptr : it->second;
}

const TClassInfo* ClassOf(const TObject* object) {
  if (!object) return nullptr;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  // The match is exact: an object of an unregistered subclass gives null, not its base's table.
  auto it = r.byType.find(std::type_index(typeid(*object)));
  return it == r.byType.end() ? nullptr : it->second;
}

}  // namespace platform
