#pragma once

// The error every document reader throws when a file is no readable
// document: damaged, of an unknown kind, or larger than it may unpack to.

#include <stdexcept>

namespace qor {

// what() says why, for the user, without the file's name.
class EDocumentError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace qor
