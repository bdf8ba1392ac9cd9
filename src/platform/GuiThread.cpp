/*
 * Keeps one process-wide poster function behind a mutex and hands callables to it.
 */
#include "platform/GuiThread.h"

#include <mutex>

namespace ovra::platform {

namespace {
std::mutex g_posterMutex;
GuiPoster g_poster;
}  // namespace

void SetGuiPoster(GuiPoster poster) {
  std::lock_guard<std::mutex> lock(g_posterMutex);
  g_poster = std::move(poster);
}

bool HasGuiPoster() {
  std::lock_guard<std::mutex> lock(g_posterMutex);
  return static_cast<bool>(g_poster);
}

bool PostToGuiThread(std::function<void()> fn) {
  GuiPoster poster;
  {
    // Only the copy is made under the lock; a poster that calls SetGuiPoster itself would
    // otherwise deadlock.
    std::lock_guard<std::mutex> lock(g_posterMutex);
    poster = g_poster;
  }
  if (!poster || !fn) return false;
  return poster(std::move(fn));
}

}  // namespace ovra::platform
