#pragma once
// The user-interface services the channel model asks for, answered by the
// application: the busy cursor, the exception display and the questions of
// the Touchstone import as message boxes (through the replaceable
// message-box service), and the date text of exported files.
#include "channel/ChannelServices.h"

class TChannelUiLink : public IChannelUi {
 public:
  int32_t ShowBusyCursor() override;
  void RestoreCursor(int32_t previous) override;
  void ShowException(const std::exception& error) override;
};

class TChannelQuestionsLink : public IChannelQuestions {
 public:
  TAnswer AskYesNoCancel(const std::string& text, const std::string& title) override;
  void ShowMessage(const std::string& text, const std::string& title) override;
  std::string DateTimeText() override;
};

// Installs both into ChannelServices (Ui and Questions); removes them again
// where they are still the ones installed.
void InstallChannelUiLinks();
void RemoveChannelUiLinks();
