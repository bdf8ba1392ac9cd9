#pragma once
// The owned-object tree.
//
// Every model object has an owner; container objects keep an ordered list
// of the children they own. An object created with a container as owner
// appends itself to the container's list once it is fully built and takes
// itself out again before it is torn down; destroying a container destroys
// its children, newest first.
//
// C++ has no hook that runs after the most derived constructor, so objects
// are made with TFObject::Create<T>(owner, ...) (construct, Init, register)
// and destroyed with Free() (unregister and destroy the children, then
// delete). A plain `delete`, or a container living as a member or on the
// stack, is also safe: the destructors unregister and delete the children
// when Free did not (the children then go after the derived destructor
// bodies have run, still with their owner link cleared first).
#include <cstddef>
#include <utility>
#include <vector>

class TFContainer;

class TFObject {
 public:
  // Not owned. Set by the constructor; a container clears it while it
  // destroys its children (DeleteAll).
  TFObject* Owner = nullptr;

  explicit TFObject(TFObject* owner = nullptr) : Owner(owner) {}
  TFObject(const TFObject&) = delete;
  TFObject& operator=(const TFObject&) = delete;
  virtual ~TFObject();

  // Hook run once the object is constructed (empty everywhere).
  virtual void Init() {}

  // Constructs a T (owner first among args), runs Init and appends it to
  // its owner when the owner is a container.
  template <class T, class... Args>
  static T* Create(Args&&... args) {
    T* obj = new T(std::forward<Args>(args)...);
    try {
      obj->Init();
      obj->AfterConstruction();
    } catch (...) {
      delete obj;
      throw;
    }
    return obj;
  }

  // Unregisters from the owner (a container first destroys its children),
  // then deletes the object. Safe to call through a null pointer holder via
  // FreeAndNil.
  void Free();

  template <class T>
  static void FreeAndNil(T*& obj) {
    T* p = obj;
    obj = nullptr;
    if (p) p->Free();
  }

  // Appends this object to its owner when the owner is a container.
  virtual void AfterConstruction();
  // Removes this object from its owner's list when the owner is a container.
  virtual void BeforeDestruction();

 private:
  friend class TFContainer;
  // True while this object sits in its owner's Children list.
  bool FRegistered = false;
};

class TFContainer : public TFObject {
 public:
  // Owned children in order of insertion; the index is the child's number.
  std::vector<TFObject*> Children;

  explicit TFContainer(TFObject* owner = nullptr) : TFObject(owner) {}
  ~TFContainer() override;

  size_t Count() const { return Children.size(); }
  TFObject* Items(size_t i) const { return Children[i]; }
  TFObject* operator[](size_t i) const { return Children[i]; }

  // Hook called by Add before the child is appended (empty everywhere).
  virtual void BeforeAdd(TFObject* child) { (void)child; }
  // Calls BeforeAdd, then appends the child.
  virtual void Add(TFObject* child);
  // Erases the first entry equal to child, keeping the others' order; the
  // list stays unchanged when child is not in it.
  virtual void Remove(TFObject* child);
  // Destroys every child, last first, clearing each child's Owner before
  // destroying it; then empties the list and releases its storage.
  virtual void DeleteAll();

  void BeforeDestruction() override;
};
