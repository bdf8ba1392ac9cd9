// The registration switches report their outcome in one box with the
// caption "COM server registration": an information box when both
// activation files were written (or are gone), or when there was nothing to
// unregister, a warning box when they could not be; either way the start
// ends there.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "TLB/AutomationServer.h"
#include "platform/Paths.h"
#include "platform/qt/MessageBoxes.h"
#include "support/TempDir.h"

namespace {

// Records every box with its kind.
class TRecordedBoxes : public ovra::platform::IMessageBoxes {
 public:
  struct TBox {
    std::string Kind, Text, Title;
    bool operator==(const TBox&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const TBox& b) {
      return out << b.Kind << " \"" << b.Text << "\" titled \"" << b.Title << "\"";
    }
  };
  void ShowError(const std::string& text) override { Boxes.push_back({"error", text, ""}); }
  void ShowMessage(const std::string& text, const std::string& title) override {
    Boxes.push_back({"information", text, title});
  }
  void ShowWarning(const std::string& text, const std::string& title) override {
    Boxes.push_back({"warning", text, title});
  }
  TAnswer AskYesNoCancel(const std::string& text, const std::string& title) override {
    Boxes.push_back({"question", text, title});
    return Cancel;
  }
  TAnswer AskYesNo(const std::string& text, const std::string& title) override {
    Boxes.push_back({"question", text, title});
    return No;
  }
  std::vector<TBox> Boxes;
};

// Sets an environment variable for the scope and restores the old value.
class TEnvScope {
 public:
  TEnvScope(const char* name, const std::string& value) : FName(name) {
    if (const char* old = std::getenv(name)) FOld = old;
    setenv(name, value.c_str(), 1);
  }
  ~TEnvScope() {
    if (FOld)
      setenv(FName, FOld->c_str(), 1);
    else
      unsetenv(FName);
  }

 private:
  const char* FName;
  std::optional<std::string> FOld;
};

}  // namespace

TEST(AutomationRegistration, TheOutcomeIsOneBoxWithTheRegistrationCaption) {
  ovra::test::TempDir dir;
  // A plain file where the data folder should be: no folder can be made.
  ovra::test::WriteFileBytes(dir.File("blocked"), "not a folder");
  const struct {
    std::string DataHome;
    TRecordedBoxes::TBox Box;
    bool Written;
  } kCases[] = {
      {dir.File("data"), {"information", "COM server registered successfully", "COM server registration"}, true},
      {dir.File("blocked/data"), {"warning", "COM server registration failed", "COM server registration"}, false},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.DataHome);
    TEnvScope env("XDG_DATA_HOME", k.DataHome);
    TRecordedBoxes boxes;
    ovra::platform::SetMessageBoxes(&boxes);
    ovra::tlb::TAutomationServer server;
    ovra::tlb::TAutomationServer::TOptions options;
    options.UseBus = false;
    options.ProgramPath = "/opt/ovra/ovra";
    const bool goOn = server.Initialize("ovra /RegServer", options);
    ovra::platform::SetMessageBoxes(nullptr);
    EXPECT_FALSE(goOn) << "the start ends after registering";
    EXPECT_EQ(boxes.Boxes, std::vector<TRecordedBoxes::TBox>{k.Box});
    EXPECT_EQ(!ovra::test::ReadFileBytes(ovra::tlb::ActivationFile(ovra::tlb::kOvraProgId)).empty(), k.Written);
  }
}

TEST(AutomationRegistration, UnregisteringSaysWhatItDid) {
  ovra::test::TempDir dir;
  TEnvScope env("XDG_DATA_HOME", dir.File("data"));
  const std::string arvel = ovra::tlb::ActivationFile(ovra::tlb::kArvelProgId);
  const std::string ovraFile = ovra::tlb::ActivationFile(ovra::tlb::kOvraProgId);
  const TRecordedBoxes::TBox done{"information", "COM server unregistered successfully", "COM server registration"};
  const TRecordedBoxes::TBox failed{"warning", "COM server unregistration failed", "COM server registration"};
  const TRecordedBoxes::TBox nothing{"information", "COM server was not registered: nothing to unregister",
                                     "COM server registration"};
  const struct {
    const char* What;
    std::function<void()> Before;
    TRecordedBoxes::TBox Box;
  } kCases[] = {
      {"registered", [] { ASSERT_TRUE(ovra::tlb::WriteActivationFiles("/opt/ovra/ovra")); }, done},
      // The same again: nothing is left to unregister.
      {"a second time", [] {}, nothing},
      // One of the two files left: it is unregistered.
      {"half registered",
       [&] {
         ASSERT_TRUE(ovra::tlb::WriteActivationFiles("/opt/ovra/ovra"));
         ASSERT_EQ(::unlink(arvel.c_str()), 0);
       },
       done},
      // A folder where a file should be: it stays.
      {"a file that cannot go",
       [&] {
         ASSERT_TRUE(ovra::tlb::WriteActivationFiles("/opt/ovra/ovra"));
         ASSERT_EQ(::unlink(ovraFile.c_str()), 0);
         ASSERT_EQ(::mkdir(ovraFile.c_str(), 0700), 0);
         ovra::test::WriteFileBytes(ovraFile + "/x", "x");
       },
       failed},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.What);
    k.Before();
    TRecordedBoxes boxes;
    ovra::platform::SetMessageBoxes(&boxes);
    ovra::tlb::TAutomationServer server;
    ovra::tlb::TAutomationServer::TOptions options;
    options.UseBus = false;
    const bool goOn = server.Initialize("ovra -UnregServer", options);
    ovra::platform::SetMessageBoxes(nullptr);
    EXPECT_FALSE(goOn) << "the start ends after unregistering";
    EXPECT_EQ(boxes.Boxes, std::vector<TRecordedBoxes::TBox>{k.Box});
    EXPECT_FALSE(ovra::platform::FileExists(arvel)) << "the other file is gone all the same";
  }
}
