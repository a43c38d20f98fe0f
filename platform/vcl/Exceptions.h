// The class library's failures, apart from its component classes (Classes.h), so the file
// units that throw them need nothing else.
#pragma once

#include <exception>
#include <utility>

#include "Text.h"

// A failure of the class library: its message is what the failure report shows.
class Exception : public std::exception {
  public:
    explicit Exception(Text message) : message_(std::move(message)) {}
    const Text& Message() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

  private:
    Text message_;
};

#define VCL_EXCEPTION(Name)         \
    class Name : public Exception { \
      public:                       \
        using Exception::Exception; \
    }
VCL_EXCEPTION(EFOpenError);
VCL_EXCEPTION(EFCreateError);
VCL_EXCEPTION(EReadError);
VCL_EXCEPTION(EWriteError);
VCL_EXCEPTION(EInvalidOperation);
VCL_EXCEPTION(EOutOfMemory);
VCL_EXCEPTION(ERegistryException);
#undef VCL_EXCEPTION
