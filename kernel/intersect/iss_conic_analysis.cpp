// Conic analysis of a point common to two surfaces: what the intersection
// looks like there, from the second-order (conic) approximation of the
// intersection at the point, with the terminator hunt and the tangent-
// discontinuity test for the kinds that need them.
//
// Invariants: the out vector is null unless an answer below sets it; in
// classification (the top frame's caller 3) nothing is added to the
// supplementary data; terminators added belong to that data.
#include "kernel/base/err.h"
#include "kernel/data/ds.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/iss.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_CONIC_ANALYSIS";

bool parameterised_kind(int type)
{
    return type == PARASURF_nt || type == SWEPT_SURF_nt || type == SPUN_SURF_nt || type == CPS_nt ||
           type == B_SURFACE_nt;
}

// Whether the svec's surface needs its parameters found from its point.
bool needs_parameters(const svec* s)
{
    if (s->surface == nullptr) return false;
    const int type = DS_node_type(s->surface);
    if (parameterised_kind(type) || type == PE_SURF_nt) return true;
    // An offset is judged by its base, one level down: over a B_SURFACE_nt it needs parameters,
    // while over a PE_SURF_nt, another offset or no base it does not.
    if (type != OFFSET_SURF_nt) return false;
    node* base = reinterpret_cast<OFFSET_SURF_s*>(s->surface)->surface;
    return base != nullptr && parameterised_kind(DS_node_type(base));
}

bool classifying(const ISS_stack* stack) { return ISS__which_caller(stack) == ISS_caller_classify; }

// The hvec of a point common to both surfaces: the midpoint, with each
// surface's parameters.
hvec common_hvec(const svec* s1, const svec* s2)
{
    // Index 0 belongs to the first svec and index 1 to the second, so the argument order must
    // match the surface order wherever the hvec is used.
    hvec h{};
    h.pvec = 0.5 * (s1->pvec + s2->pvec);
    h.u[0] = s1->u;
    h.u[1] = s2->u;
    h.v[0] = s1->v;
    h.v[1] = s2->v;
    h.tangent = null_vector;
    h.t = NULL_DOUBLE;
    return h;
}

double conic_a(const QSU_conic& c) { return c.M[0]; }
double conic_d(const QSU_conic& c) { return c.M[2]; }
}  // namespace

// Outside classification a kink is listed as a terminator and its point replaces `*out`. When
// classifying, or when there is no kink, `*out` keeps whatever the caller had put there.
bool ISS3_kink_test(ISS_supp_data* supp, vector* out, ISS_stack* stack, svec* svec_1, svec* svec_2)
{
    ISS_terminator found{};
    if (!ISS1__given_point_kink(&found, supp, stack, svec_1, svec_2)) return false;
    if (classifying(stack)) return true;
    const hvec point = common_hvec(found.svec_1, found.svec_2);
    *out = point.pvec;
    ISS__append_terminator(supp, point, 0, found.branch_count, found.branches, nullptr, false);
    return true;
}

// `*answer` is left alone when the hunt finds nothing, so callers set their default first. For
// kinds 7 and 9 the default also survives a terminator that has no branches or lies elsewhere,
// unless one of its branches passes through the point.
void ISS3_hunt_terminator(int* answer, ISS_supp_data* supp, vector* out, node* surface_1, node* surface_2,
                          const hvec& point, int conic_kind, double linear, bool tangent)
{
    REL_terminator_s found{};
    const int state = REL_terminator_hunter(&found, surface_1, surface_2, point, NULL_DOUBLE, true, null_vector,
                                            tangent);
    // A terminator whose branches could not be found still counts; with a branch count of zero it
    // is handled below as isolated.
    if (state != REL_hunt_found && state != REL_hunt_found_branch_failed) return;
    const bool tangent_kind = conic_kind == 7 || conic_kind == 9;
    const int branch_count = found.n_branches > 0 && found.branches != nullptr ? found.n_branches : 0;
    if (branch_count == 0 && found.branches != nullptr) {
        DS_free(found.branches);
        found.branches = nullptr;
    }
    // Listed before the tests below, because the branch search at the end looks through `supp` and
    // has to see this terminator.
    ISS__append_terminator(supp, found.hvec, 0, branch_count, found.branches, nullptr, false);
    *out = found.hvec.pvec;
    if (branch_count == 0) {
        if (!tangent_kind) *answer = ISS_conic_isolated;
        return;
    }
    if (ISS__points_coincide(found.hvec.pvec, point.pvec, linear)) {
        *answer = ISS_conic_terminator;
        return;
    }
    if (!tangent_kind) *answer = ISS_conic_ordinary;
    // The point is tested on the surfaces' own svecs at it.
    svec on_1{surface_1, point.pvec, point.u[0], point.v[0]};
    svec on_2{surface_2, point.pvec, point.u[1], point.v[1]};
    const ISS_pvec_pair pair{&on_1, &on_2};
    int index = NULL_INT;
    if (ISS_terminator_with_branch(&index, supp, &pair, 2) != nullptr) *answer = ISS_conic_on_branch;
}

int ISS3_conic_analysis(vector* out, ISS_supp_data* supp, ISS_stack* stack, svec* svec_1, svec* svec_2, double,
                        bool kink, bool tangent)
{
    int answer = ISS_conic_failure;
    *out = null_vector;
    const double linear = stack->linear;
    // Parameters come before common_hvec, which copies u and v into the point that the conic and
    // the hunt are given.
    if (needs_parameters(svec_1)) QSU_parameterise_svec(svec_1);
    if (needs_parameters(svec_2)) QSU_parameterise_svec(svec_2);
    const hvec point = common_hvec(svec_1, svec_2);
    node* surface_1 = svec_1->surface;
    node* surface_2 = svec_2->surface;

    QSU_conic conic{};
    QSU_conic_frame frame{};
    QSU_conic_values values{};
    QSU_intersection_conic_args request{&conic, &frame, &values, surface_1, surface_2, point, {false, false}};
    if (!QSU_intersection_conic(request)) return ISS_conic_failure;
    int second_code = 0;
    const int kind = QSU_classify_conic(&second_code, &conic, 0);
    if (kind < 0 || kind > 9) {
        ERR_report(module_name, file_label, "ISS3_conic_analysis", ERR_mild_internal, 0, "Unrecognised enum");
        return ISS_conic_failure;
    }
    const bool classify = classifying(stack);
    const vector origin = point.pvec;
    auto centre = [&] {
        vector q{};
        QSU_conic_centre(&q, &conic, 0, origin, frame.axis1, frame.axis2);
        return q;
    };
    // With `kink` false the test is skipped by the short circuit, so nothing is listed and the
    // answer is ordinary.
    auto kink_answer = [&] {
        return kink && ISS3_kink_test(supp, out, stack, svec_1, svec_2) ? ISS_conic_terminator : ISS_conic_ordinary;
    };
    auto hunt = [&](bool with_tangent) {
        ISS3_hunt_terminator(&answer, supp, out, surface_1, surface_2, point, kind, linear, with_tangent);
    };

    switch (kind) {
    case 0: {
        if (!classify) {
            answer = ISS_conic_ordinary;
            hunt(tangent);
            break;
        }
        const vector q = centre();
        if (ISS__points_coincide(q, origin, linear)) {
            answer = ISS_conic_terminator;
            break;
        }
        answer = ISS_conic_ordinary;
        const double a = std::fabs(conic_a(conic));
        const vector d = q - origin;
        // The warning distance grows as the leading coefficient shrinks. With linear 0.01 and a =
        // 2 it is sqrt(0.01) + 0.01 = 0.11, so a centre 0.05 away is reported while the answer
        // stays ordinary. A zero coefficient makes the reach unbounded.
        const double reach = a > 0.0 ? std::sqrt(2.0 * linear / a) + linear : HUGE_VAL;
        if (std::sqrt(dot(d, d)) <= reach)
            ERR_report(module_name, file_label, "ISS3_conic_analysis", ERR_warning, 0,
                       "Given pvec is very near a terminator around $v", q);
        break;
    }
    // The centre is stored first, since a kink found outside classification then overwrites it
    // with its own point.
    case 1:
    case 3:
        *out = centre();
        answer = kink_answer();
        break;
    case 2:
        // The answer is still failure here, and for this kind a successful hunt sets some other
        // value. Failure afterwards therefore means that nothing was found, and the centre and
        // kink test decide instead. Classification skips the hunt because it would add to `supp`.
        if (!classify && QSU_conic_through_centre(&conic)) {
            hunt(false);
            if (answer != ISS_conic_failure) break;
        }
        *out = centre();
        answer = kink_answer();
        break;
    case 4:
        answer = ISS_conic_isolated;
        if (!classify) hunt(tangent);
        break;
    case 5: {
        // The stored point lies on the first axis at -d/a from the origin: a = 2 and d = 1 put it
        // at -0.5. The division relies on a non-zero leading coefficient for this kind.
        const double a = conic_a(conic);
        *out = origin - (conic_d(conic) / a) * frame.axis1;
        answer = kink_answer();
        break;
    }
    case 6:
    case 8:
        answer = kink_answer();
        break;
    case 7:
        *out = frame.axis2;
        // Here `*out` holds a direction, the frame's second axis, and not a position. A hunt that
        // finds a terminator replaces it with that terminator's point, so callers must read `*out`
        // together with the answer.
        answer = ISS_conic_tangent_curve;
        if (tangent) hunt(true);
        break;
    case 9:
        answer = ISS_conic_indistinct;
        if (tangent) hunt(true);
        break;
    }
    return answer;
}
