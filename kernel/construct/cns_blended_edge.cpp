// Blended-edge surfaces: the piece of a blend's spine between two points.
// The construction itself is not built yet: it raises the kernel's "not
// available yet" failure until its module provides it.
//
// Invariants: `trim_spine` makes its curve with the spine's permanence and
// changes no node it is given; a piece that cannot be made is a warning
// and false, with nothing left behind.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/construct/std.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/iss.h"

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_BLENDED_EDGE";

// The point as an svec on the surface, with its parameters when they can
// be found (null otherwise, for the intersector to find).
svec svec_on(node* surface, vector point)
{
    svec s{surface, point, NULL_DOUBLE, NULL_DOUBLE};
    if (QSU_parameterise_svec(&s) == 2) s.u = s.v = NULL_DOUBLE;
    return s;
}

// The intersection of `first` and `second` from `from` to `to`, or null.
node* intersection_between(node* first, node* second, vector from, vector to, int permanence)
{
    svec start[2] = {svec_on(first, from), svec_on(second, from)};
    svec end[2] = {svec_on(first, to), svec_on(second, to)};
    ISS_segment found{};
    if (ISS_intersect_between_pvecs(&found, &start[0], &start[1], &end[0], &end[1], nullptr, nullptr, 0,
                                    permanence) != 0)
        return nullptr;
    if (found.start == nullptr) return nullptr;
    return found.start->curve;
}

bool trim_intersection(node** new_curve, vector start, vector end, INTERSECTION_s* spine)
{
    const int permanence = DS_node_permanence(spine) == DS_permanent ? DS_permanent : DS_temporary;
    const bool reversed_spine = spine->sense == '-';
    const vector from = reversed_spine ? end : start;
    const vector to = reversed_spine ? start : end;
    bool second_attempt = false;
    node* made = intersection_between(spine->surface[0], spine->surface[1], from, to, permanence);
    if (made == nullptr) {
        second_attempt = true;
        made = intersection_between(spine->surface[1], spine->surface[0], to, from, permanence);
    }
    if (made == nullptr) {
        ERR_report(module_name, file_label, "trim_spine", ERR_warning, 0, "ISS didn't find a bounded curve.\n");
        return false;
    }
    if (reversed_spine != second_attempt) made = GDS_reverse(made, false, permanence);
    *new_curve = made;
    return made != nullptr;
}

bool trim_ellipse(node** new_curve, vector start, vector end, node* spine)
{
    cvec from{}, to{};
    QCU_set_cvec(&from, spine, start, NULL_DOUBLE);
    QCU_set_cvec(&to, spine, end, NULL_DOUBLE);
    QCU_parameterise_cvec(&from, 1);
    QCU_parameterise_cvec(&to, 1);
    if (from.t == NULL_DOUBLE || to.t == NULL_DOUBLE) return false;
    const int permanence = DS_node_permanence(spine) == DS_permanent ? DS_permanent : DS_temporary;
    *new_curve = STD_convert_line_circle(&from, &to, NULL_INT, permanence);
    return *new_curve != nullptr;
}

}  // namespace

bool trim_spine(node** new_curve, vector start, vector end, node* spine)
{
    *new_curve = nullptr;
    if (spine == nullptr) return false;
    switch (DS_node_type(spine)) {
    case INTERSECTION_nt: return trim_intersection(new_curve, start, end, reinterpret_cast<INTERSECTION_s*>(spine));
    case ELLIPSE_nt: return trim_ellipse(new_curve, start, end, spine);
    default: return false;
    }
}

node* CNS_blended_edge(int*, CNS_blend_sides*, vector, const vector*, const box*, const box*, int, vector, vector)
{
    ERR_not_available_yet("CNS_blended_edge");
}
