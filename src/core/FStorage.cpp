#include "core/FStorage.h"

#include <algorithm>

TFObject::~TFObject() {
  // Reached without Free (plain delete): still take this object out of its
  // owner's list so the owner never holds a dangling entry.
  if (FRegistered) {
    FRegistered = false;
    if (auto* c = dynamic_cast<TFContainer*>(Owner)) c->Remove(this);
  }
}

void TFObject::AfterConstruction() {
  if (auto* c = dynamic_cast<TFContainer*>(Owner)) {
    c->Add(this);
    FRegistered = true;
  }
}

void TFObject::BeforeDestruction() {
  if (!FRegistered) return;
  FRegistered = false;
  if (auto* c = dynamic_cast<TFContainer*>(Owner)) c->Remove(this);
}

void TFObject::Free() {
  BeforeDestruction();
  delete this;
}

TFContainer::~TFContainer() {
  // Free has done this already; a container destroyed by delete, or living
  // as a member, still destroys its children.
  DeleteAll();
}

void TFContainer::Add(TFObject* child) {
  BeforeAdd(child);
  Children.push_back(child);
}

void TFContainer::Remove(TFObject* child) {
  auto it = std::find(Children.begin(), Children.end(), child);
  if (it != Children.end()) Children.erase(it);
}

void TFContainer::DeleteAll() {
  // Index walk: the list is not touched by the children (their owner link
  // is cleared first, so they do not call back into Remove).
  for (size_t i = Children.size(); i-- > 0;) {
    TFObject* child = Children[i];
    if (!child) continue;
    child->Owner = nullptr;
    child->FRegistered = false;
    child->Free();
  }
  std::vector<TFObject*>().swap(Children);
}

void TFContainer::BeforeDestruction() {
  DeleteAll();
  TFObject::BeforeDestruction();
}
