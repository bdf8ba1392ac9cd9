/*
 * Checks the lookup of byte blocks by name, both those built into the program and those registered
 * at run time. A name that is not found gives an empty block rather than an error.
 */
#include "platform/Resources.h"

#include <string>

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace {

using namespace ovra::platform;

// Takes the length from the span, so zero bytes do not cut the text short.
std::string AsString(std::span<const uint8_t> s) {
  return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

TEST(ResourcesTest, EmbeddedBlocksHoldTheFilesBytes) {
  auto all = FindResource("TEST_ALL_BYTES");
  EXPECT_EQ(AsString(all), ovra::test::ReadFileBytes(std::string(OVRA_TEST_DATA_DIR) + "/platform/all_bytes.bin"));
  EXPECT_EQ(all.size(), 512u);
  EXPECT_TRUE(FindResource("TEST_NOTHING").empty());
}

TEST(ResourcesTest, MissingNameGivesAnEmptyBlock) {
  EXPECT_TRUE(FindResource("NO_SUCH_BLOCK").empty());
  EXPECT_TRUE(FindResource("").empty());
}

TEST(ResourcesTest, RegisteredBlocksAreFoundIgnoringCase) {
  static const uint8_t data[] = {1, 2, 3};
  RegisterResource("Test_Registered", data, sizeof data);
  // The lookup returns the registered address itself, so the array must outlive its registration;
  // hence static.
  EXPECT_EQ(FindResource("TEST_REGISTERED").data(), data);
  EXPECT_EQ(FindResource("test_registered").size(), 3u);
  static const uint8_t other[] = {9};
  RegisterResource("TEST_REGISTERED", other, 1);  // replaces
  EXPECT_EQ(FindResource("Test_Registered").data(), other);
  UnregisterResource("test_REGISTERED");
  // Removing the replacement does not bring the first block back.
  EXPECT_TRUE(FindResource("TEST_REGISTERED").empty());
}

}  // namespace
