// IMP_MODEL: makes the topology of an imprint. For each interval of a face
// it makes or reuses a vertex, a new edge, a spur or a ring edge with Euler
// operators, gives a new edge its curve and tolerance, and records the
// result in the interval (its result node and result sense). The steps of
// one imprint are separate routines; the caller runs them in order.
#include "kernel/intersect/imp.h"

#include "kernel/base/err.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/lis.h"
#include "kernel/facet/qtp.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr const char* module = "IMP";
constexpr const char* file = "IMP_MODEL";
// Bounds the walks along linked chains below, so a chain that never gets back to its start ends
// the walk instead of hanging it. Reaching the limit is not reported; the walk just stops short.
constexpr int chain_limit = 100000;

node* N(void* p) { return static_cast<node*>(p); }
template <class T>
T* entry(LIST_s* list, int i)
{
    return reinterpret_cast<T*>(LIS_pointer_at(list, i));
}
// Accepts a null list, since the caller's edge lists are optional, and does nothing when the entry
// is absent. It deletes just the entry that the search from position 1 finds.
void remove_from(LIST_s* list, void* p)
{
    if (list == nullptr) return;
    if (int i = LIS_index_of_entry(list, 1, &p); i != NULL_INT) LIS_delete_entries(list, i, 1);
}

// Takes a snapshot of the fins, so callers can go on to change the topology without walking links
// that move under them. The loop must have a fin; the first one is stored before the end test, so
// a loop of a single fin without an edge still gives one entry.
std::vector<HALFEDGE_s*> loop_fins(LOOP_s* loop)
{
    std::vector<HALFEDGE_s*> out;
    HALFEDGE_s* h = loop->halfedge;
    do {
        out.push_back(h);
        h = h->forward;
    } while (h != nullptr && h != loop->halfedge && static_cast<int>(out.size()) < chain_limit);
    return out;
}


// The end tolerances of a new edge: the segment partner's ends when there
// is a partner, else the interval's own.
void end_tolerances(double* lower, double* upper, IFA_i* interval) { IMP__search_end_tols(lower, upper, interval); }

// Looks through a trimmed curve to its basis, then compares the surface by pointer: a curve on an
// equal but separate surface node does not count.
bool is_sp_curve_on(node* curve, node* surface)
{
    if (curve == nullptr) return false;
    if (DS_node_type(curve) == TRIMMED_CURVE_nt) curve = reinterpret_cast<TRIMMED_CURVE_s*>(curve)->basis_curve;
    return curve != nullptr && DS_node_type(curve) == SP_CURVE_nt &&
           reinterpret_cast<SP_CURVE_s*>(curve)->surface == surface;
}

// Decides in `attach` which way the curve is copied for a tolerant edge: with its dependents when
// this holds, alone otherwise. Dependents are numbered from 1.
bool has_temporary_dependent(node* curve)
{
    for (int n = 1; n <= GDS_n_dependents(curve); ++n)
        if (node* d = GDS_read_nth_dependent(curve, DS_node_type(curve), n); d != nullptr && DS_node_permanence(d) == 3)
            return true;
    return false;
}

// The copy of a curve made permanent: its trimmed curve's basis copied too.
node* permanent_copy(node* curve)
{
    node* copy = GDS_plagiarize(curve, DS_permanent);
    if (copy != nullptr && DS_node_type(copy) == TRIMMED_CURVE_nt) {
        auto* t = reinterpret_cast<TRIMMED_CURVE_s*>(copy);
        // The basis is replaced as well, so that the permanent trimmed curve does not rest on a
        // basis that is only temporary.
        t->basis_curve = GDS_plagiarize(t->basis_curve, DS_permanent);
    }
    return copy;
}

void mark_new_if(LOOP_s* loop)
{
    if (loop != nullptr) QTP_mark_loop_new(loop);
}

// The new-face split after a new edge or ring edge: the chosen fin's
// partner's loop and the fin's own loop go to `IMP_set_faces`.
void set_faces_from(IMP_context_t* context, HALFEDGE_s* plus_fin)
{
    // `fin_side` picks which side of the new edge becomes the new face: the loop of `fin` goes in
    // as the second loop, which `IMP_set_faces` turns into a face, while the loop across the edge
    // stays with the old face.
    HALFEDGE_s* fin = context->fin_side == 0 ? plus_fin : plus_fin->other;
    // The same loop on both sides means the edge did not divide anything, so there is no second
    // loop to make a face from.
    if (fin->loop == fin->other->loop) return;
    // An answer of 0 from the loop classification clears `ok`, which makes `IMP_imprint_intervals`
    // stop after this interval. The split itself stays in the body.
    context->ok = static_cast<unsigned char>(IMP_set_faces(context->faces, fin->other->loop, fin->loop, false));
}

}  // namespace

// True when just one of exactly two fins has a loop, or when both have loops but only one of the
// two faces has a surface. Two fins without loops, two faces that both have or both lack a
// surface, and any other number of fins all give false.
bool IMP__edge_one_sided(EDGE_s* edge)
{
    const std::vector<HALFEDGE_s*> fins = IMP__fins_of(edge);
    if (fins.size() != 2) return false;
    const bool in0 = fins[0]->loop != nullptr, in1 = fins[1]->loop != nullptr;
    if (in0 != in1) return true;
    if (!in0) return false;
    return (fins[0]->loop->face->surface == nullptr) != (fins[1]->loop->face->surface == nullptr);
}

// Returns true only when the vertex was grown, which callers take as the signal to run the
// tolerance consistency check there. False therefore covers both bad input, which is reported, and
// a vertex that already contains the end.
bool adjust_vx_to_contain_ecvec(VERTEX_s* vertex, IFA_e* ecvec, IFA_e* other, double tolerance)
{
    if (vertex == nullptr) {
        ERR_report(module, file, "adjust_vx_to_contain_ecvec", ERR_mild_interface, 0, "Supplied with null vertex!");
        return false;
    }
    if (DS_node_type(vertex) != VERTEX_nt) {
        ERR_report(module, file, "adjust_vx_to_contain_ecvec", ERR_mild_interface, 0, "Supplied with bad vertex");
        return false;
    }
    if (ecvec->halfedge != nullptr && DS_node_type(ecvec->halfedge) != HALFEDGE_nt) {
        ERR_report(module, file, "adjust_vx_to_contain_ecvec", ERR_mild_interface, 0,
                   "Supplied with bad ecvec halfedge");
        return false;
    }
    // The end's own radius starts from the tolerance of the edge it lies on, or half the linear
    // resolution without one, and is raised to a larger interval tolerance: an edge at 1e-5 with
    // an interval at 3e-5 gives 3e-5. It plays no part in the containment test below, only in how
    // far the vertex grows.
    double end_radius = ecvec->halfedge != nullptr && ecvec->halfedge->edge != nullptr
                            ? IMP__edge_tol(ecvec->halfedge->edge)
                            : 0.5 * RES_linear();
    if (IFA__is_set(tolerance) && !RES_is_within_half_precision(tolerance)) end_radius = std::max(end_radius, tolerance);
    if (vertex->point == nullptr) {
        ERR_report(module, file, "adjust_vx_to_contain_ecvec", ERR_mild_internal, 0, "vertex has no geom: $node",
                   N(vertex));
        return false;
    }
    const double vertex_radius = IMP__vertex_tol(vertex);
    if (IFA__within(ecvec->curve_cvec.pvec, vertex->point->pvec, 0.5 * RES_linear() + vertex_radius)) return false;
    IMP__grow_vertex(vertex, ecvec->curve_cvec.pvec, vertex_radius, end_radius, false);
    // Growth can bring the interval's other end within reach too. An end that has no vertex yet
    // then takes this one; an end that already has a vertex keeps it.
    if (other != nullptr && other->vertex == nullptr &&
        IFA__within(other->curve_cvec.pvec, vertex->point->pvec, IFA_tol_of_ecvec(other) + IMP__vertex_tol(vertex)))
        other->vertex = vertex;
    return true;
}

// Gives a new edge its geometry in one of three ways: a curve on each fin when the curve lies on
// the face's surface and the tolerance counts, a curve on the edge without a tolerance when it
// does not count, and otherwise a curve on the edge followed by the tolerance. It must run before
// the faces are sorted out, because `IMP_set_faces` reads the curves of the edges.
void attach(IMP_context_t* context, EDGE_s* edge, node* curve, const cvec* lower, const cvec* upper, double tolerance)
{
    FACE_s* face = edge->halfedge->loop != nullptr ? edge->halfedge->loop->face : nullptr;
    const bool sp = face != nullptr && is_sp_curve_on(curve, face->surface);
    const bool tiny = !IFA__is_set(tolerance) || RES_is_within_half_precision(tolerance);
    // A fin's vertex is the one it runs to, so the edge starts at the vertex of the opposite fin
    // and ends at the vertex of its own first fin.
    VERTEX_s* a = edge->halfedge->other->vertex;
    VERTEX_s* b = edge->halfedge->vertex;
    const bool exact_ends = (a == nullptr || !IFA__is_set(a->tolerance)) && (b == nullptr || !IFA__is_set(b->tolerance));
    if (context->copy_mode == 1 || context->copy_mode == 2) curve = GDS_plagiarize(curve, DS_temporary);
    // A tolerance on the edge or on either end vertex calls for a curve trimmed to the two ends.
    // An edge without a start vertex, such as a ring edge, skips this and keeps the whole curve,
    // as does an edge for which no trimmed curve could be made.
    if (!(tiny && exact_ends) && a != nullptr) {
        TRIMMED_CURVE_s* trimmed = nullptr;
        QCU_make_trimmed_curve(&trimmed, lower, upper, DS_temporary);
        if (trimmed != nullptr) curve = N(trimmed);
    }
    if (sp && !tiny) {
        // The two fins run opposite ways, so each gets its own copy: the '+' fin the forward one,
        // the '-' fin the one that is reversed when trimmed. Fins without a loop get no curve, and
        // the edge itself gets only the tolerance.
        node* forward = permanent_copy(curve);
        node* reversed = permanent_copy(curve);
        if (DS_node_type(reversed) == TRIMMED_CURVE_nt)
            GDS_reverse_trimmed_curve(reinterpret_cast<TRIMMED_CURVE_s*>(reversed));
        for (HALFEDGE_s* f : IMP__fins_of(edge))
            if (f->loop != nullptr) MOD_affix_geometry(N(f), f->sense == '+' ? forward : reversed, 1);
        if (MOD_set_edge_tol(nullptr, edge, tolerance, true, false, true) != MOD_tol_done)
            ERR_report(module, file, "attach", ERR_warning, 0, "Failed to set tol on $=node", N(edge));
        return;
    }
    if (tiny) {
        node* own = DS_node_permanence(curve) == DS_permanent ? curve : permanent_copy(curve);
        // The first try uses the curve itself when it is already permanent. If the model refuses
        // that node, a fresh permanent copy is attached in its place.
        if (MOD_affix_geometry(N(edge), own, 1) == MOD_not_legal) MOD_affix_geometry(N(edge), permanent_copy(curve), 1);
        return;
    }
    node* copy = has_temporary_dependent(curve) ? GDS_copy_with_dependents(curve, DS_permanent) : permanent_copy(curve);
    MOD_affix_geometry(N(edge), copy, 1);
    if (MOD_set_edge_tol(nullptr, edge, tolerance, true, true, true) != MOD_tol_done)
        ERR_report(module, file, "attach", ERR_warning, 0, "Failed to set tol on $=node", N(edge));
}

// Shrinks both intervals of a pair, so that one is not left to become an edge while the other is a
// point. A partner that is already a point is left alone, and the consistency check runs here only
// when the condensing call answers false.
void IMP__condense_pair(IMP_context_t* context, IFA_i* interval)
{
    if (!IMP__condense_intl(context, interval)) IMP__tol_consistency_at_vr(context, interval->lower->vertex, true);
    if (IFA_i* p = IMP__partner(interval); p != nullptr && p->type != IFA_point)
        if (!IMP__condense_intl(context, p)) IMP__tol_consistency_at_vr(context, interval->lower->vertex, true);
}

// Stops at the first edge that accepts the interval, so the order of faces and loops decides when
// several would do. An edge with both fins in a face can be tried twice.
bool IMP__coerce_intl_to_face_edges(IFA_i* interval, LIST_s* faces)
{
    for (int i = 1; i <= LIS_length(faces); ++i) {
        FACE_s* face = entry<FACE_s>(faces, i);
        int m = 0;
        for (LOOP_s* l = face->loop; l != nullptr && m < chain_limit; l = l->next, ++m)
            for (HALFEDGE_s* h : loop_fins(l))
                if (h->edge != nullptr && IMP__coerce_coi_intl_to_edge(interval, h->edge)) return true;
    }
    return false;
}

// Merges two vertices by folding together two neighbouring fins that meet at a common vertex X and
// whose far ends are the two vertices. It looks for such a pair with matching curves, moves the
// references from the dying edge and vertex to the survivors, and only then closes the zip. False
// means that no pair was found; the caller then falls back on merging the interval's ends.
bool IMP__zip_vertices(IMP_context_t* context, IFA_e* lower, IFA_e* upper)
{
    VERTEX_s* a = lower->vertex;
    VERTEX_s* b = upper->vertex;
    HALFEDGE_s* z = nullptr;
    int k = 0;
    for (HALFEDGE_s* h = a->halfedge; h != nullptr && z == nullptr && k < chain_limit; h = h->next_at_vx, ++k) {
        if (h->edge == nullptr) continue;
        for (HALFEDGE_s* f : IMP__fins_of(h->edge)) {
            if (f->loop == nullptr || !IMP__face_in_context(context, f->loop->face)) continue;
            HALFEDGE_s* candidate = nullptr;
            // A fin with the same sense as `h` runs to `a`, so the fin before it must start at
            // `b`: b to X to a. A fin of the other sense leaves `a`, so the fin after it must end
            // at `b`: a to X to b. In both cases `candidate` is the first fin of the pair and its
            // forward fin the second.
            if (f->sense == h->sense) {
                HALFEDGE_s* d = f->backward;
                if (d->edge != nullptr) {
                    // This is the start vertex of `d`: the start of the edge for a '+' fin, the
                    // end of the edge for a '-' fin.
                    VERTEX_s* picked = d->sense == '+' ? d->edge->halfedge->other->vertex : d->edge->halfedge->vertex;
                    if (picked == b) candidate = d;
                }
            } else if (f->forward->vertex == b) {
                candidate = f;
            }
            if (candidate == nullptr || candidate->edge == nullptr || candidate->forward->edge == nullptr) continue;
            tol_bounded_curve c1{}, c2{};
            tol_cvec s1{}, e1{}, s2{}, e2{};
            bool r1 = true, r2 = true;
            if (QTP_tol_bcurve_of_edge(&c1, &r1, &s1, &e1, candidate->edge, true) == nullptr) continue;
            if (QTP_tol_bcurve_of_edge(&c2, &r2, &s2, &e2, candidate->forward->edge, true) == nullptr) continue;
            const int answer = COI_bcurve_bcurve_apprx(&c1, &c2);
            if (answer != 0 && answer != 1) continue;
            // Only a candidate whose edge is not one-sided is taken. For a one-sided one the
            // search goes on, after an edge tolerance above 1e-6 has been cut to a tenth, for
            // instance 1e-4 to 1e-5.
            if (!IMP__edge_one_sided(candidate->edge)) {
                z = candidate;
                break;
            }
            if (IMP__edge_tol(candidate->edge) > 1e-6) {
                // The change is recorded before the write because the field is set directly here,
                // not through a modelling routine.
                MOD__record_change(N(candidate->edge), 1);
                candidate->edge->tolerance /= 10;
            }
        }
    }
    if (z == nullptr) return false;
    EDGE_s* dying = z->forward->edge;  // `MOD_close_zip` keeps the first edge
    EDGE_s* surviving = z->edge;
    // The caller's lists hold plain pointers and outlive this call, so the dying edge has to leave
    // them before the zip removes it.
    remove_from(context->degenerate_edges, dying);
    remove_from(context->touched_edges, dying);
    // The paired interval has to follow the merge: it is condensed, or, if already a point, its
    // lower vertex is grown to take in the upper one. Both ends belong to the same interval here,
    // so the break after the first partner avoids doing it twice.
    for (IFA_e* e : {lower, upper})
        if (IFA_i* p = e->interval == nullptr ? nullptr : IMP__partner(e->interval); p != nullptr) {
            if (p->type != IFA_point)
                IMP__condense_intl(context, p);
            else if (p->lower->vertex != nullptr && p->upper->vertex != nullptr && p->upper->vertex->point != nullptr)
                IMP__grow_vertex(p->lower->vertex, p->upper->vertex->point->pvec, IMP__vertex_tol(p->lower->vertex),
                                 IMP__vertex_tol(p->upper->vertex), false);
            if (p != nullptr) IMP__tol_consistency_at_vr(context, p->lower->vertex, true);
            break;
        }
    // The zip folds Z's forward fin onto Z: the vertex that fin runs to
    // goes, Z's start vertex stays.
    VERTEX_s* dying_vertex = z->forward->vertex;
    VERTEX_s* surviving_vertex = dying_vertex == a ? b : a;
    // The survivor overwrites the dying vertex's slot, so the list keeps its length and can hold
    // the survivor twice.
    if (int i = LIS_index_of_entry(context->vertices, 1, &dying_vertex); i != NULL_INT)
        LIS_insert_entries(context->vertices, &surviving_vertex, i, 1, LIS_overwrite_mode);
    for (int i = 1; i <= LIS_length(context->intervals); ++i) {
        IFA_i* interval = entry<IFA_i>(context->intervals, i);
        // Results already recorded by earlier intervals may name the dying edge. They are moved to
        // the survivor, with their sense turned round, while both edges still exist.
        if (interval != nullptr && interval->result == N(dying)) {
            interval->result = N(surviving);
            interval->result_sense = interval->result_sense == '+' ? '-' : '+';
        }
    }
    // Interval ends that sit on a fin of the dying edge move to the surviving edge's fin in the
    // same face. The match is by face and not by sense, so an end never changes face here.
    for (HALFEDGE_s* f : IMP__fins_of(dying))
        for (int i = 1; i <= LIS_length(context->intervals); ++i) {
            IFA_i* interval = entry<IFA_i>(context->intervals, i);
            if (interval == nullptr) continue;
            for (IFA_e* e : {interval->lower, interval->upper})
                if (e->halfedge == f)
                    for (HALFEDGE_s* g : IMP__fins_of(surviving))
                        if (g->loop != nullptr && f->loop != nullptr && g->loop->face == f->loop->face) e->halfedge = g;
        }
    // The dying edge's chain goes in front of the survivor's: with 2 ends on the dying edge and 3
    // on the survivor, the 2 come first and the count becomes 5. The old record is emptied so that
    // the ends are not reachable from two chains.
    if (IFA_edge* gone = IFA__edge_chain(dying, false); gone != nullptr && gone->head != nullptr) {
        IFA_edge* kept = IFA__edge_chain(surviving, true);
        IFA_e* last = gone->head;
        for (int n = 0; last->next_on_edge != nullptr && n < chain_limit; ++n) last = last->next_on_edge;
        last->next_on_edge = kept->head;
        kept->head = gone->head;
        kept->count += gone->count;
        gone->head = nullptr;
        gone->count = 0;
    }
    IMP__replace_vertex(dying_vertex, surviving_vertex, context);
    // Two exact vertices meet halfway, with half their distance as radius, so both old positions
    // lie on the new tolerance sphere: a gap of 4e-6 gives a radius of 2e-6. Both points are read
    // before the survivor's geometry is released. If either vertex has a tolerance, this step is
    // skipped and the position is not changed here.
    if (!IFA__is_set(a->tolerance) && !IFA__is_set(b->tolerance) && a->point != nullptr && b->point != nullptr) {
        const vector mid = 0.5 * (a->point->pvec + b->point->pvec);
        const double r = std::sqrt(IFA__squared_distance(a->point->pvec, b->point->pvec)) / 2;
        MOD_release_geometry(N(surviving_vertex), true);
        MOD_attach_geometry(N(surviving_vertex), N(EUL_create_point(mid, DS_permanent)), 1);
        if (r > 0.5 * RES_linear() && !RES_is_within_half_precision(r)) MOD_set_vertex_tol(surviving_vertex, r);
    }
    // Closing the zip comes after the lists, results, chains and vertex references have been
    // moved, since they are found through the dying edge and vertex. The consistency check follows
    // it, on the merged topology.
    MOD_close_zip(z, false);
    IMP__tol_consistency_at_vr(context, surviving_vertex, true);
    return true;
}

// Turns a point interval into one vertex shared by both ends. With a vertex at each end the two
// are merged; otherwise one vertex is found near the ends or made in the face, and an end that
// already had a vertex is moved to it.
void IMP__imprint_point(IMP_context_t* context, IFA_i* interval)
{
    IFA_e* lo = interval->lower;
    IFA_e* up = interval->upper;
    const double ctol = interval->curve_tolerance;
    bool tiny = !IFA__is_set(ctol) || RES_is_within_half_precision(ctol);
    VERTEX_s* vertex = nullptr;
    if (lo->vertex != nullptr && up->vertex != nullptr) {
        // Zipping is tried first because it also folds the two matching edges together. The plain
        // merge of the ends runs only when the vertices differ and there is nothing to zip.
        if (lo->vertex != up->vertex && !IMP__zip_vertices(context, lo, up)) IMP__coalesce_intl_end_vrs(context, interval);
        VERTEX_s* v = lo->vertex;
        if (adjust_vx_to_contain_ecvec(v, lo, up, ctol)) IMP__tol_consistency_at_vr(context, v, true);
        if (adjust_vx_to_contain_ecvec(up->vertex == nullptr ? v : up->vertex, up, lo, ctol))
            IMP__tol_consistency_at_vr(context, v, true);
        vertex = v;
    } else {
        vector centre = lo->curve_cvec.pvec;
        double radius = 0.5 * RES_linear();
        const double tl = IFA_tol_of_ecvec(lo), tu = IFA_tol_of_ecvec(up);
        // Both ends count only when both have a tolerance worth keeping; the ball then encloses
        // the two. Otherwise the lower end alone, with half the linear resolution as radius,
        // stands for the point.
        if (!RES_is_within_half_precision(tl) && !RES_is_within_half_precision(tu)) {
            IMP__enclosing_ball(&centre, &radius, lo->curve_cvec.pvec, up->curve_cvec.pvec, tl, tu);
            tiny = false;
        }
        vertex = IMP__find_vertex_near(context, centre, radius);
        if (vertex != nullptr) {
            vector c{};
            double r = 0;
            // A vertex found nearby is moved and widened to hold both its old ball and the new
            // one, so what it already covered stays covered. Its tolerance is only raised, never
            // lowered.
            IMP__enclosing_ball(&c, &r, vertex->point->pvec, centre, IMP__vertex_tol(vertex), radius);
            MOD__record_change(N(vertex->point), 1);
            vertex->point->pvec = c;
            if (!RES_is_within_half_precision(r) && r > IMP__vertex_tol(vertex)) MOD_set_vertex_tol(vertex, r);
        } else {
            vertex = IMP__make_isolated_vertex(context, centre, radius, tiny);
            if (vertex == nullptr) return;
            mark_new_if(vertex->halfedge->loop);
        }
    }
    // Chaining also sets each end's vertex, which is why the result below can be read from the
    // lower end in either branch.
    for (IFA_e* e : {lo, up}) {
        e->halfedge = vertex->halfedge;
        IMP__chain_end_at_vertex(vertex, e);
    }
    interval->result = N(lo->vertex);
}

// Makes no new edge: it records the existing edge that the interval runs along, or condenses the
// interval and its partner when it is too short. Finding no edge is a failure that stops the
// imprint.
void IMP__imprint_on_edge(IMP_context_t* context, IFA_i* interval)
{
    if (IMP__intl_too_short(interval, 1.0)) {
        IMP__condense_intl(context, interval);
        IMP__tol_consistency_at_vr(context, interval->lower->vertex, true);
        if (interval->upper->vertex != interval->lower->vertex)
            IMP__tol_consistency_at_vr(context, interval->upper->vertex, true);
        if (IFA_i* p = IMP__partner(interval); p != nullptr) {
            IMP__condense_intl(context, p);
            IMP__tol_consistency_at_vr(context, p->lower->vertex, true);
            if (p->upper->vertex != p->lower->vertex) IMP__tol_consistency_at_vr(context, p->upper->vertex, true);
        }
        return;
    }
    char sense = '+';
    HALFEDGE_s* h = IMP__edge_of_intl(&sense, context, interval);
    if (h == nullptr) {
        context->ok = 0;
        return;
    }
    EDGE_s* edge = h->edge;
    const double t = interval->curve_tolerance;
    // The edge is widened only for a set tolerance that exceeds both the linear resolution and the
    // edge's own. The last call stands at the end of the condition so that it runs only when
    // widening is really wanted.
    if (IFA__is_set(t) && t > RES_linear() && t > IMP__edge_tol(edge) && IFA_unmark_edge_for_tol(edge))
        IMP__make_edge_tolerant(context, edge, t);
    if (!context->ok) return;
    interval->result = N(edge);
    interval->result_sense = sense;
    // Both ends get the fin that runs the same way as the interval's curve: the edge's first fin
    // for '+', the opposite one for '-'.
    interval->lower->halfedge = interval->upper->halfedge = sense == '+' ? edge->halfedge : edge->halfedge->other;
}

// Finds or makes the end vertices, then picks the Euler operation from what is there. Two vertices
// in one loop split that loop, two in different loops join them, and a single vertex grows a spur.
// Intervals that turn out too short are condensed with their partner instead.
void IMP__imprint_edge(IMP_context_t* context, IFA_i* interval)
{
    IFA_e* lo = interval->lower;
    IFA_e* up = interval->upper;
    double tl = 0, tu = 0;
    end_tolerances(&tl, &tu, interval);
    const double ti = IMP__intl_tol(interval);
    if (lo->vertex == nullptr) lo->vertex = IMP__find_vertex_near(context, lo->curve_cvec.pvec, tl);
    if (up->vertex == nullptr) up->vertex = IMP__find_vertex_near(context, up->curve_cvec.pvec, tu);
    if (lo->vertex != nullptr) IMP__chain_end_at_vertex(lo->vertex, lo);
    if (up->vertex != nullptr) IMP__chain_end_at_vertex(up->vertex, up);
    // With no vertex at either end there is nothing to start an edge from, so one is made at the
    // lower end. The upper end is searched again because the new vertex may lie within its
    // tolerance; if it does not, the interval becomes a spur from the lower end.
    if (lo->vertex == nullptr && up->vertex == nullptr) {
        VERTEX_s* v = IMP__make_isolated_vertex(context, lo->curve_cvec.pvec, tl, false);
        if (v == nullptr) return;
        IMP__chain_end_at_vertex(v, lo);
        up->vertex = IMP__find_vertex_near(context, up->curve_cvec.pvec, tu);
        if (up->vertex != nullptr) IMP__chain_end_at_vertex(up->vertex, up);
    }
    for (auto [e, other] : {std::pair{lo, up}, std::pair{up, lo}})
        if (e->vertex != nullptr && adjust_vx_to_contain_ecvec(e->vertex, e, other, ti))
            IMP__tol_consistency_at_vr(context, e->vertex, true);
    if (IMP__intl_too_short(interval, 1.0)) {
        IMP__condense_pair(context, interval);
        return;
    }
    if (!context->ok) return;
    EDGE_s* edge = nullptr;
    HALFEDGE_s* result_fin = nullptr;
    if (lo->vertex != nullptr && up->vertex != nullptr) {
        HALFEDGE_s* hl = nullptr;
        HALFEDGE_s* hu = nullptr;
        bool dropped = false;
        IMP__find_halfedges(&hl, &hu, &dropped, context, interval);
        if (dropped) {
            IMP__condense_pair(context, interval);
            return;
        }
        // Without a fin at each end no edge is made: the interval keeps no result, and this line
        // leaves `ok` as it is. Fins on different faces, by contrast, are a failure.
        if (hl == nullptr || hu == nullptr) return;
        if (hl->loop->face != hu->loop->face) {
            context->ok = 0;
            return;
        }
        if (hl->loop == hu->loop) {
            LOOP_s* loop = hl->loop;
            // Read before the split, while the loop is still whole. If it was new, the loop that
            // the split adds is marked new as well.
            const bool loop_new = QTP_enquire_loop_heritage(loop) == 0;
            HALFEDGE_s* plus = nullptr;
            if (hl == hu && hl->edge == nullptr && !IMP__intl_on_inner_side(context, hl, interval)) {
                plus = EUL_make_edge_loop(hu, hl);
                EUL__log_edge_neighbourhood(plus->edge, 2);
            } else {
                plus = EUL_make_edge_loop(hl, hu);
            }
            edge = plus->edge;
            if (loop_new) mark_new_if(plus->loop == loop ? plus->other->loop : plus->loop);
            attach(context, edge, interval->curve, &lo->curve_cvec, &up->curve_cvec, ti);
            result_fin = plus;
            set_faces_from(context, plus);
        } else {
            const int la = QTP_enquire_loop_heritage(hl->loop), lb = QTP_enquire_loop_heritage(hu->loop);
            // Joining leaves a single loop, so a new loop that meets an old one has to be marked
            // beforehand; afterwards the two could not be told apart. No faces are sorted out in
            // this branch, because joining loops divides nothing.
            if ((la == 0) != (lb == 0)) QTP_mark_loop_part_old(la == 0 ? hl->loop : hu->loop);
            result_fin = EUL_add_edge_kill_loop(hl, hu);
            edge = result_fin->edge;
            attach(context, edge, interval->curve, &lo->curve_cvec, &up->curve_cvec, ti);
        }
    } else {
        const bool from_upper = up->vertex != nullptr;
        IFA_e* at = from_upper ? up : lo;
        IFA_e* free_end = from_upper ? lo : up;
        const double free_tol = from_upper ? tl : tu;
        bool dropped = false;
        HALFEDGE_s* h = IMP__find_halfedge(&dropped, context, from_upper ? 1 : 0, interval);
        if (h == nullptr) {
            if (dropped) IMP__condense_pair(context, interval);
            return;
        }
        VERTEX_s* v = EUL_make_edge_vertex(h);
        edge = v->halfedge->edge;
        // The spur's '+' fin runs to the new vertex; grown from the upper
        // end that is against the interval's curve, so the edge is turned
        // round to run from the lower end to the upper one like its curve.
        if (from_upper) EUL_g_reverse_edge(edge);
        EUL__log_edge_neighbourhood(edge, 2);
        // The new vertex gets its point before the curve is attached. It gets a tolerance only
        // above half the linear resolution, so an exact end stays an exact vertex.
        MOD_attach_geometry(N(v), N(EUL_create_point(free_end->curve_cvec.pvec, DS_permanent)), 1);
        if (free_tol > 0.5 * RES_linear() && !RES_is_within_half_precision(free_tol)) MOD_set_vertex_tol(v, free_tol);
        LIS_append_pointer(context->vertices, v);
        IMP__chain_end_at_vertex(v, free_end);
        (void)at;
        attach(context, edge, interval->curve, &lo->curve_cvec, &up->curve_cvec, ti);
        // The fin running from the lower end's vertex to the upper one's.
        result_fin = edge->halfedge->vertex == up->vertex ? edge->halfedge : edge->halfedge->other;
    }
    if (edge == nullptr) return;
    LIS_append_pointer(context->edges, edge);
    interval->result = N(edge);
    // The sense is that of the fin running from the lower end to the upper one, so it tells how
    // the edge lies against the interval.
    interval->result_sense = result_fin->sense;
}

// Imprints a closed curve as an edge without joining it to existing vertices. A ring so small that
// it lies within its own tolerance becomes a point instead, and its partner has to follow.
void imp_ring(IMP_context_t* context, IFA_i* interval)
{
    const double t = IMP__intl_tol(interval);
    if (IFA__is_set(t) && !RES_is_within_half_precision(t)) {
        // Both ends are set to the lower point because a ring closes on itself; the test is
        // whether the whole curve from that point round to it is short.
        cvec s = interval->lower->curve_cvec, e = interval->lower->curve_cvec;
        if (QCU_short_curve(&s, &e, t, t, t, nullptr, nullptr, false)) {
            ERR_report(module, file, "imp_ring", ERR_warning, 0, "$=IFA_i is tiny ring interval", interval);
            interval->type = IFA_point;
            interval->lower->ring = interval->upper->ring = 0;
            if (IFA_i* p = IMP__partner(interval); p != nullptr) {
                // A partner that is already an edge can no longer become a point, so the pair
                // cannot be made to agree and the imprint stops.
                if (p->result != nullptr && DS_node_type(p->result) == EDGE_nt) {
                    ERR_report(module, file, "imp_ring", ERR_mild_internal, 0,
                               "$IFA_i condensed to point but paired intl $IFA_i was imprinted as an edge!", interval,
                               p);
                    context->ok = 0;
                    return;
                }
                ERR_report(module, file, "imp_ring", ERR_warning, 0, "Condense partner $=IFA_i as well", p);
                // The partner is only retyped here. `IMP_imprint_interval` goes by the type, so it
                // takes the point path when its own turn comes.
                p->type = IFA_point;
                p->lower->ring = p->upper->ring = 0;
            }
            IMP__imprint_point(context, interval);
            return;
        }
    }
    FACE_s* face = IMP__find_face(context, interval->lower->curve_cvec.pvec, false);
    if (face == nullptr) {
        context->ok = 0;
        return;
    }
    // The ring adds two loops to the face, one on each side of the edge. Both are marked new, and
    // the curve is attached, before the faces are sorted out.
    HALFEDGE_s* plus = EUL_make_ring_loops(face);
    EDGE_s* edge = plus->edge;
    attach(context, edge, interval->curve, &interval->lower->curve_cvec, &interval->upper->curve_cvec, t);
    mark_new_if(plus->loop);
    mark_new_if(plus->other->loop);
    set_faces_from(context, plus);
    interval->result = N(edge);
    interval->result_sense = plus->sense;
    LIS_append_pointer(context->edges, edge);
}

void IMP_imprint_interval(IMP_context_t* context, IFA_i* interval)
{
    context->current_interval = interval;
    IFA_i* partner = IMP__partner(interval);
    // When the partner runs along a tolerant edge, this interval must be at least as loose: an
    // unset tolerance or 1e-6 against an edge at 1e-5 becomes 1e-5, while 1e-4 stays. With the
    // wider tolerance the interval may now fit an existing edge of the faces. This comes before
    // the switch so that the switch sees the type as it is afterwards.
    if (partner != nullptr && partner->type == IFA_on_edge && interval->type != IFA_on_edge &&
        partner->lower->halfedge != nullptr && partner->lower->halfedge->edge != nullptr) {
        EDGE_s* e = partner->lower->halfedge->edge;
        if (IFA__is_set(e->tolerance) &&
            (!IFA__is_set(interval->curve_tolerance) || e->tolerance > interval->curve_tolerance)) {
            interval->curve_tolerance = e->tolerance;
            IMP__coerce_intl_to_face_edges(interval, context->faces);
        }
    }
    switch (interval->type) {
    case IFA_point:
        IMP__imprint_point(context, interval);
        return;
    case IFA_on_edge:
        IMP__imprint_on_edge(context, interval);
        return;
    default:
        break;
    }
    // An existing edge that already covers the interval is reused, which avoids a second edge on
    // top of it. The ends then go to its vertices: for '+' the lower end to the start of the edge,
    // for '-' to its end.
    if (partner != nullptr && partner->type == IFA_on_edge && IMP__find_coincident_edge(context, interval)) {
        auto* edge = reinterpret_cast<EDGE_s*>(interval->result);
        VERTEX_s* start = edge->halfedge->other->vertex;
        VERTEX_s* end = edge->halfedge->vertex;
        const bool plus = interval->result_sense == '+';
        IMP__chain_end_at_vertex(plus ? start : end, interval->lower);
        IMP__chain_end_at_vertex(plus ? end : start, interval->upper);
        return;
    }
    if (interval->type == IFA_within && interval->lower->ring)
        imp_ring(context, interval);
    else
        IMP__imprint_edge(context, interval);
}

// ---------------------------------------------------------------------------
// The steps of one imprint
// ---------------------------------------------------------------------------

void IMP_update_face_intervals(FACE_s* face)
{
    // An edge with both fins in this face is met once from each fin, so its intervals are updated
    // twice.
    int m = 0;
    for (LOOP_s* l = face->loop; l != nullptr && m < chain_limit; l = l->next, ++m)
        for (HALFEDGE_s* h : loop_fins(l))
            if (h->edge != nullptr) IFA_update_intervals(h->edge);
}

void IMP_attach_face_ecvecs(FACE_s* face)
{
    // Each edge is listed once, even when both its fins lie in this face, so that its ends are
    // attached a single time. Collecting first also keeps the walk apart from the attaching.
    std::vector<EDGE_s*> edges;
    int m = 0;
    for (LOOP_s* l = face->loop; l != nullptr && m < chain_limit; l = l->next, ++m)
        for (HALFEDGE_s* h : loop_fins(l))
            if (h->edge != nullptr && std::find(edges.begin(), edges.end(), h->edge) == edges.end())
                edges.push_back(h->edge);
    for (EDGE_s* e : edges) IMP_attach_ecvecs_to_edge(e);
}

// Returns true when the context is ready to use. False comes with 0 when the face has no
// intervals, and with 2 when its record is already flagged. Since 0 is also the answer on success,
// the caller has to go by the return value.
bool IMP_start_context(int* answer, IMP_context_t* context, FACE_s* face, int copy_mode, int fin_side,
                       LIST_s* degenerate_edges, LIST_s* touched_edges)
{
    IFA_face* record = IFA__face_chain(face, false);
    if (record == nullptr || record->head == nullptr) {
        *answer = 0;
        return false;
    }
    if (record->flag != 0) {
        *answer = 2;
        return false;
    }
    *context = IMP_context_t{};
    // The edge list is handed back: it is made before the work mark.
    context->edges = LIS_create(LIS_pointer_type, LIS_temporary);
    // The lists created from here on are given up when `IMP_finish_context` clears back to this
    // mark.
    context->mark = DS_temp_mark();
    context->face = face;
    context->intervals_head = record->head;
    context->ok = 1;
    context->copy_mode = copy_mode;
    context->fin_side = static_cast<unsigned char>(fin_side);
    for (double& b : context->box) b = NULL_DOUBLE;
    context->degenerate_edges = degenerate_edges;
    context->touched_edges = touched_edges;
    context->faces = LIS_create(LIS_pointer_type, LIS_temporary);
    context->intervals = LIS_create(LIS_pointer_type, LIS_temporary);
    context->vertices = LIS_create(LIS_pointer_type, LIS_temporary);
    // The list starts with the one face; `IMP_set_faces` adds those split off from it and takes
    // back the last when it is merged again.
    LIS_append_pointer(context->faces, face);
    int k = 0;
    for (IFA_i* i = record->head; i != nullptr && k < chain_limit; i = i->next_on_face, ++k)
        LIS_append_pointer(context->intervals, i);
    int m = 0;
    for (LOOP_s* l = face->loop; l != nullptr && m < chain_limit; l = l->next, ++m)
        for (HALFEDGE_s* h : loop_fins(l)) {
            VERTEX_s* v = h->vertex;
            // Several fins can run to one vertex, so a vertex already listed is skipped. Its
            // interval ends are chained the first time it is met.
            if (v == nullptr || LIS_index_of_entry(context->vertices, 1, &v) != NULL_INT) continue;
            LIS_append_pointer(context->vertices, v);
            for (IFA_i* i = record->head; i != nullptr; i = i->next_on_face)
                for (IFA_e* e : {i->lower, i->upper})
                    if (e->vertex == v) IMP__chain_end_at_vertex(v, e);
        }
    *answer = 0;
    return true;
}

bool IMP_split_face_edges(IMP_context_t* context)
{
    // The edges are collected before any is split, because splitting changes the loops being
    // walked. Only edges that have a chain of interval ends are taken, each once.
    std::vector<EDGE_s*> edges;
    int m = 0;
    for (LOOP_s* l = context->face->loop; l != nullptr && m < chain_limit; l = l->next, ++m)
        for (HALFEDGE_s* h : loop_fins(l))
            if (h->edge != nullptr && IFA__edge_chain(h->edge, false) != nullptr &&
                std::find(edges.begin(), edges.end(), h->edge) == edges.end())
                edges.push_back(h->edge);
    for (EDGE_s* e : edges) {
        IMP__split_edge(context, e);
        if (!context->ok) return false;
    }
    return true;
}

// Works in list order, and later intervals build on the vertices and edges made by earlier ones.
// The first failure stops the run with false; nothing done before it is undone here.
bool IMP_imprint_intervals(IMP_context_t* context)
{
    for (int i = 1; i <= LIS_length(context->intervals); ++i) {
        IFA_i* interval = entry<IFA_i>(context->intervals, i);
        if (interval == nullptr) continue;
        IMP_imprint_interval(context, interval);
        if (!context->ok) return false;
    }
    return true;
}

// Adds to the caller's list the edges that were there before this imprint and have interval ends
// chained at one or both of their vertices. Edges made by the imprint are left out. It needs the
// context's lists, so it has to run before `IMP_finish_context`.
void IMP_note_touched_edges(IMP_context_t* context)
{
    if (context->touched_edges == nullptr) return;
    for (int i = 1; i <= LIS_length(context->faces); ++i) {
        FACE_s* face = entry<FACE_s>(context->faces, i);
        int m = 0;
        for (LOOP_s* l = face->loop; l != nullptr && m < chain_limit; l = l->next, ++m)
            for (HALFEDGE_s* h : loop_fins(l)) {
                EDGE_s* e = h->edge;
                if (e == nullptr || LIS_index_of_entry(context->edges, 1, &e) != NULL_INT) continue;
                if (IMP__vertex_ecvecs(e->halfedge->vertex) == nullptr &&
                    IMP__vertex_ecvecs(e->halfedge->other->vertex) == nullptr)
                    continue;
                LIS_add_unique(context->touched_edges, &e);
            }
    }
}

// Ends the imprint and hands the list of new edges to the caller. That list was made before the
// mark and survives the clearing; the face, interval and vertex lists were made after it and must
// not be used again.
LIST_s* IMP_finish_context(IMP_context_t* context)
{
    LIST_s* edges = context->edges;
    DS_temp_clear(context->mark);
    context->mark = nullptr;
    if (IFA_face* record = IFA__face_chain(context->face, false); record != nullptr) {
        record->flag = 1;
        DS_detach_ephemeral(record);
    }
    return edges;
}

// Makes `end` belong to the vertex, both by its own pointer and by the vertex's chain, and holds
// it there just once however often it is called. A null vertex or end is ignored.
void IMP__chain_end_at_vertex(VERTEX_s* vertex, IFA_e* end)
{
    if (vertex == nullptr || end == nullptr) return;
    // An end moving from another vertex's chain leaves it first, the ends
    // after it staying chained there.
    IMP__unchain_end(end->vertex != vertex ? end->vertex : nullptr, end);
    end->vertex = vertex;
    // An end already in the vertex's chain stays where it is: clearing its
    // link would cut off the ends chained after it.
    int n = 0;
    for (IFA_e* e = IMP__vertex_ecvecs(vertex); e != nullptr && n < chain_limit; e = e->next_at_vertex, ++n)
        if (e == end) return;
    end->next_at_vertex = nullptr;
    IMP_chain_ecvecs_at_vertex(vertex, end);
}
