// Run-time binding of the VISA library and of the NRP-Z sensor driver.
#include <gtest/gtest.h>

#include "hardware/Rsnrpz.h"
#include "hardware/Visa.h"

namespace {

// Absolute path in a folder that should not exist, so Load has to fail; the tests also look for
// this text inside LoadError.
const char* const kMissing = "/nonexistent/ovra-test/libnothing.so";

// One null pointer makes the result false, so a procedure that Load does not resolve fails the
// test that calls this.
bool AllVisaProcsBound(const TVisa& v) {
  return v.viOpenDefaultRM && v.viOpen && v.viWrite && v.viRead && v.viClose && v.viQueryf && v.viFindRsrc &&
         v.viFindNext && v.viSetAttribute && v.viStatusDesc && v.viGpibControlREN && v.viFlush && v.viClear &&
         v.viPrintf && v.viScanf;
}

// Not the negation of AllVisaProcsBound: a half-filled table makes both functions false. That is
// how a failed Load that leaves some pointers behind gets caught.
bool NoVisaProcBound(const TVisa& v) {
  return !v.viOpenDefaultRM && !v.viOpen && !v.viWrite && !v.viRead && !v.viClose && !v.viQueryf &&
         !v.viFindRsrc && !v.viFindNext && !v.viSetAttribute && !v.viStatusDesc && !v.viGpibControlREN &&
         !v.viFlush && !v.viClear && !v.viPrintf && !v.viScanf;
}

// A procedure added to TRsnrpz has to be added here too, or its binding goes unchecked.
bool AllRsnrpzProcsBound(const TRsnrpz& r) {
  return r.rsnrpz_init && r.rsnrpz_chan_info && r.rsnrpz_avg_configureAvgAuto && r.rsnrpz_close &&
         r.rsnrpz_chan_setCorrectionFrequency && r.rsnrpz_chans_initiate && r.rsnrpz_chan_isMeasurementComplete &&
         r.rsnrpz_meass_fetchMeasurement && r.rsnrpz_chans_zero && r.rsnrpz_chans_isZeroingComplete;
}

}  // namespace

// Constructing a binding must not load anything: it holds a default name, and the VISA pointers
// stay null until Load is called.
TEST(PowerMeterLibraries, DefaultToTheUsualLinuxLibraryNames) {
  TVisa visa;
  TRsnrpz rsnrpz;
  EXPECT_EQ(visa.LibraryName(), "libvisa.so");
  EXPECT_EQ(rsnrpz.LibraryName(), "librsnrpz.so");
  EXPECT_FALSE(visa.Loaded());
  EXPECT_FALSE(rsnrpz.Loaded());
  EXPECT_TRUE(NoVisaProcBound(visa));
}

TEST(PowerMeterLibraries, VisaBindsAllFifteenProcedures) {
  TVisa visa;
  visa.SetLibraryName(OVRA_FAKE_VISA);
  ASSERT_TRUE(visa.Load());
  EXPECT_TRUE(visa.Loaded());
  EXPECT_TRUE(AllVisaProcsBound(visa));
  EXPECT_EQ(visa.LoadError(), "");
}

TEST(PowerMeterLibraries, RsnrpzBindsAllTenProcedures) {
  TRsnrpz rsnrpz;
  rsnrpz.SetLibraryName(OVRA_FAKE_RSNRPZ);
  ASSERT_TRUE(rsnrpz.Load());
  EXPECT_TRUE(AllRsnrpzProcsBound(rsnrpz));
}

TEST(PowerMeterLibraries, MissingVisaLibraryFailsAndIsRetriedOnTheNextLoad) {
  TVisa visa;
  visa.SetLibraryName(kMissing);
  EXPECT_FALSE(visa.Load());
  EXPECT_FALSE(visa.Loaded());
  EXPECT_NE(visa.LoadError().find("not found"), std::string::npos) << visa.LoadError();
  EXPECT_NE(visa.LoadError().find(kMissing), std::string::npos) << visa.LoadError();
  EXPECT_FALSE(visa.Load());  // still absent: fails again, no stale state

  // Installed meanwhile: the next attempt binds it.
  visa.SetLibraryName(OVRA_FAKE_VISA);
  // Two failures lie behind this call, so it shows that neither the failure nor its message
  // sticks.
  EXPECT_TRUE(visa.Load());
  EXPECT_TRUE(AllVisaProcsBound(visa));
  EXPECT_EQ(visa.LoadError(), "");
}

// The library file is found here but one of the fifteen names is not, so Load must leave none of
// the other pointers set.
TEST(PowerMeterLibraries, VisaWithoutViScanfCannotBeUsedAtAll) {
  TVisa visa;
  visa.SetLibraryName(OVRA_FAKE_VISA_NOSCANF);
  EXPECT_FALSE(visa.Load());
  EXPECT_FALSE(visa.Loaded());
  EXPECT_NE(visa.LoadError().find("lacks viScanf"), std::string::npos) << visa.LoadError();
  // Half a binding is no binding: nothing can be called.
  EXPECT_TRUE(NoVisaProcBound(visa));
  EXPECT_FALSE(visa.Load());

  visa.SetLibraryName(OVRA_FAKE_VISA);
  EXPECT_TRUE(visa.Load());
}

TEST(PowerMeterLibraries, RsnrpzWithoutZeroingProceduresFailsAndIsRetried) {
  TRsnrpz rsnrpz;
  rsnrpz.SetLibraryName(OVRA_FAKE_RSNRPZ_INCOMPLETE);
  EXPECT_FALSE(rsnrpz.Load());
  EXPECT_NE(rsnrpz.LoadError().find("lacks rsnrpz_chans_zero"), std::string::npos) << rsnrpz.LoadError();
  EXPECT_EQ(rsnrpz.rsnrpz_init, nullptr);

  // The second failure has a different cause: the text must change from "lacks" to "not found", so
  // LoadError describes the latest attempt.
  rsnrpz.SetLibraryName(kMissing);
  EXPECT_FALSE(rsnrpz.Load());
  EXPECT_NE(rsnrpz.LoadError().find("not found"), std::string::npos);

  rsnrpz.SetLibraryName(OVRA_FAKE_RSNRPZ);
  EXPECT_TRUE(rsnrpz.Load());
  EXPECT_TRUE(AllRsnrpzProcsBound(rsnrpz));
}

TEST(PowerMeterLibraries, LoadAfterSuccessDoesNotLoadAgain) {
  TVisa visa;
  visa.SetLibraryName(OVRA_FAKE_VISA);
  ASSERT_TRUE(visa.Load());
  // Kept for comparison: the same pointer after a second Load, under a name that cannot load,
  // shows that the first binding is still in place.
  TviOpen open = visa.viOpen;
  // A later Load keeps the bound library, whatever the name says now.
  visa.SetLibraryName(kMissing);
  EXPECT_TRUE(visa.Load());
  EXPECT_EQ(visa.viOpen, open);
}

TEST(PowerMeterLibraries, DestroyFreesTheLibrary) {
  TRsnrpz rsnrpz;
  rsnrpz.SetLibraryName(OVRA_FAKE_RSNRPZ);
  ASSERT_TRUE(rsnrpz.Load());
  // The pointers must be cleared along with the library, since a pointer into a freed library
  // would still look callable.
  rsnrpz.DataModuleDestroy();
  EXPECT_FALSE(rsnrpz.Loaded());
  EXPECT_EQ(rsnrpz.rsnrpz_init, nullptr);
  EXPECT_TRUE(rsnrpz.Load());  // and can bind it again
}
