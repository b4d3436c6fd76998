// The loop-heritage mark set by imprinting: a loop that carries the mark
// reads heritage 0 (new), any other loop reads 1 (old).
//
// Invariants:
// - A mark is a workspace block of the calling thread's current temporary
//   frame holding 0; no mark holding 1 is ever made.
// - The ephemeral class of the mark is not registered, so attaching it does
//   not move the block out of its frame: clearing the frame takes the mark
//   off the loop, and the loop reads 1 again.
#include "kernel/facet/qtp.h"

#include "kernel/geometry/qtp.h"

#include <cstdint>

void QTP_mark_loop_new(LOOP_s* loop)
{
    auto* mark = static_cast<std::int32_t*>(DS_alloc(static_cast<int>(sizeof(std::int32_t)), 2, nullptr));
    DS_attach_ephemeral(loop, mark, QTP_loop_heritage_eph);
    *mark = 0;
}
