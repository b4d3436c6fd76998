// Singular points and degeneracies of surfaces: where a surface has no
// tangent plane (a cone's apex, the axis points of a self-intersecting
// torus, a spun pole whose profile meets the axis at an angle, a collapsed
// corner of a patch or foreign surface), where its parameterisation
// collapses, and the code of a given point (0 not special, 1 singular, 2 a
// degeneracy where the surface is smooth, 4 where two poles meet). It also
// hands the regional enquiries a surface's whole natural box and keeps the
// degeneracy cache of B-surfaces.
//
// B-surface degeneracy cache (its "SURFACE_DATA"): `degeneracy_status`
//   '?' --ensure_b_surface_degens--> 'F' (a chain of SU_DEGENERACY nodes)
//                                or 'N' (none)
// and never back. The status is read and the cache filled under lock 29
// ("QSU_b_surface_degens"), which its holder may take again; the list is
// computed with the lock released, and a thread that finds the status
// already changed when it comes to fill it leaves the cache alone. Stored
// normals are flipped for a surface whose sense is not '+', and flipped
// back by every reader.
//
// Results are svecs in the caller's current temporary frame.
#include "kernel/geometry/qsu.h"

#include "kernel/base/pth.h"
#include "kernel/maths/spl.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/qsu.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr const char* module_name = "QSU";
constexpr const char* file_label = "QSU_SINGULARITIES";
constexpr int degeneracy_lock = 29;  // "QSU_b_surface_degens"
constexpr int chain_limit = 4096;    // a cached chain longer than this is corrupt

// A null node gives 1 and never reaches DS_node_type, so the switches below can be handed the
// surface under an offset without a null test of their own.
int type_of(const node* n) { return n == nullptr ? 1 : DS_node_type(n); }

// Clears components smaller than RES_small before they are squared or multiplied, so rounding
// noise does not enter the tolerance tests that follow.
vector snapped(vector v)
{
    if (std::fabs(v.x) < RES_small) v.x = 0.0;
    if (std::fabs(v.y) < RES_small) v.y = 0.0;
    if (std::fabs(v.z) < RES_small) v.z = 0.0;
    return v;
}

// Compares the squared distance with the squared linear precision, the limit itself included. A
// null vector matches nothing, not even another null vector, so a point that was never set cannot
// be taken for a pole.
bool coincide(vector a, vector b)
{
    if (vector_is_null(a) || vector_is_null(b)) return false;
    const vector d = snapped(a - b);
    return dot(d, d) <= RES_linear_squared();
}

// Parameter values the same within the angular precision.
bool same_parameter(double a, double b)
{
    return a != NULL_DOUBLE && b != NULL_DOUBLE && std::fabs(a - b) <= RES_angular();
}

// Tests |cos| <= angular precision without a division or a square root: (t.a)^2 is held against
// |t|^2 |a|^2 ang^2, so neither vector need be of unit length. For t = (1,0,1) and a = (0,0,1) the
// dot product is 1 and the bound is 2 ang^2, so the answer is no. A zero vector counts as
// perpendicular, both sides being 0.
bool perpendicular(vector t, vector a)
{
    t = snapped(t);
    a = snapped(a);
    const double ang = RES_angular();
    const double d = dot(t, a);
    return dot(t, t) * dot(a, a) * ang * ang >= d * d;
}

// A point found, with its parameters.
struct found_point {
    vector pvec;
    double u;
    double v;
};

using point_list = std::vector<found_point>;

// Statuses 0 and 3 both count as a point found. On any other status the output is left untouched,
// so callers must test the return value before using it.
bool evaluate(vector* point, node* surface, double u, double v)
{
    svec at{};
    const int status = QSU_svec_at_parms(&at, nullptr, 0, 0, u, v, surface, true, false);
    if (status != 0 && status != 3) return false;
    *point = at.pvec;
    return true;
}

// The profile point and tangent of a spun surface at a profile parameter:
// 0 found, 1 point without tangent, 4 no point.
int profile_point(vector* point, vector* tangent, node* profile, double t)
{
    // The point is written for both 0 and 1 and the tangent can be relied on only for 0; on 4
    // neither output has been written.
    cvec c{};
    if (QCU_cvec_at_parm(&c, nullptr, 0, t, profile) == 4) return 4;
    *point = c.pvec;
    return QCU_tangent(tangent, &c) == 0 ? 0 : 1;
}

// ---------------------------------------------------------------- analytic kinds

double cone_apex_parameter(const CONE_s* c) { return -(c->radius * c->cos_half_angle / c->sin_half_angle); }

// The apex is where the radius has shrunk to nothing along the axis, at w = -r cos/sin of the half
// angle. With radius 2 and a half angle of 45 degrees w is -2, so the apex lies two units behind
// pvec and has v = -2.
void cone_apex(point_list* out, const CONE_s* c)
{
    const double w = cone_apex_parameter(c);
    // A zero sine makes the quotient infinite, or not a number if the radius is zero too; no apex
    // is recorded then.
    if (!std::isfinite(w)) return;
    out->push_back({c->pvec + w * c->axis, 0.0, w});
}

// A torus meets its own axis where R + r cos v = 0. That gives no point for R above r, one at the
// centre for equal radii, and two at a height h either side of it for R below r.
void torus_axis_points(point_list* out, const TORUS_s* t)
{
    const double R = t->major_radius, r = t->minor_radius;
    // The tolerance test has to come before the plain comparison. Radii that agree within
    // precision then give exactly one point, and QSU_svec_is_singular reads a list of one as the
    // case where two poles meet.
    if (std::fabs(R - r) <= RES_linear()) {
        out->push_back({t->centre, 0.0, std::numbers::pi});
        return;
    }
    if (R >= r) return;
    const double h = std::sqrt(r * r - R * R);
    double a = std::atan(-h / R);
    // The angle wanted has cosine -R/r, so for positive R it lies in the second quadrant, while
    // atan returns a negative angle; adding pi corrects that. With R = 3 and r = 5, h is 4,
    // atan(-4/3) is -0.927 and a becomes 2.214, where 3 + 5 cos a = 0.
    if (a < 0.0) a += std::numbers::pi;
    out->push_back({t->centre - h * t->axis, 0.0, -a});
    out->push_back({t->centre + h * t->axis, 0.0, a});
}

// ---------------------------------------------------------------- spun surfaces and their offsets

void spun_poles(point_list* out, const SPUN_SURF_s* spun, bool singular_only)
{
    // A bound that is set is taken to be a pole: the distance of the profile point from the axis
    // is not measured here. A NULL_DOUBLE bound has no pole.
    const double ends[2] = {spun->start_param, spun->end_param};
    for (int e = 0; e < 2; ++e) {
        if (ends[e] == NULL_DOUBLE) continue;
        vector p{}, t{};
        const int found = profile_point(&p, &t, spun->profile, ends[e]);
        if (found == 4) continue;
        // The surface is smooth at the pole when the profile crosses the axis at right angles, as
        // a sphere's does. A profile point without a tangent counts as singular, because
        // smoothness cannot be shown.
        const bool singular = found != 0 || !perpendicular(t, spun->axis);
        if (singular_only && !singular) continue;
        // Two ends that meet in one point are recorded once, under the start parameter. The front
        // of the list stands for the start pole only if the list came in empty, and both callers
        // pass it so.
        if (e == 1 && !out->empty() && coincide(out->front().pvec, p)) continue;
        out->push_back({p, ends[e], 0.0});
    }
}

const SPUN_SURF_s* spun_under(node* offset)
{
    node* under = reinterpret_cast<OFFSET_SURF_s*>(offset)->surface;
    return type_of(under) == SPUN_SURF_nt ? reinterpret_cast<const SPUN_SURF_s*>(under) : nullptr;
}

// The poles are evaluated on the offset itself, at the ends its own classification calls
// degenerate, since its u range and its points differ from those of the spun surface below. The
// surface underneath must be a SPUN_SURF, because spun->axis is read without a null test.
void offset_spun_poles(point_list* out, node* offset, bool singular_only)
{
    const SPUN_SURF_s* spun = spun_under(offset);
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, offset);
    const int classes[2] = {space.u_start, space.u_end};
    const double ends[2] = {space.u.low, space.u.high};
    // Remembers where this call's points begin, so the duplicate test below compares the end pole
    // with the start pole and not with an entry that was already there.
    const std::size_t before = out->size();
    for (int e = 0; e < 2; ++e) {
        if (classes[e] != QSU_degenerate || ends[e] == NULL_DOUBLE) continue;
        svec at{};
        vector d[2];
        const int status = QSU_svec_at_parms(&at, d, 1, 0, ends[e], 0.0, offset, false, false);
        bool take;
        if (singular_only) {
            // Status 3 is taken as singular outright. With status 0 the first u derivative is
            // compared with the spin axis, the same right-angle test that spun_poles applies to
            // the profile tangent.
            if (status == 3)
                take = true;
            else if (status == 0)
                take = !perpendicular(d[1], spun->axis);
            else
                take = false;
        } else {
            take = status == 0 || status == 3;
        }
        if (!take) continue;
        if (e == 1 && out->size() > before && coincide((*out)[before].pvec, at.pvec)) continue;
        out->push_back({at.pvec, ends[e], 0.0});
    }
}

// ---------------------------------------------------------------- B-surfaces and their offsets

SURFACE_DATA_s* ensure_b_surface_degens(B_SURFACE_s* surface);

// Fills the cache first if need be, then visits the records in chain order. The lock is already
// released during the walk, so the walk relies on a filled chain staying as it is.
template <class Fn>
void for_each_cached(B_SURFACE_s* surface, Fn&& fn)
{
    SURFACE_DATA_s* data = ensure_b_surface_degens(surface);
    // The guard ends the walk after chain_limit records, so a chain that loops back on itself
    // cannot hang the caller.
    int guard = 0;
    for (SU_DEGENERACY_s* d = data->degeneracy; d != nullptr && guard < chain_limit; d = d->next, ++guard) fn(d);
}

// Gives the parameter that runs along the degeneracy: 1 for a record spread over u at fixed v, 0
// for one spread over v at fixed u, 2 for a single parameter point. A record with u 0 to 1 and v 0
// to 0 gives 1. If both ranges are wide, u wins.
int range_direction(interval u, interval v)
{
    const double eps = RES_angular();
    if (u.high - u.low > eps) return 1;
    if (v.high - v.low > eps) return 0;
    return 2;
}

// The class-3 ends of an offset of a B-surface that no type-1 degeneracy
// of the underlying surface touches, in the order u start, u end, v start,
// v end: their points on the offset, with directions.
void offset_b_surface_ends(point_list* out, std::vector<int>* directions, node* offset, bool type1_taken)
{
    auto* b = reinterpret_cast<B_SURFACE_s*>(reinterpret_cast<OFFSET_SURF_s*>(offset)->surface);
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, offset);
    bool degenerate[4] = {space.u_start == QSU_degenerate, space.u_end == QSU_degenerate,
                          space.v_start == QSU_degenerate, space.v_end == QSU_degenerate};
    const double ends[4] = {space.u.low, space.u.high, space.v.low, space.v.high};
    // Each bound of a type 1 record clears the end it touches, so a record as wide as the surface
    // clears more than its own side. On a unit parameter square, a record with u 0 to 1 at v = 0
    // clears u start, u end and v start, and leaves v end.
    for_each_cached(b, [&](SU_DEGENERACY_s* d) {
        if (d->type != 1) return;
        if (same_parameter(d->u_range.low, ends[0])) degenerate[0] = false;
        if (same_parameter(d->u_range.high, ends[1])) degenerate[1] = false;
        if (same_parameter(d->v_range.low, ends[2])) degenerate[2] = false;
        if (same_parameter(d->v_range.high, ends[3])) degenerate[3] = false;
    });
    (void)type1_taken;
    // One corner stands for each collapsed end, the other parameter being taken at its low bound.
    // The u ends carry direction 0 and the v ends 1, the same codes that range_direction gives.
    const double at_u[4] = {space.u.low, space.u.high, space.u.low, space.u.low};
    const double at_v[4] = {space.v.low, space.v.low, space.v.low, space.v.high};
    const int direction[4] = {0, 0, 1, 1};
    for (int e = 0; e < 4; ++e) {
        if (!degenerate[e]) continue;
        vector p{};
        if (!evaluate(&p, offset, at_u[e], at_v[e])) continue;
        out->push_back({p, at_u[e], at_v[e]});
        if (directions != nullptr) directions->push_back(direction[e]);
    }
}

// ---------------------------------------------------------------- patch surfaces

// The collapsed corners of a PARASURF or CPS, at most two, with directions.
void patch_corners(point_list* out, std::vector<int>* directions, node* surface)
{
    const bool is_cps = type_of(surface) == CPS_nt;
    CPS_s* cps = is_cps ? reinterpret_cast<CPS_s*>(surface) : reinterpret_cast<PARASURF_s*>(surface)->cps;
    if (cps == nullptr) return;
    // The patch grid must be built before cps->bezier is read, as the corner points come from the
    // patches in that grid.
    SPL_cps_ensure_patch_grid(cps);
    const BEZIER_SURF_s* b = cps->bezier;
    if (b == nullptr || b->col_count < 1 || b->row_count < 1) return;
    const long patches = static_cast<long>(b->col_count) * b->row_count;
    // The grid's row and column counts are checked against the length of the stored array, so the
    // index of the last patch cannot run past its end.
    if (patches > DS_variable_length(reinterpret_cast<const node*>(b))) return;
    bool u_low, u_high, v_low, v_high;
    const node* first;
    const node* last;
    double u_lo = 0.0, u_hi = 1.0, v_lo = 0.0, v_hi = 1.0;
    if (is_cps) {
        const QSU_cps_collapsed_sides_t sides = QSU_cps_collapsed_sides(cps);
        u_low = sides.u_low, u_high = sides.u_high, v_low = sides.v_low, v_high = sides.v_high;
        // A CPS is treated as one sheet: its low corner is taken from the first patch and its high
        // corner from the last, with the parameters of the whole natural box. A PARASURF uses one
        // patch for both corners and the box 0 to 1.
        first = b->patch[0];
        last = b->patch[patches - 1];
        QSU_p_space_class space{};
        QSU_classify_p_space(&space, surface);
        u_lo = space.u.low, u_hi = space.u.high, v_lo = space.v.low, v_hi = space.v.high;
    } else {
        auto* p = reinterpret_cast<PARASURF_s*>(surface);
        // The patch index comes from the file: out of range gives no points.
        if (p->col < 0 || p->row < 0 || p->col >= b->col_count || p->row >= b->row_count) return;
        const QSU_side_flags sides = QSU_cps_degenerate_sides(p);
        u_low = sides.side[0], u_high = sides.side[1], v_low = sides.side[2], v_high = sides.side[3];
        // Patches are stored row by row. With 4 columns, row 2 and column 1 select patch 2 * 4 + 1
        // = 9.
        first = last = b->patch[static_cast<long>(p->row) * b->col_count + p->col];
    }
    const int dim = b->vertex_dimension, uo = b->u_order, vo = b->v_order;
    // A collapsed low u side and a collapsed low v side share this corner, so one point serves for
    // both and u settles the direction. The high sides are handled the same way, which keeps the
    // total at two.
    if (u_low || v_low) {
        const vector p = QSU_patch_tree_corner(first, 0, 0, dim, uo, vo);
        // A corner that cannot be had adds neither a point nor a direction, so the two lists stay
        // in step.
        if (!vector_is_null(p)) {
            out->push_back({p, u_lo, v_lo});
            if (directions != nullptr) directions->push_back(u_low ? 0 : 1);
        }
    }
    if (u_high || v_high) {
        const vector p = QSU_patch_tree_corner(last, 1, 1, dim, uo, vo);
        if (!vector_is_null(p)) {
            // The point comes from the patch's (1,1) corner, yet it is recorded at the low end of
            // the other parameter. On a collapsed side that parameter does not move the point, so
            // for a PARASURF with u high collapsed (1,0) names the same place as (1,1).
            if (u_high)
                out->push_back({p, is_cps ? u_hi : 1.0, is_cps ? v_lo : 0.0});
            else
                out->push_back({p, is_cps ? u_lo : 0.0, is_cps ? v_hi : 1.0});
            if (directions != nullptr) directions->push_back(u_high ? 0 : 1);
        }
    }
}

// ---------------------------------------------------------------- foreign surfaces

void pe_all_sings(point_list* out, node* surface)
{
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    const double ul = space.u.low, uh = space.u.high, vl = space.v.low, vh = space.v.high;
    // Only class 3 counts as collapsed. Classes 0 and 1 are accepted quietly as ordinary ends, and
    // any other value is reported and then treated as not collapsed.
    auto collapsed = [&](int end_class, const char* message) {
        if (end_class == 0 || end_class == 1) return false;
        if (end_class == 3) return true;
        ERR_report(module_name, file_label, "pe_all_sings", ERR_mild_internal, 0, message);
        return false;
    };
    const bool u_start = collapsed(space.u_start, "Unknown return from QSU_pe_props_u_start");
    const bool u_end = collapsed(space.u_end, "Unknown return from QSU_pe_props_u_end");
    const bool v_start = collapsed(space.v_start, "Unknown return from QSU_pe_props_v_start");
    const bool v_end = collapsed(space.v_end, "Unknown return from QSU_pe_props_v_end");
    // Corners c00, c10, c01, c11.
    bool covered[4] = {false, false, false, false};
    // A point that cannot be evaluated is left out, but the caller still marks the corners of that
    // side as covered, so they are not tried again below.
    auto record = [&](double u, double v) {
        vector p{};
        if (evaluate(&p, surface, u, v)) out->push_back({p, u, v});
    };
    // Reports two collapsed sides that share a corner and then carries on. It must be called
    // before the side marks its own corners, otherwise each side would appear to clash with
    // itself.
    auto neighbours = [&](int a, int b) {
        if (covered[a] || covered[b])
            ERR_report(module_name, file_label, "pe_all_sings", ERR_mild_internal, 0,
                       "Neighbouring boundary degeneracies");
    };
    // Corners are numbered by u first and then v, so the u start side owns 0 and 2, the u end side
    // 1 and 3, the v start side 0 and 1, and the v end side 2 and 3.
    if (u_start) {
        record(ul, vl);
        covered[0] = covered[2] = true;
    }
    if (u_end) {
        record(uh, vh);
        covered[1] = covered[3] = true;
    }
    if (v_start) {
        record(uh, vl);
        neighbours(0, 1);
        covered[0] = covered[1] = true;
    }
    if (v_end) {
        record(ul, vh);
        neighbours(2, 3);
        covered[2] = covered[3] = true;
    }
    const double cu[4] = {ul, uh, ul, uh}, cv[4] = {vl, vl, vh, vh};
    for (int c = 0; c < 4; ++c) {
        // A corner on a collapsed side has been dealt with through that side; testing it again
        // could record the same point twice.
        if (covered[c]) continue;
        svec at{};
        vector d[3];
        if (QSU_svec_at_parms(&at, d, 1, 1, cu[c], cv[c], surface, true, false) != 0) {
            ERR_report(module_name, file_label, "pe_all_sings", ERR_mild_internal, 0, "Failure in QSU_svec_at_parms\n");
            continue;
        }
        // The cross product of the two first derivatives vanishes when either is zero or the two
        // are parallel. In both cases the corner gives no normal direction, so it is recorded as
        // singular.
        const vector n = snapped(cross(d[1], d[2]));
        if (dot(n, n) <= RES_linear_squared()) out->push_back({at.pvec, cu[c], cv[c]});
    }
    if (out->size() > 4) {
        ERR_report(module_name, file_label, "pe_all_sings", ERR_mild_internal, 0, "too many sings: $d",
                   static_cast<int>(out->size()));
        out->resize(4);
    }
}

// ---------------------------------------------------------------- gathering

point_list singular_points(node* surface)
{
    point_list out;
    switch (type_of(surface)) {
    case CONE_nt:
        cone_apex(&out, reinterpret_cast<const CONE_s*>(surface));
        break;
    case TORUS_nt:
        torus_axis_points(&out, reinterpret_cast<const TORUS_s*>(surface));
        break;
    case SPUN_SURF_nt:
        spun_poles(&out, reinterpret_cast<const SPUN_SURF_s*>(surface), true);
        break;
    case OFFSET_SURF_nt: {
        node* under = reinterpret_cast<OFFSET_SURF_s*>(surface)->surface;
        // Offsets of other surfaces have no case here or in degenerate_points, so both give an
        // empty list for them.
        if (type_of(under) == SPUN_SURF_nt) offset_spun_poles(&out, surface, true);
        if (type_of(under) == B_SURFACE_nt) offset_b_surface_ends(&out, nullptr, surface, false);
        break;
    }
    case PARASURF_nt:
    case CPS_nt:
        patch_corners(&out, nullptr, surface);
        break;
    case PE_SURF_nt:
        pe_all_sings(&out, surface);
        break;
    case B_SURFACE_nt:
        // Type 1 records are the smooth degeneracies and are passed over here; degenerate_points
        // keeps them. The low bounds of a record's ranges serve as the parameters of its point.
        for_each_cached(reinterpret_cast<B_SURFACE_s*>(surface), [&](SU_DEGENERACY_s* d) {
            if (d->type != 1) out.push_back({d->pvec, d->u_range.low, d->v_range.low});
        });
        break;
    default:
        break;
    }
    return out;
}

// Gathers the points where the parameterisation collapses, smooth ones included. The direction
// stays 2 if nothing is found; where several points are found with different directions, the last
// one recorded decides it.
point_list degenerate_points(int* direction, node* surface)
{
    point_list out;
    std::vector<int> directions;
    *direction = 2;
    switch (type_of(surface)) {
    case CONE_nt:
        cone_apex(&out, reinterpret_cast<const CONE_s*>(surface));
        if (!out.empty()) *direction = 1;
        break;
    case SPHERE_nt: {
        auto* s = reinterpret_cast<const SPHERE_s*>(surface);
        constexpr double half_pi = 0.5 * std::numbers::pi;
        // The poles lie at v = -pi/2 and pi/2, one radius from the centre along the axis. A whole
        // range of u maps to each of them, hence direction 1.
        out.push_back({s->centre - s->radius * s->axis, 0.0, -half_pi});
        out.push_back({s->centre + s->radius * s->axis, 0.0, half_pi});
        *direction = 1;
        break;
    }
    case TORUS_nt:
        torus_axis_points(&out, reinterpret_cast<const TORUS_s*>(surface));
        if (!out.empty()) *direction = 1;
        break;
    case BLENDED_EDGE_nt: {
        QSU_p_space_class space{};
        QSU_classify_p_space(&space, surface);
        // A limited end is a degeneracy only where the cross-section has
        // shrunk to a point: a blend cut off by its limits with a whole
        // section there has no degenerate point, and taking the section's
        // first end for one would move the vertices on it.
        auto end = [&](int end_class, double u, const char* message) {
            if (end_class != QSU_degenerate) return;
            vector p{}, q{};
            if (!evaluate(&p, surface, u, space.v.low)) {
                ERR_report(module_name, file_label, "blend_degens", ERR_mild_internal, 0, message);
                return;
            }
            // The section is known to be whole only when its far end evaluates and lies elsewhere.
            // If the far end cannot be evaluated, the near point is kept as a degeneracy.
            if (evaluate(&q, surface, u, space.v.high) && !coincide(p, q)) return;
            out.push_back({p, u, space.v.low});
            *direction = 0;
        };
        end(space.u_start, space.u.low, "QSU_svec_at_parms failed at blend low boundary");
        end(space.u_end, space.u.high, "QSU_svec_at_parms failed at blend high boundary");
        break;
    }
    case SPUN_SURF_nt:
        spun_poles(&out, reinterpret_cast<const SPUN_SURF_s*>(surface), false);
        if (!out.empty()) *direction = 0;
        break;
    case OFFSET_SURF_nt: {
        node* under = reinterpret_cast<OFFSET_SURF_s*>(surface)->surface;
        if (type_of(under) == SPUN_SURF_nt) {
            offset_spun_poles(&out, surface, false);
            if (!out.empty()) *direction = 0;
        } else if (type_of(under) == B_SURFACE_nt) {
            QSU_p_space_class space{};
            QSU_classify_p_space(&space, surface);
            auto* b = reinterpret_cast<B_SURFACE_s*>(under);
            for_each_cached(b, [&](SU_DEGENERACY_s* d) {
                // Records of other types are left to offset_b_surface_ends below, which works from
                // the offset's own collapsed ends.
                if (d->type != 1) return;
                const bool single_v = same_parameter(d->v_range.low, d->v_range.high);
                const bool single_u = same_parameter(d->u_range.low, d->u_range.high);
                // A record that lies on a boundary counts only if the offset is collapsed there
                // too, since the offset may be open where the surface beneath it is not. With v
                // running 0 to 1, a record at v = 0 is dropped unless v_start is degenerate. A
                // record inside the box matches neither bound and is kept.
                const bool on_open_end =
                    (single_v && ((same_parameter(d->v_range.low, space.v.low) && space.v_start != QSU_degenerate) ||
                                  (same_parameter(d->v_range.low, space.v.high) && space.v_end != QSU_degenerate))) ||
                    (single_u && ((same_parameter(d->u_range.low, space.u.low) && space.u_start != QSU_degenerate) ||
                                  (same_parameter(d->u_range.low, space.u.high) && space.u_end != QSU_degenerate)));
                if (on_open_end) return;
                vector p{};
                // The cached pvec lies on the underlying surface, so the point is evaluated again
                // on the offset at the same parameters.
                if (!evaluate(&p, surface, d->u_range.low, d->v_range.low)) return;
                out.push_back({p, d->u_range.low, d->v_range.low});
                *direction = range_direction(d->u_range, d->v_range);
            });
            offset_b_surface_ends(&out, &directions, surface, true);
            // Directions from the offset's own ends take precedence over one set by a cached
            // record above.
            if (!directions.empty()) *direction = directions.back();
        }
        break;
    }
    case PARASURF_nt:
    case CPS_nt:
        patch_corners(&out, &directions, surface);
        if (!directions.empty()) *direction = directions.back();
        break;
    case PE_SURF_nt: {
        QSU_p_space_class space{};
        QSU_classify_p_space(&space, surface);
        auto record = [&](double u, double v, int d) {
            vector p{};
            if (!evaluate(&p, surface, u, v)) return;
            out.push_back({p, u, v});
            *direction = d;
        };
        // At most one point is recorded for the low ends and one for the high ends, u being
        // preferred to v. Each side uses the same corner as in pe_all_sings, so both lists name a
        // collapsed side by the same parameters.
        if (space.u_start == QSU_degenerate)
            record(space.u.low, space.v.low, 0);
        else if (space.v_start == QSU_degenerate)
            record(space.u.high, space.v.low, 1);
        if (space.u_end == QSU_degenerate)
            record(space.u.high, space.v.high, 0);
        else if (space.v_end == QSU_degenerate)
            record(space.u.low, space.v.high, 1);
        break;
    }
    case B_SURFACE_nt:
        // No type is filtered out here, so this list also contains every record that
        // singular_points returns for a B-surface.
        for_each_cached(reinterpret_cast<B_SURFACE_s*>(surface), [&](SU_DEGENERACY_s* d) {
            out.push_back({d->pvec, d->u_range.low, d->v_range.low});
            *direction = range_direction(d->u_range, d->v_range);
        });
        break;
    default:
        break;
    }
    return out;
}

// Returns one block holding all the svecs, so it is released as a whole and never element by
// element, unlike the array of separate svecs that QSU_singularities builds. An empty list gives
// null.
svec* contiguous(const point_list& points, node* surface)
{
    if (points.empty()) return nullptr;
    auto* out = static_cast<svec*>(DS_alloc(static_cast<int>(points.size() * sizeof(svec)), 2, nullptr));
    for (std::size_t i = 0; i < points.size(); ++i) out[i] = {surface, points[i].pvec, points[i].u, points[i].v};
    return out;
}

// ---------------------------------------------------------------- codes

int spun_surf_sing(const svec* point, const SPUN_SURF_s* spun)
{
    // The point must already be known to lie on a pole: one that is not at the start pole is taken
    // to be at the end pole without a check.
    vector start{}, end{}, t_start{}, t_end{};
    const bool has_start = spun->start_param != NULL_DOUBLE;
    const bool has_end = spun->end_param != NULL_DOUBLE;
    const int start_found = has_start ? profile_point(&start, &t_start, spun->profile, spun->start_param) : 4;
    const int end_found = has_end ? profile_point(&end, &t_end, spun->profile, spun->end_param) : 4;
    // Poles that meet are answered before either tangent is looked at, so this code is given even
    // where the profile has no tangent.
    if (start_found != 4 && end_found != 4 && coincide(start, end)) return 4;
    int found;
    vector tangent;
    if (start_found != 4 && coincide(start, point->pvec)) {
        found = start_found;
        tangent = t_start;
    } else {
        found = end_found;
        tangent = t_end;
    }
    if (found != 0) {
        cvec at{};
        QCU_set_cvec(&at, spun->profile, point->pvec, found == start_found ? spun->start_param : spun->end_param);
        ERR_report(module_name, file_label, "spun_surf_sing", ERR_severe, 0,
                   "Failed to find tangent at $cvec on spun surface, $svec\n", static_cast<const void*>(&at),
                   static_cast<const void*>(point));
    }
    return perpendicular(tangent, spun->axis) ? 2 : 1;
}

int offset_spun_sing(const svec* point)
{
    // The parameters are worked out on a copy, so the caller's svec is not changed.
    svec s = *point;
    if (QSU_parameterise_svec(&s) == 2) return 1;
    const SPUN_SURF_s* spun = spun_under(s.surface);
    if (spun == nullptr) return 1;
    const double start = QSU_offset_spun_start_parm(s.surface);
    const double end = QSU_offset_spun_end_parm(s.surface);
    // A point found by relaxation sits within the angular precision of the
    // pole's parameter, not on it.
    auto at_pole = [&](double pole) { return same_parameter(pole, s.u); };
    // The offset's u is translated into the profile's own end parameter, because the tangent is
    // taken from the profile of the spun surface below. A point at neither pole, or a pole without
    // a tangent, gives 1.
    double profile_t = NULL_DOUBLE;
    if (at_pole(start)) profile_t = spun->start_param;
    if (at_pole(end)) profile_t = spun->end_param;
    if (profile_t == NULL_DOUBLE) return 1;
    vector p{}, t{};
    if (profile_point(&p, &t, spun->profile, profile_t) != 0) return 1;
    return perpendicular(t, spun->axis) ? 2 : 1;
}

int pe_surf_sing(const svec* point)
{
    auto* pe = reinterpret_cast<PE_SURF_s*>(point->surface);
    const SU_PARAM_PROPS_s* props = pe->props;
    if (props == nullptr) return 1;
    const double tol = RES_linear();
    // Parameters are compared within the linear precision here, and an unset bound matches
    // nothing.
    auto near = [&](double a, double b) { return a != NULL_DOUBLE && b != NULL_DOUBLE && std::fabs(a - b) <= tol; };
    // A point at a side marked 'D' is a degeneracy of the parameterisation, code 2; one away from
    // such sides gives 1, as does a surface without property data.
    if ((props->u_start == 'D' && near(point->u, props->uint.low)) ||
        (props->u_end == 'D' && near(point->u, props->uint.high)) ||
        (props->v_start == 'D' && near(point->v, props->vint.low)) ||
        (props->v_end == 'D' && near(point->v, props->vint.high)))
        return 2;
    return 1;
}

// ---------------------------------------------------------------- the B-surface cache

// A region record at its initial values: no key, no piece, no capacities.
QSU_region fresh_region() { return {null_interval, null_interval, nullptr, nullptr, 0, 0, 0}; }

// Runs the regional enquiry over the whole natural box with a fresh region
// record, whose piece is freed on every exit; a result above 1 gives the
// empty list.
QSU_degeneracies whole_surface_degeneracies(node* surface)
{
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    QSU_region region = fresh_region();
    // The record is local: its piece is freed here on every exit, as
    // `QSU_free_region` would, without anything that could unwind.
    struct piece_release {
        // The guard is declared after the record it points to, so it is destroyed first and its
        // pointer is still good when the destructor runs.
        QSU_region* r;
        ~piece_release()
        {
            if (r->data != nullptr) BGE_free_nurbs_surf(r->data);
            r->data = nullptr;
        }
    } release{&region};
    QSU_degeneracies list{nullptr, 0};
    if (QSU_reg_degeneracies(&list, surface, space.u, space.v, 1, &region) > 1) list = {nullptr, 0};
    return list;
}

SURFACE_DATA_s* ensure_b_surface_degens(B_SURFACE_s* surface)
{
    SURFACE_DATA_s* data = surface->data != nullptr ? surface->data : QSU_b_surf_init_data(surface);
    {
        PTH_lock_scope lock(degeneracy_lock, module_name, "ensure_b_surface_degens");
        if (data->degeneracy_status != '?') return data;
    }
    QSU_degeneracies list = whole_surface_degeneracies(reinterpret_cast<node*>(surface));
    {
        PTH_lock_scope lock(degeneracy_lock, module_name, "ensure_b_surface_degens");
        // The status is tested again because another thread may have filled the cache while the
        // lock was released. Without this test the same records would be added twice.
        if (data->degeneracy_status == '?') {
            // An empty list is stored as a result in its own right, so later calls return at the
            // first status test and do not run the enquiry again. A regional result above 1
            // arrives here as an empty list too.
            if (list.head == nullptr) {
                QSU_b_surf_set_no_degeneracy(surface);
            } else {
                const bool flip = surface->sense != '+';
                int guard = 0;
                for (QSU_degeneracy_t* r = list.head; r != nullptr && guard < list.count; r = r->next, ++guard) {
                    // Types outside 1 to 5 are stored as 0. Readers single out type 1 alone, so
                    // such a record is treated as singular.
                    const int type = (r->type >= 1 && r->type <= 5) ? r->type : 0;
                    // A null normal is a marker for no normal and must not be negated, or readers
                    // would no longer recognise it as null.
                    const vector n = (flip && !vector_is_null(r->normal)) ? -r->normal : r->normal;
                    QSU_b_surf_add_degeneracy(surface, r->point, n, r->u_range, r->v_range, type);
                }
            }
        }
    }
    // The computed list is released whether its records were stored or another thread had filled
    // the cache first.
    QSU_free_degeneracies(list);
    return data;
}

}  // namespace

// Each svec is allocated on its own and the array holds pointers to them, so a caller frees the
// elements before the array. With no points the result is null and the count 0.
svec** QSU_singularities(int* count, node* surface)
{
    const point_list points = singular_points(surface);
    *count = static_cast<int>(points.size());
    if (points.empty()) return nullptr;
    auto* out = static_cast<svec**>(DS_alloc(static_cast<int>(points.size() * sizeof(svec*)), 2, nullptr));
    for (std::size_t i = 0; i < points.size(); ++i)
        out[i] = QCU_new_svec(surface, points[i].pvec, points[i].u, points[i].v);
    return out;
}

svec* QSU_surface_degeneracies(int* count, int* direction, node* surface)
{
    const point_list points = degenerate_points(direction, surface);
    *count = static_cast<int>(points.size());
    return contiguous(points, surface);
}

svec* QSU_singularities_and_degeneracies(int* count, node* surface)
{
    point_list singular, degenerate;
    int direction = 2;
    // Each kind runs only the searches it needs. For a cone or torus both searches give the same
    // points, so one is enough. For a sphere neither is run, so its poles are not returned here,
    // although QSU_surface_degeneracies does give them.
    switch (type_of(surface)) {
    case CONE_nt:
    case TORUS_nt:
    case BLENDED_EDGE_nt:
    case PE_SURF_nt:
        singular = singular_points(surface);
        break;
    case SPHERE_nt:
        break;
    case PARASURF_nt:
    case SPUN_SURF_nt:
    case CPS_nt:
    case B_SURFACE_nt:
        // For these kinds the degenerate points already include the singular ones, so a second
        // search would only yield duplicates.
        degenerate = degenerate_points(&direction, surface);
        break;
    case OFFSET_SURF_nt: {
        const int under = type_of(reinterpret_cast<OFFSET_SURF_s*>(surface)->surface);
        if (under == SPUN_SURF_nt || under == B_SURFACE_nt) {
            degenerate = degenerate_points(&direction, surface);
            break;
        }
        singular = singular_points(surface);
        degenerate = degenerate_points(&direction, surface);
        break;
    }
    default:
        singular = singular_points(surface);
        degenerate = degenerate_points(&direction, surface);
        break;
    }
    point_list combined;
    // When one list is empty the other is passed on as it stands; points that coincide within a
    // single list are removed only when the two are merged.
    if (singular.empty()) {
        combined = degenerate;
    } else if (degenerate.empty()) {
        combined = singular;
    } else {
        // Points are matched by position alone. The degenerate points go in first, so where both
        // searches found a place, the parameters of the degeneracy are the ones kept.
        auto add = [&](const found_point& p) {
            for (const found_point& q : combined)
                if (coincide(q.pvec, p.pvec)) return;
            combined.push_back(p);
        };
        for (const found_point& p : degenerate) add(p);
        for (const found_point& p : singular) add(p);
    }
    *count = static_cast<int>(combined.size());
    return contiguous(combined, surface);
}

int QSU_svec_is_singular(const svec* point)
{
    if (point == nullptr || point->surface == nullptr) return 0;
    node* surface = point->surface;
    // Singular points are searched before degeneracies, so a place found in both lists, such as a
    // cone's apex, gets the singular answer and not 2.
    const point_list singular = singular_points(surface);
    for (const found_point& p : singular) {
        if (!coincide(p.pvec, point->pvec)) continue;
        switch (type_of(surface)) {
        case SPUN_SURF_nt: {
            // The classification uses the pole from the list and not the caller's point, which may
            // be off it by up to the linear precision.
            const svec at{surface, p.pvec, p.u, p.v};
            return spun_surf_sing(&at, reinterpret_cast<const SPUN_SURF_s*>(surface));
        }
        case TORUS_nt:
            // One point in the list means the radii agree within precision and the two axis points
            // have merged at the centre.
            return singular.size() == 1 ? 4 : 1;
        default:
            return 1;
        }
    }
    int direction = 2;
    for (const found_point& p : degenerate_points(&direction, surface))
        if (coincide(p.pvec, point->pvec)) return 2;
    return 0;
}

// Classifies a point already known to be special. Most branches go by the surface alone and never
// check the position, so an ordinary point on a cone would also give 1; QSU_svec_is_singular is
// the call that tests the position. The point must not be null.
int QSU_singularity_kind(const svec* point)
{
    node* surface = point->surface;
    switch (type_of(surface)) {
    case TORUS_nt: {
        auto* t = reinterpret_cast<const TORUS_s*>(surface);
        const double tol = RES_linear();
        // With a precision far below 1, radii R = 5 and r = 3 give 0, R = 3 and r = 5 give 1, and
        // equal radii give 4. These are the same bands that torus_axis_points uses.
        if (t->major_radius - t->minor_radius > tol) return 0;
        if (t->minor_radius - t->major_radius > tol) return 1;
        return 4;
    }
    case SPUN_SURF_nt:
        return spun_surf_sing(point, reinterpret_cast<const SPUN_SURF_s*>(surface));
    case OFFSET_SURF_nt: {
        const int under = type_of(reinterpret_cast<OFFSET_SURF_s*>(surface)->surface);
        if (under == SPUN_SURF_nt) return offset_spun_sing(point);
        if (under == B_SURFACE_nt) return 2;
        return 1;
    }
    case PARASURF_nt:
    case CPS_nt:
    case B_SURFACE_nt:
        return 2;
    case PE_SURF_nt:
        return pe_surf_sing(point);
    default:
        return 1;
    }
}

// Finds the offset's u at the pole that belongs to the profile's start. NULL_DOUBLE means that the
// spun surface has no start pole, that the offset is not collapsed at that end, or that the
// surface below is not spun.
double QSU_offset_spun_start_parm(node* offset)
{
    const SPUN_SURF_s* spun = spun_under(offset);
    if (spun == nullptr || spun->start_param == NULL_DOUBLE) return NULL_DOUBLE;
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, offset);
    const char sense = reinterpret_cast<const LINE_s*>(spun->profile)->sense;
    double result = NULL_DOUBLE;
    // The profile's sense decides which end of u the start pole falls on. With u running 0 to 5
    // and both ends degenerate, '+' gives 0 and '-' gives 5.
    if (space.u_start == QSU_degenerate && sense == '+') result = space.u.low;
    if (space.u_end == QSU_degenerate && sense == '-') result = space.u.high;
    return result;
}

double QSU_offset_spun_end_parm(node* offset)
{
    const SPUN_SURF_s* spun = spun_under(offset);
    if (spun == nullptr || spun->end_param == NULL_DOUBLE) return NULL_DOUBLE;
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, offset);
    const char sense = reinterpret_cast<const LINE_s*>(spun->profile)->sense;
    double result = NULL_DOUBLE;
    // The mirror image of the start pole: a reversed profile puts its end at the low bound of u.
    if (space.u_start == QSU_degenerate && sense == '-') result = space.u.low;
    if (space.u_end == QSU_degenerate && sense == '+') result = space.u.high;
    return result;
}

QSU_degeneracies QSU_degeneracy_list(node* surface)
{
    QSU_degeneracies list{nullptr, 0};
    if (type_of(surface) == B_SURFACE_nt) {
        auto* b = reinterpret_cast<B_SURFACE_s*>(surface);
        const bool flip = b->sense != '+';
        // The records are copies, so a caller may free the list without touching the cache. Each
        // is put at the head, which leaves them in the reverse of the chain order.
        for_each_cached(b, [&](SU_DEGENERACY_s* d) {
            auto* r = static_cast<QSU_degeneracy_t*>(DS_alloc(sizeof(QSU_degeneracy_t), 2, nullptr));
            const vector n = (flip && !vector_is_null(d->normal)) ? -d->normal : d->normal;
            *r = {list.head, d->pvec, n, d->u_range, d->v_range, d->type};
            list.head = r;
            ++list.count;
        });
        return list;
    }
    // Other kinds have no cache here, so the whole regional enquiry runs again on every call.
    return whole_surface_degeneracies(surface);
}

QSU_discontinuity_list QSU_discontinuities(node* surface, int level, int mode)
{
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    QSU_discontinuity_list list{nullptr, 0};
    const int result = QSU_reg_discontinuities(&list, surface, mode, level, space.u, space.v, 1.0, 0);
    // A count of 0 means that nothing was found, while -1 means that the enquiry gave no usable
    // answer. The head is null in the second case, so callers must look at the count to tell the
    // two apart.
    if (result == 0 || result == 1) return list;
    return {nullptr, -1};
}
