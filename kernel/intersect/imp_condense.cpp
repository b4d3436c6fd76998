// IMP_UTILS (condensing): intervals too short for the tolerances at their
// ends are condensed to a point at one vertex (their end vertices merged
// when they are distinct vertices of one face); intervals running along an
// existing edge within tolerance are forced onto it; edges along which an
// interval was taken as coincident within a tolerance are made tolerant;
// after each change the tolerance consistency at the vertices concerned is
// tested again.
#include "kernel/intersect/imp.h"

#include "kernel/base/err.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/model/mod.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr const char* module = "IMP";
constexpr const char* file = "IMP_UTILS";
// Bounds the walks along linked chains in this file, so that a chain running into a cycle ends
// after 100000 steps instead of looping for ever.
constexpr int chain_limit = 100000;

// Process-wide hook through which IMP__make_edge_tolerant sets tolerances. It is never null,
// because IMP__set_edge_tol_seam turns a null argument back into MOD_set_edge_tol.
IMP_set_edge_tol_fn edge_tol_setter = &MOD_set_edge_tol;

node* N(void* p) { return static_cast<node*>(p); }

// A null list is accepted and the entry dropped, so callers can pass a context list that was not
// supplied.
void append(LIST_s* list, void* p)
{
    if (list != nullptr) LIS_append_pointer(list, p);
}

// The intervals chained on the faces of the edge's fins.
std::vector<IFA_i*> intervals_of_edge_faces(EDGE_s* edge)
{
    std::vector<IFA_i*> out;
    for (HALFEDGE_s* f : IMP__fins_of(edge)) {
        // A fin without a loop belongs to no face and so leads to no interval chain.
        if (f->loop == nullptr) continue;
        IFA_face* record = IFA__face_chain(f->loop->face, false);
        int k = 0;
        // A face without a record contributes nothing. The search in the output is needed because
        // two fins of one edge may lie in the same face, whose chain is then walked twice.
        for (IFA_i* i = record == nullptr ? nullptr : record->head; i != nullptr && k < chain_limit;
             i = i->next_on_face, ++k)
            if (std::find(out.begin(), out.end(), i) == out.end()) out.push_back(i);
    }
    return out;
}

// Reincarnates a node and then, by recursion, its dependents, because the copy made in
// IMP__make_edge_tolerant brought its dependents with it. The depth limit of 32 ends the recursion
// if dependents refer back to each other.
void move_out_of_work_frame(node* geometry, int depth)
{
    if (geometry == nullptr || depth > 32) return;
    DS_reincarnate(geometry, 0, nullptr);
    GDS_reincarnate_dependents(geometry);
    for (int n = 1; n <= GDS_n_dependents(geometry); ++n)
        move_out_of_work_frame(GDS_read_nth_dependent(geometry, DS_node_type(geometry), n), depth + 1);
}

}  // namespace

// A replacement must give back the same result codes and pieces list as MOD_set_edge_tol, since
// IMP__make_edge_tolerant chooses its retries by them.
void IMP__set_edge_tol_seam(IMP_set_edge_tol_fn fn) { edge_tol_setter = fn == nullptr ? &MOD_set_edge_tol : fn; }

// The result is null when the interval has no segment, and whatever the segment holds in the other
// slot otherwise, so callers test it before use.
IFA_i* IMP__partner(const IFA_i* interval)
{
    const IFA_s* s = interval->segment;
    if (s == nullptr) return nullptr;
    return s->first == interval ? s->second : s->first;
}

// Returns true only when the topology was really merged. The checks before the warning leave the
// model alone, and IMP__condense_intl then falls back to growing one vertex over the other.
bool IMP__coalesce_intl_end_vrs(IMP_context_t* context, IFA_i* interval)
{
    VERTEX_s* a = interval->lower->vertex;
    VERTEX_s* b = interval->upper->vertex;
    if (a == nullptr || b == nullptr || a == b) return false;
    if (a->halfedge == nullptr || a->halfedge->edge == nullptr) return false;
    if (b->halfedge == nullptr || b->halfedge->edge == nullptr) return false;
    // Merging the two ends of an existing edge would close that edge on itself, so such a pair is
    // refused here.
    if (IMP__vertices_share_edge(a, b)) return false;
    // IMP__find_halfedge clears ok when its last recovery fails. Here the search is only a trial,
    // so a good state is put back afterwards, while a state that was already bad stays bad.
    const unsigned char ok_before = context->ok;
    bool dropped = false;
    HALFEDGE_s* ha = IMP__find_halfedge(&dropped, context, 0, interval);
    HALFEDGE_s* hb = IMP__find_halfedge(&dropped, context, 1, interval);
    if (ok_before == 1) context->ok = 1;
    if (ha == nullptr || hb == nullptr) return false;
    // IMP__find_halfedge may swap a tolerant vertex for an equivalent one of the context, so the
    // halfedge found can end at another vertex than the one asked for. Merging there would join
    // the wrong vertices.
    if (ha->vertex != a || hb->vertex != b) {
        ERR_report(module, file, "IMP__coalesce_intl_end_vrs", ERR_mild_internal, 0,
                   "Unexpected halfedge returned at vertex. Probably many coincident vertices");
        return false;
    }
    // The merge works on two corners of one face; ends lying in different faces are left to the
    // caller.
    if (ha->loop->face != hb->loop->face) return false;
    ERR_report(module, file, "IMP__coalesce_intl_end_vrs", ERR_warning, 0,
               "About to merge together vrs of $=IFA_e and $=IFA_e", interval->lower, interval->upper);
    // Vertex b dies in the merge, so it leaves the context's list and its references pass to a
    // while both vertices still exist.
    if (int i = LIS_index_of_entry(context->vertices, 1, &b); i != NULL_INT) LIS_delete_entries(context->vertices, i, 1);
    IMP__replace_vertex(b, a, context);
    // Merging the vertices of two loops joins them (the second dies); of one
    // loop, splits it in two, which may cut the face: the loops are those
    // the halfedges lie in after the merge.
    MOD_g_merge_vertices(ha, hb);
    LOOP_s* la = ha->loop;
    LOOP_s* lb = hb->loop;
    // Two different loops after the merge mean that one loop was split, so the faces have to be
    // settled again and the outcome becomes the context's state. With one common loop nothing
    // needs dividing.
    if (la != lb) context->ok = static_cast<unsigned char>(IMP_set_faces(context->faces, la, lb, false));
    interval->upper->vertex = a;
    return true;
}

// The result tells whether vertices were merged topologically; false also covers a successful
// condensation onto one vertex. The cases are tried in order: the interval already lies on an
// edge, its end vertices can be merged, one or both ends have a vertex, neither has.
bool IMP__condense_intl(IMP_context_t* context, IFA_i* interval)
{
    ERR_report(module, file, "IMP__condense_intl", ERR_warning, 0, "$=IFA_i is too short w.r.t. tols", interval);
    // Kept so that the interval can go back to its former type when neither end has a vertex to
    // condense to.
    const unsigned char type = interval->type;
    interval->type = IFA_point;
    IFA_e* lo = interval->lower;
    IFA_e* up = interval->upper;
    const double half = 0.5 * RES_linear();
    // The whole edge shrinks with the interval: it is listed as degenerate, its vertex p stands
    // for both ends, and p is grown over q and both end points before q is replaced.
    if (interval->result != nullptr && DS_node_type(interval->result) == EDGE_nt) {
        auto* edge = reinterpret_cast<EDGE_s*>(interval->result);
        VERTEX_s* p = edge->halfedge->vertex;
        VERTEX_s* q = edge->halfedge->other->vertex;
        append(context->degenerate_edges, edge);
        lo->vertex = up->vertex = p;
        interval->result = N(p);
        if (p != nullptr && q != nullptr && q->point != nullptr) {
            IMP__grow_vertex(p, q->point->pvec, IMP__vertex_tol(p), IMP__vertex_tol(q), false);
            IMP__grow_vertex(p, lo->curve_cvec.pvec, IMP__vertex_tol(p), half, false);
            IMP__grow_vertex(p, up->curve_cvec.pvec, IMP__vertex_tol(p), half, false);
            IMP__replace_vertex(q, p, context);
        }
        return false;
    }
    double lower_radius = IFA_tol_of_ecvec(lo), upper_radius = IFA_tol_of_ecvec(up);
    // Both ends already sit at the same vertex, so their own tolerances need not be added again;
    // half the linear resolution is enough of a margin around the end point.
    if (lo->vertex != nullptr && lo->vertex == up->vertex) lower_radius = upper_radius = half;
    if (IMP__coalesce_intl_end_vrs(context, interval)) {
        interval->result = N(up->vertex);
        return true;
    }
    VERTEX_s* vertex = nullptr;
    IFA_e* to_chain = nullptr;
    if (VERTEX_s* s = lo->vertex; s != nullptr) {
        // Two distinct vertices that could not be merged: the lower one grows to cover the upper
        // one with its tolerance, then the end point itself, and takes over the references to the
        // upper one.
        if (VERTEX_s* u = up->vertex; u != nullptr && u != s && u->point != nullptr) {
            IMP__grow_vertex(s, u->point->pvec, IMP__vertex_tol(s), IMP__vertex_tol(u), false);
            upper_radius = half;
            IMP__grow_vertex(s, up->curve_cvec.pvec, IMP__vertex_tol(s), upper_radius, false);
            IMP__replace_vertex(u, s, context);
        } else {
            IMP__grow_vertex(s, up->curve_cvec.pvec, IMP__vertex_tol(s), upper_radius, false);
        }
        // The lower end is already at this vertex, so it is the upper end that has to be entered
        // in the vertex's chain. The branch below is the mirror case.
        vertex = s;
        to_chain = up;
    } else if (VERTEX_s* u = up->vertex; u != nullptr) {
        IMP__grow_vertex(u, lo->curve_cvec.pvec, IMP__vertex_tol(u), lower_radius, false);
        vertex = u;
        to_chain = lo;
    } else {
        interval->type = type;
        return false;
    }
    lo->vertex = up->vertex = vertex;
    interval->result = N(vertex);
    // An end already chained there keeps its place and the ends after it.
    IMP__chain_end_at_vertex(vertex, to_chain);
    return false;
}

// Condenses the intervals that run along an edge whose ends have come too close, then lists the
// edge as degenerate.
void IMP__condense_along_edge(IMP_context_t* context, VERTEX_s* vertex, EDGE_s* edge)
{
    VERTEX_s* far = edge->halfedge->vertex == vertex ? edge->halfedge->other->vertex : edge->halfedge->vertex;
    // The intervals are gathered first and condensed afterwards, because condensing rechains ends
    // and replaces vertices, which would disturb a walk along the vertex's chain.
    std::vector<IFA_i*> qualifying;
    int k = 0;
    for (IFA_e* e = IMP__vertex_ecvecs(vertex); e != nullptr && k < chain_limit; e = e->next_at_vertex, ++k) {
        IFA_i* i = e->interval;
        if (i == nullptr || i->type == IFA_point) continue;
        IFA_e* other = i->lower == e ? i->upper : i->lower;
        // An interval qualifies if its result is this edge, or if it is of type IFA_on_edge and
        // its other end is at the edge's far vertex. Both its ends may be chained at the vertex,
        // hence the search for duplicates.
        if (i->result == N(edge) || (i->type == IFA_on_edge && other->vertex == far))
            if (std::find(qualifying.begin(), qualifying.end(), i) == qualifying.end()) qualifying.push_back(i);
    }
    for (IFA_i* i : qualifying) {
        IMP__condense_intl(context, i);
        // The partner must become a point as well, or the two intervals of the segment would
        // disagree; condensing the first may already have done it.
        if (IFA_i* p = IMP__partner(i); p != nullptr && p->type != IFA_point) IMP__condense_intl(context, p);
    }
    // Listed even when no interval qualified, so that IMP__tol_consistency_at_vr passes over this
    // edge the next time.
    append(context->degenerate_edges, edge);
}

void IMP__tol_consistency_at_vr(IMP_context_t* context, VERTEX_s* vertex, bool check_option)
{
    // Without a list of degenerate edges, handled edges could not be recorded, so the whole test
    // is left out.
    if (vertex == nullptr || context->degenerate_edges == nullptr) return;
    for (EDGE_s* edge : IMP__edges_at(vertex))
        if (!LIS_holds_pointer(context->degenerate_edges, edge) && MOD_check_edge_ends(edge, 0.0, check_option) == 6)
            IMP__condense_along_edge(context, vertex, edge);
    if (vertex->point == nullptr) return;
    const double tv = IMP__vertex_tol(vertex);
    // Collects the faces around the vertex through fins with the same sense as the halfedge there,
    // which also reaches the faces on further fins of an edge.
    std::vector<FACE_s*> faces;
    int k = 0;
    for (HALFEDGE_s* h = vertex->halfedge; h != nullptr && k < chain_limit; h = h->next_at_vx, ++k) {
        if (h->edge == nullptr) continue;
        for (HALFEDGE_s* f : IMP__fins_of(h->edge))
            if (f->loop != nullptr && f->sense == h->sense &&
                std::find(faces.begin(), faces.end(), f->loop->face) == faces.end())
                faces.push_back(f->loop->face);
    }
    // This part only warns and changes nothing. Another vertex of the face is reported when the
    // two tolerance spheres touch: with tolerances 1e-5 and 2e-5, at a distance up to 3e-5.
    // Neighbours along an edge are left out, as their edge was tested above.
    for (FACE_s* face : faces) {
        int m = 0;
        for (LOOP_s* l = face->loop; l != nullptr && m < chain_limit; l = l->next, ++m) {
            HALFEDGE_s* h = l->halfedge;
            int n = 0;
            do {
                VERTEX_s* w = h->vertex;
                if (w != nullptr && w != vertex && w->point != nullptr && !IMP__vertices_share_edge(vertex, w) &&
                    IFA__within(w->point->pvec, vertex->point->pvec, tv + IMP__vertex_tol(w)))
                    ERR_report(module, file, "IMP__tol_consistency_at_vr", ERR_warning, 0,
                               "TOLERANT MODELLING LIMITATION\n=============================\n"
                               "Tolerance of $=node has grown to $f\ncausing it to crash into $=node in $=node\n"
                               "This case requires more general feature merging\n"
                               "and is classed as a limitation of version 6.0 of the modeller",
                               N(vertex), tv, N(w), N(face));
                h = h->forward;
            } while (h != l->halfedge && ++n < chain_limit);
        }
    }
}

// Returns false with the interval unchanged when the edge gives no bounded curve or the two curves
// do not coincide. Otherwise both ends and the interval get their coincident types.
bool IMP__coerce_coi_intl_to_edge(IFA_i* interval, EDGE_s* edge)
{
    IFA_e* lo = interval->lower;
    IFA_e* up = interval->upper;
    auto end_of = [](IFA_e* e) {
        // The tolerance region of an end is centred on its vertex when that has a point, and on
        // the end's own point otherwise.
        const vector centre = e->vertex != nullptr && e->vertex->point != nullptr ? e->vertex->point->pvec
                                                                                  : e->curve_cvec.pvec;
        return tol_cvec{e->curve_cvec.curve, e->curve_cvec.pvec, e->curve_cvec.t, IFA_tol_of_ecvec(e), centre};
    };
    tol_cvec start = end_of(lo), end = end_of(up);
    tol_bounded_curve mine{};
    CNS_tol_bcurve_of_tol_cvecs(&mine, &start, &end, IFA__tolerance_or(IMP__intl_tol(interval), IMP__half_precision()));
    tol_bounded_curve theirs{};
    tol_cvec es{}, ee{};
    bool runs_with = true;
    if (QTP_tol_bcurve_of_edge(&theirs, &runs_with, &es, &ee, edge, true) == nullptr) return false;
    const int answer = COI_bcurve_bcurve_apprx(&mine, &theirs);
    if (answer != 0 && answer != 1) return false;
    lo->halfedge = up->halfedge = edge->halfedge;
    if (!lo->ring && edge->halfedge->vertex != nullptr) {
        // Answer 0 means that the curves run the same way, 1 opposite ways. The lower end belongs
        // at the edge's start if both flags agree: answer 1 with runs_with false is two reversals,
        // which cancel, so first is other->vertex.
        VERTEX_s* first = runs_with == (answer == 0) ? edge->halfedge->other->vertex : edge->halfedge->vertex;
        VERTEX_s* second = first == edge->halfedge->vertex ? edge->halfedge->other->vertex : edge->halfedge->vertex;
        for (auto [e, v] : {std::pair{lo, first}, std::pair{up, second}}) {
            VERTEX_s* at = e->vertex;
            // An end moves to the edge's vertex only if it lies within the two tolerances added
            // together; otherwise it stays chained where it was.
            if (e->vertex != v && v->point != nullptr &&
                IFA__within(e->curve_cvec.pvec, v->point->pvec, IMP__vertex_tol(v) + IFA_tol_of_ecvec(e)))
                at = v;
            // Moved to the edge's vertex, the end leaves its old vertex's
            // chain without cutting off the ends after it there.
            IMP__chain_end_at_vertex(at, e);
        }
    }
    lo->type = up->type = IFA_coincident;
    interval->type = IFA_on_edge;
    ERR_report(module, file, "IMP__coerce_coi_intl_to_edge", ERR_warning, 0, "Interval forced along edge:\n$=IFA_i",
               interval);
    return true;
}

// Sets the tolerance, carries the intervals over to the changed edge, and tests both end vertices.
// Failure is told through context->ok alone.
void IMP__make_edge_tolerant(IMP_context_t* context, EDGE_s* edge, double tolerance)
{
    node* old_curve = nullptr;
    node* copy = nullptr;
    // Only an edge not yet tolerant and alone on its curve needs the copy. The intervals may refer
    // to that curve, which may not outlast the change, so the copy is made beforehand.
    if (!IFA__is_set(edge->tolerance) && edge->next_on_curve == nullptr) {
        bool sense = true;
        old_curve = QTP_unbounded_curve_of_edge(&sense, edge);
        if (old_curve != nullptr) copy = GDS_copy_with_dependents(old_curve, DS_temporary);
    }
    // An edge that had to be split into several pieces to take the
    // tolerance is not the one edge the imprint's intervals refer to: the
    // imprint cannot go on with it.
    LIST_s* pieces = nullptr;
    int result = edge_tol_setter(&pieces, edge, tolerance, true, true, true);
    // Each refusal code allows one retry. For 3e-6, result 6 retries with 1e-6 and result 5 with
    // 1e-5; for 5e-7, result 6 has nothing smaller to try and the imprint stops.
    if (result == 6) {
        if (tolerance > 1e-6)
            result = edge_tol_setter(&pieces, edge, 1e-6, true, true, true);
        else {
            context->ok = 0;
            return;
        }
    } else if (result == 5) {
        if (tolerance < 1e-5)
            result = edge_tol_setter(&pieces, edge, 1e-5, true, true, true);
        else {
            context->ok = 0;
            return;
        }
    }
    if (result != MOD_tol_done || pieces != nullptr) {
        if (pieces != nullptr) LIS_free(pieces);
        context->ok = 0;
        return;
    }
    // From here old_curve serves only as an address to compare with and is not read. The copy is
    // kept if some interval end took it over, and deleted if none did.
    if (copy != nullptr) {
        bool repointed = false;
        for (IFA_i* i : intervals_of_edge_faces(edge))
            for (IFA_i* j : {i, IMP__partner(i)}) {
                if (j == nullptr) continue;
                for (IFA_e* e : {j->lower, j->upper})
                    for (cvec* c : {&e->edge_cvec, &e->curve_cvec})
                        if (c->curve == old_curve) {
                            c->curve = copy;
                            repointed = true;
                        }
            }
        if (repointed)
            move_out_of_work_frame(copy, 0);
        else
            GDS_delete_node(copy);
    }
    IMP_attach_ecvecs_to_edge(edge);
    // Intervals that used to cross or border the face near the edge may now lie within its
    // tolerance, so they are tried again; those that do not fit stay as they are.
    for (IFA_i* i : intervals_of_edge_faces(edge))
        if (i->type == IFA_in_face || i->type == IFA_within) IMP__coerce_coi_intl_to_edge(i, edge);
    VERTEX_s* a = edge->halfedge->other->vertex;
    VERTEX_s* b = edge->halfedge->vertex;
    IMP__tol_consistency_at_vr(context, a, false);
    // A closed edge has one vertex at both ends, which is tested once.
    if (b != a) IMP__tol_consistency_at_vr(context, b, false);
}

// True means that a tolerance was tried, not that it was accepted; the caller has to look at
// context->ok for that.
bool IMP__set_edge_tol_from_intls(IMP_context_t* context, EDGE_s* edge)
{
    for (int k = 1; k <= LIS_length(context->intervals); ++k) {
        auto* i = reinterpret_cast<IFA_i*>(LIS_pointer_at(context->intervals, k));
        if (i == nullptr || i->type != IFA_on_edge || IMP__intl_too_short(i, 1.0)) continue;
        char sense = '+';
        HALFEDGE_s* h = IMP__edge_of_intl(&sense, context, i);
        if (h == nullptr || h->edge != edge) continue;
        // Read after IMP__edge_of_intl on purpose, since that call may raise the interval's
        // curve_tolerance.
        const double t = i->curve_tolerance;
        // Making the edge tolerant is worthwhile only above the linear resolution and above the
        // tolerance it already has.
        if (!IFA__is_set(t) || t <= RES_linear() || t <= IMP__edge_tol(edge)) continue;
        IMP__make_edge_tolerant(context, edge, t);
        return true;
    }
    return false;
}

void IMP_set_marked_edge_tols(IMP_context_t* context, FACE_s* face)
{
    if (!IFA_edges_marked_for_tol()) return;
    // The marked edges are collected before any is changed, because setting a tolerance can
    // condense edges and merge vertices and so alter the loops being walked.
    std::vector<EDGE_s*> marked;
    int m = 0;
    for (LOOP_s* l = face->loop; l != nullptr && m < chain_limit; l = l->next, ++m) {
        HALFEDGE_s* h = l->halfedge;
        int n = 0;
        do {
            if (h->edge != nullptr && IFA_edge_marked_for_tol(h->edge) &&
                std::find(marked.begin(), marked.end(), h->edge) == marked.end())
                marked.push_back(h->edge);
            h = h->forward;
        } while (h != l->halfedge && ++n < chain_limit);
    }
    // The mark goes once a tolerance was tried; an edge for which no interval qualified keeps it.
    for (EDGE_s* e : marked)
        if (IMP__set_edge_tol_from_intls(context, e)) IFA_unmark_edge_for_tol(e);
}
