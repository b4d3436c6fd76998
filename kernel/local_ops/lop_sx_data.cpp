// LOP_SX_DATA: the records that mark faces whose new surfaces intersect
// themselves, and the small operations of scribing such faces before a
// replacement: which pieces are doomed, which edges of a doomed piece
// survive, and whether a face lies within a surface's parameter ranges.
//
// Invariants:
//  - the face, edge and vertex records are class-107 ephemerals in the
//    current temporary frame; a node has at most one, and an existing record
//    is never replaced;
//  - a new edge record is unclassified (kind 2) with its radius ten times
//    the modelling size; a new face record's offset distance is the null
//    double unless one is given;
//  - a null bound of a parameter range limits nothing on its side.
#include <cmath>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/data/ds.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/icc.h"
#include "kernel/local_ops/cns.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"

namespace {

constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_SX_DATA";
// Bounds the walks along linked chains, so that a chain which never ends or closes cannot hang
// them.
constexpr int walk_limit = 100000;

node* as_node(const void* p) { return reinterpret_cast<node*>(const_cast<void*>(p)); }

// The fins of every loop of the face.
std::vector<HALFEDGE_s*> face_fins(FACE_s* face)
{
    std::vector<HALFEDGE_s*> out;
    int loops = 0;
    for (LOOP_s* l = face->loop; l != nullptr && loops < walk_limit; l = l->next, ++loops)
        for (HALFEDGE_s* h : EUL__fins_of_loop(l)) out.push_back(h);
    return out;
}

bool edge_on_curve(const EDGE_s* edge, const node* curve)
{
    if (edge == nullptr || edge->curve == nullptr || curve == nullptr) return false;
    if (edge->curve == curve) return true;
    // Looks through one level of trimming, so an edge on a trimmed piece of the curve counts as
    // lying on it. Curves are compared by identity, not by shape.
    return DS_node_type(edge->curve) == TRIMMED_CURVE_nt &&
           reinterpret_cast<const TRIMMED_CURVE_s*>(edge->curve)->basis_curve == curve;
}

bool edge_on_any(const EDGE_s* edge, int n, const bounded_curve* curves)
{
    // Entries without a start are skipped. Callers may pass `curves + i` with a count of 1 to test
    // a single curve.
    for (int i = 0; i < n; ++i)
        if (curves[i].start != nullptr && edge_on_curve(edge, curves[i].start->curve)) return true;
    return false;
}

bool shares_edge(FACE_s* a, FACE_s* b)
{
    for (HALFEDGE_s* h : face_fins(a))
        if (h->other != nullptr && h->other->loop != nullptr && h->other->loop->face == b) return true;
    return false;
}

}  // namespace

LOP_sx_face_data* LOP_sx_face_data_of(const FACE_s* face)
{
    return face == nullptr ? nullptr : static_cast<LOP_sx_face_data*>(DS_find_ephemeral(face, LOP_eph_sx_data));
}

LOP_sx_edge_data* LOP_sx_edge_data_of(const EDGE_s* edge)
{
    return edge == nullptr ? nullptr : static_cast<LOP_sx_edge_data*>(DS_find_ephemeral(edge, LOP_eph_sx_data));
}

LOP_sx_vertex_data* LOP_sx_vertex_data_of(const VERTEX_s* vertex)
{
    return vertex == nullptr ? nullptr
                             : static_cast<LOP_sx_vertex_data*>(DS_find_ephemeral(vertex, LOP_eph_sx_data));
}

void attach_face_data(FACE_s* face, unsigned char piece, double offset)
{
    // The first record wins: a second call for the same face leaves its piece and offset as they
    // were.
    if (LOP_sx_face_data_of(face) != nullptr) return;
    auto* record = static_cast<LOP_sx_face_data*>(DS_alloc(sizeof(LOP_sx_face_data), 2, nullptr));
    record->piece = piece;
    record->doomed = 0;
    record->enclosed = 0;
    record->n_loops = 0;
    record->peripheral = nullptr;
    record->offset = offset;
    DS_attach_ephemeral(face, record, LOP_eph_sx_data);
}

// Gives the face's edges and vertices their records. Those shared with a face treated earlier keep
// the record they have, so a vertex's `face_tag` names the first face that reached it.
void attach_edge_and_vertex_data(FACE_s* face, LIST_s* edges, bool flag_edges)
{
    for (HALFEDGE_s* h : face_fins(face)) {
        EDGE_s* e = h->edge;
        if (e == nullptr) continue;
        if (h->vertex != nullptr && LOP_sx_vertex_data_of(h->vertex) == nullptr) {
            auto* v = static_cast<LOP_sx_vertex_data*>(DS_alloc(sizeof(LOP_sx_vertex_data), 2, nullptr));
            v->face_tag = DS_tag_of_node(face);
            DS_attach_ephemeral(h->vertex, v, LOP_eph_sx_data);
        }
        LOP_sx_edge_data* record = LOP_sx_edge_data_of(e);
        if (record == nullptr) {
            record = static_cast<LOP_sx_edge_data*>(DS_alloc(sizeof(LOP_sx_edge_data), 2, nullptr));
            record->kind = LOP_sx_edge_unclassified;
            record->radius = 10 * RES_size();
            DS_attach_ephemeral(e, record, LOP_eph_sx_data);
        }
        // Applies to an existing record as well as a new one, and is never cleared here. An edge
        // first met without a list can therefore still be flagged by a later call.
        if (edges != nullptr && flag_edges && LIS_holds_pointer(edges, e)) record->on_curve = 1;
    }
}

// The range is widened by the linear tolerance at both ends, and u and v must both fit. With a
// range from 0 to null, 5 to 9 fits while -1 to 9 does not.
bool box_within_range(double u_low, double u_high, double u_range_low, double u_range_high, double v_low,
                      double v_high, double v_range_low, double v_range_high)
{
    const double tol = RES_linear();
    // A null bound is no limit on its side (so both null pass).
    auto within = [tol](double low, double high, double range_low, double range_high) {
        if (range_low != NULL_DOUBLE && low < range_low - tol) return false;
        if (range_high != NULL_DOUBLE && high > range_high + tol) return false;
        return true;
    };
    return within(u_low, u_high, u_range_low, u_range_high) && within(v_low, v_high, v_range_low, v_range_high);
}

bool face_has_edge_on_curve(FACE_s* face, node* curve)
{
    for (HALFEDGE_s* h : face_fins(face))
        if (edge_on_curve(h->edge, curve)) return true;
    return false;
}

void clear_loop_smooth_markers(LOOP_s* loop)
{
    for (HALFEDGE_s* h : EUL__fins_of_loop(loop)) {
        for (node* n : {as_node(h->edge), as_node(h->vertex)}) {
            if (n == nullptr) continue;
            // The marker is zeroed in place and not freed; a node without one is not given one.
            if (auto* mark = static_cast<unsigned char*>(DS_find_ephemeral(n, LOP_eph_smoothness))) *mark = 0;
        }
    }
}

void free_sx_list(CNS_self_x_record* chain)
{
    int n = 0;
    while (chain != nullptr && n++ < walk_limit) {
        // The link is read before the record that holds it is freed.
        CNS_self_x_record* next = chain->next;
        DS_free(chain);
        chain = next;
    }
}

// Classifies the edges of a doomed piece by their neighbours in the loop: an edge survives when
// the one before or after it is flagged `on_curve`. In a loop of four edges with just the first
// flagged, the second and fourth survive and the first and third go.
bool update_edge_data_degen(FACE_s* face)
{
    constexpr const char* routine = "update_edge_data_degen";
    bool ok = true;
    for (LOOP_s* l = face->loop; l != nullptr; l = l->next)
        for (HALFEDGE_s* h : EUL__fins_of_loop(l)) {
            LOP_sx_edge_data* record = LOP_sx_edge_data_of(h->edge);
            // An edge that already has a kind is reported like one without a record and makes the
            // result false, so this must run before anything else has classified the face's edges.
            if (record == nullptr || record->kind != LOP_sx_edge_unclassified) {
                ERR_report(module_name, file_label, routine, ERR_warning, 0, "No edge data");
                ok = false;
                continue;
            }
            // An edge without a vertex is its loop's only one and has no neighbours to ask.
            if (h->vertex == nullptr) {
                record->kind = LOP_sx_edge_goes;
                continue;
            }
            // The neighbours are judged by `on_curve`, which does not change here, and not by
            // `kind`, so the order in which the loop is walked does not matter.
            LOP_sx_edge_data* after = LOP_sx_edge_data_of(h->forward->edge);
            LOP_sx_edge_data* before = LOP_sx_edge_data_of(h->backward->edge);
            if (after == nullptr || before == nullptr)
                ERR_report(module_name, file_label, routine, ERR_severe, 0, "No edge data");
            record->kind = after->on_curve != 0 || before->on_curve != 0 ? LOP_sx_edge_survives : LOP_sx_edge_goes;
        }
    return ok;
}

bool update_edge_data_sx_in_1st(FACE_s* face, int n)
{
    constexpr const char* routine = "update_edge_data_sx_in_1st";
    bool ok = true;
    for (HALFEDGE_s* h : face_fins(face)) {
        LOP_sx_edge_data* record = LOP_sx_edge_data_of(h->edge);
        if (record == nullptr) {
            ERR_report(module_name, file_label, routine, ERR_warning, 0, "No edge data");
            ok = false;
            continue;
        }
        // Unless there are exactly two curves nothing survives, and kinds set earlier are
        // overwritten.
        if (n != 2) {
            record->kind = LOP_sx_edge_goes;
            continue;
        }
        // Keeps what an earlier edge decided, including the edges sent away by the walk along the
        // curve below.
        if (record->kind != LOP_sx_edge_unclassified) continue;
        if (record->on_curve == 0) {
            record->kind = LOP_sx_edge_goes;
            continue;
        }
        // The first flagged edge found on a curve stands for that curve. With a, b and c of this
        // face on one curve, a survives, b and c are set to go, and both are skipped when their
        // turn comes.
        record->kind = LOP_sx_edge_survives;
        // Every other edge of the face on the same curve goes.
        EDGE_s* e = h->edge;
        int guard = 0;
        // Copes with a chain that ends in null as well as one that closes on e.
        for (EDGE_s* o = e->next_on_curve; o != nullptr && o != e && guard++ < walk_limit; o = o->next_on_curve) {
            bool in_face = false;
            // Goes round the halfedges of the edge through `other` until one lies in this face or
            // the first comes up again.
            for (HALFEDGE_s* g = o->halfedge; g != nullptr && !in_face;) {
                in_face = g->loop != nullptr && g->loop->face == face;
                g = g->other;
                if (g == o->halfedge) break;
            }
            LOP_sx_edge_data* other = LOP_sx_edge_data_of(o);
            if (in_face && other != nullptr) other->kind = LOP_sx_edge_goes;
        }
    }
    return ok;
}

// Decides which pieces are doomed and classifies the edges of those that are. Both the face and
// the pieces need face records already, and the pieces need edge records.
bool update_face_and_edge_data(FACE_s* face, const std::vector<FACE_s*>& pieces, int n, const bounded_curve* curves,
                               int type)
{
    constexpr const char* routine = "update_face_and_edge_data";
    LOP_sx_face_data* own = LOP_sx_face_data_of(face);
    if (own == nullptr) ERR_report(module_name, file_label, routine, ERR_severe, 0, "No face data");
    // Saved before the flag is cleared, because the fate of the pieces is derived from the old
    // value.
    const bool b = own->doomed != 0;
    own->doomed = 0;
    bool ok = true;
    for (FACE_s* g : pieces) {
        // After a failed edge update the remaining pieces are left with the flags they had.
        if (!ok) break;
        LOP_sx_face_data* record = LOP_sx_face_data_of(g);
        if (record == nullptr) ERR_report(module_name, file_label, routine, ERR_severe, 0, "No face data");
        bool doomed = false;
        switch (type) {
        case 0:
            // The pieces get the opposite of what the face had.
            doomed = !b;
            record->doomed = doomed ? 1 : 0;
            if (doomed) ok = update_edge_data_degen(g);
            continue;
        case 1:
        case 2:
            // With two curves the old flag plays no part. A piece is doomed when it borders on
            // `face` or has flagged edges on both curves, that is, when it spans the gap between
            // them. `curves` must then hold two entries.
            if (n == 2) {
                bool on_first = false, on_second = false;
                for (HALFEDGE_s* h : face_fins(g)) {
                    const LOP_sx_edge_data* e = LOP_sx_edge_data_of(h->edge);
                    if (e == nullptr || e->on_curve == 0) continue;
                    if (edge_on_any(h->edge, 1, curves)) on_first = true;
                    if (edge_on_any(h->edge, 1, curves + 1)) on_second = true;
                }
                doomed = shares_edge(g, face) || (on_first && on_second);
            } else {
                // Type 1 reverses the face's old flag and type 2 passes it on: from a doomed face,
                // type 1 spares the pieces and type 2 dooms them.
                doomed = type == 1 ? !b : b;
            }
            record->doomed = doomed ? 1 : 0;
            if (doomed) ok = update_edge_data_sx_in_1st(g, n);
            continue;
        default:
            // Raised on the first piece, so with no pieces an unknown type passes unnoticed and
            // the result is true.
            ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Unknown sx type");
            return false;
        }
    }
    return ok;
}

void set_face_surface(FACE_s* face, node* surface, bool replace)
{
    // An existing trial surface is kept unless `replace` is set.
    if (LOP__get_trial_su_on_fa(face) == nullptr || replace) LOP_set_trial_geom(as_node(face), surface);
}

bool loop_meets_curves(LOOP_s* loop, int n, const bounded_curve* curves)
{
    node* surface = loop->face != nullptr ? loop->face->surface : nullptr;
    for (HALFEDGE_s* h : EUL__fins_of_loop(loop)) {
        if (h->edge == nullptr) continue;
        bool sense = true;
        cvec s{}, e{};
        const bounded_curve piece = QTP_bcurve_of_halfedge(&sense, &s, &e, h, true);
        if (piece.start == nullptr) continue;
        for (int i = 0; i < n; ++i) {
            if (curves[i].start == nullptr) continue;
            ICC_result found{};
            const int r = ICC_intersect_bcurves(&found, piece, curves[i], surface, RES_size_box(), nullptr);
            // Results 1 and 2 count as a meeting and end the search; `found` itself is not used.
            if (r == 1 || r == 2) return true;
        }
    }
    return false;
}

// Compares the face's parameter box, taken on its own surface, with the parameter ranges of
// `surface`. False also covers a null argument, a face without a surface and a parameter box that
// cannot be had.
bool face_in_surface_range(FACE_s* face, node* surface)
{
    if (surface == nullptr || face == nullptr || face->surface == nullptr) return false;
    interval u{}, v{};
    if (QTP_parameter_box(&u, &v, as_node(face), 0, nullptr) != 1) return false;
    QSU_p_space_class range{};
    QSU_classify_p_space(&range, surface);
    double u_low = range.u.low, u_high = range.u.high;
    const int own_type = DS_node_type(face->surface);
    if (own_type == SWEPT_SURF_nt || own_type == SPUN_SURF_nt) {
        // The u bounds carried over onto the face's own surface.
        for (double* bound : {&u_low, &u_high}) {
            // A null bound stays null and so goes on limiting nothing. A bound that cannot be
            // evaluated or placed on the face's surface keeps its value.
            if (*bound == NULL_DOUBLE) continue;
            svec at{};
            if (QSU_svec_at_parms(&at, nullptr, 0, 0, *bound, 0, surface, false, false) != 0) continue;
            // The point at the bound is put on the face's own surface with its parameters left
            // null, for the call below to work out.
            svec on{face->surface, at.pvec, NULL_DOUBLE, NULL_DOUBLE};
            if (QSU_parameterise_svec(&on) == 0 && on.u != NULL_DOUBLE) *bound = on.u;
        }
    }
    const auto within = [&](double low, double high) {
        return box_within_range(u.low, u.high, low, high, v.low, v.high, range.v.low, range.v.high);
    };
    QSU_p_space_class own{};
    QSU_classify_p_space(&own, face->surface);
    // Carrying the bounds over can put the low one above the high one, which on a periodic surface
    // means that the range runs across the seam.
    const bool reversed = u_low != NULL_DOUBLE && u_high != NULL_DOUBLE && u_low > u_high + RES_linear();
    if (reversed && own.u_start == QSU_periodic && own.u.low != NULL_DOUBLE && own.u.high != NULL_DOUBLE) {
        // The range is tried once to each side of the seam. With period 6 and bounds 5 and 1 it
        // becomes -1 to 1 or 5 to 7, so a face from 5.5 to 6.5 fits the second.
        const double period = own.u.high - own.u.low;
        return within(u_low - period, u_high) || within(u_low, u_high + period);
    }
    return within(u_low, u_high);
}
