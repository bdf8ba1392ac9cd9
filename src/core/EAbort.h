#pragma once
// EAbort: the error of user and remote input. It carries the message shown
// to the user, the SCPI error number put into a session's error queue (or
// turned into an automation error), and where it was raised.
#include <stdexcept>
#include <string>

class EAbort : public std::runtime_error {
 public:
  EAbort(const std::string& message, int errorNumber, const char* file = "", int line = 0)
      : std::runtime_error(message), ErrorNumber(errorNumber), File(file ? file : ""), Line(line) {}

  const int ErrorNumber;   // SCPI error number, e.g. 206
  const std::string File;  // source file that raised it
  const int Line;          // source line that raised it
};

// Raises an EAbort with the current source position.
#define OVRA_ABORT(message, number) throw EAbort((message), (number), __FILE__, __LINE__)
