// The import's check of received parts before faceting (import_checks.cpp).
#pragma once

#include "translator/import_kernel.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace translator {

// The receive code a refused file ends with: every part of the file is one
// the kernel cannot facet soundly. No kernel code is negative, so the
// import tells it from a receive failure: its messages are already shown,
// and no further one ("Corrupt file.") follows them.
inline constexpr int kInvalidGeometryCode = -922;

// Checks every received part in the running session. A part at fault is
// named in a message box (the part, the face or edge, its geometry and the
// fault) and its number (from 1 in file order) added to `refused`, in
// order; the sound parts stay for faceting. Answers 0 when at least one
// part is sound (or there is none); when every part is at fault, every
// received part is deleted, `parts` emptied and kInvalidGeometryCode
// answered.
// `checking`, when given, is told of each part before its check: its index
// and the count of parts; `healed` of each gap the check healed in a part
// (an edge a hair off its face made tolerant): its index and the kernel's
// line.
int refuse_unsound_parts(std::vector<KernelTag>& parts, std::vector<int>& refused,
                         const std::function<void(std::size_t part, std::size_t parts)>& checking = {},
                         const std::function<void(std::size_t part, const std::string& heal)>& healed = {});

} // namespace translator
