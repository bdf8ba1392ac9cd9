/*
 * Checks how TResourceFile splits a named block of bytes into lines. Most tests put their own
 * bytes under a name with Block, open a reader on that name and drain it with ReadAll; the last
 * one reads blocks embedded by the build. The Block has to outlive the reader, so it is declared
 * first.
 */
#include "core/ResourceFile.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Resources.h"
#include "support/TempDir.h"

namespace {

// All lines until ReadLine8 returns 0.
std::vector<std::string> ReadAll(TResourceFile& f) {
  std::vector<std::string> lines;
  // A return of 0 ends the loop whether the block is used up or starts with a break, so a leading
  // break gives an empty list.
  std::string line;
  while (f.ReadLine8(line) > 0) lines.push_back(line);
  return lines;
}

// Registers bytes under a test name for the lifetime of the object.
class Block {
 public:
  Block(const std::string& name, std::string bytes) : name_(name), bytes_(std::move(bytes)) {
    // The pointer is taken from the member because the parameter of the same text has already been
    // moved from.
    ovra::platform::RegisterResource(name_, reinterpret_cast<const uint8_t*>(bytes_.data()), bytes_.size());
  }
  // The name is removed while bytes_ still exists, since members are destroyed after this body.
  // The next Block can then use the same name.
  ~Block() { ovra::platform::UnregisterResource(name_); }

 private:
  std::string name_;
  std::string bytes_;
};

TEST(ResourceFileTest, LineBreaksOfEveryKind) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  // The case with a zero byte gives its lengths, 5 and 3, because a plain literal would end at the
  // zero and leave just "A".
  const std::vector<Case> cases = {
      {"A\r\nB", {"A", "B"}},                // no final break
      {"A\r\nB\r\n", {"A", "B"}},
      {"A\nB\n", {"A", "B"}},
      {"A\rB\r", {"A", "B"}},
      {"A\r\n\r\nB", {"A", "B"}},            // no empty line between
      {"A\n\r\n\r\r\nB\n\n", {"A", "B"}},    // any run of breaks
      {"AB CD\x01\xFF\tx\r\n", {"AB CD\x01\xFF\tx"}},  // bytes unchanged
      {std::string("A\0B\nC", 5), {std::string("A\0B", 3), "C"}},
      {"single", {"single"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    Block b("TEST_BLOCK", c.bytes);
    TResourceFile f("TEST_BLOCK");
    // Size counts the break bytes too: "A\r\nB" is 4 bytes but gives two lines of one character.
    EXPECT_EQ(f.Size(), static_cast<int32_t>(c.bytes.size()));
    EXPECT_EQ(ReadAll(f), c.lines);
  }
}

TEST(ResourceFileTest, ReturnsLineLengthAndLeavesLineUntouchedAtTheEnd) {
  Block b("TEST_BLOCK", "abc\r\nde");
  TResourceFile f("TEST_BLOCK");
  std::string line = "old";
  EXPECT_EQ(f.ReadLine8(line), 3);
  EXPECT_EQ(line, "abc");
  EXPECT_EQ(f.ReadLine8(line), 2);
  EXPECT_EQ(line, "de");
  EXPECT_EQ(f.ReadLine8(line), 0);
  EXPECT_EQ(line, "de");
  EXPECT_EQ(f.ReadLine8(line), 0);
}

TEST(ResourceFileTest, BlockStartingWithABreakReadsAsEmpty) {
  for (const std::string bytes : {"\r\nA\r\nB", "\nA", "\rA"}) {
    Block b("TEST_BLOCK", bytes);
    TResourceFile f("TEST_BLOCK");
    std::string line = "old";
    EXPECT_EQ(f.ReadLine8(line), 0);
    // Here the 0 comes with a cleared line, while at the end of a block the old text stays.
    EXPECT_EQ(line, "");
    EXPECT_FALSE(ReadAll(f).empty());  // the rest is still there
    f.Reset();
    EXPECT_TRUE(ReadAll(f).empty());  // a caller stopping at 0 sees nothing
  }
}

TEST(ResourceFileTest, ResetRereadsFromTheFirstLine) {
  Block b("TEST_BLOCK", "10\r\n20\r\n30");
  TResourceFile f("TEST_BLOCK");
  std::string line;
  // Reading one line first makes Reset start from the middle; the second Reset starts from the
  // end.
  ASSERT_EQ(f.ReadLine8(line), 2);
  f.Reset();
  EXPECT_EQ(ReadAll(f), (std::vector<std::string>{"10", "20", "30"}));
  f.Reset();
  EXPECT_EQ(ReadAll(f), (std::vector<std::string>{"10", "20", "30"}));
}

TEST(ResourceFileTest, MissingNameReadsAsEmpty) {
  TResourceFile f("NO_SUCH_RESOURCE");
  EXPECT_EQ(f.Size(), 0);
  std::string line = "old";
  EXPECT_EQ(f.ReadLine8(line), 0);
  EXPECT_EQ(line, "old");
  f.Reset();
  EXPECT_EQ(f.ReadLine8(line), 0);
}

TEST(ResourceFileTest, ReadsBlocksEmbeddedByTheBuild) {
  // Embedded from tests/data/core/resources (see resource_blocks.cmake).
  TResourceFile f("TEST_FIRMWARE");
  EXPECT_EQ(f.Size(), static_cast<int32_t>(
                          ovra::test::ReadFileBytes(std::string(OVRA_TEST_DATA_DIR) + "/core/resources/firmware.hex").size()));
  EXPECT_EQ(ReadAll(f), (std::vector<std::string>{"0A", "FF", "00", "7e"}));
  TResourceFile lower("test_firmware");  // names ignore ASCII case
  EXPECT_EQ(ReadAll(lower).size(), 4u);
  // An empty block gives the same size, result and untouched line as a missing name.
  TResourceFile empty("TEST_EMPTY");
  EXPECT_EQ(empty.Size(), 0);
  std::string line = "old";
  EXPECT_EQ(empty.ReadLine8(line), 0);
  EXPECT_EQ(line, "old");
}

}  // namespace
