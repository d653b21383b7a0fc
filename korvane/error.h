// The library's one exception type and its export mark, apart from the public entries so that
// the library's own files need not see every entry.
#pragma once

#include <stdexcept>

#define KORVANE_API __attribute__((visibility("default")))

namespace korvane {

// The one exception type of the library: what() is the message.
class KORVANE_API Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace korvane
