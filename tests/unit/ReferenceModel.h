#pragma once

// A deliberately plain model of the reference check: code points instead of
// UTF-16, 1-based positions, ordered insertion into a sorted vector, and the
// collator's direct comparison instead of sort keys. Slow and obvious, so the
// real implementation can be checked against it.

#include <string>
#include <vector>

#include "U_Citemesh.h"

namespace model {

citemesh::TReport RunCheck(const std::u16string& input, const citemesh::TKeyCollation& collation,
                           const citemesh::TCheckOptions& options = {});

// What splitting makes of one citation key, written out plainly.
std::vector<std::u16string> SplitGroup(const std::u16string& key);

}  // namespace model
