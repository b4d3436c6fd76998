// Composite parametric geometry of older files turned into B-geometry (file
// label "MOD_CONVERT_B_GEOM"): every "CPC", "CPS", "PARACURVE" and
// "PARASURF" of a received body is replaced by B-curves and B-surfaces,
// split at the composite's discontinuities so that each piece is smooth,
// every user is re-pointed at the pieces, and the parameters stored in terms
// of the old geometry (face and halfedge boxes, intersection charts and
// limits, constant-parameter PE lines) are moved into B-spline parameters.
//
// Invariants:
//  - a reference into a composite (`seg`, `col`, `row`) is checked against
//    the composite's counts before anything of the body changes: a value
//    outside them makes the conversion answer false;
//  - the split records of one body conversion live in the conversion's own
//    record and go with it on every exit, an unwind included;
//  - bulletin-board records are suppressed for the whole conversion of a
//    part and the suppression is lifted on every exit;
//  - every node is logged before it changes.
#include "kernel/transfer/mod.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <unordered_map>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/construct/bcu.h"
#include "kernel/construct/bsu.h"
#include "kernel/construct/cns.h"
#include "kernel/data/ass.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/mod_services.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/qsu.h"
#include "kernel/maths/res.h"
#include "kernel/maths/spl.h"
#include "kernel/model/mod.h"
#include "kernel/model/mod_geometry_chains.h"
#include "kernel/transfer/mod_rcv_walk.h"

using namespace mod_rcv;

namespace {

constexpr const char* file_label = "MOD_CONVERT_B_GEOM";

// Offsets of offsets are followed this deep at most: a received chain of
// offsets deeper than this is not composite-based nor B-based.
constexpr int offset_depth_limit = 16;

// Suppresses bulletin-board records for the scope.
class bb_suppression {
public:
    bb_suppression() { MOD_bb_suppress(true); }
    ~bb_suppression() { MOD_bb_suppress(false); }
    // Copying is ruled out because the destructor of a copy would lift the suppression while the
    // first scope is still running.
    bb_suppression(const bb_suppression&) = delete;
    bb_suppression& operator=(const bb_suppression&) = delete;
};

// Exact comparison is intended: the null value is a fixed sentinel, so it has to be tested before
// arithmetic is done on a parameter.
bool is_null(double x) { return x == NULL_DOUBLE; }

bool composite_curve(node* c) { return type_of(c) == CPC_nt || type_of(c) == PARACURVE_nt; }

// Gives the curve that runs along u of a swept or spun surface, and null for surfaces of other
// types, so callers test the surface type first or accept the null.
node* swept_or_spun_curve(node* s)
{
    if (type_of(s) == SWEPT_SURF_nt) return reinterpret_cast<SWEPT_SURF_s*>(s)->section;
    if (type_of(s) == SPUN_SURF_nt) return reinterpret_cast<SPUN_SURF_s*>(s)->profile;
    return nullptr;
}

// The surface under any offsets (null beyond the depth limit).
node* underlying(node* s)
{
    // Up to sixteen nested offsets are peeled. On the seventeenth the depth equals the limit and
    // null is returned, so a chain of offsets that refers back to itself also ends here. Callers
    // read null as neither composite-based nor B-based.
    for (int depth = 0; s != nullptr && type_of(s) == OFFSET_SURF_nt; ++depth) {
        if (depth == offset_depth_limit) return nullptr;
        s = reinterpret_cast<OFFSET_SURF_s*>(s)->surface;
    }
    return s;
}

// Tells whether parameters stored against this surface are composite parameters and so have to be
// moved. Offsets share the parameters of the surface below them, so the test is made on the
// underlying surface. Once the composite has been replaced this answers false, which is why the
// stored parameters must be converted first.
bool composite_based(node* s)
{
    s = underlying(s);
    if (s == nullptr) return false;
    const int t = type_of(s);
    if (t == PARASURF_nt || t == CPS_nt) return true;
    if (t == SWEPT_SURF_nt || t == SPUN_SURF_nt) return composite_curve(swept_or_spun_curve(s));
    return false;
}

// A B-surface, or a swept or spun surface on a B-curve.
bool b_spline_surface(node* s)
{
    if (s == nullptr) return false;
    const int t = type_of(s);
    if (t == B_SURFACE_nt) return true;
    if (t == SWEPT_SURF_nt || t == SPUN_SURF_nt) return type_of(swept_or_spun_curve(s)) == B_CURVE_nt;
    return false;
}

// Selects the surfaces on which reparameterise finds side parameters again from points. Unlike
// composite_based it also accepts blend bounds, and a blended edge counts as soon as one of its
// two support surfaces, seen through offsets, is a B-surface or is swept or spun from a B-curve.
bool b_based(node* s)
{
    if (s == nullptr) return false;
    switch (type_of(s)) {
    case B_SURFACE_nt:
    case BLEND_BOUND_nt: return true;
    case SWEPT_SURF_nt:
    case SPUN_SURF_nt: return b_spline_surface(s);
    case OFFSET_SURF_nt: return b_spline_surface(underlying(s));
    case BLENDED_EDGE_nt: {
        auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(s);
        return b_spline_surface(underlying(blend->surface[0])) || b_spline_surface(underlying(blend->surface[1]));
    }
    default: return false;
    }
}

}  // namespace

// Maps one stored parameter to the B-spline parameter of the same place, with direction 0 for u
// and anything else for v. The value comes back unchanged when it is null, when the surface is not
// composite-based or when no B-spline form is at hand to map into. The mapping is not idempotent:
// applying it twice to one stored value would read a B-spline parameter as a composite one.
double convert_surf_parameter(double value, int direction, node* surface)
{
    if (is_null(value)) return value;
    surface = underlying(surface);
    if (surface == nullptr) return value;
    const bool u = direction == 0;
    switch (type_of(surface)) {
    case BLENDED_EDGE_nt:
        ERR_report("MOD", file_label, "convert_surf_parameter", ERR_mild_internal, 0, "Not yet supported.");
        return value;
    case PARASURF_nt: {
        auto* para = reinterpret_cast<PARASURF_s*>(surface);
        CPS_s* cps = para->cps;
        if (cps == nullptr || cps->bspline == nullptr) return value;
        // A "PARASURF" covers a single cell of its composite and its parameters are local to that
        // cell, so the column or row is added first. With col 2 and a local u of 0.25 the
        // composite parameter is 2.25, and that is what gets mapped.
        return u ? SPL_cps_u_parm_to_bspline(para->col + value, cps) : SPL_cps_v_parm_to_bspline(para->row + value, cps);
    }
    case CPS_nt: {
        auto* cps = reinterpret_cast<CPS_s*>(surface);
        return u ? SPL_cps_u_parm_to_bspline(value, cps) : SPL_cps_v_parm_to_bspline(value, cps);
    }
    case SWEPT_SURF_nt:
    case SPUN_SURF_nt: {
        // The composite curve runs along u, so the v parameter of a swept or spun surface does not
        // depend on it and stays as it is.
        if (!u) return value;
        node* c = swept_or_spun_curve(surface);
        if (type_of(c) == CPC_nt) return SPL_cpc_parm_to_bspline(value, reinterpret_cast<CPC_s*>(c));
        if (type_of(c) == PARACURVE_nt) {
            auto* para = reinterpret_cast<PARACURVE_s*>(c);
            if (para->cpc == nullptr || para->cpc->bspline == nullptr) return value;
            // The segment number turns the local parameter into one of the whole composite:
            // segment 3 with a local value of 0.5 is mapped as 3.5.
            return SPL_cpc_parm_to_bspline(para->seg + value, para->cpc);
        }
        return value;
    }
    default: return value;
    }
}

// Makes the swept and spun surfaces built on the old curve use the new one. Each is attached as a
// geometric owner of the new curve before its field is changed. Its record on the old curve is not
// removed here. An owner of another type is reported and left on the old curve, and the loop goes
// on with the next.
void reset_curve_geom_owners(node* fresh, node* old)
{
    for (GEOMETRIC_OWNER_s* g : owners_of(old)) {
        node* x = g->owner;
        node** field = nullptr;
        if (type_of(x) == SWEPT_SURF_nt) field = &reinterpret_cast<SWEPT_SURF_s*>(x)->section;
        if (type_of(x) == SPUN_SURF_nt) field = &reinterpret_cast<SPUN_SURF_s*>(x)->profile;
        if (field == nullptr) {
            ERR_report("MOD", file_label, "reset_curve_geom_owners", ERR_warning, 0,
                       "Unexpected geometry owning a modified curve");
            continue;
        }
        MOD_attach_geometric_owner(fresh, x);
        if (*field == old) {
            logged(x);
            *field = fresh;
        }
    }
}

namespace {

// Reports at a severity that unwinds, so control does not come back to the caller. Whatever the
// caller has allocated and not yet handed over must therefore be released before this is called.
[[noreturn]] void conversion_failed(const char* routine)
{
    ERR_report("MOD", file_label, routine, ERR_severe, 0, "B geometry conversion failed");
    __builtin_unreachable();  // class 1 unwinds
}

}  // namespace

// Cuts the part between two composite parameters out of the whole B-curve. The limits are mapped
// to B-spline parameters first, because the composite counts segments while the B-curve has its
// own knot range. The size is asked for before the piece is allocated, since the arrays are
// created at their final length.
node* extract_curve(CPC_s* composite, B_CURVE_s* whole, double low, double high)
{
    const double t_low = SPL_cpc_parm_to_bspline(low, composite);
    const double t_high = SPL_cpc_parm_to_bspline(high, composite);
    const NURBS_CURVE_s* source = whole->nurbs;
    int n_reals = 0, n_knots = 0;
    BCU_extract_size(&n_reals, &n_knots, source, t_low, t_high, true);
    NURBS_CURVE_s* piece = BGE_create_nurbs_curve(n_reals, n_knots);
    if (BCU_extract_interval(piece, source, t_low, t_high, true, nullptr, 0, 0) != 0) {
        // The piece is still temporary at this point and belongs to this routine, so it is freed
        // before the error unwinds.
        BGE_free_nurbs_curve(piece);
        conversion_failed("extract_curve");
    }
    BGE_make_nurbs_curve_permanent(piece);
    B_CURVE_s* curve = nullptr;
    if (CNS_b_curve_from_nurbs(&curve, piece, true, true, true, true, false) != CNS_b_curve_made) {
        // The constructor can hand back a curve together with a status other than success, so that
        // node is deleted before the unwind.
        if (curve != nullptr) GDS_delete_node(as_node(curve));
        conversion_failed("extract_curve");
    }
    logged(curve);
    // This is the sense of the composite. When the piece is linked as a fresh one, link_curve
    // replaces it with the sense of the curve being replaced.
    curve->sense = composite->sense;
    return as_node(curve);
}

// The counterpart of extract_curve for a rectangle of the composite. All four limits are mapped
// separately, u and v each through its own direction, and the same order holds: size, allocate,
// extract, make permanent, then build the surface node.
node* extract_surf(CPS_s* composite, B_SURFACE_s* whole, double u_low, double u_high, double v_low, double v_high)
{
    const double a = SPL_cps_u_parm_to_bspline(u_low, composite), b = SPL_cps_u_parm_to_bspline(u_high, composite);
    const double c = SPL_cps_v_parm_to_bspline(v_low, composite), d = SPL_cps_v_parm_to_bspline(v_high, composite);
    const NURBS_SURF_s* source = whole->nurbs;
    int n_reals = 0, n_u_knots = 0, n_v_knots = 0;
    BSU_extract_size(&n_reals, &n_u_knots, &n_v_knots, source, a, b, c, d, true);
    NURBS_SURF_s* piece = BGE_create_nurbs_surf(n_reals, n_u_knots, n_v_knots);
    if (BSU_extract_region(piece, source, a, b, c, d, true, nullptr, 0, 0, 0) != 0) {
        BGE_free_nurbs_surf(piece);
        conversion_failed("extract_surf");
    }
    BGE_make_nurbs_surf_permanent(piece);
    B_SURFACE_s* surface = nullptr;
    if (CNS_b_surface_from_nurbs(&surface, piece, true, true, true, true, false, false) != CNS_b_surface_made) {
        if (surface != nullptr) GDS_delete_node(as_node(surface));
        conversion_failed("extract_surf");
    }
    logged(surface);
    surface->sense = composite->sense;
    return as_node(surface);
}

namespace {

// ---------------------------------------------------------------------------
// Split records
// ---------------------------------------------------------------------------

// The pieces of one composite: breaks in composite parameter (first 0, last
// the segment, column or row count), the pieces (null until made), the
// whole B-geometry (null until made) and the first piece made.
struct curve_split {
    // For curves this stays null after split_of and is set when the first piece is made, so
    // replace_paracurve uses a null here to recognise the first piece of a curve with several.
    node* whole = nullptr;
    std::vector<double> breaks;
    std::vector<node*> pieces;
    node* first = nullptr;
};

// The same record for two directions. Here the whole surface is kept from the moment the split is
// worked out, so it is `first`, not `whole`, that shows whether a piece has been made yet.
struct surface_split {
    node* whole = nullptr;
    std::vector<double> u_breaks;
    std::vector<double> v_breaks;
    std::vector<node*> pieces;  // index nu * j + i
    node* first = nullptr;
};

// The piece holding composite parameter p: breaks equal to p (within the
// angular precision) and below it are passed; a parameter on a break
// belongs to the piece starting there.
int piece_index(const std::vector<double>& breaks, double p)
{
    // The first and last breaks are not looked at, so the result runs from 0 to the number of
    // pieces less one. With breaks 0, 2, 5, segment 1 gives piece 0, while segments 2 and 4 give
    // piece 1. The tolerance keeps a break computed as 2.0000000000001 from putting segment 2 into
    // the piece before it.
    const double angular = RES_angular();
    int k = 0;
    for (std::size_t i = 1; i + 1 < breaks.size(); ++i)
        if (std::fabs(breaks[i] - p) <= angular || breaks[i] < p) ++k;
    return k;
}

// Zero is returned when no Bezier form can be had. references_in_range then refuses every segment
// number, so such a composite is not converted piecewise.
int segment_count_of(CPC_s* c)
{
    SPL_cpc_ensure_bezier(c);
    return c->bezier != nullptr ? c->bezier->segment_count : 0;
}

void cps_counts(CPS_s* c, int* cols, int* rows)
{
    SPL_cps_ensure_bezier(c);
    *cols = c->bezier != nullptr ? c->bezier->col_count : 0;
    *rows = c->bezier != nullptr ? c->bezier->row_count : 0;
}

// Moves the attribute chain of `old` to `fresh`, each attribute owned anew.
void move_attributes(node* fresh, node* old)
{
    auto* o = reinterpret_cast<LINE_s*>(old);
    auto* n = reinterpret_cast<LINE_s*>(fresh);
    if (o->attributes_features == nullptr) return;
    logged(fresh);
    logged(old);
    n->attributes_features = o->attributes_features;
    o->attributes_features = nullptr;
    // Bounded by the members the chain can hold: a chain that loops stops
    // at the first repeat.
    pointer_set<const void*> met;
    for (node* m = n->attributes_features; m != nullptr && met.insert(m).second; m = ASS_chain_next(m)) {
        logged(m);
        if (type_of(m) == ATTRIBUTE_nt) reinterpret_cast<ATTRIBUTE_s*>(m)->owner = fresh;
        if (type_of(m) == MEMBER_OF_FEATURE_nt) reinterpret_cast<MEMBER_OF_FEATURE_s*>(m)->owner = fresh;
    }
}

// Attributes and features of the first piece copied onto a later one.
void copy_attributes(node* fresh, node* first)
{
    if (reinterpret_cast<LINE_s*>(first)->attributes_features == nullptr) return;
    // The attributes are gathered before the first copy is made, so the walk along the chain is
    // finished when attaching begins. Features are not gathered here, as ASS_copy_features deals
    // with them separately.
    std::vector<ATTRIBUTE_s*> attributes;
    pointer_set<const void*> met;
    for (node* m = reinterpret_cast<LINE_s*>(first)->attributes_features; m != nullptr && met.insert(m).second;
         m = ASS_chain_next(m))
        if (type_of(m) == ATTRIBUTE_nt) attributes.push_back(reinterpret_cast<ATTRIBUTE_s*>(m));
    for (ATTRIBUTE_s* a : attributes) ASS_attach_attrib(ASS_copy_attrib(a), fresh);
    ASS_copy_features(fresh, first);
}

void set_node_id(node* fresh, node* from)
{
    logged(fresh);
    reinterpret_cast<LINE_s*>(fresh)->node_id = reinterpret_cast<LINE_s*>(from)->node_id;
}

// The edges of the ring sharing a curve (`next_on_curve`), the edge itself
// first; a ring that does not close is followed until a repeat.
std::vector<EDGE_s*> edge_ring(EDGE_s* e)
{
    std::vector<EDGE_s*> out;
    pointer_set<const void*> met;
    for (EDGE_s* x = e; x != nullptr && met.insert(x).second; x = x->next_on_curve) out.push_back(x);
    return out;
}
std::vector<FACE_s*> face_ring(FACE_s* f)
{
    std::vector<FACE_s*> out;
    pointer_set<const void*> met;
    for (FACE_s* x = f; x != nullptr && met.insert(x).second; x = x->next_on_surface) out.push_back(x);
    return out;
}

// Splices the ring holding b into the ring holding a (a member without a
// ring counts as a ring of itself); nothing when they are one ring already.
template <class T, class Ring>
void merge_rings(T* a, T* b, T* T::*next, T* T::*previous, Ring&& ring)
{
    if (a == nullptr || b == nullptr) return;
    // If b already lies in the ring of a, the exchange of links below would cut that one ring into
    // two instead of joining anything, so this is tested first.
    for (T* x : ring(a))
        if (x == b) return;
    // A member without a ring stands as its own successor, which lets the four assignments below
    // serve for single members too. Ring a, x and ring b, y become a, y, b, x and back to a; two
    // single members become a, b and back to a. All four neighbours are read before a link is
    // changed.
    T* a_next = a->*next != nullptr ? a->*next : a;
    T* b_next = b->*next != nullptr ? b->*next : b;
    logged(a);
    logged(b);
    logged(a_next);
    logged(b_next);
    a->*next = b_next;
    b_next->*previous = a;
    b->*next = a_next;
    a_next->*previous = b;
}

// ---------------------------------------------------------------------------
// The conversion of one body
// ---------------------------------------------------------------------------

class body_conversion {
public:
    explicit body_conversion(BODY_s* body) : body_(body) {}
    body_conversion(const body_conversion&) = delete;
    body_conversion& operator=(const body_conversion&) = delete;

    bool run();

private:
    bool references_in_range();
    void convert_faces();
    void fix_up_curve(node* curve);
    void replace_paracurve(PARACURVE_s* p);
    void replace_parasurf(PARASURF_s* s);
    void replace_boundary_cpc(CPC_s* c);
    void replace_boundary_cps(CPS_s* c);
    // The flag selects which chains the queued nodes are taken out of, so it must match the pass
    // that filled the queue: curves and surfaces are never queued together.
    void process_deletions(bool curves);
    bool replace_construction_surfaces();
    void replace_construction_curves();
    void reparameterise_intersections();

    curve_split& split_of(CPC_s* c);
    surface_split& split_of(CPS_s* c);
    void link_curve(node* piece, node* old, bool fresh);
    void link_surface(node* piece, node* old, bool fresh);
    void repoint_surface_owners(node* fresh, node* old);

    BODY_s* body_;
    // Keyed by composite. References handed out by split_of stay valid when further entries are
    // added, because an unordered_map does not move its elements, but an entry must not be used
    // after process_deletions has erased it.
    std::unordered_map<node*, curve_split> curve_splits_;
    std::unordered_map<node*, surface_split> surface_splits_;
    std::vector<node*> deletions_;
};

bool body_conversion::references_in_range()
{
    for (node* g : geometry_chain(body_->boundary_curve)) {
        if (type_of(g) != PARACURVE_nt) continue;
        auto* p = reinterpret_cast<PARACURVE_s*>(g);
        if (type_of(p->cpc) != CPC_nt) return false;
        const int n = segment_count_of(p->cpc);
        // Counts are exclusive upper bounds: with three segments, 0 to 2 pass and 3 is refused.
        // The type test above comes first because the count can only be asked of a real composite
        // curve.
        if (p->seg < 0 || p->seg >= n) return false;
    }
    for (node* g : geometry_chain(body_->boundary_surface)) {
        if (type_of(g) != PARASURF_nt) continue;
        auto* s = reinterpret_cast<PARASURF_s*>(g);
        if (type_of(s->cps) != CPS_nt) return false;
        int cols = 0, rows = 0;
        cps_counts(s->cps, &cols, &rows);
        // Column and row are tested separately. A row outside its range could otherwise combine
        // with a valid column into an index beyond the table of pieces in replace_parasurf.
        if (s->col < 0 || s->col >= cols || s->row < 0 || s->row >= rows) return false;
    }
    return true;
}

// Each end on its own: a null end stays null.
void convert_interval(interval& i, int direction, node* surface)
{
    i.low = convert_surf_parameter(i.low, direction, surface);
    i.high = convert_surf_parameter(i.high, direction, surface);
}

// Has to run before any surface is replaced: the mapping is read from the surface the face still
// points to, and after the replacement composite_based would answer false and leave the boxes in
// composite parameters.
void body_conversion::convert_faces()
{
    for (FACE_s* f : faces_of(body_)) {
        node* s = f->surface;
        if (!composite_based(s)) continue;
        logged(f);
        convert_interval(f->u_int, 0, s);
        convert_interval(f->v_int, 1, s);
        for (LOOP_s* l : chain_of(f->loop, [](LOOP_s* x) { return x->next; }))
            for (HALFEDGE_s* h : chain_of(l->halfedge, [&](HALFEDGE_s* x) {
                     // The halfedges of a loop form a closed ring, so the walk is ended by giving
                     // null when it is about to return to the first one.
                     return x->forward != l->halfedge ? x->forward : nullptr;
                 })) {
                PBOX_s* box = h->pbox;
                // An empty u range marks a box that was not set, and it is passed over whole. In
                // the other boxes, ends that are null individually are kept null by the
                // conversion.
                if (box == nullptr || is_null(box->u_int.low)) continue;
                logged(box);
                convert_interval(box->u_int, 0, s);
                convert_interval(box->v_int, 1, s);
            }
    }
}

// The hvecs of a limit: two for types 'T' (and 'O' where asked), else one,
// never more than the limit holds.
std::span<hvec> limit_hvecs(LIMIT_s* limit, bool with_o)
{
    if (limit == nullptr) return {};
    const int held = DS_variable_length(limit);
    int n = (limit->type == 'T' || (with_o && limit->type == 'O')) ? 2 : 1;
    // The count is cut down to the length the node really has, so a limit of type 'T' that was
    // received with one hvec yields one rather than reading past its end.
    n = std::min(n, held);
    return {GDS_hvecs(limit->hvec), static_cast<std::size_t>(std::max(n, 0))};
}

std::span<hvec> chart_hvecs(CHART_s* chart)
{
    if (chart == nullptr) return {};
    // The stored count comes from the received data, so it is held between zero and the real
    // length: a count of 10 in a chart of length 8 yields 8 hvecs.
    const int n = std::clamp(static_cast<int>(chart->chart_count), 0, DS_variable_length(chart));
    return {GDS_hvecs(chart->hvec), static_cast<std::size_t>(n)};
}

// Moves parameters stored inside a curve itself from composite to B-spline form. It must be called
// once per curve and while the surfaces are still composites, since the surface supplies the
// mapping. Curves other than intersections and the one kind of PE curve handled below are left
// alone.
void body_conversion::fix_up_curve(node* curve)
{
    if (type_of(curve) == INTERSECTION_nt) {
        auto* i = reinterpret_cast<INTERSECTION_s*>(curve);
        for (int s = 0; s < 2; ++s) {
            node* surface = i->surface[s];
            if (!composite_based(surface)) continue;
            // Blocks the cache of the intersection while its hvecs are being rewritten; the block
            // lasts to the end of this pass over one surface side.
            QCU_cache_block block(i);
            auto convert = [&](std::span<hvec> hs, node* holder) {
                if (hs.empty()) return;
                logged(holder);
                for (hvec& h : hs) {
                    h.u[s] = convert_surf_parameter(h.u[s], 0, surface);
                    h.v[s] = convert_surf_parameter(h.v[s], 1, surface);
                }
            };
            convert(chart_hvecs(i->chart), as_node(i->chart));
            convert(limit_hvecs(i->start, false), as_node(i->start));
            // A closed intersection can share one limit node for both ends. Without this test the
            // parameters in it would be converted twice.
            if (i->end != i->start) convert(limit_hvecs(i->end, false), as_node(i->end));
        }
        return;
    }
    if (type_of(curve) != PE_CURVE_nt) return;
    auto* pe = reinterpret_cast<PE_CURVE_s*>(curve);
    // Each test guards the next access: the data is read as INT_PE_DATA only after its type is
    // known, and internal_geom only after the node is known to hold at least one entry.
    if (pe->type != 'I' || type_of(pe->data) != INT_PE_DATA_nt || DS_variable_length(pe) < 1) return;
    auto* data = reinterpret_cast<INT_PE_DATA_s*>(pe->data);
    node* surface = pe->internal_geom[0];
    if (data->geom_type != 4 || !composite_based(surface)) return;
    REAL_VALUES_s* reals = data->real_array;
    if (reals == nullptr || DS_variable_length(reals) < 3) return;
    // The first value belongs to the direction that is held constant, and the next two to the
    // other direction. When the line direction is 1, d is 0, so values[0] is mapped as u while
    // values[1] and values[2] are mapped as v.
    const int d = QCU_pe_parm_line_direction(pe) == 1 ? 0 : 1;
    logged(reals);
    reals->values[0] = convert_surf_parameter(reals->values[0], d, surface);
    for (int k = 1; k < 3; ++k) reals->values[k] = convert_surf_parameter(reals->values[k], 1 - d, surface);
}

// Works out, once per composite, where it has to be cut, and returns the stored record on later
// calls. The discontinuities are found on a temporary B-curve and translated back to composite
// parameters, since that is what segment numbers are compared with. No piece is made here;
// replace_paracurve fills the slots on demand.
curve_split& body_conversion::split_of(CPC_s* c)
{
    auto [at, made] = curve_splits_.try_emplace(as_node(c));
    curve_split& r = at->second;
    if (!made) return r;
    const double n = segment_count_of(c);
    node* whole = SPL_convert_to_b_curve(as_node(c));
    if (whole == nullptr) conversion_failed("replace_paracurve");
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, whole);
    QCU_discontinuity_list list{nullptr, 0};
    QCU_reg_discontinuities(&list, whole, 0, 1, space.range.low, space.range.high, false);
    std::vector<double> found;
    // The walk is bounded by the count as well as by the null link. The parameters are copied out
    // because the list is freed before they are used, and sorted because the loops below accept a
    // break only when it lies above the last one.
    for (QCU_discontinuity* d = list.head; d != nullptr && found.size() < static_cast<std::size_t>(list.count);
         d = d->next)
        found.push_back(d->parameter);
    QCU_free_discontinuities(&list);
    std::sort(found.begin(), found.end());
    const double angular = RES_angular();
    r.breaks.push_back(0.0);
    const int cls = QCU_classify_curve(whole);
    const bool periodic = type_of(whole) == B_CURVE_nt && reinterpret_cast<B_CURVE_s*>(whole)->nurbs->periodic;
    if (cls == QCU_open) {
        for (double t : found) {
            const double p = SPL_cpc_parm_from_bspline(t, c);
            // Breaks that coincide with the previous one, or with either end of the composite, are
            // dropped, so no piece of zero length arises. For four segments and discontinuities at
            // 0, 2, 2 and 4, what stays is 0, 2, 4.
            if (p > r.breaks.back() + angular && p < n - angular) r.breaks.push_back(p);
        }
    } else if (!(found.empty() && periodic)) {
        bool at_end = false;
        for (double t : found) {
            // A discontinuity at either end of the range is the joint where the closed curve meets
            // itself. It cannot serve as an inner break, but it is remembered because it means the
            // curve is not smooth across that joint.
            if (std::fabs(t - space.range.low) <= angular || std::fabs(t - space.range.high) <= angular) {
                at_end = true;
                continue;
            }
            const double p = SPL_cpc_parm_from_bspline(t, c);
            if (p > r.breaks.back() + angular && p < n - angular) r.breaks.push_back(p);
        }
        // A closed curve that is not smooth at its joint and has no inner break is cut after its
        // first segment, so that no piece closes on itself. Four segments give breaks 0, 1, 4.
        // With a single segment there is no inner segment boundary to cut at, and the curve stays
        // whole.
        if ((!periodic || at_end) && r.breaks.size() == 1 && n > 1.0 + angular) r.breaks.push_back(1.0);
    }
    r.breaks.push_back(n);
    r.pieces.assign(r.breaks.size() - 1, nullptr);
    // The temporary curve is not kept in the record. `whole` remains null, and replace_paracurve
    // makes the curve anew when it first needs one.
    GDS_delete_node(whole);
    return r;
}

// Sorted inner breaks of one direction from the lines found, with the flag
// of a direction that needs a middle break.
struct direction_breaks {
    std::vector<double> lines;
    bool flagged = false;
};

void add_line(std::vector<double>& lines, double p)
{
    const double angular = RES_angular();
    // Lines within the angular precision of one already held are dropped, so a degeneracy reported
    // at the same place as a discontinuity does not give two breaks.
    for (double x : lines)
        if (std::fabs(x - p) <= angular) return;
    lines.push_back(p);
}

// The two-direction form of the curve split. Lines come from two sources, discontinuities and
// degeneracies, are gathered in B-spline parameters, filtered by `settle` and then translated to
// columns and rows. A break in u runs across the full v range and the other way round, so the
// pieces form a regular grid.
surface_split& body_conversion::split_of(CPS_s* c)
{
    auto [at, made] = surface_splits_.try_emplace(as_node(c));
    surface_split& r = at->second;
    if (!made) return r;
    int cols = 0, rows = 0;
    cps_counts(c, &cols, &rows);
    node* whole_node = SPL_convert_to_b_surface(as_node(c));
    if (type_of(whole_node) != B_SURFACE_nt) conversion_failed("replace_parasurf");
    auto* whole = reinterpret_cast<B_SURFACE_s*>(whole_node);
    // Unlike the curve case the whole surface is kept: it is the source for extract_surf, it is
    // itself the piece when there is no break, and replace_boundary_cps can take it over.
    r.whole = whole_node;
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, whole_node);
    direction_breaks du, dv;
    QSU_discontinuity_list lines{nullptr, 0};
    QSU_reg_discontinuities(&lines, whole_node, 0, 1, space.u, space.v, 1.0, 0);
    int seen = 0;
    for (QSU_discontinuity_t* d = lines.head; d != nullptr && seen < lines.count; d = d->next, ++seen) {
        // Direction 1 means a line of constant u, so its u value is the break, and direction 2
        // means one of constant v.
        if (d->direction == 1) add_line(du.lines, d->start_u);
        if (d->direction == 2) add_line(dv.lines, d->start_v);
    }
    QSU_free_discontinuities(lines);
    QSU_degeneracies degens = QSU_degeneracy_list(whole_node);
    const double angular = RES_angular();
    auto same = [&](double a, double b) { return std::fabs(a - b) <= angular; };
    seen = 0;
    for (QSU_degeneracy_t* d = degens.head; d != nullptr && seen < degens.count; d = d->next, ++seen) {
        // A whole natural boundary line at a degenerate end adds nothing.
        const bool u_line = same(d->u_range.low, d->u_range.high), v_line = same(d->v_range.low, d->v_range.high);
        const bool whole_v = same(d->v_range.low, space.v.low) && same(d->v_range.high, space.v.high);
        const bool whole_u = same(d->u_range.low, space.u.low) && same(d->u_range.high, space.u.high);
        // Such a line lies along the whole edge of the surface, as at the tip of a cone. If it
        // were added, its v ends would mark the joint of a closed v direction as not smooth and
        // bring in a needless middle break, and the surface would no longer count as one piece.
        if (u_line && whole_v &&
            ((same(d->u_range.low, space.u.low) && space.u_start == QSU_degenerate) ||
             (same(d->u_range.low, space.u.high) && space.u_end == QSU_degenerate)))
            continue;
        if (v_line && whole_u &&
            ((same(d->v_range.low, space.v.low) && space.v_start == QSU_degenerate) ||
             (same(d->v_range.low, space.v.high) && space.v_end == QSU_degenerate)))
            continue;
        // Both ends are added in each direction. For a degenerate point or line the equal ends
        // fall together in add_line, and an end on the natural boundary is sorted out later by
        // `settle`.
        add_line(du.lines, d->u_range.low);
        add_line(du.lines, d->u_range.high);
        add_line(dv.lines, d->v_range.low);
        add_line(dv.lines, d->v_range.high);
    }
    QSU_free_degeneracies(degens);
    const bool u_closed = QSU_b_surf_u_closed(whole), v_closed = QSU_b_surf_v_closed(whole);
    const bool u_periodic = QSU_b_surf_u_periodic(whole), v_periodic = QSU_b_surf_v_periodic(whole);
    r.u_breaks.push_back(0.0);
    r.v_breaks.push_back(0.0);
    // A direction that is closed but not periodic forbids a single piece even when no line was
    // found, because the surface may then not be smooth where it meets itself.
    const bool one_piece =
        du.lines.empty() && dv.lines.empty() && !(u_closed && !u_periodic) && !(v_closed && !v_periodic);
    if (!one_piece) {
        // Reduces the lines of one direction to those strictly inside the natural range. A line on
        // the boundary gives no break but flags the direction. If a flagged, closed direction has
        // no inner line, a middle one is asked for so that no piece closes on itself; in an open
        // direction the flag has no effect.
        auto settle = [&](direction_breaks& db, bool closed, bool periodic, interval natural, bool u) {
            db.flagged = closed && !periodic;
            std::vector<double> kept;
            for (double x : db.lines) {
                if (same(x, natural.low) || same(x, natural.high)) {
                    db.flagged = true;
                    continue;
                }
                if (x > natural.low && x < natural.high) kept.push_back(x);
            }
            if (db.flagged && kept.empty() && closed) {
                double middle = NULL_DOUBLE;
                // The middle is taken only when the routine returns 1; otherwise `middle` may
                // still be null and the direction stays without a break.
                if ((u ? QSU_mid_u(&middle, natural.low, natural.high, whole_node)
                       : QSU_mid_v(&middle, natural.low, natural.high, whole_node)) == 1)
                    kept.push_back(middle);
            }
            std::sort(kept.begin(), kept.end());
            db.lines = kept;
        };
        settle(du, u_closed, u_periodic, space.u, true);
        settle(dv, v_closed, v_periodic, space.v, false);
        for (double x : du.lines) {
            // Translated to columns, the breaks must still rise by more than the precision and
            // stay clear of both ends. This relies on the lines having been sorted by `settle`.
            const double p = SPL_cps_u_parm_from_bspline(x, c);
            if (p > r.u_breaks.back() + angular && p < cols - angular) r.u_breaks.push_back(p);
        }
        for (double x : dv.lines) {
            const double p = SPL_cps_v_parm_from_bspline(x, c);
            if (p > r.v_breaks.back() + angular && p < rows - angular) r.v_breaks.push_back(p);
        }
    }
    r.u_breaks.push_back(cols);
    r.v_breaks.push_back(rows);
    r.pieces.assign((r.u_breaks.size() - 1) * (r.v_breaks.size() - 1), nullptr);
    return r;
}

// Puts `piece` in the place of `old` for everything that uses it. A fresh piece takes over owner
// and sense and joins the boundary chain. A piece that is already in the body keeps these, and the
// users of the old curve are added to its own.
void body_conversion::link_curve(node* piece, node* old, bool fresh)
{
    node* old_owner = owner_of(old);
    if (fresh) {
        logged(piece);
        owner_of(piece) = old_owner;
        reinterpret_cast<LINE_s*>(piece)->sense = reinterpret_cast<LINE_s*>(old)->sense;
        mod_chains::push_geometry(as_node(body_), &body_->boundary_curve, piece);
    }
    // This comes before the topological owners are treated and for fresh and shared pieces alike,
    // because swept and spun surfaces refer to the curve independently of any edge.
    reset_curve_geom_owners(piece, old);
    if (type_of(old_owner) == EDGE_nt) {
        // The owner field names one edge, and the other edges on the same curve are reached
        // through the ring, so each of them has to be re-pointed.
        for (EDGE_s* e : edge_ring(reinterpret_cast<EDGE_s*>(old_owner))) {
            logged(e);
            e->curve = piece;
        }
    } else if (type_of(old_owner) == HALFEDGE_nt) {
        logged(old_owner);
        reinterpret_cast<HALFEDGE_s*>(old_owner)->curve = piece;
    }
    if (fresh) return;
    node* piece_owner = owner_of(piece);
    // With edges on both sides the two rings must become one, because the curve names a single
    // edge as its owner and the rest are found from it. Example: three collinear segments under
    // three edges on one smooth piece end as one ring of three.
    if (type_of(piece_owner) == EDGE_nt && type_of(old_owner) == EDGE_nt)
        merge_rings(reinterpret_cast<EDGE_s*>(piece_owner), reinterpret_cast<EDGE_s*>(old_owner),
                    &EDGE_s::next_on_curve, &EDGE_s::previous_on_curve, edge_ring);
    // The piece had no edge as owner so far, so it takes the owner of the old curve and the ring
    // hanging from it needs no joining.
    if (type_of(piece_owner) != EDGE_nt) {
        logged(piece);
        owner_of(piece) = old_owner;
    }
}

// Every geometric owner of the old surface becomes an owner of the new one
// and names it where it named the old. That covers intersections, blends,
// offsets and SP-curves, and also foreign geometry built on the composite,
// which would otherwise lose its surface when the old one is deleted. A
// "PARASURF" names a composite by its type and is left as it is.
void body_conversion::repoint_surface_owners(node* fresh, node* old)
{
    for (GEOMETRIC_OWNER_s* g : owners_of(old)) {
        node* x = g->owner;
        if (x == nullptr) continue;
        const int t = type_of(x);
        if (t == PARASURF_nt) continue;
        // A cache built on the old surface would no longer match, so it is dropped before the
        // surface is exchanged.
        if (t == INTERSECTION_nt) QCU_delete_cache(reinterpret_cast<INTERSECTION_s*>(x));
        MOD_attach_geometric_owner(fresh, x);
        const int n = GDS_n_dependents(x);
        // Dependents are numbered from 1. The search does not stop at the first match, as a node
        // can name the same surface twice, for instance as both sides of an intersection or both
        // supports of a blend.
        for (int k = 1; k <= n; ++k)
            if (GDS_read_nth_dependent(x, t, k) == old) GDS_set_nth_dependent(x, t, k, fresh);
        // An offset surface has its shape defined by the surface below, so it is marked as changed
        // once that has been exchanged.
        if (t == OFFSET_SURF_nt) GDS_change(x, GDS_change_shape);
    }
}

// Does for faces what link_curve does for edges: owner, sense and chain for a fresh piece,
// re-pointing of geometry and faces in both cases, and joining of the face rings when the piece is
// already in use.
void body_conversion::link_surface(node* piece, node* old, bool fresh)
{
    node* old_owner = owner_of(old);
    if (fresh) {
        logged(piece);
        owner_of(piece) = old_owner;
        reinterpret_cast<LINE_s*>(piece)->sense = reinterpret_cast<LINE_s*>(old)->sense;
        mod_chains::push_geometry(as_node(body_), &body_->boundary_surface, piece);
    }
    repoint_surface_owners(piece, old);
    if (type_of(old_owner) == FACE_nt)
        for (FACE_s* f : face_ring(reinterpret_cast<FACE_s*>(old_owner))) {
            logged(f);
            f->surface = piece;
        }
    if (fresh) return;
    node* piece_owner = owner_of(piece);
    if (type_of(piece_owner) == FACE_nt && type_of(old_owner) == FACE_nt)
        merge_rings(reinterpret_cast<FACE_s*>(piece_owner), reinterpret_cast<FACE_s*>(old_owner),
                    &FACE_s::next_on_surface, &FACE_s::previous_on_surface, face_ring);
    if (type_of(piece_owner) != FACE_nt) {
        logged(piece);
        owner_of(piece) = old_owner;
    }
}

// Finds the piece covering this segment and makes it if it is the first to ask. With breaks 0, 2,
// 5, segments 0 and 1 share the piece from 0 to 2, and segments 2 to 4 share the one from 2 to 5.
// Pieces that no segment asks for are not made.
void body_conversion::replace_paracurve(PARACURVE_s* p)
{
    CPC_s* c = p->cpc;
    curve_split& r = split_of(c);
    const int k = std::min(piece_index(r.breaks, p->seg), static_cast<int>(r.pieces.size()) - 1);
    if (r.pieces[k] != nullptr) {
        link_curve(r.pieces[k], as_node(p), false);
    } else if (r.pieces.size() == 1) {
        node* piece = SPL_convert_to_b_curve(as_node(c));
        if (piece == nullptr) conversion_failed("replace_paracurve");
        // With one piece the whole curve is the piece. Recording it as `whole` too lets
        // replace_boundary_cpc use the same node if the composite itself is also on the boundary.
        r.pieces[0] = r.whole = r.first = piece;
        set_node_id(piece, as_node(c));
        move_attributes(piece, as_node(c));
        link_curve(piece, as_node(p), true);
    } else if (r.whole == nullptr) {
        r.whole = SPL_convert_to_b_curve(as_node(c));
        if (type_of(r.whole) != B_CURVE_nt) conversion_failed("replace_paracurve");
        node* piece = extract_curve(c, reinterpret_cast<B_CURVE_s*>(r.whole), r.breaks[k], r.breaks[k + 1]);
        r.pieces[k] = r.first = piece;
        link_curve(piece, as_node(p), true);
        set_node_id(piece, as_node(c));
        // The first piece inherits the attributes and identifier of the composite itself. Later
        // pieces copy their attributes from it, so this has to be done before the next piece is
        // made, and they take the identifier of the parametric curve they replace.
        move_attributes(piece, as_node(c));
    } else {
        node* piece = extract_curve(c, reinterpret_cast<B_CURVE_s*>(r.whole), r.breaks[k], r.breaks[k + 1]);
        r.pieces[k] = piece;
        link_curve(piece, as_node(p), true);
        copy_attributes(piece, r.first);
        set_node_id(piece, as_node(p));
    }
    // Counted before the detachment below, so 1 means that this curve is the last geometric owner.
    // A composite that an edge uses directly is kept for replace_boundary_cpc. The test has to
    // stay ahead of the detachment, or the last user would not be recognised.
    if (GDS_count_owners(as_node(c)) == 1 && type_of(c->owner) != EDGE_nt) deletions_.push_back(as_node(c));
    MOD_detach_geometric_owner(as_node(c), as_node(p));
    deletions_.push_back(as_node(p));
}

// Follows the pattern of replace_paracurve with a grid of pieces. With u breaks 0, 2, 3 and v
// breaks 0, 1, 4, column 2 and row 3 give i = 1 and j = 1, which is slot 2 * 1 + 1 = 3.
void body_conversion::replace_parasurf(PARASURF_s* s)
{
    CPS_s* c = s->cps;
    surface_split& r = split_of(c);
    const int nu = static_cast<int>(r.u_breaks.size()) - 1;
    const int i = std::min(piece_index(r.u_breaks, s->col), nu - 1);
    const int j = std::min(piece_index(r.v_breaks, s->row), static_cast<int>(r.v_breaks.size()) - 2);
    node*& slot = r.pieces[static_cast<std::size_t>(nu * j + i)];
    if (slot != nullptr) {
        link_surface(slot, as_node(s), false);
    } else if (r.pieces.size() == 1) {
        // split_of has already made the whole surface, so without breaks it is used directly as
        // the piece instead of being extracted from itself.
        slot = r.first = r.whole;
        set_node_id(slot, as_node(c));
        move_attributes(slot, as_node(c));
        link_surface(slot, as_node(s), true);
    } else {
        node* piece = extract_surf(c, reinterpret_cast<B_SURFACE_s*>(r.whole), r.u_breaks[i], r.u_breaks[i + 1],
                                   r.v_breaks[j], r.v_breaks[j + 1]);
        slot = piece;
        link_surface(piece, as_node(s), true);
        // The pieces are made in the order in which they are asked for, so the first may be any
        // cell of the grid. It takes the attributes of the composite and is the source for the
        // copies on later pieces.
        if (r.first == nullptr) {
            r.first = piece;
            set_node_id(piece, as_node(c));
            move_attributes(piece, as_node(c));
        } else {
            copy_attributes(piece, r.first);
            set_node_id(piece, as_node(s));
        }
    }
    // The composite is queued when this is its last geometric owner, unless a face lies on it
    // directly; replace_boundary_cps deals with that case.
    if (GDS_count_owners(as_node(c)) == 1 && type_of(c->owner) != FACE_nt) deletions_.push_back(as_node(c));
    MOD_detach_geometric_owner(as_node(c), as_node(s));
    deletions_.push_back(as_node(s));
}

void body_conversion::process_deletions(bool curves)
{
    node** head = curves ? &body_->boundary_curve : &body_->boundary_surface;
    pointer_set<const void*> done;
    for (node* g : deletions_) {
        // A node may have been queued more than once, and a second pass over it would touch
        // deleted memory. The set compares addresses and does not read the node.
        if (!done.insert(g).second) continue;
        // A composite may head the construction chain rather than the
        // boundary one: it leaves the chain that holds it.
        node** construction = curves ? &body_->curve : &body_->surface;
        mod_chains::unlink_geometry(as_node(body_), *construction == g ? construction : head, g);
        if (type_of(g) == CPC_nt || type_of(g) == CPS_nt) {
            // The whole B-geometry made for the split goes when nothing uses it.
            auto whole = [&]() -> node* {
                if (type_of(g) == CPC_nt) {
                    auto at = curve_splits_.find(g);
                    return at == curve_splits_.end() ? nullptr : at->second.whole;
                }
                auto at = surface_splits_.find(g);
                return at == surface_splits_.end() ? nullptr : at->second.whole;
            }();
            // After several pieces have been extracted the whole is in use by nothing and has no
            // owner, so it is removed. When it serves as the piece itself, its owner or its
            // geometric owners keep it.
            if (whole != nullptr && owner_of(whole) == nullptr && GDS_count_owners(whole) == 0)
                GDS_delete_node(whole);
            // The records are keyed by address, so they are erased before the node is deleted; a
            // node made later at the same address would otherwise find the breaks and pieces of
            // this one.
            curve_splits_.erase(g);
            surface_splits_.erase(g);
        }
        GDS_delete_node(g);
    }
    deletions_.clear();
}

// Replaces a composite that is on the boundary in its own right, by one uncut curve. It runs after
// the parametric curves, so a split record with a whole curve may already exist and is used up
// first.
void body_conversion::replace_boundary_cpc(CPC_s* c)
{
    auto at = curve_splits_.find(as_node(c));
    node* fresh = nullptr;
    if (at != curve_splits_.end() && at->second.whole != nullptr) {
        fresh = at->second.whole;
        // Clearing the field hands the curve over to the body, so that process_deletions does not
        // see it as a leftover of the split.
        at->second.whole = nullptr;
        // Without an owner the curve is one from which pieces were extracted and it still has to
        // join the boundary chain. With an owner it was linked as the single piece, so it counts
        // as already present. Identifier and attributes went to the first piece earlier and are
        // not set here.
        link_curve(fresh, as_node(c), owner_of(fresh) == nullptr);
    } else {
        fresh = SPL_convert_to_b_curve(as_node(c));
        if (fresh == nullptr) conversion_failed("convert_b_geom_body");
        link_curve(fresh, as_node(c), true);
        set_node_id(fresh, as_node(c));
        move_attributes(fresh, as_node(c));
    }
    deletions_.push_back(as_node(c));
}

void body_conversion::replace_boundary_cps(CPS_s* c)
{
    auto at = surface_splits_.find(as_node(c));
    node* fresh = nullptr;
    if (at != surface_splits_.end() && at->second.whole != nullptr) {
        fresh = at->second.whole;
        at->second.whole = nullptr;
        link_surface(fresh, as_node(c), owner_of(fresh) == nullptr);
    } else {
        fresh = SPL_convert_to_b_surface(as_node(c));
        // Getting the composite itself back would mean that nothing was converted, and queueing it
        // for deletion below would then remove the surface just linked, so it counts as a failure.
        if (fresh == nullptr || fresh == as_node(c)) conversion_failed("convert_b_geom_body");
        link_surface(fresh, as_node(c), true);
        set_node_id(fresh, as_node(c));
        move_attributes(fresh, as_node(c));
    }
    deletions_.push_back(as_node(c));
}

// The replacement of a construction composite takes its place in the
// chain, its links, identifier and attributes.
void take_place(node* fresh, node* old, node* holder, node** head)
{
    logged(fresh);
    set_node_id(fresh, old);
    owner_of(fresh) = owner_of(old);
    reinterpret_cast<LINE_s*>(fresh)->sense = reinterpret_cast<LINE_s*>(old)->sense;
    // Both neighbours are read before a link changes. The new node keeps the exact position, so
    // the order of the construction chain is preserved, whereas push_geometry would add it to the
    // chain anew.
    node* next = next_of(old);
    node* previous = previous_of(old);
    next_of(fresh) = next;
    previous_of(fresh) = previous;
    if (next != nullptr) {
        logged(next);
        previous_of(next) = fresh;
    }
    if (previous != nullptr) {
        logged(previous);
        next_of(previous) = fresh;
    } else if (*head == old) {
        logged(holder);
        *head = fresh;
    }
    logged(old);
    // The old node gives up its links and owner once its neighbours point to the new one, so that
    // it is no longer part of the chain when the caller deletes it.
    next_of(old) = previous_of(old) = nullptr;
    owner_of(old) = nullptr;
    move_attributes(fresh, old);
}

bool body_conversion::replace_construction_surfaces()
{
    // The whole chain is checked before its first node is replaced, so a wrong owner is not found
    // with the chain half converted.
    for (node* g : geometry_chain(body_->surface))
        if (owner_of(g) != as_node(body_)) {
            ERR_report("MOD", file_label, "convert_b_geom_body", ERR_mild_internal, 0,
                       "$node in construction chain has wrong owner $node", g, owner_of(g));
            return false;
        }
    for (node* g : geometry_chain(body_->surface)) {
        if (type_of(g) != CPS_nt) continue;
        node* fresh = SPL_convert_to_b_surface(g);
        if (fresh == nullptr || fresh == g) conversion_failed("convert_b_geom_body");
        take_place(fresh, g, as_node(body_), &body_->surface);
        // The geometric owners are still recorded on the old surface after take_place, so they can
        // be re-pointed here, and this must come before the deletion.
        repoint_surface_owners(fresh, g);
        GDS_delete_node(g);
    }
    return true;
}

// Construction composites are converted whole, without a split, as no parametric segment is left
// to select a piece of them.
void body_conversion::replace_construction_curves()
{
    for (node* g : geometry_chain(body_->curve)) {
        if (type_of(g) != CPC_nt) continue;
        node* fresh = SPL_convert_to_b_curve(g);
        if (fresh == nullptr) conversion_failed("convert_b_geom_body");
        take_place(fresh, g, as_node(body_), &body_->curve);
        reset_curve_geom_owners(fresh, g);
        GDS_delete_node(g);
    }
}

// The side parameters of an intersection on its B-based surfaces found
// again from the points, and the tangents recomputed.
void reparameterise(INTERSECTION_s* i)
{
    const bool based[2] = {b_based(i->surface[0]), b_based(i->surface[1])};
    if (!based[0] && !based[1]) return;
    QCU_cache_block block(i);
    auto place = [&](std::span<hvec> hs, node* holder) {
        if (hs.empty()) return;
        logged(holder);
        for (hvec& h : hs)
            for (int s = 0; s < 2; ++s) {
                if (!based[s]) continue;
                svec sv{};
                // Null starting values are given so that the parameters are found from the
                // position alone and not from the ones stored before.
                QCU_set_svec(&sv, i->surface[s], h.pvec, NULL_DOUBLE, NULL_DOUBLE);
                // On this result no parameters were found, and the ones already stored are kept.
                if (QSU_parameterise_svec(&sv) == 2) continue;
                h.u[s] = sv.u;
                h.v[s] = sv.v;
            }
    };
    place(limit_hvecs(i->start, true), as_node(i->start));
    if (i->end != i->start) place(limit_hvecs(i->end, true), as_node(i->end));
    place(chart_hvecs(i->chart), as_node(i->chart));
    auto tangent = [&](hvec& h) {
        hvec copy = h;
        // The tangent is emptied in a copy so that it really is computed again. The hvec is
        // changed only on success, so a failure leaves the earlier tangent in place. It runs after
        // `place`, because it starts from the side parameters in the hvec.
        copy.tangent = null_vector;
        if (GDS_hvec_ensure_tangent(i->surface[0], i->surface[1], &copy) == 0) h.tangent = copy.tangent;
    };
    for (LIMIT_s* l : {i->start, i->end}) {
        std::span<hvec> hs = limit_hvecs(l, true);
        if (!hs.empty()) tangent(hs.back());
        // With one limit for both ends the first pass has done the work. The same test ends the
        // loop when both limits are null.
        if (i->end == i->start) break;
    }
    for (hvec& h : chart_hvecs(i->chart)) tangent(h);
}

// Handles the intersections in order of dependence. If one lies on a surface that is itself built
// on another intersection, the other must be done first, since points are placed on that surface.
void body_conversion::reparameterise_intersections()
{
    std::vector<INTERSECTION_s*> curves;
    for (node* g : geometry_chain(body_->boundary_curve))
        if (type_of(g) == INTERSECTION_nt) curves.push_back(reinterpret_cast<INTERSECTION_s*>(g));
    pointer_set<const void*> all;
    for (INTERSECTION_s* i : curves) all.insert(i);
    pointer_set<const void*> done;
    // True when some intersection of the list not yet done is met among the
    // dependents of g, followed through other dependents (each node once).
    auto waits = [&](node* g) {
        std::vector<node*> work{g};
        pointer_set<const void*> met{g};
        while (!work.empty()) {
            node* x = work.back();
            work.pop_back();
            const int t = type_of(x);
            if (!is_curve(t) && !is_surface(t)) continue;
            const int n = GDS_n_dependents(x);
            for (int k = 1; k <= n; ++k) {
                node* d = GDS_read_nth_dependent(x, t, k);
                if (d == nullptr || !met.insert(d).second) continue;
                if (all.count(d) != 0 && done.count(d) == 0) return true;
                work.push_back(d);
            }
        }
        return false;
    };
    // Passes are repeated while at least one intersection gets done. Where A depends on B, a first
    // pass that meets A before B does B, and the second does A. Intersections that depend on each
    // other in a circle make no progress, so the loop ends and they keep the values from
    // fix_up_curve.
    for (bool progress = true; progress;) {
        progress = false;
        for (INTERSECTION_s* i : curves) {
            if (done.count(i) != 0 || waits(as_node(i))) continue;
            done.insert(i);
            reparameterise(i);
            progress = true;
        }
    }
}

// The order matters. Stored parameters are moved while the composites still exist, parametric
// nodes are replaced before the composites they refer to, and each deletion pass follows the
// replacements that queued its nodes. Reparameterising comes last because it needs the final
// surfaces.
bool body_conversion::run()
{
    if (!references_in_range()) {
        ERR_report("MOD", file_label, "convert_b_geom_body", ERR_mild_internal, 0,
                   "composite reference outside its composite in $node", as_node(body_));
        return false;
    }
    convert_faces();
    for (node* g : geometry_chain(body_->boundary_curve)) fix_up_curve(g);
    for (node* g : geometry_chain(body_->boundary_curve))
        if (type_of(g) == PARACURVE_nt) replace_paracurve(reinterpret_cast<PARACURVE_s*>(g));
    process_deletions(true);
    for (node* g : geometry_chain(body_->boundary_surface))
        if (type_of(g) == PARASURF_nt) replace_parasurf(reinterpret_cast<PARASURF_s*>(g));
    process_deletions(false);
    for (node* g : geometry_chain(body_->boundary_curve))
        if (type_of(g) == CPC_nt) replace_boundary_cpc(reinterpret_cast<CPC_s*>(g));
    process_deletions(true);
    for (node* g : geometry_chain(body_->boundary_surface))
        if (type_of(g) == CPS_nt) replace_boundary_cps(reinterpret_cast<CPS_s*>(g));
    process_deletions(false);
    // Construction curves can lie on construction composites, which are still in place here, so
    // their parameters are moved just before those surfaces are replaced.
    for (node* g : geometry_chain(body_->curve)) fix_up_curve(g);
    if (!replace_construction_surfaces()) return false;
    replace_construction_curves();
    reparameterise_intersections();
    return true;
}

// An assembly has no boundary geometry to split, so its composites are converted whole. Surfaces
// come first and curves second, each new node taking the chain position of the old one before
// users are re-pointed and the old node is deleted.
void convert_assembly(ASSEMBLY_s* assembly)
{
    for (node* g : geometry_chain(assembly->surface)) {
        if (type_of(g) != CPS_nt) continue;
        node* fresh = SPL_convert_to_b_surface(g);
        if (fresh == nullptr || fresh == g) conversion_failed("MOD__convert_b_geom_part");
        take_place(fresh, g, as_node(assembly), &assembly->surface);
        for (GEOMETRIC_OWNER_s* o : owners_of(g)) {
            node* x = o->owner;
            const int t = type_of(x);
            MOD_attach_geometric_owner(fresh, x);
            for (int k = 1, n = GDS_n_dependents(x); k <= n; ++k)
                if (GDS_read_nth_dependent(x, t, k) == g) GDS_set_nth_dependent(x, t, k, fresh);
        }
        GDS_delete_node(g);
    }
    for (node* g : geometry_chain(assembly->curve)) {
        if (type_of(g) != CPC_nt) continue;
        node* fresh = SPL_convert_to_b_curve(g);
        if (fresh == nullptr) conversion_failed("MOD__convert_b_geom_part");
        take_place(fresh, g, as_node(assembly), &assembly->curve);
        reset_curve_geom_owners(fresh, g);
        GDS_delete_node(g);
    }
}

}  // namespace

bool convert_b_geom_body(BODY_s* body)
{
    body_conversion conversion(body);
    return conversion.run();
}

// The suppression object comes first so that it covers both kinds of part. False can come from a
// body; an assembly gives true, and so does a node of another type, which is left untouched.
bool MOD__convert_b_geom_part(node* part)
{
    bb_suppression suppressed;
    if (type_of(part) == BODY_nt) return convert_b_geom_body(reinterpret_cast<BODY_s*>(part));
    if (type_of(part) == ASSEMBLY_nt) convert_assembly(reinterpret_cast<ASSEMBLY_s*>(part));
    return true;
}
