// Error terms written with "SENS#:CORR:COEF" on the running program (two
// simulated analyzers): the terms a measured calibration gives, read with
// "COEF?", written back into the uncalibrated channel and saved with
// "COEF:SAVE", correct as that calibration did; what is missing is refused
// with its reason; "COLL:SAVE" computes from the measured standards only.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "ScpiCalibrationSupport.h"

using namespace scpi_test;
using ovra::usbsim::TSimRlc;
using ovra::usbsim::TSimThru;

namespace {

// Analyzers without a factory calibration: only the user's calibration
// takes their raw error boxes away.
class ScpiWrittenTerms : public ScpiCalibrationTest {
 protected:
  std::string RigText() const override {
    return "[Rig]\nSpeed=Fast\n"
           "[Analyzer 0]\nModel=0\nSerial=1001\nFactoryImage=0\n"
           "[Analyzer 1]\nModel=0\nSerial=1002\nFactoryImage=0\n";
  }
};

// Two replies of "COEF?" hold the same terms as far as a number written in
// the text road is kept (a mantissa of 32 bits: a tenth significant digit
// that does not fit is dropped).
::testing::AssertionResult SameTerms(const std::string& a, const std::string& b) {
  const std::vector<double> x = Numbers(a), y = Numbers(b);
  if (x.size() != y.size()) return ::testing::AssertionFailure() << x.size() << " vs " << y.size() << " numbers";
  for (size_t k = 0; k < x.size(); ++k)
    if (!(std::fabs(x[k] - y[k]) <= 3e-9 * std::max(std::fabs(x[k]), std::fabs(y[k]))))
      return ::testing::AssertionFailure() << "number " << k << ": " << x[k] << " vs " << y[k];
  return ::testing::AssertionSuccess();
}

// The terms of a pair as "COEF?" answers them, for each name given.
struct TReadTerm {
  std::string Name;
  int R, S;
  std::string Reply;
};

std::string Pair(int r, int s) { return std::to_string(r) + "," + std::to_string(s); }

TEST_F(ScpiWrittenTerms, OnePortTermsWrittenBackCorrectAsTheirCalibration) {
  TClient& c = Connect();
  c.Write("SENS1:CORR:COLL:METH:SOLT1 1\n");
  ASSERT_TRUE(AcquireOnePort(c, 1).empty());
  c.Write("SENS1:CORR:COLL:SAVE\n");
  ASSERT_TRUE(TakeErrors(c).empty());
  std::vector<TReadTerm> terms = {{"ER", 1, 1, ""}, {"ED", 1, 1, ""}, {"ES", 1, 1, ""}};
  for (TReadTerm& t : terms) {
    t.Reply = c.Query("SENS1:CORR:COEF? " + t.Name + "," + Pair(t.R, t.S));
    ASSERT_EQ(Numbers(t.Reply).size(), static_cast<size_t>(2 * Points)) << t.Name;
  }

  // The channel without its calibration; the terms written back, the
  // method chosen, and SAVE.
  c.Write("SENS1:CORR:CLE\n");
  ASSERT_EQ(Store->GetCalRange(0, 0), nullptr);
  for (const TReadTerm& t : terms) c.Write("SENS1:CORR:COEF " + t.Name + "," + Pair(t.R, t.S) + "," + t.Reply + "\n");
  EXPECT_TRUE(TakeErrors(c).empty());
  EXPECT_EQ(Store->GetCalRange(0, 0), nullptr) << "writing alone corrects nothing";
  c.Write("SENS1:CORR:COEF:METH:SOLT1 1;:SENS1:CORR:COEF:SAVE\n");
  EXPECT_TRUE(TakeErrors(c).empty());
  EXPECT_EQ(c.Query("SENS1:CORR:TYPE1?"), "SOLT1,1,1");
  EXPECT_EQ(c.Query("SENS1:CORR:COLL:METH:TYPE?"), "NONE") << "SAVE resets the method";
  for (const TReadTerm& t : terms)
    EXPECT_TRUE(SameTerms(c.Query("SENS1:CORR:COEF? " + t.Name + "," + Pair(t.R, t.S)), t.Reply)) << t.Name;
  EXPECT_TRUE(Store->WrittenTerms.empty()) << "the terms went into the correction";

  // A known device measured through the correction is the device.
  const TSimRlc dut(30.0, 8e-9, 2e-12, false);
  Terminate(0, std::make_shared<TSimRlc>(dut));
  FreshSweeps();
  EXPECT_LT(ReflectionError(0, dut), 1e-4);
  c.Write("SENS1:CORR:STAT OFF\n");
  FreshSweeps();
  EXPECT_GT(ReflectionError(0, dut), 1e-2) << "the raw error box without the correction";
  c.Write("SENS1:CORR:STAT ON\n");

  // The collection's SAVE computes from the measured standards only.
  const TCalRange* kept = Store->GetCalRange(0, 0);
  for (const TReadTerm& t : terms) c.Write("SENS1:CORR:COEF " + t.Name + "," + Pair(t.R, t.S) + "," + t.Reply + "\n");
  c.Write("SENS1:CORR:COLL:METH:SOLT1 1;:SENS1:CORR:COLL:SAVE\n");
  EXPECT_EQ(TakeErrors(c),
            std::vector<std::string>{"-200, SOLT1 calibration not computed, standards missing: SHORT 1, OPEN 1, LOAD 1"});
  EXPECT_EQ(Store->GetCalRange(0, 0), kept);
  EXPECT_EQ(Store->WrittenTerms.size(), 3u);
}

TEST_F(ScpiWrittenTerms, FullTwoPortTermsWrittenBackCorrectAsTheirCalibration) {
  TClient& c = Connect();
  c.Write("CALC1:PAR:COUN 4;:CALC1:PAR1:DEF S11;:CALC1:PAR2:DEF S21;:CALC1:PAR3:DEF S12;:CALC1:PAR4:DEF S22\n");
  c.Write("SENS1:CORR:COLL:METH:SOLT2 1,2\n");
  ASSERT_TRUE(AcquireOnePort(c, 1).empty());
  ASSERT_TRUE(AcquireOnePort(c, 2).empty());
  JoinPorts(std::make_shared<TSimThru>(0.0, 0.0));
  c.Write("SENS1:CORR:COLL:ACQ:THRU 2,1;:SENS1:CORR:COLL:ACQ:THRU 1,2;:SENS1:CORR:COLL:SAVE\n");
  ASSERT_TRUE(TakeErrors(c).empty());
  ASSERT_EQ(Store->CalType[1][0], kCalF2ST);
  std::vector<TReadTerm> terms;
  for (int p : {1, 2})
    for (const char* n : {"ER", "ED", "ES"}) terms.push_back({n, p, p, ""});
  for (auto [r, s] : {std::array<int, 2>{2, 1}, {1, 2}})
    for (const char* n : {"ET", "EL", "EX"}) terms.push_back({n, r, s, ""});
  for (TReadTerm& t : terms) t.Reply = c.Query("SENS1:CORR:COEF? " + t.Name + "," + Pair(t.R, t.S));
  // The measured corrections, to compare with those of the terms.
  std::vector<std::vector<TCalPoint>> measured;
  const std::array<std::array<int32_t, 2>, 4> kPairs = {{{0, 0}, {1, 1}, {1, 0}, {0, 1}}};
  for (auto [i, j] : kPairs) {
    const TCalRange* r = Store->GetCalRange(i, j);
    ASSERT_NE(r, nullptr);
    measured.emplace_back(r->Points.begin(), r->Points.end());
  }
  EXPECT_GT(CAbs(measured[2][0].Term2), 1e-3) << "a load match that matters";

  c.Write("SENS1:CORR:CLE\n");
  for (const TReadTerm& t : terms) c.Write("SENS1:CORR:COEF " + t.Name + "," + Pair(t.R, t.S) + "," + t.Reply + "\n");
  c.Write("SENS1:CORR:COEF:METH:SOLT2 1,2;:SENS1:CORR:COEF:SAVE\n");
  EXPECT_TRUE(TakeErrors(c).empty());
  EXPECT_EQ(c.Query("SENS1:CORR:TYPE2?"), "F2ST,2,1");
  EXPECT_EQ(c.Query("SENS1:CORR:TYPE3?"), "F2ST,1,2");
  EXPECT_EQ(c.Query("SENS1:CORR:TYPE4?"), "SOLT1,2,2");
  for (const TReadTerm& t : terms)
    EXPECT_TRUE(SameTerms(c.Query("SENS1:CORR:COEF? " + t.Name + "," + Pair(t.R, t.S)), t.Reply)) << t.Name << t.R << t.S;
  for (size_t n = 0; n < kPairs.size(); ++n) {
    const TCalRange* r = Store->GetCalRange(kPairs[n][0], kPairs[n][1]);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->Points.Count(), measured[n].size());
    for (size_t k = 0; k < measured[n].size(); ++k) {
      const TCalPoint &a = r->Points[k], &b = measured[n][k];
      EXPECT_LT(CAbs(a.Term1 - b.Term1) + CAbs(a.Term2 - b.Term2) + CAbs(a.Term3 - b.Term3), 1e-8) << n << " " << k;
    }
  }

  // A lossy line between the ports, then a termination, read back.
  ExpectLineAndTerminationReadBack();
}

TEST_F(ScpiWrittenTerms, MissingTermsAreRefusedWithTheirReason) {
  TClient& c = Connect();
  auto list = [](int values) {
    std::string out;
    for (int i = 0; i < values; ++i) out += (i ? "," : "") + std::string(i % 2 ? "0.01" : "0.9");
    return out;
  };
  const std::string full = list(2 * Points);
  // A term of another length is refused when it is written, and is then
  // missing.
  c.Write("SENS1:CORR:COEF ER,1,1," + full + ";:SENS1:CORR:COEF ED,1,1," + full + ";:SENS1:CORR:COEF ES,1,1," +
          list(10) + "\n");
  c.Write("SENS1:CORR:COEF:METH:SOLT1 1;:SENS1:CORR:COEF:SAVE\n");
  EXPECT_EQ(TakeErrors(c), (std::vector<std::string>{
                               "-222, Data out of range: 5 values given (10 numbers), the channel has 51 points",
                               "-200, SOLT1 calibration not computed, error terms missing: ES 1,1; standards missing: "
                               "SHORT 1, OPEN 1, LOAD 1"}));
  EXPECT_EQ(Store->GetCalRange(0, 0), nullptr);
  EXPECT_EQ(c.Query("SENS1:CORR:COLL:METH:TYPE?"), "SOLT1") << "a refused SAVE keeps the method";
  // Written for another point count or other frequencies: refused as well.
  c.Write("SENS1:CORR:COEF ES,1,1," + full + "\n");
  c.Write("SENS1:SWE:POIN 41;:SENS1:CORR:COEF:SAVE\n");
  EXPECT_EQ(TakeErrors(c), std::vector<std::string>{"-200, SOLT1 calibration not computed, error terms missing: "
                                                    "ER 1,1 (51 of 41 points), ED 1,1 (51 of 41 points), ES 1,1 (51 "
                                                    "of 41 points); standards missing: SHORT 1, OPEN 1, LOAD 1"});
  c.Write("SENS1:SWE:POIN 51;:SENS1:FREQ:STAR " + std::to_string(1e6 * R->MinFrequency + 1e6) + "\n");
  ASSERT_EQ(R->Count(), Points);
  c.Write("SENS1:CORR:COEF:SAVE\n");
  EXPECT_EQ(TakeErrors(c), std::vector<std::string>{"-200, SOLT1 calibration not computed, error terms missing: "
                                                    "ER 1,1 (written for other frequencies), ED 1,1 (written for "
                                                    "other frequencies), ES 1,1 (written for other frequencies); "
                                                    "standards missing: SHORT 1, OPEN 1, LOAD 1"});
  // Written again on the channel's points, the same SAVE computes.
  c.Write("SENS1:CORR:COEF ER,1,1," + full + ";:SENS1:CORR:COEF ED,1,1," + full + ";:SENS1:CORR:COEF ES,1,1," +
          full + ";:SENS1:CORR:COEF:SAVE\n");
  EXPECT_TRUE(TakeErrors(c).empty());
  EXPECT_EQ(Store->CalType[0][0], kCalSOLT1);
  ASSERT_NE(Store->GetCalRange(0, 0), nullptr);
  EXPECT_LT(CAbs(Store->GetCalRange(0, 0)->Points[3].Term1 - TComplex{0.9, 0.01}), 1e-15);
  // A two-port method names the terms of its pair; nothing written for
  // its pairs: the standards alone, as above.
  c.Write("SENS1:CORR:COEF ET,2,1," + full + "\n");
  c.Write("SENS1:CORR:COEF:METH:ERES 2,1;:SENS1:CORR:COEF:SAVE\n");
  EXPECT_EQ(TakeErrors(c), std::vector<std::string>{"-200, F1ST calibration not computed, error terms missing: ER 1,1, "
                                                    "ED 1,1, ES 1,1; standards missing: SHORT 1, OPEN 1, LOAD 1, "
                                                    "THRU 2,1"});
  c.Write("SENS1:CORR:COEF:METH:THRU 1,2;:SENS1:CORR:COEF:SAVE\n");
  EXPECT_EQ(TakeErrors(c),
            std::vector<std::string>{"-200, RESST calibration not computed, standards missing: THRU 1,2"});
  EXPECT_EQ(Store->CalType[0][0], kCalSOLT1) << "refusals change nothing";
  // The terms stay until their pair is cleared.
  EXPECT_NE(Store->WrittenErrorTerm(TErrorTermName::ET, 1, 0), nullptr);
  c.Write("SENS1:CORR:CLE\n");
  EXPECT_TRUE(Store->WrittenTerms.empty());
}

// "COEF?" answers the term its command wrote while it waits for a SAVE,
// on a corrected pair too; a pair with neither a written term nor a
// correction answers nothing and says why.
TEST_F(ScpiWrittenTerms, AQueryAnswersTheTermWrittenAndEveryRefusalItsReason) {
  TClient& c = Connect();
  c.Write("SENS1:CORR:COLL:METH:SOLT1 1\n");
  ASSERT_TRUE(AcquireOnePort(c, 1).empty());
  c.Write("SENS1:CORR:COLL:SAVE\n");
  ASSERT_TRUE(TakeErrors(c).empty());
  const TCalRange* block = Store->GetCalRange(0, 0);
  ASSERT_NE(block, nullptr);
  const TComplex source = block->Points[7].Term3;
  const std::string er = c.Query("SENS1:CORR:COEF? ER,1,1");
  ASSERT_EQ(Numbers(er).size(), static_cast<size_t>(2 * Points));

  // ES written over the measured correction: the query answers it, and
  // the correction stays until a SAVE.
  std::string written;
  for (int k = 0; k < Points; ++k) written += (k ? "," : "") + std::to_string(0.01 * k) + ",-0.5";
  c.Write("SENS1:CORR:COEF ES,1,1," + written + "\n");
  EXPECT_EQ(Numbers(c.Query("SENS1:CORR:COEF? ES,1,1")), Numbers(written));
  EXPECT_EQ(Store->GetCalRange(0, 0), block);
  EXPECT_EQ(block->Points[7].Term3, source);
  EXPECT_EQ(c.Query("SENS1:CORR:COEF? ER,1,1"), er) << "a term not written answers the correction's";
  // A pair without a correction answers the term written for it.
  c.Write("SENS1:CORR:COEF ET,2,1," + written + "\n");
  EXPECT_EQ(Numbers(c.Query("SENS1:CORR:COEF? ET,2,1")), Numbers(written));
  EXPECT_TRUE(TakeErrors(c).empty());

  // Nothing to answer: no line, and the reason.
  const struct {
    const char* Query;
    const char* Error;
  } kNothing[] = {
      {"SENS1:CORR:COEF? EL,2,1",
       "403, Query ignored: ports 2,1 carry no correction and no EL of them is written (port 1 carries a one-port "
       "correction: ER, ED, ES 1,1)"},
      {"SENS1:CORR:COEF? ET,1,2",
       "403, Query ignored: ports 1,2 carry no correction and no ET of them is written (port 1 carries a one-port "
       "correction: ER, ED, ES 1,1)"},
      {"SENS1:CORR:COEF? ES,2,2", "403, Query ignored: port 2 carries no correction and no ES of it is written"},
      // A port the instrument lacks is no pair at all.
      {"SENS1:CORR:COEF? EX,3,2", "-222, Data out of range: the program has no port 3 (it has ports 1 to 2)"},
  };
  const size_t lines = c.Lines().size();
  for (const auto& k : kNothing) {
    c.Write(std::string(k.Query) + "\n");
    EXPECT_EQ(TakeErrors(c), std::vector<std::string>{k.Error});
  }
  // Cleared, port 1 has nothing either.
  c.Write("SENS1:CORR:CLE;:SENS1:CORR:COEF? ES,1,1;:SENS1:CORR:COEF? ET,2,1\n");
  EXPECT_EQ(TakeErrors(c), (std::vector<std::string>{
                               "403, Query ignored: port 1 carries no correction and no ES of it is written",
                               "403, Query ignored: ports 2,1 carry no correction and no ET of them is written"}));
  EXPECT_EQ(c.Lines().size(), lines);
}

}  // namespace
