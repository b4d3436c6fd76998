// Classification of a point common to two surfaces for code outside the
// intersector: coincidence and singular points first, then the conic
// analysis in a frame of its own, mapped onto the public class numbers.
// Nothing is recorded: the analysis runs in classification mode, and the
// caller's svecs are left as they were (the analysis works on copies).
#include "kernel/base/err.h"
#include "kernel/data/ds.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_CLASSIFY";

// How far apart, in linear resolutions, the two svec points may lie and
// still be taken for one point common to both surfaces.
constexpr double muddle_factor = 10.0;

// Whether a singular point of the surface lies within `linear` of `point`;
// the array of singular points is freed.
bool near_singular_point(node* surface, vector point, double linear)
{
    int count = 0;
    svec** points = QSU_singularities(&count, surface);
    bool found = false;
    if (points != nullptr) {
        for (int i = 0; i < count && !found; ++i)
            found = points[i] != nullptr && ISS__points_coincide(points[i]->pvec, point, linear);
        for (int i = 0; i < count; ++i) DS_free(points[i]);
        DS_free(points);
    }
    return found;
}

int public_class(int conic_class)
{
    switch (conic_class) {
    case ISS_conic_ordinary: return ISS_pvec_ordinary;
    case ISS_conic_terminator:
    case ISS_conic_indistinct: return ISS_pvec_crossing;
    case ISS_conic_tangent_curve: return ISS_pvec_tangent_curve;
    case ISS_conic_isolated: return ISS_pvec_isolated;
    default: return ISS_pvec_failure;
    }
}

void report_failure(const svec* first, const svec* second, double linear)
{
    if (ISS__points_coincide(first->pvec, second->pvec, linear))
        ERR_report(module_name, file_label, "ISS_classify_pvec", ERR_mild_internal, 0,
                   "Analysis failure: cannot evaluate surfaces at : \n                     svec1 $svec svec2 $svec",
                   first, second);
    else
        ERR_report(module_name, file_label, "ISS_classify_pvec", ERR_mild_internal, 0,
                   "Analysis failure: Muddled non-coincident svecs:\n                     svec1 $svec \n, svec2 $svec",
                   first, second);
}
}  // namespace

int ISS_classify_pvec(const svec* first, const svec* second)
{
    svec svec_1 = *first;
    svec svec_2 = *second;
    ISS_stack stack;
    ISS_init_stack(&stack);
    const uvbox none{null_interval, null_interval};
    ISS_push_stack(&stack, nullptr, 1, ISS_caller_classify, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   svec_1.surface, svec_2.surface, null_box, none, none, 1, 0, 0, 0, 3);
    int answer = ISS_pvec_failure;
    const int coincidence = COI_surface_surface(svec_1.surface, svec_2.surface);
    if (coincidence == 0 || coincidence == 1) {
        answer = ISS_pvec_coincident;
    } else {
        const vector mid = 0.5 * (svec_1.pvec + svec_2.pvec);
        const double linear = RES_linear();
        const bool on_first = near_singular_point(svec_1.surface, mid, linear);
        const bool on_second = near_singular_point(svec_2.surface, mid, linear);
        if (on_first)
            answer = on_second ? ISS_pvec_singular_both : ISS_pvec_singular_1;
        else if (on_second)
            answer = ISS_pvec_singular_2;
        else if (!ISS__points_coincide(svec_1.pvec, svec_2.pvec, muddle_factor * linear)) {
            // Points this far apart are no common point: a conic made at
            // their midpoint would classify a point of neither surface.
            report_failure(&svec_1, &svec_2, linear);
        } else {
            ISS_supp_data supp{nullptr, nullptr, svec_1.surface, svec_2.surface};
            vector out{};
            const int conic_class = ISS3_conic_analysis(&out, &supp, &stack, &svec_1, &svec_2, NULL_DOUBLE, false,
                                                        false);
            answer = public_class(conic_class);
            if (answer == ISS_pvec_failure) report_failure(&svec_1, &svec_2, linear);
        }
    }
    ISS__pop_frame(&stack);
    return answer;
}

bool ISS__curve_kind_test(node* curve, int option)
{
    // A trimmed curve answers for its basis; the chain is received data,
    // so the walk down it is bounded.
    for (int depth = 0; curve != nullptr && DS_node_type(curve) == TRIMMED_CURVE_nt; ++depth) {
        if (depth == QSU_geometry_depth_limit) return false;
        curve = reinterpret_cast<TRIMMED_CURVE_s*>(curve)->basis_curve;
    }
    if (curve == nullptr) return false;
    switch (DS_node_type(curve)) {
    case LINE_nt:
    case CIRCLE_nt:
    case ELLIPSE_nt: return true;
    case B_CURVE_nt:
    case SP_CURVE_nt:
        ERR_report(module_name, file_label, "ISS__curve_kind_test", ERR_mild_internal, 0,
                   "No kind test for this curve (option $d): $node", option, curve);
        return false;
    default: return false;
    }
}

bool ISS_is_ordinary_point(svec* svec_1, svec* svec_2)
{
    return ISS_classify_pvec(svec_1, svec_2) == ISS_pvec_ordinary;
}
