// Exceptions raised by library-level code. Messages are CP932 text, like every text in the engine.
#pragma once

#include <stdexcept>
#include <string>

namespace suzuri {

class EError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A read or seek outside the bounds of a stream or buffer.
class EReadError : public EError {
  public:
    using EError::EError;
};

// Text that cannot be converted between CP932 and UTF-8.
class EConvertError : public EError {
  public:
    using EError::EError;
};

}  // namespace suzuri
