// The recovery of a failed march of an intersection curve for callers
// outside the intersector: a one-frame stack is built for the curve's two
// surfaces, the intersector's recovery runs in it, and the frame goes.
//
// Invariant: no frame of this stack outlives the call, whatever the
// recovery answers and an unwinding failure included.
#include "kernel/intersect/iss.h"

namespace {
// Pops every frame of the stack when the scope ends.
class frames_released {
public:
    explicit frames_released(ISS_stack* stack) : stack_(stack) {}
    ~frames_released()
    {
        for (int guard = 0; stack_->top != nullptr && guard < 1000; ++guard) ISS__pop_frame(stack_);
    }
    frames_released(const frames_released&) = delete;
    frames_released& operator=(const frames_released&) = delete;

private:
    ISS_stack* stack_;
};
}  // namespace

bool ISS_recover_intersection_march(INTERSECTION_s* curve, int storage)
{
    ISS_stack stack{};
    ISS_init_stack(&stack);
    frames_released release(&stack);
    const uvbox none{null_interval, null_interval};
    ISS_push_stack(&stack, nullptr, 1, ISS_caller_classify, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   curve->surface[0], curve->surface[1], null_box, none, none, 1, 0, 0, 0, storage);
    ISS_supp_data supp{nullptr, nullptr, curve->surface[0], curve->surface[1]};
    return ISS__mar_recovery(&stack, curve, &supp);
}
