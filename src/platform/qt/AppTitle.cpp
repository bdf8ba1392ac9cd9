#include "platform/qt/AppTitle.h"

#include <QGuiApplication>
#include <mutex>

namespace ovra::platform {

namespace {
std::mutex g_titleMutex;
std::string g_title;
}  // namespace

void SetApplicationTitle(const std::string& title) {
  {
    std::lock_guard<std::mutex> lock(g_titleMutex);
    g_title = title;
  }
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    QGuiApplication::setApplicationDisplayName(QString::fromStdString(title));
}

std::string GetApplicationTitle() {
  std::lock_guard<std::mutex> lock(g_titleMutex);
  return g_title;
}

}  // namespace ovra::platform
