#pragma once
// EConvertError: a text that should hold a number does not.
//
// Raised by the number parsers (ParseFloat and the readers built on them);
// callers that read user or file input pass it on to whoever shows errors.
#include <stdexcept>
#include <string>

class EConvertError : public std::runtime_error {
 public:
  explicit EConvertError(const std::string& message) : std::runtime_error(message) {}
};
