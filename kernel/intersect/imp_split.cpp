// IMP_SPLIT: before the intervals of a face are imprinted, every edge of
// the face on which interval ends were chained is split at those ends.
// Ends within tolerance of each other along the edge, or of the edge's own
// vertices, are gathered into clusters first; each cluster gives one vertex.
#include "kernel/intersect/imp.h"

#include "kernel/base/err.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr const char* module = "IMP";
constexpr const char* file = "IMP_SPLIT";
// Upper bound for the walks that carry a counter or a size check, so that a chain linked back on
// itself ends the loop instead of hanging it.
constexpr int chain_limit = 100000;
// A chain taken from a vertex is cut once this many ends have been counted, with a report, since
// such a length is read as a sign of corruption.
constexpr int vertex_chain_limit = 100;

node* N(void* p) { return static_cast<node*>(p); }

// Compares by address, not by position. An end lying beyond chain_limit links counts as not held.
bool chain_holds(const IFA_e* chain, const IFA_e* ecvec)
{
    int k = 0;
    for (const IFA_e* e = chain; e != nullptr && k < chain_limit; e = e->next_at_vertex, ++k)
        if (e == ecvec) return true;
    return false;
}

// Adds at the tail, so the order of arrival is kept. The link of e is overwritten, so a caller
// walking another chain must fetch the successor before calling.
void append_to_chain(IMP_cluster_t* c, IFA_e* e)
{
    // An end already in the chain must not be relinked: clearing its link would drop everything
    // after it, and counting it again would falsify count.
    if (chain_holds(c->ecvecs, e)) return;
    e->next_at_vertex = nullptr;
    if (c->ecvecs == nullptr) {
        c->ecvecs = e;
    } else {
        IFA_e* last = c->ecvecs;
        for (int k = 0; last->next_at_vertex != nullptr && k < chain_limit; ++k) last = last->next_at_vertex;
        last->next_at_vertex = e;
    }
    ++c->count;
}

// Failure is signalled by the null curve pointer, which is what callers test.
cvec null_cvec() { return {nullptr, {NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE}, NULL_DOUBLE}; }

// The point relaxed onto the curve (a null cvec on failure); a relaxation
// that fails even in its loose mode gives up quietly enough for the split to
// go on.
cvec relax_to_curve(vector point, node* curve, double limit)
{
    // The strict relaxation comes first and the loose one only after it fails, with the estimate
    // computed afresh in between.
    cvec out = null_cvec();
    REL_cu_est_s estimate{};
    REL_est_parm_on_curve(&estimate, curve, point);
    int code = 0;
    if (!REL_to_curve(&out, &code, 1, &estimate, 0)) {
        ERR_report(module, file, "rel_to_curve", ERR_mild_internal, 0, "REL failure from $v to $node Try loose relaxation",
                   point, curve);
        REL_est_parm_on_curve(&estimate, curve, point);
        if (!REL_to_curve(&out, &code, 0, &estimate, 0)) {
            ERR_report(module, file, "rel_to_curve", ERR_mild_internal, 0, "Loose REL failure - give up now");
            return null_cvec();
        }
    }
    // An SP_CURVE result further than limit from the point is tried once more from a different
    // estimate. If that relaxation fails, a null cvec is returned; if it converges but is still
    // too far, this is only reported and the far point is returned. An unset limit skips the whole
    // check.
    if (IFA__is_set(limit) && !IFA__within(out.pvec, point, limit) && DS_node_type(curve) == SP_CURVE_nt) {
        REL_est_parm_on_sp_curve(&estimate, point, point, reinterpret_cast<SP_CURVE_s*>(curve), 0);
        if (!REL_to_curve(&out, &code, 1, &estimate, 0)) return null_cvec();
        if (!IFA__within(out.pvec, point, limit))
            ERR_report(module, file, "rel_to_curve", ERR_warning, 0, "SECOND REL relaxed further than $f !!", limit);
    }
    return out;
}

// Like relax_to_curve, but confined to the piece between start and end and without a second
// attempt.
cvec relax_to_b_curve(vector point, const cvec* start, const cvec* end)
{
    cvec out = null_cvec();
    int code = 0;
    if (REL_to_bounded_curve(&out, &code, start, end, point, 1, nullptr)) return out;
    ERR_report(module, file, "rel_to_b_curve", ERR_mild_internal, 0, "REL failure from $v to $node", point,
               start->curve);
    return null_cvec();
}

// What the helpers need to know about the one edge being split. It owns nothing: start and end
// point at locals of IMP__split_edge, so it must not outlive that call.
struct split_state {
    IMP_context_t* context;
    EDGE_s* edge;
    VERTEX_s* a;  // start vertex (the other fin's)
    VERTEX_s* b;  // end vertex (the primary halfedge's)
    bool no_vertices;
    // Both ends share one vertex, so testing b after a would repeat the same test. It is also true
    // when both are null, which is why no_vertices is checked first.
    bool closed;
    const cvec* start;
    const cvec* end;
    bool intersection_curve;
};

// Takes the vertex into the cluster when their balls meet; true when taken.
bool absorb_vertex(IMP_cluster_t* c, VERTEX_s* v)
{
    if (v == nullptr || v->point == nullptr) return false;
    // The radius covers the ends already chained at the vertex as well as its own tolerance. With
    // a cluster tolerance of 0.01 and a radius of 0.02, centres up to 0.03 apart meet.
    const double rv = IMP__vertex_ball_radius(v);
    if (!IFA__within(c->centre, v->point->pvec, c->tolerance + rv)) return false;
    c->vertex = v;
    const bool v_exact = !IFA__is_set(v->tolerance);
    // When both are exact the cluster keeps its centre and tolerance. Otherwise the ball is
    // recomputed from both, and the cluster stays inexact from then on.
    if (!(c->exact && v_exact)) {
        IMP__enclosing_ball(&c->centre, &c->tolerance, c->centre, v->point->pvec, c->tolerance, rv);
        c->exact = 0;
    }
    return true;
}

// The vertex's whole chain becomes the cluster's (counted, and detached
// from the vertex).
void take_vertex_chain(IMP_cluster_t* c, IFA_e* ecvec)
{
    // The end is chained at the vertex before the vertex's chain is read, so that it is part of
    // what the cluster takes over.
    IMP_chain_ecvecs_at_vertex(c->vertex, ecvec);
    IFA_e* chain = IMP__vertex_ecvecs(c->vertex);
    int count = 0;
    for (IFA_e* e = chain; e != nullptr; e = e->next_at_vertex)
        if (++count >= vertex_chain_limit) {
            ERR_report(module, file, "init_cluster_element", ERR_mild_internal, 0,
                       "Possible ecvec next_v chain corruption?");
            e->next_at_vertex = nullptr;
            break;
        }
    // With the chain detached, chain_cluster_at can later attach the finished one to the vertex
    // afresh.
    if (chain != nullptr) DS_detach_ephemeral(chain);
    c->ecvecs = chain;
    c->count = count;
}

// Makes a cluster from one interval end, and lets it take in an end vertex of the edge if their
// balls meet. The fields ecvecs and vertex are read before being set here, so the block has to
// arrive with them null.
IMP_cluster_t* init_cluster_element(const split_state& s, IFA_e* ecvec)
{
    auto* c = static_cast<IMP_cluster_t*>(DS_alloc(sizeof(IMP_cluster_t), 2, nullptr));
    const double te = IFA_tol_of_ecvec(ecvec);
    const double half = IMP__half_precision();
    // On a tolerant edge each fin in a loop may have its own curve, so the end has one point per
    // curve. The ball is centred on their mean and reaches the furthest: points 0.002 apart give a
    // radius of 0.001, and an end tolerance of 0.0001 makes the tolerance 0.0011.
    if (IFA__is_set(s.edge->tolerance)) {
        std::vector<vector> points;
        for (HALFEDGE_s* f : IMP__fins_of(s.edge)) {
            if (f->loop == nullptr || f->curve == nullptr) continue;
            // The end already lies on this curve, so its own point serves without relaxation.
            if (f->curve == ecvec->edge_cvec.curve) {
                points.push_back(ecvec->edge_cvec.pvec);
                continue;
            }
            const cvec on = relax_to_curve(ecvec->edge_cvec.pvec, f->curve, 10 * s.edge->tolerance);
            if (on.curve != nullptr) points.push_back(on.pvec);
        }
        // If no fin yields a point, the end's own point stands in, which also keeps the division
        // below away from zero.
        if (points.empty()) points.push_back(ecvec->edge_cvec.pvec);
        vector centre{0, 0, 0};
        for (const vector& p : points) centre = centre + p;
        centre = (1.0 / static_cast<double>(points.size())) * centre;
        double radius = 0;
        for (const vector& p : points) radius = std::max(radius, std::sqrt(IFA__squared_distance(p, centre)));
        c->centre = centre;
        c->tolerance = radius + te;
        c->exact = 0;
    } else {
        c->centre = ecvec->edge_cvec.pvec;
        c->tolerance = half;
        c->exact = 1;
        // The end's tolerance replaces half precision, and the cluster becomes inexact, only when
        // it is larger by more than RES_is_within_half_precision lets pass.
        if (te > half && !RES_is_within_half_precision(te)) {
            c->tolerance = te;
            c->exact = 0;
        }
    }
    c->alive = 1;
    // The start vertex is tried first and wins if both would match.
    if (!s.no_vertices && (absorb_vertex(c, s.a) || (!s.closed && absorb_vertex(c, s.b)))) take_vertex_chain(c, ecvec);
    if (c->ecvecs == nullptr) {
        ecvec->next_at_vertex = nullptr;
        c->ecvecs = ecvec;
        c->count = 1;
    }
    return c;
}

bool clusters_overlap(const split_state& s, const IMP_cluster_t* f, const IMP_cluster_t* h)
{
    const double plain = f->tolerance + h->tolerance;
    double sum = plain;
    // On an intersection curve very small sums are raised to a floor: two tolerances of 5e-9 add
    // up to 1e-8 and are tested as 1.25e-8. The final comparison on the curve uses the unraised
    // sum.
    if (s.intersection_curve && sum <= 1.25e-8) sum = 1.25e-8;
    if (IFA__within(f->centre, h->centre, sum)) return true;
    if (!IFA__closer_than(f->centre, h->centre, 10 * sum)) return false;
    cvec pf{}, ph{};
    if (!COI_pvec_cvecs_apprx(&pf, f->centre, s.start, s.end, sum)) return false;
    if (!COI_pvec_cvecs_apprx(&ph, h->centre, s.start, s.end, plain)) return false;
    return IFA__within(pf.pvec, ph.pvec, plain);
}

// Moves h into f and marks h dead; it stays in the caller's list until that is swept. False means
// that the two held different vertices, so the edge's ends fall together within tolerance.
bool merge_clusters(IMP_cluster_t* f, IMP_cluster_t* h)
{
    // The members are copied out first because append_to_chain clears each link as it goes, which
    // would end a direct walk after one step.
    std::vector<IFA_e*> members;
    for (IFA_e* e = h->ecvecs; e != nullptr && static_cast<int>(members.size()) < chain_limit; e = e->next_at_vertex)
        members.push_back(e);
    for (IFA_e* e : members) append_to_chain(f, e);
    // Two exact clusters merge without growing: f keeps its own centre and tolerance.
    if (!(f->exact && h->exact)) {
        IMP__enclosing_ball(&f->centre, &f->tolerance, f->centre, h->centre, f->tolerance, h->tolerance);
        f->exact = 0;
    }
    if (f->vertex != nullptr && h->vertex != nullptr) {
        if (f->vertex == h->vertex) {
            h->alive = 0;
            return true;
        }
        ERR_report(module, file, "merge_clusters", ERR_warning, 0,
                   "Two clusters to be merged refer to $=node and $=node, which are the edge ends - conclude that "
                   "edge is degenerate w.r.t. tolerances",
                   N(f->vertex), N(h->vertex));
        // No single vertex can stand for both ends, so f's is kept, and the false result makes
        // split_at_clusters condense instead of split.
        h->vertex = f->vertex;
        h->alive = 0;
        return false;
    }
    if (h->vertex != nullptr) f->vertex = h->vertex;
    h->alive = 0;
    return true;
}

// Builds a cluster for each end not yet covered, then merges until a pass changes nothing. The
// result holds the live clusters in the order they were created, not in their order along the
// edge.
std::vector<IMP_cluster_t*> make_clusters(bool* distinct, const split_state& s, IFA_e* chain)
{
    std::vector<IMP_cluster_t*> clusters;
    *distinct = true;
    std::vector<IFA_e*> ends;
    for (IFA_e* e = chain; e != nullptr && static_cast<int>(ends.size()) < chain_limit; e = e->next_on_edge)
        ends.push_back(e);
    for (IFA_e* e : ends) {
        bool taken = false;
        // A cluster that took in a vertex also took that vertex's whole chain, which may hold ends
        // still to come in this loop. Those must not start a second cluster.
        for (IMP_cluster_t* c : clusters)
            if (c->vertex != nullptr && chain_holds(c->ecvecs, e)) taken = true;
        if (!taken) clusters.push_back(init_cluster_element(s, e));
    }
    bool merged = true;
    // A merge can enlarge a ball enough to reach a cluster it missed before, hence the repeated
    // passes. Their number is capped at one more than the number of clusters, and a degenerate
    // finding stops them after the current pass.
    for (int pass = 0; merged && *distinct && pass <= static_cast<int>(clusters.size()); ++pass) {
        merged = false;
        for (IMP_cluster_t* f : clusters) {
            if (!f->alive) continue;
            for (IMP_cluster_t* h : clusters) {
                if (h == f || !h->alive || !f->alive) continue;
                // The merge below is written ahead of the old flag so that it is carried out even
                // when distinct is already false.
                if (!clusters_overlap(s, f, h)) continue;
                *distinct = merge_clusters(f, h) && *distinct;
                merged = true;
            }
            // A ball that has grown by merging may now reach an end vertex that none of its
            // members reached alone.
            if (!s.no_vertices && f->vertex == nullptr) {
                IFA_e* first = f->ecvecs;
                if (absorb_vertex(f, s.a) || (!s.closed && absorb_vertex(f, s.b))) {
                    // The members after the first are remembered here, because take_vertex_chain
                    // replaces the cluster's chain with the vertex's. They are appended again
                    // below, each successor being read before its link is overwritten.
                    IFA_e* rest = first->next_at_vertex;
                    take_vertex_chain(f, first);
                    if (rest != nullptr) {
                        IMP_cluster_t tmp{rest, 0, {}, 0, 0, nullptr, 1};
                        for (IFA_e* e = tmp.ecvecs; e != nullptr;) {
                            IFA_e* next = e->next_at_vertex;
                            append_to_chain(f, e);
                            e = next;
                        }
                    }
                }
            }
        }
    }
    clusters.erase(std::remove_if(clusters.begin(), clusters.end(), [](const IMP_cluster_t* c) { return !c->alive; }),
                   clusters.end());
    return clusters;
}

// Fills order with cluster indices along the curve from start to end: {2, 0, 1} means that
// clusters[2] comes first. Fewer than two clusters need no geometry and succeed at once.
bool order_vxs_along_edge(std::vector<int>* order, const std::vector<IMP_cluster_t*>& clusters, const split_state& s)
{
    const int n = static_cast<int>(clusters.size());
    order->assign(std::max(n, 1), 0);
    if (n < 2) return true;
    node* curve = s.start->curve;
    std::vector<cvec> points(n);
    for (int k = 0; k < n; ++k) {
        IMP_cluster_t* c = clusters[k];
        if (IFA__is_set(s.edge->tolerance)) {
            points[k] = relax_to_curve(c->centre, curve, 10 * s.edge->tolerance);
        } else {
            // On an exact edge the first member lying on this very curve supplies the point, along
            // with its stored parameter. Without one, the centre is used with the parameter unset.
            points[k] = {curve, c->centre, NULL_DOUBLE};
            for (IFA_e* e = c->ecvecs; e != nullptr; e = e->next_at_vertex)
                if (e->edge_cvec.curve == curve) {
                    points[k] = e->edge_cvec;
                    break;
                }
        }
        // Relaxation may have failed, and the ordering call still needs a point on this curve for
        // each cluster.
        if (points[k].curve == nullptr) points[k] = {curve, c->centre, NULL_DOUBLE};
    }
    // These point into points, so that vector must not be resized from here on. The second attempt
    // relies on them too: it replaces the points in place.
    std::vector<cvec*> pointers(n);
    for (int k = 0; k < n; ++k) pointers[k] = &points[k];
    cvec start = *s.start, end = *s.end;
    const bounded_curve piece{s.start, s.end};
    int got = 0;
    if (QCU_cvecs_order_on_b_curve(&got, order->data(), &start, &end, pointers.data(), n) == 0 && got == n)
        return true;
    ERR_report(module, file, "order_vxs_along_edge", ERR_warning, 0, "Failed to order all cvecs on $bounded_curve",
               &piece);
    for (int k = 0; k < n; ++k) {
        const cvec on = relax_to_b_curve(clusters[k]->centre, s.start, s.end);
        if (on.curve != nullptr) points[k] = on;
    }
    // The ordering call receives start and end through writable pointers, so the retry begins from
    // fresh copies.
    start = *s.start;
    end = *s.end;
    got = 0;
    if (QCU_cvecs_order_on_b_curve(&got, order->data(), &start, &end, pointers.data(), n) == 0 && got == n)
        return true;
    // The caller clears its ok flag: a mild report, not an unwinding one.
    ERR_report(module, file, "order_vxs_along_edge", ERR_mild_internal, 0, "Failed to order all cvecs on $bounded_curve",
               &piece);
    return false;
}

// An empty chain also gives true.
bool all_ring_ends(const IMP_cluster_t* c)
{
    for (const IFA_e* e = c->ecvecs; e != nullptr; e = e->next_at_vertex)
        if (!e->ring) return false;
    return true;
}

// Turns away an edge whose primary halfedge has no vertex, and a two-fin edge with exactly one fin
// in a loop. Two fins both in loops, or both outside, pass.
bool goes_on_touched_list(EDGE_s* edge)
{
    if (edge->halfedge->vertex == nullptr) return false;
    const std::vector<HALFEDGE_s*> fins = IMP__fins_of(edge);
    if (fins.size() == 2 && ((fins[0]->loop != nullptr) != (fins[1]->loop != nullptr))) return false;
    return true;
}

// A null list means that the caller does not collect touched edges.
void note_touched(IMP_context_t* context, EDGE_s* edge)
{
    if (context->touched_edges == nullptr || !goes_on_touched_list(edge)) return;
    LIS_add_unique(context->touched_edges, &edge);
}

// Records v in each member, then joins the cluster's chain to whatever v already carries. The
// cluster's pointer is read back from v at the end, as a merge may leave another head.
void chain_cluster_at(IMP_cluster_t* c, VERTEX_s* v)
{
    IFA_e* chain = c->ecvecs;
    IMP__set_cluster_ecvecs(chain, nullptr, v);
    IFA_e* head = IMP__vertex_ecvecs(v);
    if (head == nullptr)
        DS_attach_ephemeral(v, chain, IMP_vertex_ecvec);
    else if (head != chain)
        IMP__merge_ecvec_chains(head, chain);
    c->ecvecs = IMP__vertex_ecvecs(v);
}

// Visits the clusters along the edge, using the vertex of those that have one and splitting the
// edge for the others. Needs order to hold one valid index per cluster.
void split_at_clusters(const split_state& s, bool forward, const std::vector<int>& order,
                       std::vector<IMP_cluster_t*>& clusters, bool distinct)
{
    IMP_context_t* context = s.context;
    // The edge is degenerate: it is listed and the intervals of the first cluster are condensed,
    // but no split is made.
    if (!distinct) {
        if (context->degenerate_edges != nullptr) LIS_add_unique(context->degenerate_edges, &s.edge);
        if (!clusters.empty()) IMP__condense_degenerate_intls(context, clusters[0], clusters[0]->vertex);
        return;
    }
    const int n = static_cast<int>(clusters.size());
    EDGE_s* splitting = s.edge;
    const double edge_tol = IMP__edge_tol(s.edge);
    for (int step = 0; step < n; ++step) {
        // The order runs along the curve, so it is read backwards when forward is false: {2, 0, 1}
        // is visited as 1, 0, 2.
        IMP_cluster_t* c = clusters[order[forward ? step : n - 1 - step]];
        if (step == 0) note_touched(context, s.edge);
        // Clusters with a vertex need no split, and those made up of ring ends alone get none.
        if (c->vertex != nullptr || all_ring_ends(c)) {
            if (c->vertex != nullptr) {
                chain_cluster_at(c, c->vertex);
                // An inexact cluster has a ball that covers more than the vertex did, so the
                // vertex is given a new point at the ball's centre and the ball's tolerance.
                if (!c->exact) {
                    MOD_release_geometry(N(c->vertex), true);
                    MOD_attach_geometry(N(c->vertex), N(EUL_create_point(c->centre, DS_permanent)), 1);
                    MOD_set_vertex_tol(c->vertex, c->tolerance);
                }
            }
            continue;
        }
        cvec at{s.start->curve, c->centre, NULL_DOUBLE};
        // The centre of an inexact cluster is a mean or the middle of a merged ball and may lie
        // off the curve, so it is relaxed before splitting.
        if (!c->exact) {
            const cvec relaxed = relax_to_curve(c->centre, s.start->curve, 10 * edge_tol);
            if (relaxed.curve != nullptr) at = relaxed;  // else the unrelaxed centre
        }
        EDGE_s* new_edge = nullptr;
        VERTEX_s* new_vertex = nullptr;
        MOD_split_edge_at_point(&new_edge, &new_vertex, splitting, forward, at);
        // Without a vertex the remaining clusters cannot be placed. The run is marked as failed
        // and left, with earlier splits still standing.
        if (new_vertex == nullptr) {
            context->ok = 0;
            return;
        }
        if (!c->exact) MOD_set_vertex_tol(new_vertex, c->tolerance);
        LIS_insert_entries(context->vertices, &new_vertex, NULL_INT, 1, LIS_insert_mode);
        chain_cluster_at(c, new_vertex);
        if (new_edge != nullptr) {
            for (int later = step + 1; later < n; ++later)
                IMP__set_cluster_ecvecs(clusters[order[forward ? later : n - 1 - later]]->ecvecs, new_edge, nullptr);
            if (forward) splitting = new_edge;
            note_touched(context, new_edge);
        }
        c->vertex = new_vertex;
    }
    // Done after the loop, when new vertices and their tolerances are in place. An interval can
    // have both its ends inside one tolerant vertex, which condensing then settles.
    for (IMP_cluster_t* c : clusters)
        if (!all_ring_ends(c) && c->vertex != nullptr && IFA__is_set(c->vertex->tolerance))
            IMP__condense_degenerate_intls(context, c, c->vertex);
}

}  // namespace

// The largest of the vertex's own tolerance and those of the ends chained there: 1e-5 with ends of
// 3e-5 and 2e-5 gives 3e-5.
double IMP__vertex_ball_radius(VERTEX_s* vertex)
{
    double r = IMP__vertex_tol(vertex);
    int k = 0;
    for (IFA_e* e = IMP__vertex_ecvecs(vertex); e != nullptr && k < chain_limit; e = e->next_at_vertex, ++k)
        r = std::max(r, IFA_tol_of_ecvec(e));
    return r;
}

// Either target may be null, which leaves that part of the ends unchanged.
void IMP__set_cluster_ecvecs(IFA_e* chain, EDGE_s* new_edge, VERTEX_s* vertex)
{
    int k = 0;
    for (IFA_e* e = chain; e != nullptr && k < chain_limit; e = e->next_at_vertex, ++k) {
        // An end must stay in its face, so it moves to the new edge's first fin whose loop belongs
        // to the same face. If there is none, it keeps its halfedge.
        if (new_edge != nullptr && e->halfedge != nullptr && e->halfedge->loop != nullptr)
            for (HALFEDGE_s* f : IMP__fins_of(new_edge))
                if (f->loop != nullptr && f->loop->face == e->halfedge->loop->face) {
                    e->halfedge = f;
                    break;
                }
        if (vertex != nullptr) e->vertex = vertex;
    }
}

// Finds intervals along an edge that have both ends in the cluster, by meeting the same interval
// twice in the chain, and condenses those that do not really leave the vertex.
void IMP__condense_degenerate_intls(IMP_context_t* context, IMP_cluster_t* cluster, VERTEX_s* vertex)
{
    // Worked from a copy, so the pair search does not depend on links that condensing might
    // change.
    std::vector<IFA_e*> chain;
    for (IFA_e* e = cluster->ecvecs; e != nullptr && static_cast<int>(chain.size()) < chain_limit;
         e = e->next_at_vertex)
        chain.push_back(e);
    std::vector<IFA_i*> done;
    for (std::size_t i = 0; i < chain.size(); ++i)
        for (std::size_t j = i + 1; j < chain.size(); ++j) {
            IFA_i* interval = chain[i]->interval;
            if (interval == nullptr || interval != chain[j]->interval || interval->type != IFA_on_edge) continue;
            // Each interval is judged once, including one that is kept.
            if (std::find(done.begin(), done.end(), interval) != done.end()) continue;
            done.push_back(interval);
            const double t = (vertex == nullptr ? IMP__half_precision() : IMP__vertex_tol(vertex)) +
                             IFA__tolerance_or(IMP__intl_tol(interval), 0.0);
            cvec mid{};
            // Both ends meeting at one vertex is not enough, since the interval may run out and
            // come back. With t = 0.003, a midpoint 0.5 from both ends keeps it, while one 0.002
            // from either end condenses it. If no midpoint can be found, it is condensed.
            if (IMP__intl_midpoint(&mid, interval) && !IFA__within(mid.pvec, interval->lower->curve_cvec.pvec, t) &&
                !IFA__within(mid.pvec, interval->upper->curve_cvec.pvec, t))
                continue;
            IMP__condense_intl(context, interval);
            IMP__tol_consistency_at_vr(context, vertex, true);
            // The partner has to follow, unless it is a point already. Its end vertices are then
            // checked too, once if they are the same.
            if (IFA_i* p = IMP__partner(interval); p != nullptr && p->type != IFA_point) {
                IMP__condense_intl(context, p);
                IMP__tol_consistency_at_vr(context, p->lower->vertex, true);
                if (p->upper->vertex != p->lower->vertex) IMP__tol_consistency_at_vr(context, p->upper->vertex, true);
            }
        }
}

// Clusters the ends chained on the edge, orders the clusters along its curve and splits there. An
// edge without a record or without ends is left alone; failure is reported through context->ok.
void IMP__split_edge(IMP_context_t* context, EDGE_s* edge)
{
    IFA_edge* record = IFA__edge_chain(edge, false);
    if (record == nullptr) return;
    IFA_e* chain = record->head;
    // The record comes off the edge before any splitting, while the local chain pointer keeps hold
    // of the ends.
    DS_detach_ephemeral(record);
    if (chain == nullptr) return;
    bool runs_with = true;
    cvec start{}, end{};
    QTP_bcurve_of_edge(&runs_with, &start, &end, edge, true);
    if (start.curve == nullptr) {
        context->ok = 0;
        return;
    }
    split_state s{context, edge, edge->halfedge->other->vertex, edge->halfedge->vertex, false, false, &start, &end,
                  DS_node_type(start.curve) == INTERSECTION_nt};
    s.no_vertices = s.a == nullptr && s.b == nullptr;
    s.closed = s.a == s.b;
    bool distinct = true;
    std::vector<IMP_cluster_t*> clusters = make_clusters(&distinct, s, chain);
    std::vector<int> order;
    if (!order_vxs_along_edge(&order, clusters, s)) {
        ERR_report(module, file, "IMP__split_edge", ERR_mild_internal, 0, "Can't order ecvecs on $=node", N(edge));
        context->ok = 0;
    }
    // The flag may also have been cleared before this call, in which case the edge is clustered
    // and ordered but not split.
    if (context->ok) split_at_clusters(s, runs_with, order, clusters, distinct);
}
