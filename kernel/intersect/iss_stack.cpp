// The problem frames of one surface/surface request. Every request runs on
// an `ISS_stack` that its entry point owns; all intersector code reads the
// problem from the top frame.
//
// Invariants: the stack's own frame is the bottom frame and is never freed;
// every later frame lives in work memory and is freed by the routine that
// pushed it, before that routine returns; the top frame always describes
// the problem being worked on.
#include "kernel/base/err.h"
#include "kernel/base/pth.h"
#include "kernel/intersect/iss.h"

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_STACK";
}  // namespace

// Sets only the top pointer, the thread and the tolerance; it frees nothing, so a stack that still
// holds pushed frames must go through ISS_clear_stack instead.
void ISS_init_stack(ISS_stack* stack)
{
    stack->top = nullptr;
    // The thread must be stored before the next line, which looks up the tolerance by it. Without
    // a running thread system the id is 0.
    stack->thread = PTH_thread_system_running ? PTH_self() : 0;
    stack->linear = RES_linear_of_thread(stack->thread);
    // NULL_DOUBLE from the lookup means the thread has no tolerance of its own, so the general one
    // is used.
    if (stack->linear == NULL_DOUBLE) stack->linear = RES_linear();
}

ISS_frame* ISS_push_stack(ISS_stack* stack, ISS_segment* results, int results_final, int caller, svec* svec_1,
                          svec* svec_2, ISS_pvec_pair* start_pair, ISS_pvec_pair* end_pair, ISS_pvec_pair* via_pair,
                          ISS_seeds* seeds, node* surface_1, node* surface_2, box b, uvbox ranges_1, uvbox ranges_2,
                          int seed_flag, int between_flag, int whole_flag, int blend_flag, int result_storage)
{
    // An empty stack takes the frame embedded in the stack object, so a first push allocates
    // nothing; a nested push allocates its frame.
    ISS_frame* frame = stack->top == nullptr
                           ? &stack->first
                           : static_cast<ISS_frame*>(DS_alloc(int(sizeof(ISS_frame)), 2, nullptr));
    *frame = ISS_frame{};
    frame->results = results;
    frame->results_final = results_final;
    frame->caller = caller;
    frame->svec_1 = svec_1;
    frame->svec_2 = svec_2;
    frame->start_pair = start_pair;
    frame->end_pair = end_pair;
    frame->via_pair = via_pair;
    frame->seeds = seeds;
    // Points outrank the surface arguments: a full svec pair decides first, then a full start
    // pair, and only then the surfaces passed in. A half-filled pair counts as absent, so with
    // svec_1 set and svec_2 null the start pair is tried next.
    if (svec_1 != nullptr && svec_2 != nullptr) {
        surface_1 = svec_1->surface;
        surface_2 = svec_2->surface;
    } else if (start_pair != nullptr && start_pair->svec_1 != nullptr && start_pair->svec_2 != nullptr) {
        surface_1 = start_pair->svec_1->surface;
        surface_2 = start_pair->svec_2->surface;
    }
    frame->surface_1 = surface_1;
    frame->surface_2 = surface_2;
    frame->b = b;
    frame->ranges_1 = ranges_1;
    frame->ranges_2 = ranges_2;
    frame->result_storage = result_storage;
    frame->phase = ISS_phase_unset;
    frame->given_data = nullptr;
    // The flags are narrowed to one byte, so values must lie in 0 to 255; 256 would be stored as
    // 0.
    frame->seed_flag = static_cast<unsigned char>(seed_flag);
    frame->between_flag = static_cast<unsigned char>(between_flag);
    frame->clean_flag = 0;
    frame->whole_flag = static_cast<unsigned char>(whole_flag);
    frame->blend_flag = static_cast<unsigned char>(blend_flag);
    frame->previous = stack->top;
    stack->top = frame;
    return frame;
}

void ISS__pop_frame(ISS_stack* stack)
{
    ISS_frame* frame = stack->top;
    if (frame == nullptr) return;
    // The link is read before the frame is freed, since it is stored inside that frame.
    stack->top = frame->previous;
    // The embedded frame was never allocated, so it must not reach DS_free. The next push on the
    // emptied stack reuses it.
    if (frame != &stack->first) DS_free(frame);
}

void ISS_clear_stack(ISS_stack* stack)
{
    while (stack->top != nullptr) ISS__pop_frame(stack);
    // Run after the pops, this also reads the thread and tolerance afresh.
    ISS_init_stack(stack);
}

void ISS__push_global_parm_ranges(ISS_stack* stack, interval u_range, interval v_range, node* surface)
{
    ISS_frame* frame = stack->top;
    // Only the top frame changes; frames below keep their ranges. If both surfaces are the same
    // node, this test wins and ranges_2 stays as it was.
    if (frame != nullptr && surface == frame->surface_1) {
        frame->ranges_1 = {u_range, v_range};
    } else if (frame != nullptr && surface == frame->surface_2) {
        frame->ranges_2 = {u_range, v_range};
    } else {
        ERR_report(module_name, file_label, "ISS__push_global_parm_ranges", ERR_mild_internal, 0,
                   "No match for $=node, parameter ranges not changed", surface);
    }
}

// Needs at least one pushed frame, because the block is hung on the top frame.
ISS_given_data* ISS_attach_given_data(ISS_stack* stack, int flag, int kind, ISS_terminator* known_terminators)
{
    auto* data = static_cast<ISS_given_data*>(DS_alloc(int(sizeof(ISS_given_data)), 2, nullptr));
    data->flag = static_cast<unsigned char>(flag);
    data->kind = kind;
    data->known_terminators = known_terminators;
    data->given_pairs = nullptr;
    stack->top->given_data = data;
    return data;
}

// The answer can differ from the stored code: seeded and between-svecs are exchanged, so it must
// not be compared with a frame's caller field as if they were equal.
int ISS__which_caller(const ISS_stack* stack)
{
    const int stored = stack->top == nullptr ? 0 : stack->top->caller;
    switch (stored) {
    case ISS_caller_seeded: return ISS_caller_between_svecs;
    case ISS_caller_between_svecs: return ISS_caller_seeded;
    case ISS_caller_whole:
    case ISS_caller_at_pvec:
    case ISS_caller_between_pvecs:
    case ISS_caller_classify: return stored;
    default:
        ERR_report(module_name, file_label, "ISS__which_caller", ERR_mild_internal, 0, "Unknown ISS caller = $d",
                   stored);
        return 0;
    }
}
