/*
 * Words the reason for a failed library load and releases the handle, leaving it null so that a
 * second release does nothing.
 */
#include "hardware/LibraryBinding.h"

#include "platform/Process.h"

namespace ovra::hardware {

void FreeLibraryHandle(void*& handle) {
  if (handle) ovra::platform::FreeSharedLibrary(handle);
  handle = nullptr;
}

std::string DescribeBindFailure(void*& handle, const std::string& caption, const std::string& libraryName,
                                const char* const names[], void* const slots[], int count) {
  std::string text;
  if (!handle) {
    text = caption + " library \"" + libraryName + "\" not found";
  } else {
    text = caption + " library \"" + libraryName + "\" is not usable";
    // Slots run parallel to names: with slots[0] set and slots[1] null, names[1] is reported.
    for (int i = 0; i < count; ++i) {
      if (!slots[i]) {
        text = caption + " library \"" + libraryName + "\" lacks " + names[i];
        break;
      }
    }
  }
  FreeLibraryHandle(handle);
  return text;
}

}  // namespace ovra::hardware
