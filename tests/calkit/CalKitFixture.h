#pragma once
// A kit module built from the built-in table in a temporary program folder,
// installed as CalKitsModule, with a record of every change it announces.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "calkit/CalKitsDM.h"
#include "support/TempDir.h"

namespace ovra::test {

class CalKitModuleTest : public ProgramFolderTest {
 protected:
  void SetUp() override {
    ProgramFolderTest::SetUp();
    CreateModule();
  }
  void TearDown() override {
    DestroyModule();
    ProgramFolderTest::TearDown();
  }

  // (Re)creates the module as start-up does, reading the CalKit folder.
  void CreateModule() {
    DestroyModule();
    module_ = std::make_unique<TCalKitsModule>();
    CalKitsModule = module_.get();
    module_->DataModuleCreate();
    events_.clear();
    module_->OnChange = [this](void* sender) { events_.push_back(sender); };
  }
  void DestroyModule() {
    CalKitsModule = nullptr;
    module_.reset();
  }

  TCalKits& Kits() { return *module_->Kits; }
  TCalKit& Kit(int i) { return module_->Kits->Kit(i); }

  std::unique_ptr<TCalKitsModule> module_;
  std::vector<void*> events_;
};

}  // namespace ovra::test
