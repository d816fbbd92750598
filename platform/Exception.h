// The class library's exception: a short message text. Kept apart from the
// game's own error types, which do not derive from it.
#pragma once

#include <string>

class Exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  virtual ~Exception() = default;
  const std::string& Message() const { return message_; }

 private:
  std::string message_;
};

// A file that could not be opened.
class EFOpenError : public Exception {
 public:
  using Exception::Exception;
};
