/*
 * Gives the channel model its busy cursor, error display, questions and date text through two
 * file-local objects whose addresses are placed in ChannelServices. Cursor calls nest by a shared
 * depth count, while the other calls go straight to the message-box service or the system locale.
 */
#include "app/ChannelUiLinks.h"

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QLocale>

#include "platform/qt/MessageBoxes.h"

namespace {

TChannelUiLink g_ui;
TChannelQuestionsLink g_questions;
int g_busyDepth = 0;

}  // namespace

int32_t TChannelUiLink::ShowBusyCursor() {
  // Without a QApplication there is no cursor to change, but the depth still counts, so paired
  // calls stay balanced.
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::setOverrideCursor(Qt::WaitCursor);
  return ++g_busyDepth;
}

void TChannelUiLink::RestoreCursor(int32_t) {
  // A restore without a matching show is ignored, so the depth never goes below zero and no
  // override cursor set elsewhere is popped.
  if (g_busyDepth <= 0) return;
  --g_busyDepth;
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::restoreOverrideCursor();
}

void TChannelUiLink::ShowException(const std::exception& error) { ovra::platform::ShowApplicationException(error); }

IChannelQuestions::TAnswer TChannelQuestionsLink::AskYesNoCancel(const std::string& text, const std::string& title) {
  switch (ovra::platform::MessageBoxes().AskYesNoCancel(text, title)) {
    case ovra::platform::IMessageBoxes::Yes:
      return Yes;
    case ovra::platform::IMessageBoxes::No:
      return No;
    default:
      return Cancel;
  }
}

void TChannelQuestionsLink::ShowMessage(const std::string& text, const std::string& title) {
  ovra::platform::MessageBoxes().ShowMessage(text, title);
}

std::string TChannelQuestionsLink::DateTimeText() {
  const QDateTime now = QDateTime::currentDateTime();
  const QLocale locale = QLocale::system();
  QString text = locale.toString(now.date(), QLocale::ShortFormat);
  // At exactly midnight the text is the date alone.
  if (now.time() != QTime(0, 0)) text += " " + locale.toString(now.time(), QLocale::LongFormat);
  return text.toStdString();
}

void InstallChannelUiLinks() {
  ChannelServices.Ui = &g_ui;
  ChannelServices.Questions = &g_questions;
}

void RemoveChannelUiLinks() {
  if (ChannelServices.Ui == &g_ui) ChannelServices.Ui = nullptr;
  if (ChannelServices.Questions == &g_questions) ChannelServices.Questions = nullptr;
}
