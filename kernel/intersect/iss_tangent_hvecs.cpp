// Branch directions at terminators on a tangent branch. Where two surfaces
// touch along a curve and another branch of their intersection leaves it,
// the branch directions cannot come from the surface normals: a point is
// stepped off the terminator along a given direction (and against it) and
// relaxed back onto both surfaces; what converges to a regular crossing is
// a branch hvec.
//
// Invariants: a terminator goes into the list only when every branch of one
// try holds an hvec found inside the region (a branch that ends on the
// region's boundary stores none, so such a try records nothing and makes
// the answer 1); the boundary mark of a try is cleared only when the next
// try starts; every record lives in the current work frame and the list
// keeps the caller's svecs, not copies.
#include "kernel/base/err.h"
#include "kernel/intersect/iss.h"
#include "kernel/intersect/iss_pipe_field.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_TANGENT_HVECS";

constexpr int tries_allowed = 10;

template <class T>
T* new_records(int count)
{
    return static_cast<T*>(DS_alloc(int(sizeof(T)) * count, 2, nullptr));
}

bool needs_parameters(const svec* s) { return s->u == NULL_DOUBLE || s->v == NULL_DOUBLE; }

// The outcome of relaxing one branch of one try.
enum class branch_outcome { found, on_boundary, missed };

branch_outcome relax_branch(hvec* branch, const hvec& base, node* surface_1, node* surface_2, double step,
                            vector direction, ISS_two_su_relax relax)
{
    REL_two_su_est_s estimate{};
    REL_su_est_from_hvec(&estimate, &base, surface_1, surface_2, step, direction);
    svec on_1{surface_1, null_vector, NULL_DOUBLE, NULL_DOUBLE};
    svec on_2{surface_2, null_vector, NULL_DOUBLE, NULL_DOUBLE};
    int status = REL_two_su_fail;
    const bool relaxed = relax(&on_1, &on_2, &status, 2, &estimate);
    if (relaxed && status == REL_two_su_converged_normally && ISS__is_regular_crossing(&on_1, &on_2)) {
        ISS__hvec_from_svecs(branch, &on_1, &on_2);
        return branch_outcome::found;
    }
    if (status == REL_two_su_hit_boundary) return branch_outcome::on_boundary;
    return branch_outcome::missed;
}
}  // namespace

hvec* ISS__hvec_from_svecs(hvec* out, const svec* svec_1, const svec* svec_2)
{
    out->pvec = 0.5 * (svec_1->pvec + svec_2->pvec);
    out->u[0] = svec_1->u;
    out->v[0] = svec_1->v;
    out->u[1] = svec_2->u;
    out->v[1] = svec_2->v;
    out->tangent = null_vector;
    out->t = NULL_DOUBLE;
    return out;
}

bool ISS__is_regular_crossing(svec* svec_1, svec* svec_2)
{
    // A pipe has no curvature of its own to build the conic from: the
    // crossing is regular where the two normals, from the pipe's spine,
    // are apart.
    if ((svec_1->surface != nullptr && DS_node_type(svec_1->surface) == PIPE_nt) ||
        (svec_2->surface != nullptr && DS_node_type(svec_2->surface) == PIPE_nt)) {
        const vector at = 0.5 * (svec_1->pvec + svec_2->pvec);
        double f1 = 0.0, f2 = 0.0;
        vector n1{}, n2{};
        if (!ISS__pipe_field(&f1, &n1, svec_1->surface, at) || !ISS__pipe_field(&f2, &n2, svec_2->surface, at))
            return false;
        const vector across = cross(n1, n2);
        return dot(across, across) > RES_angular_squared() * dot(n1, n1) * dot(n2, n2);
    }
    hvec point{};
    ISS__hvec_from_svecs(&point, svec_1, svec_2);
    QSU_conic conic{};
    QSU_conic_frame frame{};
    QSU_conic_values values{};
    const QSU_intersection_conic_args request{&conic,           &frame, &values, svec_1->surface,
                                              svec_2->surface, point,  {false, false}};
    if (!QSU_intersection_conic(request)) return false;
    int second_code = 0;
    switch (QSU_classify_conic(&second_code, &conic, 0)) {
    case 0: case 1: case 2: case 3: case 5: case 6: case 8:
        return true;
    default:
        return false;
    }
}

int ISS__tangent_hvecs(ISS_terminator** head, vector direction, double step, double radius, svec* const* svecs_1,
                       svec* const* svecs_2, int n, int k, ISS_two_su_relax relax)
{
    int result = 0;
    const int branch_count = k == 1 ? 1 : 2;
    for (int i = 0; i < n && result != 2; ++i) {
        svec* on_1 = svecs_1[i];
        svec* on_2 = svecs_2[i];
        hvec* branches = new_records<hvec>(branch_count);
        for (int j = 0; j < branch_count; ++j) branches[j].pvec = null_vector;
        auto* terminator = new_records<ISS_terminator>(1);

        double length = step != NULL_DOUBLE ? step : 10.0 * std::sqrt(2.0 * RES_linear() * radius);
        if (needs_parameters(on_1)) QSU_parameterise_svec(on_1);
        if (needs_parameters(on_2)) QSU_parameterise_svec(on_2);
        hvec base{};
        ISS__hvec_from_svecs(&base, on_1, on_2);

        bool succeeded = false;
        for (int tries = 0; !succeeded && tries < tries_allowed; ++tries) {
            bool on_boundary = false;
            bool all_found = true;
            for (int j = 0; j < branch_count; ++j) {
                const vector along = j == 0 ? direction : -direction;
                switch (relax_branch(&branches[j], base, on_1->surface, on_2->surface, length, along, relax)) {
                case branch_outcome::found:
                    break;
                case branch_outcome::on_boundary:
                    on_boundary = true;
                    result = 1;
                    break;
                case branch_outcome::missed:
                    all_found = false;
                    break;
                }
            }
            if (all_found) {
                succeeded = true;
                if (!on_boundary) {
                    terminator->svec_1 = on_1;
                    terminator->svec_2 = on_2;
                    terminator->branches = branches;
                    terminator->branch_count = branch_count;
                    terminator->next = nullptr;
                    ISS_add_terminator_to_list(head, terminator);
                }
            }
            length *= 2.0;
        }
        if (!succeeded) {
            ERR_report(module_name, file_label, "ISS__tangent_hvecs", ERR_mild_internal, 0,
                       "Failure to find branch hvecs on non-tangent branch of terminator");
            result = 2;
        }
    }
    return result;
}
