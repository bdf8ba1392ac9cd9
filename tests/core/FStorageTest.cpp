/*
 * Checks how owners and children are linked, unlinked and destroyed. Objects are built with
 * Create, which hands them to a container owner, and go through Free, a plain delete or their
 * owner's teardown. Leaf and Box append their names to one shared log as they die, so a test reads
 * the order of destruction from it. What must be read after an object is gone is kept in static
 * fields, which outlive the tests.
 */
#include "core/FStorage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// A leaf object that logs its destruction and what it saw while being built
// and torn down.
class Leaf : public TFObject {
 public:
  Leaf(TFObject* owner, std::string name, Log* log) : TFObject(owner), Name(std::move(name)), FLog(log) {
    // The cast gives null for a null owner or one that is no container, and the count then stays
    // 0.
    if (auto* c = dynamic_cast<TFContainer*>(owner)) CountAtConstruction = c->Count();
  }
  ~Leaf() override {
    FLog->push_back(Name);
    // Read in the destructor body, before the base destructor runs, so it is the link as teardown
    // left it.
    OwnerAtDestruction.push_back(Owner);
  }
  void Init() override { ++InitCalls; }

  std::string Name;
  size_t CountAtConstruction = 0;
  int InitCalls = 0;
  static inline std::vector<TFObject*> OwnerAtDestruction;

 private:
  // Not owned: the log must outlive the object, whose destructor writes through it.
  Log* FLog;
};

// A container that logs its destruction and counts the Remove calls it gets.
class Box : public TFContainer {
 public:
  Box(TFObject* owner, std::string name, Log* log) : TFContainer(owner), Name(std::move(name)), FLog(log) {}
  ~Box() override {
    // Children are gone before any destructor body runs.
    ChildrenAtDestruction = Count();
    FLog->push_back(Name);
  }
  void Remove(TFObject* child) override {
    // Counted before passing on to the base, which does the real removal from the list.
    ++RemoveCalls;
    TFContainer::Remove(child);
  }
  void BeforeAdd(TFObject* child) override { BeforeAddSeen.push_back(child); }

  std::string Name;
  int RemoveCalls = 0;
  std::vector<TFObject*> BeforeAddSeen;
  // 99 is more children than any test here adds, so a 0 can only come from a destructor.
  static inline size_t ChildrenAtDestruction = 99;

 private:
  Log* FLog;
};

class FStorageTest : public ::testing::Test {
 protected:
  // The log is new for each test, but the static list would still hold entries of earlier ones.
  void SetUp() override { Leaf::OwnerAtDestruction.clear(); }
  Log log;
};

TEST_F(FStorageTest, CreatedObjectIsAppendedAfterItsConstructionWithInitRunOnce) {
  Box* box = TFObject::Create<Box>(nullptr, "box", &log);
  Leaf* a = TFObject::Create<Leaf>(box, "A", &log);
  Leaf* b = TFObject::Create<Leaf>(box, "B", &log);
  ASSERT_EQ(box->Count(), 2u);
  EXPECT_EQ((*box)[0], a);
  EXPECT_EQ(box->Items(1), b);
  EXPECT_EQ(a->Owner, box);
  // Not yet in the list while its constructor ran.
  EXPECT_EQ(a->CountAtConstruction, 0u);
  // A was already appended when B's constructor ran.
  EXPECT_EQ(b->CountAtConstruction, 1u);
  EXPECT_EQ(a->InitCalls, 1);
  EXPECT_EQ(box->BeforeAddSeen, (std::vector<TFObject*>{a, b}));
  box->Free();
}

TEST_F(FStorageTest, DestroyingContainerDestroysChildrenNewestFirstWithoutCallbacks) {
  Box* box = TFObject::Create<Box>(nullptr, "box", &log);
  TFObject::Create<Leaf>(box, "A", &log);
  TFObject::Create<Leaf>(box, "B", &log);
  TFObject::Create<Leaf>(box, "C", &log);
  Box* observed = box;
  box->DeleteAll();
  EXPECT_EQ(log, (Log{"C", "B", "A"}));
  // With the owner link cleared, a dying child has no container to call, so the list is not
  // changed by callbacks during its own teardown.
  EXPECT_EQ(observed->RemoveCalls, 0);
  // Each child had its owner link cleared before it was destroyed.
  EXPECT_EQ(Leaf::OwnerAtDestruction, (std::vector<TFObject*>{nullptr, nullptr, nullptr}));
  EXPECT_EQ(box->Count(), 0u);
  // The storage is released too, not just emptied.
  EXPECT_EQ(box->Children.capacity(), 0u);
  box->Free();
  EXPECT_EQ(log, (Log{"C", "B", "A", "box"}));
}

TEST_F(FStorageTest, FreeOfContainerRunsDeleteAllBeforeAnyDestructorBody) {
  Box* box = TFObject::Create<Box>(nullptr, "box", &log);
  TFObject::Create<Leaf>(box, "A", &log);
  TFObject::Create<Leaf>(box, "B", &log);
  // Set again because a Box destroyed in an earlier test may have left a 0, which would let the
  // check below pass unearned.
  Box::ChildrenAtDestruction = 99;
  box->Free();
  EXPECT_EQ(log, (Log{"B", "A", "box"}));
  EXPECT_EQ(Box::ChildrenAtDestruction, 0u);
}

TEST_F(FStorageTest, FreeingOneChildKeepsTheOthersInOrder) {
  Box* box = TFObject::Create<Box>(nullptr, "box", &log);
  Leaf* a = TFObject::Create<Leaf>(box, "A", &log);
  Leaf* b = TFObject::Create<Leaf>(box, "B", &log);
  Leaf* c = TFObject::Create<Leaf>(box, "C", &log);
  b->Free();
  EXPECT_EQ(box->Children, (std::vector<TFObject*>{a, c}));
  // A child freed on its own does unregister, exactly once, unlike one destroyed by its container.
  EXPECT_EQ(box->RemoveCalls, 1);
  EXPECT_EQ(log, (Log{"B"}));
  box->Free();
}

TEST_F(FStorageTest, DeleteAllOnEmptyContainerLeavesItUsable) {
  Box* box = TFObject::Create<Box>(nullptr, "box", &log);
  box->DeleteAll();
  EXPECT_EQ(box->Count(), 0u);
  TFObject::Create<Leaf>(box, "A", &log);
  TFObject::Create<Leaf>(box, "B", &log);
  box->DeleteAll();
  Leaf* again = TFObject::Create<Leaf>(box, "again", &log);
  ASSERT_EQ(box->Count(), 1u);
  EXPECT_EQ((*box)[0], again);
  box->Free();
}

TEST_F(FStorageTest, ObjectWithoutContainerOwnerIsInNoListAndUnregistersNothing) {
  Leaf* plainOwner = TFObject::Create<Leaf>(nullptr, "owner", &log);
  // A Leaf can be an owner but keeps no list, so nothing destroys this child for it; the test
  // frees it, and does so while its owner still exists.
  Leaf* child = TFObject::Create<Leaf>(plainOwner, "child", &log);
  Leaf* orphan = TFObject::Create<Leaf>(nullptr, "orphan", &log);
  EXPECT_EQ(child->Owner, plainOwner);
  child->Free();
  orphan->Free();
  plainOwner->Free();
  EXPECT_EQ(log, (Log{"child", "orphan", "owner"}));
}

TEST_F(FStorageTest, NestedContainerLeavesItsOwnerAfterDestroyingItsChildren) {
  Box* root = TFObject::Create<Box>(nullptr, "root", &log);
  Leaf* a = TFObject::Create<Leaf>(root, "A", &log);
  Box* x = TFObject::Create<Box>(root, "X", &log);
  TFObject::Create<Leaf>(x, "Y", &log);
  TFObject::Create<Leaf>(x, "Z", &log);
  Leaf* c = TFObject::Create<Leaf>(root, "C", &log);
  x->Free();
  EXPECT_EQ(log, (Log{"Z", "Y", "X"}));
  EXPECT_EQ(root->Children, (std::vector<TFObject*>{a, c}));
  // Only X reports to root; the end of Y and Z stays within X.
  EXPECT_EQ(root->RemoveCalls, 1);
  root->Free();
}

TEST_F(FStorageTest, WholeTreeIsTornDownDepthFirstNewestSiblingFirst) {
  Box* root = TFObject::Create<Box>(nullptr, "root", &log);
  TFObject::Create<Leaf>(root, "A", &log);
  Box* x = TFObject::Create<Box>(root, "X", &log);
  TFObject::Create<Leaf>(x, "Y", &log);
  TFObject::Create<Leaf>(x, "Z", &log);
  TFObject::Create<Leaf>(root, "C", &log);
  root->Free();
  // Root holds A, X, C: C goes first, then X, which destroys Z and Y before itself, then A, and
  // root last.
  EXPECT_EQ(log, (Log{"C", "Z", "Y", "X", "A", "root"}));
}

TEST_F(FStorageTest, RemoveOfAStrangerLeavesTheListUnchanged) {
  Box* box = TFObject::Create<Box>(nullptr, "box", &log);
  Leaf* a = TFObject::Create<Leaf>(box, "A", &log);
  Leaf* stranger = TFObject::Create<Leaf>(nullptr, "S", &log);
  box->Remove(stranger);
  EXPECT_EQ(box->Children, (std::vector<TFObject*>{a}));
  // Removing it from the box neither destroyed nor adopted it, so it needs its own Free.
  stranger->Free();
  box->Free();
}

TEST_F(FStorageTest, PlainDeleteAndMemberContainersStaySafe) {
  {
    Box holder(nullptr, "holder", &log);  // lives on the stack, like a member
    Leaf* a = TFObject::Create<Leaf>(&holder, "A", &log);
    Leaf* b = TFObject::Create<Leaf>(&holder, "B", &log);
    delete a;  // without Free: still leaves the list
    EXPECT_EQ(holder.Children, (std::vector<TFObject*>{b}));
  }
  // Without Free the derived destructor body runs first; the children still
  // go, with their owner link cleared so they never call back.
  EXPECT_EQ(log, (Log{"A", "holder", "B"}));
  // The last entry is B's. A's entry still names the holder, since a plain delete clears no link
  // before the destructor body runs.
  EXPECT_EQ(Leaf::OwnerAtDestruction.back(), nullptr);
}

TEST_F(FStorageTest, FreeAndNilClearsThePointerAndAcceptsNull) {
  Box* box = TFObject::Create<Box>(nullptr, "box", &log);
  TFObject::Create<Leaf>(box, "A", &log);
  TFObject::FreeAndNil(box);
  EXPECT_EQ(box, nullptr);
  // Gets the null left by the first call; the log below shows nothing was destroyed twice.
  TFObject::FreeAndNil(box);
  EXPECT_EQ(log, (Log{"A", "box"}));
}

}  // namespace
