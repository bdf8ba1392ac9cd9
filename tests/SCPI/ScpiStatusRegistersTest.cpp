// The shared status registers: transition filters, the register tree up to
// the status byte, preset, clearing, and the STATus commands on sessions.
#include <gtest/gtest.h>

#include "SCPI/GpibDM.h"
#include "ScpiSessionSupport.h"
#include "app/AppModules.h"
#include "core/EAbort.h"

using namespace scpi_test;

TEST(ScpiRegisters, TransitionFiltersLatchEvents) {
  struct TCase {
    uint16_t P, N;
    uint16_t From, To;
    uint16_t Event;
  };
  const TCase cases[] = {
      {0xFFFF, 0, 0x00, 0x10, 0x10},  // rising, positive filter
      {0xFFFF, 0, 0x10, 0x00, 0x00},  // falling, no negative filter
      {0, 0x10, 0x00, 0x10, 0x00},    // rising, no positive filter
      {0, 0x10, 0x10, 0x00, 0x10},    // falling, negative filter
      {0x10, 0x10, 0x30, 0x20, 0x10}, // only the filtered bit latches
      {0xFFFF, 0xFFFF, 0x0F, 0xF0, 0xFF},
  };
  for (const TCase& c : cases) {
    TSCPIRegisters r;
    r.SetPTransition(c.P);
    r.SetNTransition(c.N);
    r.SetCondition(c.From);
    r.SetEvent(0);
    r.SetCondition(c.To);
    EXPECT_EQ(r.GetEvent(), c.Event) << c.P << " " << c.N << " " << c.From << "->" << c.To;
    EXPECT_EQ(r.GetCondition(), c.To);
  }
}

TEST(ScpiRegisters, SummaryFiresOnlyOnChange) {
  std::vector<bool> calls;
  TSCPIRegisters r([&](bool s) { calls.push_back(s); });
  r.SetCondition(0x10);  // event latched, enable 0: no summary
  EXPECT_TRUE(calls.empty());
  r.SetEnable(0x10);
  r.SetEnable(0x30);  // still true
  r.SetCondition(0);
  r.SetCondition(0x10);  // event stays, no change
  r.SetEvent(0);
  EXPECT_EQ(calls, (std::vector<bool>{true, false}));
  // Reading the event word does not clear it.
  r.SetCondition(0);
  r.SetCondition(0x10);
  EXPECT_EQ(r.GetEvent(), 0x10);
  EXPECT_EQ(r.GetEvent(), 0x10);
}

TEST(ScpiRegisters, ChannelSummariesRiseToTheStatusByteBits) {
  TGPIB gpib;
  TSCPIRegisters* ch3 = gpib.GetLimitChannelRegister(2);
  ASSERT_NE(ch3, nullptr);
  ch3->SetEnable(0x2);
  ch3->SetCondition(0x2);
  EXPECT_EQ(gpib.GetQuestionableLimitRegister()->GetCondition(), 0x8);
  gpib.GetQuestionableLimitRegister()->SetEnable(0x8);
  EXPECT_EQ(gpib.GetQuestionableRegister()->GetCondition(), 0x400);
  EXPECT_EQ(gpib.SummaryStatusBits(), 0);
  gpib.GetQuestionableRegister()->SetEnable(0x400);
  EXPECT_EQ(gpib.SummaryStatusBits(), 0x08);
  // The ripple side uses bit 9 of QUEStionable.
  TSCPIRegisters* r14 = gpib.GetRippleChannelRegister(13);
  r14->SetEnable(0xFFFF);
  r14->SetCondition(0x4000);
  EXPECT_EQ(gpib.GetQuestionableRippleRegister()->GetCondition(), 0x4000);
  gpib.GetQuestionableRippleRegister()->SetEnable(0x4000);
  EXPECT_EQ(gpib.GetQuestionableRegister()->GetCondition(), 0x600);
  // Preset keeps events and conditions of its own, but its enables of 0
  // drop every summary; clearing the events drops them too.
  gpib.PresetRegisters();
  EXPECT_EQ(gpib.SummaryStatusBits(), 0);
  EXPECT_EQ(ch3->GetEvent(), 0x2);
  EXPECT_EQ(ch3->GetCondition(), 0x2);
  EXPECT_EQ(ch3->GetPTransition(), 0xFFFF);
  EXPECT_EQ(gpib.GetQuestionableRegister()->GetCondition(), 0);
  ch3->SetEnable(2);
  gpib.GetQuestionableLimitRegister()->SetEnable(0x8);
  gpib.GetQuestionableRegister()->SetEnable(0x400);
  EXPECT_EQ(gpib.SummaryStatusBits(), 0x08);
  gpib.ClearRegisterEvents();
  EXPECT_EQ(ch3->GetEvent(), 0);
  EXPECT_EQ(gpib.SummaryStatusBits(), 0);
  EXPECT_EQ(gpib.GetQuestionableRegister()->GetCondition(), 0) << "summaries dropped to the parents";
}

TEST(ScpiRegisters, ChannelRegistersOnlyForChannels1To14) {
  TGPIB gpib;
  EXPECT_NE(gpib.GetLimitChannelRegister(13), nullptr);
  for (int32_t bad : {-1, 14, 15}) {
    try {
      gpib.GetLimitChannelRegister(bad);
      ADD_FAILURE() << bad;
    } catch (const EAbort& e) {
      EXPECT_EQ(e.ErrorNumber, 201);
      EXPECT_STREQ(e.what(), "Channel index out of range");
    }
    EXPECT_THROW(gpib.GetRippleChannelRegister(bad), EAbort);
  }
  gpib.DestroyRegisters();
  EXPECT_EQ(gpib.GetLimitChannelRegister(14), nullptr) << "none while not created";
  EXPECT_EQ(gpib.GetOperationRegister(), nullptr);
}

namespace {

class ScpiStatusCommands : public ::testing::Test {
 protected:
  ScpiStatusCommands() : Scope(&Shell), SavedGpib(::GPIB) { ::GPIB = &Gpib; }
  ~ScpiStatusCommands() override { ::GPIB = SavedGpib; }
  TFakeShell Shell;
  TShellScope Scope;
  TGPIB Gpib;
  IAppRemoteControl* SavedGpib;
  TClient A;
};

}  // namespace

TEST_F(ScpiStatusCommands, WordsAreSigned16BitAndSettingsKeepTheLow16Bits) {
  const std::pair<const char*, const char*> cases[] = {{"65535", "-1"}, {"-2", "-2"}, {"70000", "4464"},
                                                       {"32768", "-32768"}, {"#HFF", "255"}};
  for (auto [in, out] : cases) {
    A.Write(std::string("STAT:OPER:ENAB ") + in + "\n");
    EXPECT_EQ(A.Query("STAT:OPER:ENAB?"), out) << in;
  }
  EXPECT_EQ(A.Query("STAT:QUES:PTR?"), "-1");
  EXPECT_EQ(A.Query("STAT:QUES:NTR?"), "0");
  A.Write("STAT:QUES:LIM:CHAN2:PTR 8\n");
  EXPECT_EQ(Gpib.GetLimitChannelRegister(1)->GetPTransition(), 8);
  EXPECT_EQ(A.Query("STATUS:QUESTIONABLE:LIMIT:CHANNEL2:PTRANSITION?"), "8");
  A.Write("STAT:OPER:ENAB ABC\n");
  EXPECT_EQ(A.Errors(), (std::vector<std::string>{"-104, Data type error"}));
}

TEST_F(ScpiStatusCommands, EventsStayUntilClearAndPresetKeepsThem) {
  Gpib.GetOperationRegister()->SetCondition(0x10);
  EXPECT_EQ(A.Query("STAT:OPER?"), "16");
  EXPECT_EQ(A.Query("STAT:OPER:EVEN?"), "16");
  EXPECT_EQ(A.Query("STAT:OPER:COND?"), "16");
  A.Write("STAT:OPER:ENAB 16;:STAT:PRES\n");
  EXPECT_EQ(A.Query("STAT:OPER:ENAB?"), "0");
  EXPECT_EQ(A.Query("STAT:OPER?"), "16");
  A.Write("*CLS\n");
  EXPECT_EQ(A.Query("STAT:OPER?"), "0");
  EXPECT_TRUE(A.Errors().empty());
}

TEST_F(ScpiStatusCommands, ChannelChecksAndMissingRegisters) {
  // Four channels: channel 5 fails the suffix check.
  Shell.Channels = 4;
  EXPECT_EQ(A.Query("STAT:QUES:LIM:CHAN5?"), "<no reply>");
  EXPECT_EQ(A.Errors(), (std::vector<std::string>{"201, Invalid channel index"}));
  A.Session->ClearErrorQueue();
  // Sixteen channels: channel 15 has no register; the lookup's 201 ends the
  // message, nothing is read.
  Shell.Channels = 16;
  A.Write("STAT:QUES:RLIM:CHAN15:ENAB 4;:*OPC\n");
  EXPECT_EQ(A.Errors(), (std::vector<std::string>{"201, Channel index out of range"}));
  EXPECT_EQ(A.Session->GetEventStatus() & 0x01, 0) << "the rest of the message is dropped";
  A.Session->ClearErrorQueue();
  // Without registers: 302, but the channel limit event and condition read
  // 0 and its enable does nothing.
  Gpib.DestroyRegisters();
  EXPECT_EQ(A.Query("STAT:QUES:LIM:CHAN1?"), "0");
  EXPECT_EQ(A.Query("STAT:QUES:LIM:CHAN1:COND?"), "0");
  A.Write("STAT:QUES:LIM:CHAN1:ENAB 2;:STAT:PRES\n");
  EXPECT_TRUE(A.Errors().empty());
  A.Write("STAT:OPER?\n");
  EXPECT_EQ(A.Errors(), (std::vector<std::string>{"302, Status reporting system error"}));
}
