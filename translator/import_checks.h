// The import's check of received parts before faceting (import_checks.cpp).
#pragma once

#include "translator/import_kernel.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace translator {

// The receive code a refused file ends with: the file holds a part the
// kernel cannot facet soundly. No kernel code is negative, so the import
// tells it from a receive failure: its message is already shown, and no
// second one ("Corrupt file.") follows it.
inline constexpr int kInvalidGeometryCode = -922;

// Checks every received part in the running session. All sound: 0, the
// parts kept. Otherwise a message box names the first part at fault, the
// face or edge, its geometry and the fault; every received part is deleted,
// `parts` emptied and kInvalidGeometryCode returned.
// `checking`, when given, is told of each part before its check: its index
// and the count of parts; `healed` of each gap the check healed in a part
// (an edge a hair off its face made tolerant): its index and the kernel's
// line.
int refuse_unsound_parts(std::vector<KernelTag>& parts,
                         const std::function<void(std::size_t part, std::size_t parts)>& checking = {},
                         const std::function<void(std::size_t part, const std::string& heal)>& healed = {});

} // namespace translator
