// BLE_PARAMS: blend requests on edges. A request lives on an edge as an
// attribute of "ZEL/RADA_BLEND_V9" (type 8022): field 0 eight reals (four
// ranges, tolerance, ribspace, two weights), field 1 five integers (type,
// draw, rib, cliff sign, flag word), fields 2 and 3 the fractions and
// vectors of a variable-radius blend's points, field 4 the cliff edge's tag.
// It is the only blend state stored with the model; everything else is
// rebuilt from it.
//
// Kept true: `blend_attdef_cache` is null or the live definition: it is
// cleared when the module starts or stops and whenever the store rolls back
// or resets its memory (a registered reset routine). Attributes are written
// only through the attribute module, which logs them.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/data/ass.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/res.h"
#include "kernel/model/ass.h"

#include <cmath>
#include <vector>

namespace {

// Null here means "look it up", not "there is none": while the store has no definition, each call
// of `BLE_blend_attdef` searches again.
ATTRIB_DEF_s* blend_attdef_cache = nullptr;

void forget_blend_attdef() { blend_attdef_cache = nullptr; }

// The attribute field types of the definition.
constexpr int real_field = 0;
constexpr int integer_field = 1;
constexpr int fractions_field = 2;
constexpr int vectors_field = 3;
constexpr int tag_field = 4;

// Options of `BLE_read_blend_flags` and the bits that set them.
constexpr bool default_options[9] = {false, true, false, true, true, true, true, false, false};

// A missing definition, a null edge and an edge without a blend all give null, so callers need a
// single test.
ATTRIBUTE_s* blend_attrib(EDGE_s* edge)
{
    ATTRIB_DEF_s* definition = BLE_blend_attdef();
    if (definition == nullptr || edge == nullptr) return nullptr;
    return ASS_find_attrib(reinterpret_cast<node*>(edge), definition);
}

// Up to `n` values of a field into `out` (of the field's own type); the
// number read. A field shorter than expected leaves the rest as they were.
template <class T>
int read_values(T* out, int n, ATTRIBUTE_s* attrib, int field)
{
    // The field read takes no capacity, so it goes into a buffer sized for the whole field and at
    // most `n` values are copied on. Reading straight into `out` could overrun it when the field
    // is longer than the caller expects.
    const int length = ASS_field_length(attrib, field);
    if (length <= 0) return 0;
    std::vector<T> values(static_cast<std::size_t>(length));
    int count = 0;
    ASS_read_field(&count, attrib, field, values.data());
    if (count > length) count = length;
    const int k = count < n ? count : n;
    for (int i = 0; i < k; ++i) out[i] = values[static_cast<std::size_t>(i)];
    return k;
}

// The five integers of field 1 (zeros where missing).
void read_integers(int out[5], ATTRIBUTE_s* attrib)
{
    // A short or empty field leaves zeros, and a zero draw makes the halfedge enquiries below
    // answer that there is no blend.
    for (int i = 0; i < 5; ++i) out[i] = 0;
    read_values(out, 5, attrib, integer_field);
}

int draw_of(ATTRIBUTE_s* attrib)
{
    int integers[5];
    read_integers(integers, attrib);
    return integers[1];
}

int flag_word_of(ATTRIBUTE_s* attrib)
{
    int integers[5];
    read_integers(integers, attrib);
    return integers[4];
}

bool in_loop(const HALFEDGE_s* he) { return he != nullptr && he->loop != nullptr; }

// Whether the edge's two halfedges are each other's `other` and both lie
// in loops (a manifold edge of two faces).
bool is_two_faced(const EDGE_s* edge)
{
    const HALFEDGE_s* h = edge->halfedge;
    return h != nullptr && h->other != nullptr && h->other->other == h && in_loop(h) && in_loop(h->other);
}

// `NULL_DOUBLE` marks an edge or vertex without a tolerance of its own; it must be replaced before
// any comparison or sum.
double tolerance_or_half_session(double tolerance)
{
    return tolerance == NULL_DOUBLE ? 0.5 * RES_session_linear() : tolerance;
}

// A null list holds nothing, so `done` and `edges` can be searched without testing them first.
bool holds(LIST_s* list, const void* item) { return list != nullptr && LIS_holds_pointer(list, item); }

EDGE_s* edge_of(const HALFEDGE_s* he) { return he != nullptr ? he->edge : nullptr; }

// Whether the edge has a blend attribute with the carried bit.
bool carried_attrib(EDGE_s* edge)
{
    ATTRIBUTE_s* a = blend_attrib(edge);
    return a != nullptr && (flag_word_of(a) & BLE_carried_flag) != 0;
}

// The halfedge that continues the blend at the end of h, by the vertex
// type there; null when none.
HALFEDGE_s* continuing_halfedge(HALFEDGE_s* h, LIST_s* done, LIST_s* edges, bool carried)
{
    // Starting from 0 sends a type that was not set to the default case, which continues nowhere.
    int type = 0;
    const int status = BLE__get_vx_type(&type, h, true);
    switch (type) {
    // The blend goes two steps round the vertex only if the edge one step round is already in
    // `done`; case 8 is the mirror image, taking one step when the edge at two is done. The answer
    // therefore depends on the order in which edges are written.
    case 7: {
        HALFEDGE_s* across = BLE_he_across_next(h);
        return across != nullptr && holds(done, edge_of(across)) ? BLE_he_across_next_twice(h) : nullptr;
    }
    case 8: {
        HALFEDGE_s* twice = BLE_he_across_next_twice(h);
        return twice != nullptr && holds(done, edge_of(twice)) ? BLE_he_across_next(h) : nullptr;
    }
    case 11:
    case 18: return BLE_he_across_next_twice(h);
    case 16:
    case 20:
    case 23: return BLE_he_across_next(h);
    case 19:
    case 21: {
        HALFEDGE_s* u = type == 19 ? BLE_he_across_next_twice(h) : BLE_he_across_next(h);
        // These types continue only when a blend that had itself been carried is being replaced,
        // and only onto an edge that still has a carried blend. An edge already in `edges` is
        // refused, since it has its own turn in the writing loop.
        if (u == nullptr || status != BLE_vxe_ip || !carried || holds(edges, edge_of(u)) ||
            !carried_attrib(edge_of(u)))
            return nullptr;
        return u;
    }
    case 26: {
        // With four edges at the vertex, the other three must all be present and outside `edges`;
        // one that fails ends the search. The first of them that sees type 24 at the vertex from
        // its own side is then taken, so the order of `candidates` settles a tie.
        if (BLE_n_edges_at_he_vertex(h) != 4) return nullptr;
        HALFEDGE_s* candidates[3] = {BLE_he_across_next(h), BLE_previous_he_of_other(h), BLE_he_across_next_twice(h)};
        for (HALFEDGE_s* c : candidates)
            if (c == nullptr || holds(edges, edge_of(c))) return nullptr;
        for (HALFEDGE_s* c : candidates) {
            if (c->other == nullptr || c->other->other != c) continue;
            int other_type = 0;
            BLE__get_vx_type(&other_type, c, false);
            if (other_type == 24) return c;
        }
        return nullptr;
    }
    case 27:
    case 28: {
        if (status != BLE_vxe_ip || !carried) return nullptr;
        HALFEDGE_s* across = BLE_he_across_next(h);
        HALFEDGE_s* twice = BLE_he_across_next_twice(h);
        HALFEDGE_s* u = nullptr;
        // The blend steps onto one neighbour only if the opposite one is not blended. Going two
        // steps is tried first, so it wins when both choices qualify. The edge chosen must still
        // have a carried blend.
        if (across != nullptr && twice != nullptr && !BLE_he_is_blended(across) && !holds(edges, edge_of(twice)))
            u = twice;
        else if (across != nullptr && twice != nullptr && !BLE_he_is_blended(twice) && !holds(edges, edge_of(across)))
            u = across;
        return u != nullptr && carried_attrib(edge_of(u)) ? u : nullptr;
    }
    default: return nullptr;
    }
}

// The fractions of the variable points along the edge's halfedge; false
// when a point lies off the edge or a vector's radii are out of range.
bool point_fractions(std::vector<double>& fractions, EDGE_s* edge, const BLE_parameters* params, int n,
                     const vector* points, const vector* vectors)
{
    const double edge_tol = tolerance_or_half_session(edge->tolerance);
    // The wider of the edge's tolerance and the request's governs the radii. With 0.01 on the edge
    // and 0.002 in the request, each radius must be more than 0.02.
    const double t = edge_tol > params->tolerance ? edge_tol : params->tolerance;
    HALFEDGE_s* h = edge->halfedge;
    // A halfedge's `vertex` is the one at its end, so the start vertex is read from the other
    // halfedge.
    VERTEX_s* start_vertex = h->other != nullptr ? h->other->vertex : nullptr;
    VERTEX_s* end_vertex = h->vertex;
    auto radius_of = [](const VERTEX_s* v) {
        return tolerance_or_half_session(v->tolerance) + RES_session_linear();
    };

    cvec s{}, e{};
    bool sense = true;
    const bounded_curve bc = QTP_bcurve_of_halfedge(&sense, &s, &e, h, true);
    if (bc.start == nullptr || bc.end == nullptr || s.curve == nullptr) return false;
    QCU_parameterise_cvec(&s, 0);
    QCU_parameterise_cvec(&e, 0);
    double start_t = s.t, end_t = e.t;
    if (start_t == NULL_DOUBLE || end_t == NULL_DOUBLE) return false;
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, s.curve);
    double period = 0;
    if (space.start == QCU_periodic) period = space.range.high - space.range.low;
    const bool closed = BLE__coincide(s.pvec, e.pvec, RES_linear());
    bool took_period = false;
    // On a periodic curve the interval may run through the seam, or start and end at one point, so
    // one end is moved by a period to make the span positive. With period 10, start 8 and end 3,
    // the start becomes -2 and the span 5. A closed edge moves its end instead.
    if (period > 0 && (closed || end_t - start_t <= RES_angular())) {
        if (closed)
            end_t += period;
        else
            start_t -= period;
        took_period = true;
    }
    const double span = end_t - start_t;
    // This refuses an edge whose parameters do not increase even after the shift; it also keeps
    // the division by `span` below well defined.
    if (!(span > 0)) return false;

    fractions.assign(static_cast<std::size_t>(n), 0.0);
    // Only the first point at the start vertex is put at 0: a later one
    // there (the end of a closed edge) is measured like any other.
    bool start_taken = false;
    for (int k = 0; k < n; ++k) {
        const vector p = points[k];
        double f;
        // Points at a vertex get exactly 0 or 1, using the vertex's own tolerance, rather than a
        // parameter that could fall on the wrong side of a seam.
        if (!start_taken && start_vertex != nullptr && start_vertex->point != nullptr &&
            BLE__coincide(p, start_vertex->point->pvec, radius_of(start_vertex))) {
            f = 0;
            start_taken = true;
        } else if (end_vertex != nullptr && end_vertex->point != nullptr &&
                   BLE__coincide(p, end_vertex->point->pvec, radius_of(end_vertex))) {
            f = 1;
        } else {
            cvec c{};
            QCU_set_cvec(&c, s.curve, p, NULL_DOUBLE);
            QCU_parameterise_cvec(&c, 0);
            if (c.t == NULL_DOUBLE) return false;
            f = (c.t - start_t) / span;
            if (took_period && period > RES_angular()) {
                // The point's parameter may belong to the neighbouring period. In the example
                // above, a point at 9 gives (9 + 2) / 5 = 2.2, which is beyond 1, so a period is
                // taken off: (9 - 10 + 2) / 5 = 0.2.
                if (f > 1) f = (c.t - period - start_t) / span;
                if (f < 0) f = (c.t + period - start_t) / span;
            }
            // A false `sense` turns the fraction round, so that 0.2 becomes 0.8.
            if (!sense) f = 1 - f;
        }
        // A fraction may miss the ends by up to `RES_linear()`, and is then stored as computed,
        // not clamped to 0 or 1.
        if (f < -RES_linear() || f > 1 + RES_linear()) return false;
        // The x and y of each vector are the radii at that point; its z is not checked.
        if (!BLE_check_range(vectors[k].x, 2 * t) || !BLE_check_range(vectors[k].y, 2 * t)) return false;
        fractions[static_cast<std::size_t>(k)] = f;
    }
    return true;
}

// The refusals of a request as a whole.
bool request_acceptable(const BLE_parameters* params)
{
    // Types divide by tolerance: a variable radius needs one that is not tiny, a chamfer may have
    // either, and the remaining types must have a tiny one. The last line refuses two types
    // whatever their values. Nothing has been written when this runs, so a refusal here leaves the
    // model as it was.
    const int type = params->type;
    // Only the sizes of ranges 0 and 2 must agree, because their signs depend on convexity: 3 and
    // -3 pass. Writing the test as a negated "less than" also refuses a value that is not a
    // number.
    if ((type == BLE_exact_rb || type == BLE_cliff_edge) &&
        !(std::fabs(std::fabs(params->ranges[0]) - std::fabs(params->ranges[2])) < RES_linear()))
        return false;
    if (params->rib && !BLE_check_ribspace(params->ribspace)) return false;
    const bool tiny = RES_is_within_half_precision(params->tolerance);
    if (type == BLE_var_rad && tiny) return false;
    if (type != BLE_chamfer && type != BLE_var_rad && !tiny) return false;
    return type != BLE_offset && type != BLE_approx_rb;
}

}  // namespace

// ---------------------------------------------------------------------------
// The definition
// ---------------------------------------------------------------------------

ATTRIB_DEF_s* BLE_blend_attdef()
{
    if (blend_attdef_cache == nullptr) {
        blend_attdef_cache = ASS_find_attdef_by_type(BLE_blend_attrib_type);
        // Whoever fills the cache, the node store's next start or stop
        // forgets it (the blend start registers the same routine).
        if (blend_attdef_cache != nullptr) DS_register_reset_routine(&forget_blend_attdef);
    }
    return blend_attdef_cache;
}

// The argument is ignored: whatever value is passed, the cache is cleared.
void BLE_clear_attdef_cache(int) { blend_attdef_cache = nullptr; }

// Registers the reset routine even though nothing is cached yet, whereas `BLE_blend_attdef`
// registers it only after a successful search.
void BLE_reset_blend_attdef_cache()
{
    blend_attdef_cache = nullptr;
    DS_register_reset_routine(&forget_blend_attdef);
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

void BLE_read_blend_parameters(BLE_parameters* params, ATTRIBUTE_s* attrib, EDGE_s*)
{
    *params = {};
    // Every member gets a value before the attribute is looked at, so a null attribute yields a
    // complete, unblended record.
    for (double& r : params->ranges) r = NULL_DOUBLE;
    params->ribspace = NULL_DOUBLE;
    params->weights[0] = params->weights[1] = 1;
    params->tolerance = 0;
    params->type = BLE_unblended;
    params->smooth = 1;
    if (attrib == nullptr) return;

    // These starting values stand for whatever a short field does not supply: no ranges, tolerance
    // 0, no ribspace and weights of 1.
    double reals[8] = {NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, 0, NULL_DOUBLE, 1, 1};
    read_values(reals, 8, attrib, real_field);
    for (int i = 0; i < 4; ++i) params->ranges[i] = reals[i];
    params->tolerance = reals[4];
    params->ribspace = reals[5];
    params->weights[0] = reals[6];
    params->weights[1] = reals[7];
    int integers[5];
    read_integers(integers, attrib);
    params->type = integers[0];
    params->draw = integers[1];
    // The rib choice is stored as 2 for yes and 1 for no, so a missing integer, read as 0, also
    // means no rib.
    params->rib = integers[2] == 2;
    // `smooth` receives the whole flag word, the carried bit included.
    params->smooth = integers[4];
    params->id = 0;
    if (params->type == BLE_cliff_edge) {
        int tag = 0;
        // The id joins side and tag: sign -1 with tag 57 gives -57. The writer takes the absolute
        // value to get the tag back and works out the sign afresh. Without a stored tag the id
        // stays 0.
        if (read_values(&tag, 1, attrib, tag_field) == 1) params->id = integers[3] * tag;
    }
}

BLE_parameters* BLE_edge_blend_parameters(FACE_s** face_1, FACE_s** face_2, EDGE_s* edge)
{
    // The faces are asked for before the blend is looked up, so this happens even when the result
    // is null.
    BLE_edge_faces(face_1, face_2, edge);
    ATTRIBUTE_s* attrib = blend_attrib(edge);
    if (attrib == nullptr) return nullptr;
    // The record is new memory that passes to the caller; on the unblended path it is freed here.
    auto* params = static_cast<BLE_parameters*>(DS_alloc(sizeof(BLE_parameters), 2, nullptr));
    BLE_read_blend_parameters(params, attrib, edge);
    if (params->type == BLE_unblended) {
        DS_free(params);
        return nullptr;
    }
    return params;
}

int BLE_he_blend_type(HALFEDGE_s* he)
{
    ATTRIBUTE_s* attrib = blend_attrib(he->edge);
    if (attrib == nullptr) return BLE_unblended;
    int integers[5];
    read_integers(integers, attrib);
    // A blend whose draw value is zero counts as unblended, whatever type is stored.
    return integers[1] != 0 ? integers[0] : BLE_unblended;
}

bool BLE_he_is_blended(HALFEDGE_s* he)
{
    const auto* rec = BLE__he_record(he);
    // Once the halfedge has a segment, the first segment's type decides and the attribute is not
    // consulted. This is why the writer below retypes the segments when it replaces a blend.
    if (rec != nullptr && rec->first != nullptr) return rec->first->type != BLE_unblended;
    ATTRIBUTE_s* attrib = blend_attrib(he->edge);
    return attrib != nullptr && draw_of(attrib) > 0;
}

bool BLE_read_blend_flags(bool options[9], HALFEDGE_s* he)
{
    // The defaults are filled in first, so `options` is usable even when the result is false.
    for (int i = 0; i < 9; ++i) options[i] = default_options[i];
    ATTRIBUTE_s* attrib = blend_attrib(he->edge);
    if (attrib == nullptr) return false;
    const int word = flag_word_of(attrib);
    // Each bit moves its options away from the default. The word 0x90, which is 0x80 and 0x10,
    // sets option 2 and clears options 1 and 5, leaving the rest. No bit touches option 0, which
    // stays false.
    if (word & 0x10) options[2] = true;
    if (word & 0x20) options[8] = true;
    if (word & 0x40) options[7] = true;
    if (word & 0x80) options[1] = options[5] = false;
    if (word & 0x100) options[4] = options[6] = false;
    if (word & 0x200) options[3] = false;
    return true;
}

void BLE_remove_blend_attrib(EDGE_s* edge)
{
    if (ATTRIBUTE_s* attrib = blend_attrib(edge); attrib != nullptr) ASS_delete_attrib(attrib);
}

namespace {

// Steps 4 and 5 of the halfedge enquiries: variable convexity, and the
// equal ranges of an exact rolling ball or cliff edge.
int status_after_convexity(const BLE_parameters* params, HALFEDGE_s* he, bool check_variable)
{
    // Unequal ranges outrank variable convexity: a halfedge with both is reported as illegal.
    int status = BLE_fp_ok;
    if (check_variable && BLE__variable_convexity(he)) status = BLE_fp_variable;
    if ((params->type == BLE_exact_rb || params->type == BLE_cliff_edge) &&
        std::fabs(std::fabs(params->ranges[0]) - std::fabs(params->ranges[2])) > RES_linear())
        return BLE_fp_illegal;
    return status;
}

void negate_ranges(BLE_parameters* params)
{
    for (double& r : params->ranges) r = -r;
}

}  // namespace

int BLE_he_blend_parameters(BLE_parameters* params, HALFEDGE_s* he)
{
    ATTRIBUTE_s* attrib = blend_attrib(he->edge);
    // The parameters are filled in before any refusal, so the caller has them with every status.
    // Their signs are changed only once the convex case is reached.
    BLE_read_blend_parameters(params, attrib, he->edge);
    if (attrib == nullptr || params->draw == 0) return BLE_fp_no_blend;
    if (params->type == BLE_offset || params->type == BLE_approx_rb) return BLE_fp_illegal;
    switch (BLE_get_he_convexity(he, false)) {
    case BLE_tangent: return BLE_fp_no_blend;
    // Ranges are negated on a convex edge and kept as stored on a concave one, so the sign tells
    // the two apart for later steps.
    case BLE_convex: negate_ranges(params); break;
    case BLE_concave: break;
    case BLE_cvx_rubber: return BLE_fp_rubber;
    default: return BLE_fp_failure;
    }
    return status_after_convexity(params, he, true);
}

// The caller supplies the convexity, so the halfedge's own is not computed and the tangent, rubber
// and failure answers cannot arise here. Any value but convex leaves the ranges as stored.
int BLE_he_blend_parameters_with_convexity(BLE_parameters* params, HALFEDGE_s* he, int convexity)
{
    ATTRIBUTE_s* attrib = blend_attrib(he->edge);
    BLE_read_blend_parameters(params, attrib, he->edge);
    if (attrib == nullptr || params->draw == 0) return BLE_fp_no_blend;
    if (params->type == BLE_offset || params->type == BLE_approx_rb) return BLE_fp_illegal;
    if (convexity == BLE_convex) negate_ranges(params);
    return status_after_convexity(params, he, true);
}

BLE_parameters* BLE_segment_parameters(BLE_segment* seg)
{
    // The result is either the segment's own record or a newly allocated one, and the new one is
    // not kept in the segment. A caller that frees must compare the result with `seg->parameters`
    // first.
    if (seg->parameters != nullptr) return seg->parameters;
    // The sign of the ranges rests on the convexity, so a segment that is neither convex nor
    // concave has no answer.
    if (seg->convexity != BLE_convex && seg->convexity != BLE_concave) return nullptr;
    if (seg->eph == nullptr || seg->eph->he == nullptr) return nullptr;
    EDGE_s* edge = seg->eph->he->edge;
    ATTRIBUTE_s* attrib = blend_attrib(edge);
    if (attrib == nullptr) return nullptr;
    auto* params = static_cast<BLE_parameters*>(DS_alloc(sizeof(BLE_parameters), 2, nullptr));
    BLE_read_blend_parameters(params, attrib, edge);
    if (params->draw == 0 || params->type == BLE_offset || params->type == BLE_approx_rb) {
        DS_free(params);
        return nullptr;
    }
    if (seg->convexity == BLE_convex) negate_ranges(params);
    return params;
}

double BLE_he_side_range(const BLE_parameters* params, HALFEDGE_s* he, bool second, const BLE_segment* seg)
{
    // A range set on the segment is returned as it is, without the sign change for a reversed
    // face.
    if (seg != nullptr && seg->range != NULL_DOUBLE) return seg->range;
    const bool own = he->edge != nullptr && he->edge->halfedge == he;
    // Ranges 2 and 3 belong to the edge's own halfedge, 0 and 1 to the other. With ranges 1, 2, 3,
    // 4, the own halfedge gives 3, or 4 for `second`, and the other gives 1 or 2. A reversed face
    // then turns 3 into -3.
    double range = second ? params->ranges[own ? 3 : 1] : params->ranges[own ? 2 : 0];
    const FACE_s* face = seg != nullptr ? BLE_seg_face(seg) : BLE__he_face(he);
    if (face != nullptr && BLE_face_reversed(face)) range = -range;
    return range;
}

bool BLE_check_range(double value, double limit)
{
    // The lower limit is exclusive and the upper one, `RES_size()`, inclusive; a limit of
    // `NULL_DOUBLE` drops the lower test.
    if (limit != NULL_DOUBLE && value <= limit) return false;
    return !(value > RES_size());
}

// Zero passes, and so does a negative value no further than `RES_linear()` below it.
bool BLE_check_ribspace(double ribspace) { return !(ribspace < -RES_linear()); }

bool BLE_check_edge_ranges(const BLE_parameters* params, EDGE_s* edge)
{
    const double edge_tol = tolerance_or_half_session(edge->tolerance);
    const double limit = 2 * (edge_tol > params->tolerance ? edge_tol : params->tolerance);
    const double* r = params->ranges;
    if (params->type == BLE_chamfer) {
        // A chamfer is judged by ranges 0 and 3, and only one needs to exceed the limit. With a
        // limit of 0.02, ranges 0 and 5 pass, while 0 and 0 fail. Neither may exceed `RES_size()`.
        const bool one_passes = BLE_check_range(r[0], limit) || BLE_check_range(r[3], limit);
        return one_passes && !(r[0] > RES_size()) && !(r[3] > RES_size());
    }
    for (int i = 0; i < 4; ++i) {
        // A variable radius may have a range of exactly zero; any other value must pass like the
        // rest.
        if (params->type == BLE_var_rad && r[i] == 0) continue;
        if (!BLE_check_range(r[i], limit)) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

int BLE_attach_blend_attribs(LIST_s* done, BLE_parameters* params, LIST_s* edges, int n, const vector* points,
                             const vector* vectors, bool carry_on)
{
    if (!request_acceptable(params)) return 2;
    ATTRIB_DEF_s* definition = BLE_blend_attdef();
    if (definition == nullptr) return 2;

    // `params->ranges` is rewritten for each edge, so the caller's values are kept here to start
    // from every time.
    const double received[4] = {params->ranges[0], params->ranges[1], params->ranges[2], params->ranges[3]};
    // Carrying on appends to `edges`, so this count, taken first, is what separates the edges
    // asked for from those reached later.
    const int n_given = LIS_length(edges);
    // List positions count from 1, the loops from 0.
    auto edge_at = [&](int i) { return reinterpret_cast<EDGE_s*>(LIS_pointer_at(edges, i + 1)); };

    // One range value per edge, by how the edge lies against the first.
    std::vector<double> values;
    EDGE_s* first_edge = n_given > 0 ? edge_at(0) : nullptr;
    for (int i = 0; i < n_given; ++i) {
        EDGE_s* e = edge_at(i);
        double v = received[3];
        if (params->type == BLE_chamfer && is_two_faced(e)) {
            FACE_s* own = BLE__he_face(e->halfedge);
            FACE_s* other = BLE__he_face(e->halfedge->other);
            FACE_s* first_own = BLE__he_face(first_edge->halfedge);
            FACE_s* first_other = first_edge->halfedge != nullptr ? BLE__he_face(first_edge->halfedge->other) : nullptr;
            // An edge whose own face is the first edge's other face, or the reverse, lies the
            // opposite way, so its value comes from the other side. With ranges 2, 2, 5, 5, the
            // first edge normally takes 5 and an opposed edge 2.
            if (own == first_other || other == first_own) v = received[0];
        }
        values.push_back(v);
    }

    int n_points = n;
    bool had_cliff = false;
    // The length is read again on each pass because carrying appends edges; `values` grows by one
    // with every append, so index `i` is valid in both.
    for (int i = 0; i < LIS_length(edges); ++i) {
        EDGE_s* edge = edge_at(i);
        if (!BLE_check_edge_ranges(params, edge)) return 2;
        const double v = values[static_cast<std::size_t>(i)];
        // The variable points describe the first edge only. From the second edge on, the request
        // becomes an exact rolling ball without points, and since `params` is changed in place, it
        // stays so.
        if (i > 0 && params->type == BLE_var_rad) {
            params->type = BLE_exact_rb;
            n_points = 0;
        }
        if (params->type == BLE_exact_rb) {
            for (double& r : params->ranges) r = v;
        } else if (std::fabs(v - received[3]) > RES_linear()) {
            // A value unlike the caller's range 3 marks an opposed edge, and reversing the order
            // swaps its sides: 2, 2, 5, 5 becomes 5, 5, 2, 2.
            for (int k = 0; k < 4; ++k) params->ranges[k] = received[3 - k];
        } else {
            for (int k = 0; k < 4; ++k) params->ranges[k] = received[k];
        }

        int cliff_sign = 0;
        const int cliff_tag = params->id < 0 ? -params->id : params->id;
        if (params->type == BLE_cliff_edge) {
            node* named = cliff_tag != 0 ? DS_node_of_tag(cliff_tag) : nullptr;
            // A tag can name any kind of node, so the type is checked before the cast.
            auto* cliff = named != nullptr && DS_node_type(named) == EDGE_nt ? reinterpret_cast<EDGE_s*>(named) : nullptr;
            if (cliff != nullptr && is_two_faced(cliff)) {
                FACE_s* a = BLE__he_face(cliff->halfedge);
                FACE_s* b = BLE__he_face(cliff->halfedge->other);
                FACE_s* own = BLE__he_face(edge->halfedge);
                FACE_s* other = edge->halfedge != nullptr ? BLE__he_face(edge->halfedge->other) : nullptr;
                // The sign says which face of the blended edge the cliff edge borders: -1 for the
                // other halfedge's face, 1 for its own. The other face is tested first, so a cliff
                // edge touching both gets -1. One touching neither is refused.
                if (a == other || b == other)
                    cliff_sign = -1;
                else if (a == own || b == own)
                    cliff_sign = 1;
                else
                    return 2;
                had_cliff = true;
            } else if (!had_cliff) {
                return 2;
            }
        }

        if (i >= n_given) params->smooth |= BLE_carried_flag;
        const double reals[8] = {params->ranges[0], params->ranges[1], params->ranges[2], params->ranges[3],
                                 params->tolerance, params->ribspace, 1, 1};
        const int integers[5] = {params->type, params->draw, params->rib ? 2 : 1, cliff_sign, params->smooth};

        std::vector<double> fractions;
        // Requests with no points or with exactly two store no fractions or vectors, and their
        // points are not checked.
        const bool with_points = n_points != 0 && n_points != 2;
        // This is the last refusal for an edge. It must come before the old attribute is deleted,
        // so that a refused edge keeps the blend it had.
        if (with_points && !point_fractions(fractions, edge, params, n_points, points, vectors)) return 2;

        bool carried = false;
        if (ATTRIBUTE_s* old = blend_attrib(edge); old != nullptr) {
            // The carried bit is read before the old attribute goes, because `continuing_halfedge`
            // needs it to decide whether to replace a carried blend further along.
            carried = (flag_word_of(old) & BLE_carried_flag) != 0;
            ASS_delete_attrib(old);
        }
        ATTRIBUTE_s* attrib = ASS_make_attrib(definition);
        ASS_set_field(attrib, real_field, 8, reals);
        ASS_set_field(attrib, integer_field, 5, integers);
        if (with_points) {
            ASS_set_field(attrib, fractions_field, n_points, fractions.data());
            ASS_set_field(attrib, vectors_field, n_points, vectors);
        }
        if (params->type == BLE_cliff_edge && params->id != 0) ASS_set_field(attrib, tag_field, 1, &cliff_tag);
        ASS_attach_attrib(reinterpret_cast<node*>(edge), attrib);

        if (carry_on && params->type != BLE_cliff_edge) {
            if (BLE_he_data* rec = BLE_get_he_data(edge->halfedge); rec != nullptr) {
                for (BLE_segment* s = rec->first; s != nullptr; s = s->next) {
                    // Segments on both sides take the new type, so that `BLE_he_is_blended`, which
                    // trusts segments over attributes, agrees with what was just written.
                    s->type = params->type;
                    if (s->other != nullptr) s->other->type = params->type;
                }
            }
            // The two halfedges end at opposite vertices, so the blend can be carried on from both
            // ends of the edge.
            for (HALFEDGE_s* h : {edge->halfedge, edge->halfedge->other}) {
                HALFEDGE_s* u = continuing_halfedge(h, done, edges, carried);
                // Appending only edges not yet in the list means each is carried to at most once,
                // so the outer loop ends even on a closed ring of edges.
                if (u == nullptr || u->edge == nullptr || holds(edges, u->edge)) continue;
                if (!BLE_check_edge_ranges(params, u->edge) || !is_two_faced(u->edge)) continue;
                LIS_append_pointer(edges, u->edge);
                const bool own = u->edge->halfedge == u;
                // A chamfer needs the value for the side the next edge presents. With ranges 2, 2,
                // 5, 5, going from the edge's own halfedge to one that is also its edge's own
                // gives 2, so that edge is written reversed; otherwise it gives 5 and the order is
                // kept.
                const double range = params->type == BLE_chamfer && own
                                         ? BLE_he_side_range(params, h->other, true, nullptr)
                                         : BLE_he_side_range(params, h, false, nullptr);
                // The sign is dropped because a reversed face may have flipped it, while this
                // value is compared with the caller's range or used as a size.
                values.push_back(std::fabs(range));
            }
        }
        // The edge joins `done` only after its continuations are found, so `continuing_halfedge`
        // does not see the current edge as done on its own account.
        LIS_append_pointer(done, edge);
    }
    return 1;
}
