// A mistake in what the user gave the runner (a map file, an option): its message is the one
// line that the runner prints before it exits with status 2.
#pragma once

#include <stdexcept>

namespace invert {

class InputError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace invert
