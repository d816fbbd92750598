#include "platform/Component.h"

#include <algorithm>

TComponent::TComponent(TComponent* owner) { SetOwner(owner); }

TComponent::~TComponent() {
  DestroyComponents();
  SetOwner(nullptr);
}

void TComponent::DestroyComponents() {
  // Each owned destructor unlinks itself from this list.
  while (!components_.empty()) delete components_.back();
}

void TComponent::SetOwner(TComponent* owner) {
  if (owner == owner_) return;
  if (owner_) owner_->RemoveComponent(this);
  owner_ = owner;
  if (owner_) owner_->InsertComponent(this);
}

void TComponent::InsertComponent(TComponent* component) { components_.push_back(component); }

void TComponent::RemoveComponent(TComponent* component) {
  auto it = std::find(components_.rbegin(), components_.rend(), component);
  if (it != components_.rend()) components_.erase(std::next(it).base());
}
