// REN_ISO_CURVES: lines of constant u or v drawn on faces, as rendering
// curves, the isoparameter description of a halfedge, and the surface
// normal at a rendering point.
//
// Invariants:
// - An extracted curve runs from the first value given towards the second;
//   its record's range is always low end first.
// - Extracted curves and their rendering curves live in the caller's
//   current temporary frame.
#include "kernel/facet/ren.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <utility>

namespace {

constexpr const char* module_name = "REN";
constexpr const char* file_label = "REN_ISO_CURVES";

bool within_linear(vector a, vector b)
{
    const auto snap = [](double c) { return std::fabs(c) < RES_small ? 0.0 : c; };
    const double x = snap(a.x - b.x), y = snap(a.y - b.y), z = snap(a.z - b.z);
    return x * x + y * y + z * z <= RES_linear_squared();
}

// Surfaces whose normal is taken from their parameterisation.
bool parametric_surface(node* surface)
{
    switch (DS_node_type(surface)) {
    case PARASURF_nt:
    case SWEPT_SURF_nt:
    case SPUN_SURF_nt:
    case CPS_nt:
    case PE_SURF_nt:
    case B_SURFACE_nt: return true;
    default: return false;
    }
}

}  // namespace

ren_curve* REN_qcs_extract(REN_isoparameter* record, node* surface, bool u_or_v, double value, double a, double b)
{
    const bool increasing = b - a > RES_angular();
    if (!increasing) std::swap(a, b);
    *record = REN_isoparameter{REN_iso_extracted, u_or_v, increasing, value, {a, b}};

    cvec start{}, end{};
    if (DS_node_type(surface) == BLENDED_EDGE_nt && !u_or_v) {
        node* line = CNS_sp_curve_uv_line(surface, value, a, b, false, DS_temporary);
        if (line == nullptr) {
            ERR_report(module_name, file_label, "REN_qcs_extract", ERR_mild_internal, 0,
                       "Failed to extract $s = $f from $=node", "v", value, surface);
            return nullptr;
        }
        CNS_bound_whole_curve(&start, &end, line);
    } else {
        bounded_curve piece{};
        if (QCS_parameter_curve(&piece, surface, u_or_v ? 0 : 1, value, a, b, DS_temporary, &start, &end) != 0) {
            ERR_report(module_name, file_label, "REN_qcs_extract", ERR_mild_internal, 0,
                       "Failed to extract $s = $f from $=node", u_or_v ? "u" : "v", value, surface);
            return nullptr;
        }
        // A B-curve that runs with the surface's parameter keeps it: its
        // points at a and b are the surface points at the two ends.
        if (DS_node_type(start.curve) == B_CURVE_nt) {
            cvec at_a{}, at_b{};
            if (QCU_cvec_at_parm(&at_a, nullptr, 0, a, start.curve) == 0 &&
                QCU_cvec_at_parm(&at_b, nullptr, 0, b, start.curve) == 0 && within_linear(at_a.pvec, start.pvec) &&
                within_linear(at_b.pvec, end.pvec)) {
                start = at_a;
                end = at_b;
                record->iso_kind = REN_iso_same_parameters;
            }
        }
    }
    if (!increasing) {
        void* ends[2] = {&start, &end};
        GDS_flip_and_swap(ends);
        std::swap(start, end);
    }
    return REN_make_curve(start, end, nullptr, nullptr, NULL_DOUBLE, nullptr, -1, nullptr);
}

REN_isoparameter REN_halfedge_isoparameter(HALFEDGE_s* halfedge)
{
    REN_isoparameter record{REN_iso_not_set, false, false, NULL_DOUBLE, null_interval};
    double constant = NULL_DOUBLE;
    unsigned char is_u = 1;
    char direction = '?';
    interval running = null_interval;
    if (QTP_halfedge_pbox(&constant, &is_u, &direction, &running, halfedge) != 1) {
        record.iso_kind = REN_iso_not_isoparameter;
        return record;
    }
    const bool plus = halfedge->sense == '+';
    const bool exact_edge = halfedge->edge == nullptr || halfedge->edge->tolerance == NULL_DOUBLE;
    record.iso_kind = plus || exact_edge ? REN_iso_extracted : REN_iso_against_tolerant;
    record.u_or_v = is_u != 0;
    record.increasing = (direction == '+') == plus;
    record.value = constant;
    record.range = running;
    return record;
}

vector REN_normal_at_ren_cvec(const ren_cvec* point, node* surface)
{
    cvec exact{};
    REN_exact_cvec(&exact, point, -1);
    node* base = surface;
    if (DS_node_type(surface) == OFFSET_SURF_nt) base = reinterpret_cast<OFFSET_SURF_s*>(surface)->surface;
    if (parametric_surface(base)) {
        svec at{};
        vector normal{};
        if (QCS_svec_from_cvec(&at, surface, &exact) == 2 || QSU_normal(&normal, &at, true) != 0) return null_vector;
        return normal;
    }
    double value = 0;
    vector gradient{};
    const int reached = QSU_function(&value, &gradient, nullptr, surface, exact.pvec, 1, NULL_DOUBLE);
    if (reached != 1 && reached != 2) return null_vector;
    const vector normal = MAT_normalise(gradient);
    if (normal.x == 0 && normal.y == 0 && normal.z == 0) return null_vector;
    return normal;
}
