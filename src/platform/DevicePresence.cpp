/*
 * Lists present devices through a replaceable source and passes device events to subscribers.
 * NotifyDeviceEvent queues an event under the registry's mutex and posts a call to
 * ProcessDeviceEvents, which takes events out in order and runs the handlers. Source and handlers
 * are called with this file's mutexes released, so they may call back into these functions.
 */
#include "platform/DevicePresence.h"

#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include "platform/GuiThread.h"

namespace ovra::platform {

namespace {

std::mutex g_sourceMutex;
std::shared_ptr<IDevicePresenceSource> g_source;

struct EventRegistry {
  std::mutex mutex;
  uint64_t nextId = 1;
  std::map<uint64_t, std::shared_ptr<DeviceEventHandler>> handlers;
  std::deque<std::pair<TDeviceEvent, std::string>> pending;
};

EventRegistry& Registry() {
  static EventRegistry* registry = new EventRegistry;  // outlives every static user
  return *registry;
}

}  // namespace

void SetDevicePresenceSource(std::shared_ptr<IDevicePresenceSource> source) {
  std::lock_guard<std::mutex> lock(g_sourceMutex);
  g_source = std::move(source);
}

bool GetPresentHardwareIds(std::vector<std::string>& ids) {
  ids.clear();
  std::shared_ptr<IDevicePresenceSource> source;
  {
    std::lock_guard<std::mutex> lock(g_sourceMutex);
    // The copied pointer keeps the source alive through the call even if another thread replaces
    // it.
    source = g_source;
  }
  if (!source) return false;
  return source->PresentHardwareIds(ids);
}

TDeviceEventSubscription::TDeviceEventSubscription(DeviceEventHandler handler) {
  EventRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // Ids only grow and the map is sorted by them, so handlers run in order of subscription.
  id_ = r.nextId++;
  r.handlers.emplace(id_, std::make_shared<DeviceEventHandler>(std::move(handler)));
}

TDeviceEventSubscription::~TDeviceEventSubscription() {
  EventRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.handlers.erase(id_);
}

void NotifyDeviceEvent(TDeviceEvent event, const std::string& deviceName) {
  EventRegistry& r = Registry();
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    r.pending.emplace_back(event, deviceName);
  }
  PostToGuiThread([] { ProcessDeviceEvents(); });
}

int ProcessDeviceEvents() {
  EventRegistry& r = Registry();
  int delivered = 0;
  // One call drains the queue, including events added by handlers; calls posted for events already
  // taken return 0.
  for (;;) {
    std::pair<TDeviceEvent, std::string> ev;
    std::vector<uint64_t> ids;
    {
      std::lock_guard<std::mutex> lock(r.mutex);
      if (r.pending.empty()) break;
      ev = std::move(r.pending.front());
      r.pending.pop_front();
      // A subscription made by a handler during this event is not in the list and first sees the
      // next event.
      for (const auto& [id, handler] : r.handlers) ids.push_back(id);
    }
    // Counts events, not handler calls: one event with three subscribers, or with none, adds 1.
    ++delivered;
    for (uint64_t id : ids) {
      // A handler may drop another subscription: look each one up again.
      std::shared_ptr<DeviceEventHandler> handler;
      {
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.handlers.find(id);
        if (it == r.handlers.end()) continue;
        // This shared copy keeps the function alive if the handler destroys its own subscription
        // while running.
        handler = it->second;
      }
      try {
        if (*handler) (*handler)(ev.first, ev.second);
      } catch (...) {
        // No exception crosses the event delivery.
      }
    }
  }
  return delivered;
}

}  // namespace ovra::platform
