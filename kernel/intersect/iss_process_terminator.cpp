// Recording a terminator that the tree method found: terminators outside
// the region or already known change nothing; one without branches is an
// isolated point of the results; the branches of a new one are classified
// (outgoing, incoming, done, outside) and its point is a terminator point
// of the results.
//
// Invariants: every branch of a recorded terminator gets a status 0 to 3:
// a branch that cannot be classified is never marched (status 3); the
// found branch array itself is kept, not copied; new records go to the
// head of the terminator list, new pairs to the end of the result lists.
#include "kernel/base/err.h"
#include "kernel/data/ds.h"
#include "kernel/geometry/qcu.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_G_PROCESS_TERMINATOR";
constexpr double tiny = 1e-18;
constexpr long list_guard = 10000000L;

double snapped(double x) { return std::fabs(x) < tiny ? 0.0 : x; }

bool pair_holds(const ISS_svec_pair* p, vector point, double linear)
{
    return (p->svec_1 != nullptr && ISS__points_coincide(p->svec_1->pvec, point, linear)) ||
           (p->svec_2 != nullptr && ISS__points_coincide(p->svec_2->pvec, point, linear));
}

// Appends a pair of new svecs of the hvec's point to the list unless a
// pair holds the point already; true when appended.
bool append_point(ISS_svec_pair** list, ISS_stack* stack, const ISS_G_context* context, const hvec& h)
{
    ISS_svec_pair* last = nullptr;
    long guard = 0;
    for (ISS_svec_pair* p = *list; p != nullptr && guard < list_guard; p = p->next, ++guard) {
        if (pair_holds(p, h.pvec, context->linear)) return false;
        last = p;
    }
    svec* a = QCU_new_svec(context->surface_1, h.pvec, h.u[0], h.v[0]);
    svec* b = QCU_new_svec(context->surface_2, h.pvec, h.u[1], h.v[1]);
    ISS_svec_pair* made = ISS_make_svec_pair_list(stack, 1, &a, &b, nullptr);
    if (last == nullptr)
        *list = made;
    else
        last->next = made;
    return true;
}

// Status of one branch: 3 outside the box, 2 on an exact result curve, 0
// leaving, 1 arriving; 3 as well when its tangent runs across the
// direction from the terminator (no sign to go by).
int branch_status(ISS_G_context* context, const hvec& point, const hvec& branch, const box& b)
{
    if (!COI_pvec_in_box(branch.pvec, b, NULL_DOUBLE)) return ISS_branch_unclassified;
    long guard = 0;
    for (node* c = context->lists != nullptr ? context->lists->result_curves : nullptr; c != nullptr && guard < list_guard;
         c = ISS__next_curve(c), ++guard) {
        if (DS_node_type(c) == INTERSECTION_nt) continue;
        cvec on{};
        if (COI_pvec_curve(&on, branch.pvec, c, NULL_DOUBLE)) return ISS_branch_analysed;
    }
    // The unit direction is snapped, not the difference it comes from: a
    // branch point a hair from the terminator still has its direction.
    vector u = branch.pvec - point.pvec;
    const double length = std::sqrt(dot(u, u));
    if (length > 0.0) u = (1.0 / length) * u;
    u = vector{snapped(u.x), snapped(u.y), snapped(u.z)};
    const vector t{snapped(branch.tangent.x), snapped(branch.tangent.y), snapped(branch.tangent.z)};
    const double d = length > 0.0 && !vector_is_null(branch.tangent) ? dot(u, t) : 0.0;
    if (d * d > RES_angular_squared()) return d > 0.0 ? ISS_branch_leaving : ISS_branch_approaching;
    ERR_report(module_name, file_label, "ISS__process_terminator", ERR_mild_internal, 0,
               "Failure to classify branch!!!");
    return ISS_branch_unclassified;
}
}  // namespace

void ISS__process_terminator(ISS_supp_data* general, ISS_G_context* context, ISS_stack* stack, hvec* point,
                             int branch_count, hvec* branches, box b)
{
    bool is_new = COI_pvec_in_box(point->pvec, b, NULL_DOUBLE);
    long guard = 0;
    for (ISS_supp_terminator* t = general->terminators; is_new && t != nullptr && guard < list_guard;
         t = t->next, ++guard)
        if (ISS__points_coincide(t->point.pvec, point->pvec, context->linear)) is_new = false;
    if (!is_new) return;
    ISS_lists* lists = context->lists;
    if (branch_count <= 0 || branches == nullptr) {
        if (lists != nullptr) append_point(&lists->isolated_points, stack, context, *point);
        return;
    }
    auto* states = static_cast<int*>(DS_alloc(int(sizeof(int)) * branch_count, 2, nullptr));
    auto* t = static_cast<ISS_supp_terminator*>(DS_alloc(sizeof(ISS_supp_terminator), 2, nullptr));
    t->point = *point;
    t->branch_count = branch_count;
    t->branches = branches;
    t->analysed = 0;
    t->states = states;
    t->next = general->terminators;
    general->terminators = t;
    for (int k = 0; k < branch_count; ++k) {
        states[k] = branch_status(context, *point, branches[k], b);
        if (states[k] == ISS_branch_analysed) ++t->analysed;
    }
    if (lists != nullptr) append_point(&lists->terminator_points, stack, context, *point);
    ++context->terminators_confirmed;
}
