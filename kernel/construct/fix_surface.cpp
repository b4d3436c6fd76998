// FIX_SURFACE: surfaces that contain a given set of curves, for faces made
// or mended over edges whose surface is missing. The search reads the
// surface straight from a curve that carries one (intersection, silhouette,
// SP- and procedural curves) or builds the simplest analytic surface the
// curves admit (a plane, a cylinder, a cone, the surfaces through lines and
// circles), or for B-curves a plane or a swept surface.
// `FIX_surface_to_bounded` then keeps only the candidates that contain every
// piece, and falls back on a plane fitted to the pieces.
//
// Invariants: every candidate is a temporary node; a surface taken from a
// curve is a copy with its dependents, never the curve's own; the chain's
// first `previous` and last `next` are null; a candidate that fails the
// final check is unlinked and deleted, so the caller owns exactly the
// chain returned. The status moves 4 (set on entry) -> the route's value
// -> 0, 1 or 2 after the check (3 is kept unchecked). Tolerant pieces live
// in fixed local arrays up to `FIX_local_pieces`, in work memory beyond,
// freed on every path. Procedural curves resting on procedural curves
// (file data) are followed to a bounded depth only.
#include "kernel/construct/fix.h"

#include "kernel/check/gch.h"
#include "kernel/data/gds_copy.h"
#include "kernel/facet/ren.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/icc.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "FIX";
constexpr const char* file_label = "FIX_SURFACE";
// The depth starts at 0 and a step is refused once it reaches this limit, so at most eight nested
// curves are followed below the starting one. Without the limit, curves that refer to each other
// in a ring would recurse until the stack ran out.
constexpr int pe_depth_limit = 8;

node* as_node(void* p) { return static_cast<node*>(p); }

double length(vector v) { return std::sqrt(dot(v, v)); }

// Components below 1e-12 taken as 0.
vector snapped(vector v)
{
    for (double* c : {&v.x, &v.y, &v.z})
        if (std::fabs(*c) < 1e-12) *c = 0.0;
    return v;
}

// Callers may pass a normal of any length, such as a raw cross product, since it is normalised
// here. It must not be zero, so callers that derive one test its length or the angle between its
// factors first.
node* plane(vector point, vector normal)
{
    return as_node(GDS_create_plane(point, MAT_normalise(normal), DS_temporary, null_vector));
}

// Null passes straight through, and since `append` ignores null, a curve with no surface adds no
// link to the chain.
node* copy_of(node* surface)
{
    return surface == nullptr ? nullptr : GDS_copy_with_dependents(surface, DS_temporary);
}

// A chain under construction.
struct chain {
    node* first = nullptr;
    node* last = nullptr;

    // Takes one node, not a chain: the node's own `next` is overwritten with null, so anything
    // linked behind it would be lost. A caller walking an old chain must read `next` before
    // appending.
    void append(node* surface)
    {
        if (surface == nullptr) return;
        FIX_previous_of(surface) = last;
        FIX_next_of(surface) = nullptr;
        // An empty chain has `last` null, in which case the new node becomes `first` as well, so
        // both ends are either null or set together.
        if (last != nullptr) FIX_next_of(last) = surface;
        else first = surface;
        last = surface;
    }
    // Used for planes that should be offered ahead of the surfaces already copied. Pushing two in
    // turn leaves the later one at the head.
    void push_front(node* surface)
    {
        if (surface == nullptr) return;
        FIX_previous_of(surface) = nullptr;
        FIX_next_of(surface) = first;
        if (first != nullptr) FIX_previous_of(first) = surface;
        else last = surface;
        first = surface;
    }
};

void delete_chain(node* first)
{
    for (int guard = 0; first != nullptr && guard < 1000; ++guard) {
        // The link lives inside the node, so it is read before the node is deleted.
        node* next = FIX_next_of(first);
        GDS_delete_node(first);
        first = next;
    }
}

// An array of T in fixed local room up to `FIX_local_pieces`, in work memory
// beyond; the work memory is freed with the array.
template <class T>
class piece_array {
public:
    explicit piece_array(int n)
    {
        if (n > FIX_local_pieces)
            data_ = static_cast<T*>(DS_alloc(static_cast<int>(sizeof(T)) * n, 2, nullptr));
    }
    ~piece_array()
    {
        // `data_` still points at `local_` when no work memory was taken, and that must not be
        // handed to `DS_free`. Copying is disabled because a copied pointer would be freed twice
        // or would point into another object's local array.
        if (data_ != local_) DS_free(data_);
    }
    piece_array(const piece_array&) = delete;
    piece_array& operator=(const piece_array&) = delete;
    T& operator[](int i) { return data_[i]; }
    T* data() { return data_; }

private:
    T local_[FIX_local_pieces]{};
    T* data_ = local_;
};

// How the curves are tested against a candidate.
struct curve_test {
    node* const* curves;
    const bounded_curve* pieces;
    tol_bounded_curve* tol_pieces;
    bool bounded;
    double tolerance;

    bool holds(int i, node* surface) const
    {
        // Picks the test by what is at hand: the whole curve when there are no bounds, the
        // tolerant piece when both tolerant records and a tolerance exist, and otherwise the plain
        // piece between its two end records.
        if (!bounded || pieces == nullptr) {
            unsigned char partial = 0;
            return COI_curve_surface(&partial, curves[i], surface, false) == 0;
        }
        if (tol_pieces != nullptr && tolerance != NULL_DOUBLE)
            return COI_bcurve_surface_apprx(&tol_pieces[i], surface, tolerance, 0);
        return COI_cvecs_surface_apprx(pieces[i].start, pieces[i].end, surface);
    }
};

// Code 3 is the one answer taken as distinct, so any other answer makes the caller treat the pair
// as not distinct and drop the later curve.
bool distinct_curves(node* a, node* b) { return COI_curve_curve(a, b, NULL_DOUBLE) == 3; }

// The point where the line crosses the plane, when it is not parallel to it.
bool crossing_point(vector* out, const LINE_s* line, vector point, vector normal)
{
    // With a unit normal and a unit direction this is the cosine between them, which is why it is
    // compared with the angular precision. For a line from (0, 0, 5) along (0, 0, -1) and the
    // plane z = 0, `dn` is -1, the distance is -5 / -1 = 5, and the crossing is the origin.
    const double dn = dot(line->direction, normal);
    if (std::fabs(dn) <= RES_angular()) return false;
    *out = line->pvec + (dot(point - line->pvec, normal) / dn) * line->direction;
    return true;
}

bool point_on_curve(vector point, node* curve)
{
    cvec on{};
    return COI_pvec_curve(&on, point, curve, RES_linear());
}

bool surface_passes_check(const char* routine, node* surface)
{
    return GCH_check_handler(module_name, routine, [&] { return GCH__surface(surface); }) == 0;
}

// The plane common to the SP-curves, from chords between their points.
node* common_plane_of_sp_curves(int n, node* const* curves)
{
    const auto point_at = [](vector* out, node* curve, double fraction) {
        QCU_p_space_class space{};
        QCU_classify_p_space(&space, curve);
        // A curve without finite ends has no parameter to interpolate, so it yields no point.
        if (space.range.low == NULL_DOUBLE || space.range.high == NULL_DOUBLE) return false;
        const double t = (1.0 - fraction) * space.range.low + fraction * space.range.high;
        cvec at{};
        if (QCU_cvec_at_parm(&at, nullptr, 0, t, curve) >= 3 || vector_is_null(at.pvec)) return false;
        *out = at.pvec;
        return true;
    };
    vector p0{}, p1{}, p2{};
    // The points sit at 0, 1/4 and 3/4 of the range. The end is left out because on a closed curve
    // it would coincide with the start.
    if (!point_at(&p0, curves[0], 0.0) || !point_at(&p1, curves[0], 0.25) || !point_at(&p2, curves[0], 0.75))
        return nullptr;
    vector previous_chord = p2 - p1;
    vector normal = snapped(cross(p1 - p0, previous_chord));
    vector last = p2;
    // Runs only while the normal is too short to trust, so a bent first curve ends the search
    // before any other curve is evaluated.
    for (int i = 1; length(normal) <= RES_linear() && i < n; ++i) {
        vector next{};
        // A curve that gives no point is passed over, and the next chord is then taken from the
        // last good point.
        if (!point_at(&next, curves[i], 0.25)) continue;
        const vector chord = next - last;
        normal = snapped(cross(previous_chord, chord));
        previous_chord = chord;
        last = next;
    }
    if (length(normal) <= RES_linear()) return nullptr;
    return plane(last, normal);
}

// The plane of an offset parameter line over a swept, spun or symmetric
// B-surface base, or null.
node* offset_parameter_line_plane(const PE_CURVE_s* curve)
{
    const auto* data = reinterpret_cast<const INT_PE_DATA_s*>(curve->data);
    if (data->real_array == nullptr || DS_variable_length(data->real_array) < 1) return nullptr;
    const double p = data->real_array->values[0];
    node* offset = curve->internal_geom[0];
    if (offset == nullptr || DS_node_type(offset) != OFFSET_SURF_nt) return nullptr;
    node* base = reinterpret_cast<const OFFSET_SURF_s*>(offset)->surface;
    if (base == nullptr) return nullptr;
    switch (DS_node_type(base)) {
    case SWEPT_SURF_nt: {
        const auto* swept = reinterpret_cast<const SWEPT_SURF_s*>(base);
        if (swept->section == nullptr) return nullptr;
        cvec at{};
        QCU_any_cvec(&at, swept->section);
        if (vector_is_null(at.pvec)) return nullptr;
        // Moving a section point by p sweep vectors gives a point at that parameter, and the sweep
        // direction serves as normal. With sweep (0, 0, 1), p = 3 and a section in z = 0, the
        // plane is z = 3.
        return plane(at.pvec + p * swept->sweep, swept->sweep);
    }
    case SPUN_SURF_nt: {
        const auto* spun = reinterpret_cast<const SPUN_SURF_s*>(base);
        if (spun->profile == nullptr) return nullptr;
        cvec at{};
        QCU_any_cvec(&at, spun->profile);
        if (vector_is_null(at.pvec)) return nullptr;
        // Declared outside the scope below so that the rotated value outlives the temporary
        // rotation.
        vector point = at.pvec;
        {
            DS_temp_scope frame;
            const TRANSFORM_s* rotation =
                GTR_create_rotation(spun->base, MAT_normalise(spun->axis), std::sin(p), std::cos(p), DS_temporary);
            MAT_transform_point(point, rotation);
        }
        // The normal is square to both the axis and the arm from the base to the rotated point, so
        // the plane holds the axis and that point. If the point is on the axis the product
        // vanishes and there is no plane to give.
        const vector normal = snapped(cross(point - spun->base, spun->axis));
        if (length(normal) <= RES_linear()) return nullptr;
        return plane(point, normal);
    }
    case B_SURFACE_nt: {
        vector point{}, axis{};
        int around = 3;
        if (QCS_surface_symmetry(&point, &axis, &around, base) != 0) return nullptr;
        const int flag = data->int_array != nullptr && DS_variable_length(data->int_array) >= 1 &&
                                 data->int_array->values[0] != 0
                             ? 1
                             : 0;
        // Flag 0: p is a u value and the line runs in v, a circle about the
        // axis when v runs round it (1); flag 1 asks for both (2).
        if (around != flag + 1) return nullptr;
        // The range and the point are taken from the offset surface, not its base, so the plane's
        // height along the axis already includes the offset.
        QSU_p_space_class space{};
        QSU_classify_p_space(&space, offset);
        const double u = flag == 0 ? p : space.u.low;
        const double v = flag == 0 ? space.v.low : p;
        svec at{};
        if (QSU_svec_at_parms(&at, nullptr, 0, 0, u, v, offset, false, false) > 2 || vector_is_null(at.pvec))
            return nullptr;
        // The circle's centre is the foot of the point on the axis, and its plane is square to the
        // axis there.
        return plane(MAT_project_point_on_line(at.pvec, point, axis), axis);
    }
    default: return nullptr;
    }
}

// The order of the tests matters: the data node's type is confirmed before the cast that reads
// `geom_type`. A true answer also guarantees at least one entry in `internal_geom`.
bool is_offset_parameter_line(node* curve_node)
{
    const auto* curve = reinterpret_cast<const PE_CURVE_s*>(curve_node);
    return curve->type == 'I' && curve->data != nullptr && DS_node_type(curve->data) == INT_PE_DATA_nt &&
           reinterpret_cast<const INT_PE_DATA_s*>(curve->data)->geom_type == 4 && DS_variable_length(curve) >= 1;
}

// The status is written on failure and by the routes that copy a surface or build a plane. A swept
// surface from type 'E' leaves it as the caller set it, which in `FIX_surface_to_bounded` means 4,
// still to be checked.
node* surface_to_pe_curve(int* status, node* curve_node, int depth)
{
    auto* curve = reinterpret_cast<PE_CURVE_s*>(curve_node);
    if (curve->type == 'E') {
        cvec a{}, b{};
        if (QCU_cvec_at_parm(&a, nullptr, 0, 0.0, curve_node) >= 3 || vector_is_null(a.pvec) ||
            QCU_cvec_at_parm(&b, nullptr, 0, 1.0, curve_node) >= 3 || vector_is_null(b.pvec)) {
            *status = FIX_no_surface;
            return nullptr;
        }
        const vector D = b.pvec - a.pvec;
        // The sweep directions come from the chord between parameters 0 and 1, so a curve whose
        // ends meet offers no direction and is given up.
        if (length(D) <= RES_linear()) {
            *status = FIX_no_surface;
            return nullptr;
        }
        // V and N are both square to the chord and to each other. N is the second choice, tried
        // when sweeping along V does not return code 3 or 4.
        const vector V = MAT_normalise(MAT_perpendicular(D));
        const vector N = MAT_normalise(cross(V, D));
        node* swept = nullptr;
        int code = CNS_swept_surface(&swept, &a, &b, V, 2, DS_temporary);
        if (code != 3 && code != 4) {
            // A rejected attempt may still have produced a node, which is deleted before the
            // pointer is reused.
            if (swept != nullptr) GDS_delete_node(swept);
            swept = nullptr;
            code = CNS_swept_surface(&swept, &a, &b, N, 2, DS_temporary);
        }
        if (swept == nullptr || !surface_passes_check("fix_surface_to_pe_curve", swept)) {
            if (swept != nullptr) GDS_delete_node(swept);
            *status = FIX_no_surface;
            return nullptr;
        }
        return swept;
    }
    if (curve->type != 'I') {
        ERR_report(module_name, file_label, "fix_surface_to_pe_curve", ERR_mild_interface, 0, "Invalid pe curve type");
        *status = FIX_no_surface;
        return nullptr;
    }
    const INT_PE_DATA_s* data = curve->data != nullptr && DS_node_type(curve->data) == INT_PE_DATA_nt
                                    ? reinterpret_cast<const INT_PE_DATA_s*>(curve->data)
                                    : nullptr;
    // The variable length is tested before the first entry is read, so a curve without internal
    // geometry gives null here and each case that needs it breaks out.
    node* inner = DS_variable_length(curve) >= 1 ? curve->internal_geom[0] : nullptr;
    // Data that is absent or of another type becomes 0, which falls to the default case and is
    // reported. The numbered cases can therefore use `data` without testing it.
    const int geom_type = data == nullptr ? 0 : data->geom_type;
    switch (geom_type) {
    case 1:
    case 4:
        if (inner == nullptr) break;
        *status = FIX_one_surface;
        return copy_of(inner);
    case 2: {
        // Six reals are needed, a point followed by a normal. The values {0, 0, 2, 0, 0, 1} give
        // the plane z = 2.
        if (data->real_array == nullptr || DS_variable_length(data->real_array) < 6) break;
        const double* r = data->real_array->values;
        const vector normal{r[3], r[4], r[5]};
        if (length(normal) <= RES_linear()) break;
        *status = FIX_one_surface;
        return plane({r[0], r[1], r[2]}, normal);
    }
    case 3:
        // The inner curve's surface answers for the outer one, and the depth goes up by one with
        // each step.
        if (inner == nullptr || DS_node_type(inner) != PE_CURVE_nt || depth >= pe_depth_limit) break;
        return surface_to_pe_curve(status, inner, depth + 1);
    case 5: {
        if (inner == nullptr || DS_node_type(inner) != PCURVE_nt) break;
        node* surface = reinterpret_cast<const PCURVE_s*>(inner)->surface;
        if (surface == nullptr) break;
        *status = FIX_one_surface;
        return copy_of(surface);
    }
    default:
        ERR_report(module_name, file_label, "fix_surface_to_pe_curve", ERR_mild_interface, 0,
                   "Invalid internal pe curve type");
        break;
    }
    *status = FIX_no_surface;
    return nullptr;
}

// Whether d1 x d2, components snapped, is longer than the angular precision
// times the lengths.
bool not_parallel(vector d1, vector d2)
{
    const vector c = snapped(cross(d1, d2));
    return dot(c, c) > RES_angular_squared() * dot(d1, d1) * dot(d2, d2);
}

// The swept surface of a single twisted curve along its mean normal.
node* sweep_of_twisted_curve(node* curve)
{
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, curve);
    const double t0 = space.range.low, t1 = space.range.high;
    // The negated comparison also turns away a range that is not a number.
    if (t0 == NULL_DOUBLE || t1 == NULL_DOUBLE || !(t1 > t0)) return nullptr;
    const NURBS_CURVE_s* nurbs = reinterpret_cast<const B_CURVE_s*>(curve)->nurbs;
    const int g = nurbs == nullptr ? 1 : std::max(1, static_cast<int>(nurbs->degree));
    vector normal{0.0, 0.0, 0.0};
    double L = 0.0;
    // Samples the curve as a polygon of k chords and sums the cross products of neighbouring
    // chords, adding a chord each time the sum stays too short. Degree 3 starts with points at 0,
    // 1/3, 2/3 and 1 of the range. With k = 1 there is no pair of chords, so the loop moves on to
    // k = 2.
    for (int k = g; k <= g + 9 && length(normal) <= RES_linear(); ++k) {
        vector previous_point{}, previous_chord{};
        bool have_chord = false;
        for (int i = 0; i <= k; ++i) {
            cvec at{};
            if (QCU_cvec_at_parm(&at, nullptr, 0, t0 + i * (t1 - t0) / k, curve) >= 3 || vector_is_null(at.pvec))
                return nullptr;
            if (i > 0) {
                const vector chord = at.pvec - previous_point;
                // Keeps the first chord's length from the last polygon tried, so the sweep vector
                // is in proportion to the curve rather than of unit length.
                if (i == 1) L = length(chord);
                if (have_chord) normal = normal + 50.0 * cross(previous_chord, chord);
                previous_chord = chord;
                have_chord = true;
            }
            previous_point = at.pvec;
        }
    }
    if (length(normal) <= RES_linear()) return nullptr;
    cvec start{}, end{};
    CNS_bound_whole_curve(&start, &end, curve);
    node* swept = nullptr;
    // Only code 4 is accepted here, while the type 'E' route above also takes 3.
    if (CNS_swept_surface(&swept, &start, &end, L * MAT_normalise(normal), 2, DS_temporary) != 4) {
        if (swept != nullptr) GDS_delete_node(swept);
        return nullptr;
    }
    return swept;
}

}  // namespace

int surface_preference(const node* surface)
{
    switch (DS_node_type(surface)) {
    case PLANE_nt: return 1;
    case CYLINDER_nt: return 2;
    case SPHERE_nt: return 3;
    case CONE_nt: return 4;
    case TORUS_nt: return 5;
    case PIPE_nt: return 6;
    case B_SURFACE_nt: return 7;
    case SWEPT_SURF_nt:
    case SPUN_SURF_nt: return 8;
    case BLENDED_EDGE_nt:
    case BLENDED_VERTEX_nt:
    case BLEND_OVERLAP_nt:
    case BLEND_BOUND_nt: return 9;
    case SILH_SURF_nt: return 10;
    case OFFSET_SURF_nt: return 11;
    case PE_SURF_nt: return 12;
    default: return 999;
    }
}

// Anything but a chain of exactly two is left alone, and so is a tie, so equal kinds keep the
// order in which they were found. A cone (4) followed by a plane (1) is swapped.
void order_two_surfaces(node** chain_first)
{
    node* first = *chain_first;
    if (first == nullptr) return;
    node* second = FIX_next_of(first);
    if (second == nullptr || FIX_next_of(second) != nullptr) return;
    if (surface_preference(second) >= surface_preference(first)) return;
    // All four links are rewritten, since the swap reverses both nodes' roles and the outer ends
    // must stay null.
    FIX_previous_of(second) = nullptr;
    FIX_next_of(second) = first;
    FIX_previous_of(first) = second;
    FIX_next_of(first) = nullptr;
    *chain_first = second;
}

void classify_planes(FIX_plane_classes* out, int n, node* const* curves, int start, int wanted)
{
    for (int k = 0; k < 3; ++k) {
        out->index[k] = -1;
        out->point[k] = null_vector;
        out->direction[k] = null_vector;
    }
    for (int i = start; i < n; ++i) {
        vector point{}, direction{};
        const int kind = REN_plane_of_curve(&point, &direction, curves[i], nullptr);
        // Any answer outside 0 to 2 is skipped, because `kind` is used as an index into arrays of
        // three.
        if (kind < 0 || kind > 2) continue;
        // A planar answer without a normal (collinear chart points) is no
        // plane.
        if (kind == 1 && vector_is_null(direction)) continue;
        // The first curve of each kind wins; later ones do not overwrite its point or direction.
        if (out->index[kind] < 0) {
            out->index[kind] = i;
            out->point[kind] = point;
            out->direction[kind] = direction;
        }
        if (kind == wanted) return;
    }
}

node* fix_surface_to_pe_curve(int* status, node* curve) { return surface_to_pe_curve(status, curve, 0); }

node* fix_surface_to_bcurves(int* status, int n, node* const* curves, bool check)
{
    node* result = nullptr;
    FIX_plane_classes found{};
    // If a planar curve exists its plane is returned at once, without testing the other curves
    // against it. That is left to the final check in `FIX_surface_to_bounded`.
    classify_planes(&found, n, curves, 0, 1);
    if (found.index[1] >= 0) {
        *status = FIX_one_surface;
        return plane(found.point[1], found.direction[1]);
    }
    if (found.index[0] >= 0) {
        const vector P1 = found.point[0], d1 = found.direction[0];
        // Pairs the first straight curve with each later one in turn until some pair fixes a
        // plane. Two skew lines also pass the first test, so the plane is still no more than a
        // candidate.
        for (int from = found.index[0] + 1; from < n;) {
            FIX_plane_classes next{};
            classify_planes(&next, n, curves, from, 0);
            if (next.index[0] < 0) break;
            const vector P2 = next.point[0], d2 = next.direction[0];
            if (not_parallel(d1, d2)) {
                *status = FIX_one_surface;
                return plane(P1, cross(d1, d2));
            }
            // Parallel lines span a plane through the vector between them. If they are the same
            // line, that vector is zero or runs along `d1`, the test fails, and the next straight
            // curve is tried.
            if (not_parallel(P2 - P1, d1)) {
                *status = FIX_one_surface;
                return plane(P1, cross(d1, P2 - P1));
            }
            // Restarting just past the curve last examined guarantees that the loop advances and
            // ends.
            from = next.index[0] + 1;
        }
    }
    if (n == 1 && DS_node_type(curves[0]) == B_CURVE_nt) {
        result = sweep_of_twisted_curve(curves[0]);
        *status = result != nullptr ? FIX_one_surface : FIX_no_surface;
        if (result != nullptr && check && !surface_passes_check("fix_surface_to_bcurves", result))
            *status = FIX_no_surface;
    } else {
        *status = FIX_no_surface;
    }
    // A surface that failed the check is still held here, and is deleted so that status 0 always
    // comes with null.
    if (result != nullptr && (*status == FIX_no_surface || *status == FIX_unchecked_single)) {
        GDS_delete_node(result);
        result = nullptr;
    }
    return result;
}

node* fix_surface_to_curves(int* status, int n, node* const* curves, const bounded_curve* pieces,
                            tol_bounded_curve* tol_pieces, bool bounded, bool check, double tolerance)
{
    const curve_test test{curves, pieces, tol_pieces, bounded, tolerance};
    // These lists hold indices into `curves`, not nodes, so the same index also finds the matching
    // piece.
    int lines[3] = {-1, -1, -1}, n_lines = 0;
    int circles[3] = {-1, -1, -1}, n_circles = 0;
    int ellipses[2] = {-1, -1}, n_ellipses = 0;
    int sps[2] = {-1, -1}, n_sps = 0;
    int route = -1;
    bool all_sp = true;
    FIX_line_triple triple{-1, -1, -1};
    double alignment = NULL_DOUBLE, distance = NULL_DOUBLE;

    // Keeps repeats out of the lists. Two edges on one line would otherwise count as two lines and
    // ask for a surface through a degenerate pair.
    const auto distinct_from_all = [&](const int* kept, int count, int i) {
        for (int k = 0; k < count; ++k)
            if (!distinct_curves(curves[kept[k]], curves[i])) return false;
        return true;
    };
    // The scan ends at the first curve that selects a route, so curves after it are never
    // classified and the order of the input decides which route is taken.
    for (int i = 0; i < n && route < 0; ++i) {
        node* curve = curves[i];
        const int type = curve == nullptr ? 0 : DS_node_type(curve);
        if (type != SP_CURVE_nt) all_sp = false;
        switch (type) {
        case LINE_nt:
            if (!distinct_from_all(lines, n_lines, i)) break;
            if (n_lines < 2) {
                lines[n_lines++] = i;
            } else {
                // On the first pass `lines[2]` is still -1. From then on the count stays at 3
                // while the triple is refined, with `alignment` and `distance` carrying the
                // earlier measurements from call to call.
                triple = {lines[0], lines[1], lines[2]};
                choose_line_triple(&triple, &alignment, &distance, curves, i);
                lines[1] = triple.second;
                lines[2] = triple.third;
                n_lines = 3;
            }
            break;
        case CIRCLE_nt:
            if (n_circles < 3 && distinct_from_all(circles, n_circles, i)) circles[n_circles++] = i;
            break;
        case ELLIPSE_nt:
            if (n_ellipses < 2 && distinct_from_all(ellipses, n_ellipses, i)) ellipses[n_ellipses++] = i;
            break;
        case SP_CURVE_nt:
            // The second SP-curve is kept only when its surface compares with the first one's as
            // code 3, so the same surface is not offered twice. Once two are held, further ones
            // are ignored.
            if (n_sps == 0) {
                sps[n_sps++] = i;
            } else if (n_sps == 1 &&
                       COI_surface_surface(reinterpret_cast<const SP_CURVE_s*>(curves[sps[0]])->surface,
                                           reinterpret_cast<const SP_CURVE_s*>(curve)->surface) == 3) {
                sps[n_sps++] = i;
            }
            break;
        case INTERSECTION_nt:
        case SILHOUETTE_nt:
        case PE_CURVE_nt:
        case B_CURVE_nt: route = i; break;
        // A null curve has type 0 and lands here too, so one unusable curve ends the whole search.
        default: *status = FIX_no_surface; return nullptr;
        }
    }

    chain result;
    node* const route_curve = route >= 0 ? curves[route] : nullptr;
    const int route_type = route_curve == nullptr ? 0 : DS_node_type(route_curve);

    if (route_type == INTERSECTION_nt) {
        const auto* curve = reinterpret_cast<const INTERSECTION_s*>(route_curve);
        node* const s0 = curve->surface[0];
        node* const s1 = curve->surface[1];
        const bool silh0 = s0 != nullptr && DS_node_type(s0) == SILH_SURF_nt;
        const bool silh1 = s1 != nullptr && DS_node_type(s1) == SILH_SURF_nt;
        if (s0 == nullptr || s1 == nullptr) {
            *status = FIX_no_surface;
            return nullptr;
        }
        // Both surfaces hold the curve, so both are offered and the final check decides. If either
        // is a SILH_SURF, a single surface is copied and the status stays as the caller set it.
        if (!silh0 && !silh1) {
            result.append(copy_of(s0));
            result.append(copy_of(s1));
            *status = FIX_several_surfaces;
        } else {
            result.append(copy_of(silh0 ? s1 : s0));
        }
        return result.first;
    }
    if (route_type == SILHOUETTE_nt) {
        node* surface = reinterpret_cast<const SILHOUETTE_s*>(route_curve)->surface;
        if (surface == nullptr) {
            *status = FIX_no_surface;
            return nullptr;
        }
        return copy_of(surface);
    }
    if (route_type == PE_CURVE_nt) {
        result.append(fix_surface_to_pe_curve(status, route_curve));
        if (result.first != nullptr && is_offset_parameter_line(route_curve)) {
            node* extra = offset_parameter_line_plane(reinterpret_cast<const PE_CURVE_s*>(route_curve));
            if (extra != nullptr) {
                result.append(extra);
                *status = FIX_several_surfaces;
            }
        }
        return result.first;
    }
    // SP-curves are dealt with before a B-curve route, so a B-curve that ended the scan is ignored
    // here when an SP-curve came before it.
    if (n_sps > 0) {
        for (int k = 0; k < n_sps; ++k)
            result.append(copy_of(reinterpret_cast<const SP_CURVE_s*>(curves[sps[k]])->surface));
        *status = n_sps == 1 ? FIX_one_surface : FIX_several_surfaces;
        vector point{}, normal{};
        // With bounds given, planarity is asked of the piece in use, which may be flat where the
        // whole curve is not.
        const bounded_curve* piece = bounded && pieces != nullptr ? &pieces[sps[0]] : nullptr;
        if (REN_plane_of_curve(&point, &normal, curves[sps[0]], piece) == 1 && !vector_is_null(normal)) {
            // Planes go in front of the copied surfaces. The common plane below, if found, is
            // pushed ahead of this one.
            result.push_front(plane(point, normal));
            *status = FIX_several_surfaces;
        }
        if (all_sp && tolerance != NULL_DOUBLE) {
            node* common = common_plane_of_sp_curves(n, curves);
            if (common != nullptr) {
                result.push_front(common);
                *status = FIX_several_surfaces;
            }
        }
        return result.first;
    }
    if (route_type == B_CURVE_nt) return fix_surface_to_bcurves(status, n, curves, check);

    if (n_ellipses > 0) {
        node* ellipse = curves[ellipses[0]];
        const auto* e = reinterpret_cast<const ELLIPSE_s*>(ellipse);
        const vector centre = e->centre, normal = MAT_normalise(e->normal);
        node* own = plane(centre, normal);
        // One other distinct curve lying in the ellipse's plane is enough to choose that plane.
        // For an ellipse in z = 0 with a line in z = 0 and a second line that leaves it, the plane
        // is returned and the later check over all pieces rejects it.
        for (int i = 0; i < n; ++i) {
            if (i == ellipses[0] || !distinct_curves(curves[i], ellipse)) continue;
            if (test.holds(i, own)) {
                *status = FIX_one_surface;
                return own;
            }
        }
        // No other distinct curve lies in the plane, so it is dropped and surfaces that cross it
        // are tried: first with a line, then a circle, then a second ellipse.
        GDS_delete_node(own);
        if (n_lines > 0) {
            const auto* line = reinterpret_cast<const LINE_s*>(curves[lines[0]]);
            vector crossing{};
            if (crossing_point(&crossing, line, centre, normal)) {
                // `ellipse_line_surfaces` requires the line to meet the ellipse, which is
                // established here by testing the crossing point against the curve.
                if (point_on_curve(crossing, ellipse)) return ellipse_line_surfaces(status, ellipse, curves[lines[0]]);
            } else if (std::fabs(dot(line->pvec - centre, normal)) <= RES_linear()) {
                ERR_report(module_name, file_label, "fix_surface_to_curves", ERR_warning, 0,
                           "Line is in ellipse plane, should be found already");
                *status = FIX_one_surface;
                return plane(centre, normal);
            }
            *status = FIX_no_surface;
            return nullptr;
        }
        if (n_circles > 0) {
            const int same = COI_curve_curve(ellipse, curves[circles[0]], NULL_DOUBLE);
            if (same != 0 && same != 1) return ellipse_circle_surface(status, ellipse, curves[circles[0]]);
            *status = FIX_no_surface;
            return nullptr;
        }
        if (n_ellipses == 2) return two_ellipse_surfaces(status, ellipse, curves[ellipses[1]]);
        *status = FIX_unchecked_single;
        // Reached when the ellipse has no line, circle or distinct second ellipse beside it.
        // Status 3 makes the caller keep this plane without testing it.
        return plane(centre, normal);
    }
    if (n_lines > 0 && n_circles > 0) {
        node* circle = curves[circles[0]];
        const auto* c = reinterpret_cast<const CIRCLE_s*>(circle);
        const vector centre = c->centre, normal = MAT_normalise(c->normal);
        node* own = plane(centre, normal);
        // Only the first line kept is tested against the circle's plane; any other line or circle
        // is left to the final check.
        if (test.holds(lines[0], own)) {
            *status = FIX_one_surface;
            return own;
        }
        GDS_delete_node(own);
        vector crossing{};
        // The same precondition as for the ellipse: `line_circle_surface` needs a line that meets
        // the circle. The first test must come first because it fills `crossing`.
        if (!crossing_point(&crossing, reinterpret_cast<const LINE_s*>(curves[lines[0]]), centre, normal) ||
            !point_on_curve(crossing, circle)) {
            *status = FIX_no_surface;
            return nullptr;
        }
        return line_circle_surface(status, curves[lines[0]], circle);
    }
    int code = 0;
    node* found = nullptr;
    // Here the curves are all lines or all circles. The status comes from the called routine, but
    // a null result forces it to 0.
    if (n_lines > 0) found = ICC__surface_through_lines(&code, lines, n_lines, curves);
    else if (n_circles > 0) found = ICC__surface_through_circles(&code, circles, n_circles, curves);
    *status = found == nullptr ? FIX_no_surface : code;
    return found;
}

node* FIX_surface_to_bounded(int* status, int n, const bounded_curve* pieces, double tolerance)
{
    *status = FIX_unchecked;
    if (n < 1 || pieces == nullptr) {
        *status = FIX_no_surface;
        return nullptr;
    }
    const bool tolerant = tolerance != NULL_DOUBLE;
    // The curves are always work memory; the tolerant records local up to
    // `FIX_local_pieces`.
    node** curves = static_cast<node**>(DS_alloc(static_cast<int>(sizeof(node*)) * n, 2, nullptr));
    // Frees the index array on every way out. It is declared before the arrays and the test that
    // follow, so it is destroyed after them.
    struct work_free {
        void* block;
        ~work_free() { DS_free(block); }
    } curves_guard{curves};
    // Two ends for each piece, so this array leaves local room sooner than the next: six pieces
    // need twelve ends in work memory, while their six records still fit locally. Without a
    // tolerance both stay local and unused.
    piece_array<tol_cvec> tol_ends(tolerant ? 2 * n : 0);
    piece_array<tol_bounded_curve> tol_pieces(tolerant ? n : 0);
    for (int i = 0; i < n; ++i) {
        curves[i] = pieces[i].start->curve;
        if (!tolerant) continue;
        const cvec* s = pieces[i].start;
        const cvec* e = pieces[i].end;
        QCU_set_tol_cvec(&tol_ends[2 * i], s->curve, s->pvec, s->t, tolerance, s->pvec);
        QCU_set_tol_cvec(&tol_ends[2 * i + 1], e->curve, e->pvec, e->t, tolerance, e->pvec);
        // Each record is built from its own two ends at 2i and 2i + 1. `tol_ends` is declared
        // first and so outlives `tol_pieces`.
        CNS_tol_bcurve_of_tol_cvecs(&tol_pieces[i], &tol_ends[2 * i], &tol_ends[2 * i + 1], tolerance);
    }
    const curve_test test{curves, pieces, tolerant ? tol_pieces.data() : nullptr, true, tolerance};

    node* first = fix_surface_to_curves(status, n, curves, pieces, tolerant ? tol_pieces.data() : nullptr, true,
                                        true, tolerance);
    // A route may report failure and still hand back nodes. They are deleted here so that recovery
    // starts with nothing owned.
    if (*status == FIX_no_surface && first != nullptr) {
        delete_chain(first);
        first = nullptr;
    }
    // Status 4, left by routes that do not set it, enters the check like 1 or 2. The status is
    // then reset and counts the survivors, so the route's own number has no further effect.
    if (*status != FIX_no_surface && *status != FIX_unchecked_single) {
        *status = FIX_no_surface;
        chain kept;
        for (int guard = 0; first != nullptr && guard < 1000; ++guard) {
            // Read first because the node is about to be either relinked, which clears its `next`,
            // or deleted.
            node* next = FIX_next_of(first);
            bool holds_all = true;
            for (int i = 0; i < n && holds_all; ++i) holds_all = test.holds(i, first);
            if (holds_all) {
                kept.append(first);
                // The count stops at 2, meaning two or more. With three survivors the status is 2
                // and `order_two_surfaces` leaves the chain as it is.
                if (*status < FIX_several_surfaces) ++*status;
            } else {
                GDS_delete_node(first);
            }
            first = next;
        }
        first = kept.first;
        if (*status == FIX_several_surfaces) order_two_surfaces(&first);
    }
    if (*status != FIX_no_surface) return first;

    // Planar recovery: a plane through the start points, its normal summed
    // from the cross products of consecutive chords.
    ERR_report(module_name, file_label, "FIX_surface_to_bounded", ERR_warning, 0, "Failed!  Trying planar recovery");
    const double R = RES_linear();
    // The chord runs from end to start. Reversing both factors leaves a cross product unchanged,
    // so the normals are the same as for chords taken forwards.
    const auto chord_of = [&](int i) { return pieces[i].start->pvec - pieces[i].end->pvec; };
    vector N{0.0, 0.0, 0.0};
    bool any = false;
    const auto add = [&](vector previous, vector c) {
        const vector v = snapped(cross(previous, c));
        if (length(v) <= R) return;
        any = true;
        // Turns each contribution to the side of the running sum, so that left and right turns add
        // up instead of cancelling. With N = (0, 0, 2) and v = (0, 0, -1) the sum becomes (0, 0,
        // 3).
        if (length(snapped(N)) > R && dot(N, v) <= 0.0) N = N - v;
        else N = N + v;
    };
    // Starting with the last piece's chord closes the loop, so the corner between the last piece
    // and the first is counted as well.
    vector previous = chord_of(n - 1);
    for (int i = 0; i < n; ++i) {
        const vector c = chord_of(i);
        add(previous, c);
        previous = c;
    }
    // Chords between end points can all be in line, as they are for a single piece. The chords
    // from start to mid-point then bring in the bulge: for a half circle from (1, 0) over (0, 1)
    // to (-1, 0), the chords (2, 0) and (1, -1) give a normal along -z.
    if (!any) {
        previous = chord_of(0);
        for (int i = 0; i < n; ++i) {
            cvec s = *pieces[i].start, e = *pieces[i].end, middle{};
            if (QCU_mid_cvec(&middle, &s, &e, 0) == 4) continue;
            const vector c = pieces[i].start->pvec - middle.pvec;
            add(previous, c);
            previous = c;
        }
    }
    N = snapped(N);
    // The status is already 0 on this path, so returning null needs no further change.
    if (length(N) <= R) return nullptr;
    N = MAT_normalise(N);
    // Finds the lowest and highest start points along N. Both begin at piece 0, which is why the
    // loop starts at 1.
    int low = 0, high = 0;
    for (int i = 1; i < n; ++i) {
        const double h = dot(pieces[i].start->pvec, N);
        if (h < dot(pieces[low].start->pvec, N)) low = i;
        if (h > dot(pieces[high].start->pvec, N)) high = i;
    }
    const vector p_low = pieces[low].start->pvec, p_high = pieces[high].start->pvec;
    // The plane is laid midway between the two extremes, so a spread below 2R keeps every start
    // point within R of it. With heights 0 and 1.5R the plane lies at 0.75R.
    if (dot(p_high, N) - dot(p_low, N) >= 2.0 * R) return nullptr;
    node* fitted = plane(0.5 * (p_low + p_high), N);
    bool holds_all = true;
    // Heights were taken at start points alone, so the full pieces are tested here, with the
    // tolerance if one was given.
    for (int i = 0; i < n && holds_all; ++i) holds_all = test.holds(i, fitted);
    if (!holds_all) {
        GDS_delete_node(fitted);
        ERR_report(module_name, file_label, "FIX_surface_to_bounded", ERR_warning, 0, "Recovery unsuccessful");
        return nullptr;
    }
    ERR_report(module_name, file_label, "FIX_surface_to_bounded", ERR_warning, 0, "Recovery successful");
    *status = FIX_one_surface;
    return fitted;
}
