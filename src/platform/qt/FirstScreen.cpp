#include "platform/qt/FirstScreen.h"

#include <QGuiApplication>
#include <QScreen>

namespace ovra::platform {

namespace {

std::function<std::optional<QSize>()>& Source() {
  static std::function<std::optional<QSize>()> source;
  return source;
}

std::optional<QSize> PrimaryScreenSize() {
  if (!QGuiApplication::instance()) return std::nullopt;
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return std::nullopt;
  return screen->geometry().size();
}

}  // namespace

std::optional<QSize> FirstScreenSize() {
  const std::optional<QSize> size = Source() ? Source()() : PrimaryScreenSize();
  if (!size || size->width() <= 0 || size->height() <= 0) return std::nullopt;
  return size;
}

void SetFirstScreenSizeSource(std::function<std::optional<QSize>()> source) { Source() = std::move(source); }

}  // namespace ovra::platform
