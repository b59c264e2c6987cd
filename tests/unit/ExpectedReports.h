#pragma once

// Reports as the tests expect them, written out line by line.

#include <initializer_list>
#include <string>

#include "U_Citemesh.h"

namespace expected {

// The four count lines and the empty line after them.
inline citemesh::TReport Counts(int refs, int cites, int dups, int missing) {
  return {u"The number of references in the references list: " + citemesh::FormatDecimal(refs),
          u"The number of citations from the main document: " + citemesh::FormatDecimal(cites),
          u"The number of duplicated references: " + citemesh::FormatDecimal(dups),
          u"The number of missing references: " + citemesh::FormatDecimal(missing), u""};
}

// The lines of head, then those of tail.
inline citemesh::TReport With(citemesh::TReport head, std::initializer_list<std::u16string> tail) {
  head.insert(head.end(), tail);
  return head;
}

}  // namespace expected
