// Geometric Euler wrappers (file label "MOD_EULER_INTERFACE"): slit,
// unslit, zip, collapse, merge, join, glue and reverse with the geometry
// kept right around the change.
//
// Invariants: a plain edge curve moving to a new edge is shared, a trimmed
// one copied (its ends belong to one edge); a merged vertex gets the centre
// and radius of the smallest ball holding both tolerance balls, written into
// its own POINT (logged, then reported) or a new one; a reversed edge always
// runs with its curve, a failed reversal leaves the edge as it was.
#include <cmath>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/utl.h"
#include "kernel/check/qtp.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/lis.h"
#include "kernel/data/mod_services.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "kernel/model/mod_tolerant_curves.h"
#include "kernel/transfer/mod.h"

namespace {

constexpr const char* module_name = "MOD";
constexpr const char* file_label = "MOD_EULER_INTERFACE";

node* as_node(void* p) { return static_cast<node*>(p); }

bool is_trimmed(const node* curve) { return curve != nullptr && DS_node_type(curve) == TRIMMED_CURVE_nt; }

// Lets a null tolerance enter sums and comparisons. Whether an entity really is tolerant is asked
// of the raw field by tolerant(), so callers that set a tolerance afterwards keep both answers.
double tol_of(double tolerance) { return mod_tolerances::tolerance_in_use(tolerance); }

bool tolerant(const EDGE_s* e) { return e->tolerance != NULL_DOUBLE; }
bool tolerant(const VERTEX_s* v) { return v->tolerance != NULL_DOUBLE; }

double distance(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

// Testing x alone is enough here: the merge routine hands back either null_vector or a point with
// real coordinates.
bool is_null(vector p) { return p.x == NULL_DOUBLE; }

// The vertex at which a fin starts: where the fins of the other sense end,
// the edge's start for a '+' fin and its end for a '-' fin. (On an edge of
// three or more fins the fin's `other` may run the same way as the fin.)
VERTEX_s* fin_start(const HALFEDGE_s* fin)
{
    return fin->sense == EUL_plus ? mod_tolerances::start_vertex(fin->edge) : mod_tolerances::end_vertex(fin->edge);
}

// The curve to put on a new edge: the curve itself, or a permanent copy of
// a trimmed curve.
node* curve_for_new_edge(node* curve)
{
    return is_trimmed(curve) ? GDS_plagiarize(curve, DS_permanent) : curve;
}

// Writes the merged point into the survivor: into its POINT (logged, then
// reported), or a new permanent POINT attached with a box report.
void write_merged_point(VERTEX_s* vertex, vector point)
{
    // The callers run their Euler operator first, so the vertex passed in is the survivor and the
    // report walks its chain as it stands after the merge.
    if (vertex->point != nullptr) {
        // Logging has to come before the assignment, while the POINT still holds its old
        // coordinates.
        DS_log_if_old(as_node(vertex->point));
        vertex->point->pvec = point;
        MOD_note_vertex_change(vertex);
        return;
    }
    POINT_s* p = EUL_create_point(point, DS_permanent);
    MOD_affix_geometry(as_node(vertex), as_node(p), 3);
}

// A copy of the vertex's point for another vertex, attached without report.
void copy_point(VERTEX_s* to, const VERTEX_s* from)
{
    // A target that already has a POINT is left alone, so the call does nothing if the two names
    // turn out to mean one vertex with a point.
    if (from->point == nullptr || to == nullptr || to->point != nullptr) return;
    MOD_affix_geometry(as_node(to), GDS_plagiarize(as_node(from->point), DS_permanent), 0);
}

// Replaces a plain curve of a tolerant edge by its trimmed curve between
// the edge's vertices; the edge keeps its curve when the trim fails.
void trim_plain_curve(EDGE_s* edge)
{
    node* curve = edge->curve;
    if (curve == nullptr || is_trimmed(curve)) return;
    TRIMMED_CURVE_s* trimmed = nullptr;
    // The trimmed curve is built while the plain one is still attached, so a failed trim leaves
    // nothing to undo.
    if (MOD__trim_tolerant_edge_curve(&trimmed, curve, edge, false, NULL_DOUBLE, NULL_DOUBLE) != 0) return;
    MOD_unattach_geometry(as_node(edge), false);
    // If the new curve can't be attached, the plain one goes back on and the unattached trimmed
    // curve is deleted, so it doesn't stay behind without an owner.
    if (MOD_affix_geometry(as_node(edge), as_node(trimmed), 0) != MOD_done) {
        MOD_affix_geometry(as_node(edge), curve, 0);
        MOD_delete_geometry(as_node(trimmed), false);
    }
}

// Moves the curve of the dying edge onto the surviving edge without one,
// reversing the survivor when the two fins run the same way (`*same`).
void hand_curve_over(EDGE_s* dying, EDGE_s* survivor, const HALFEDGE_s* a, const HALFEDGE_s* b, bool* same)
{
    *same = false;
    // A survivor with a curve of its own keeps it. Callers that want the dying edge's curve used
    // first must take the survivor's off beforehand, as they do with `saved`.
    if (dying->curve == nullptr || survivor->curve != nullptr) return;
    node* curve = dying->curve;
    MOD_unattach_geometry(as_node(dying), false);
    *same = (a->sense == EUL_plus) == (b->sense == EUL_plus);
    // The two fins lie against each other and run opposite ways. With '+' and '+' the edges
    // themselves are therefore opposed, and the survivor must turn to run with the curve it
    // receives; with '+' and '-' they already agree. Only the comparison of the senses counts, so
    // the fins may be passed in either order.
    if (*same) EUL_reverse_edge(survivor);
    MOD_affix_geometry(as_node(survivor), curve, 0);
}

// After the Euler operator: the surviving edge made tolerant, its own
// saved curve put back, and a plain curve trimmed to its vertices.
void finish_surviving_edge(EDGE_s* survivor, double tolerance, bool keep, node* saved, bool same)
{
    // At this point the survivor may carry the exact edge's curve, on loan from hand_curve_over,
    // so the tolerance is set against that curve before the saved one returns.
    set_edge_tol(survivor, tolerance, true, true, keep);
    if (saved != nullptr) {
        // The saved curve belongs to the edge's first direction, so a reversal made for the
        // borrowed curve is undone before it goes back on.
        if (same) EUL_reverse_edge(survivor);
        // The borrowed curve must leave first, because the edge has a single curve slot.
        if (survivor->curve != nullptr) MOD_release_geometry(as_node(survivor), true);
        MOD_affix_geometry(as_node(survivor), saved, 0);
    }
    // Does nothing if the edge now has no curve or a trimmed one; what remains is a plain curve
    // handed over from the other edge.
    trim_plain_curve(survivor);
}

}  // namespace

// Works along the line through both points: the outer ends of the two balls are found and the
// result is centred halfway between them. With tv = 2, tw = 1 and the points 4 apart, the ends lie
// at -2 and 5 measured from v, giving a centre at 1.5 and a radius of 3.5. Both outputs are set on
// every path, but the point may stay null, which tells callers to leave the survivor's POINT
// untouched.
void MOD_merged_vertex_point_tol(double* tolerance, vector* point, const VERTEX_s* v, const VERTEX_s* w)
{
    const double tv = tol_of(v->tolerance);
    const double tw = tol_of(w->tolerance);
    *point = null_vector;
    *tolerance = NULL_DOUBLE;
    // Without two points there is no distance to measure: the larger tolerance is taken with
    // whichever point exists, or a null point if neither does.
    if (v->point == nullptr || w->point == nullptr) {
        *tolerance = std::max(tv, tw);
        if (v->point != nullptr)
            *point = v->point->pvec;
        else if (w->point != nullptr)
            *point = w->point->pvec;
        return;
    }
    const vector pv = v->point->pvec;
    const vector pw = w->point->pvec;
    const double d = distance(pv, pw);
    // Points this close count as one. The point stays null, so the survivor keeps its own
    // coordinates, and the direction below is not formed from a distance near zero.
    if (d <= RES_linear()) {
        *tolerance = std::max(tv, tw);
        return;
    }
    // The ball of v already holds that of w, so it is the answer unchanged. With tv = 5, tw = 1
    // and d = 3, 5 exceeds 4 and v wins. The relative test also catches balls that touch from
    // inside, apart from rounding.
    if (tv > d + tw || RES_equal_relative(tv, d + tw)) {
        *point = pv;
        *tolerance = tv;
        return;
    }
    if (tw >= tv + d || RES_equal_relative(tw, tv + d)) {
        *point = pw;
        *tolerance = tw;
        return;
    }
    // Unit direction from v to w; d is above RES_linear() here, so the division can't meet zero.
    const vector u = (1.0 / d) * (pw - pv);
    const vector a = pv - tv * u;
    const vector b = pw + tw * u;
    *point = 0.5 * (a + b);
    *tolerance = 0.5 * distance(a, b);
}

// Reports the edges at the vertex, then the loops, faces, shells and regions reached through their
// fins. Call it after the vertex's point has changed and with the topology already in its final
// state, since it follows the links as they stand.
void MOD_note_vertex_change(VERTEX_s* vertex)
{
    std::vector<node*> reported;
    auto report = [&](void* n) {
        if (n == nullptr) return;
        // One face or shell can be reached through several edges; the list keeps it from being
        // reported twice.
        for (node* r : reported)
            if (r == n) return;
        reported.push_back(as_node(n));
        MOD_change_logger(as_node(n), 4);
    };
    for (HALFEDGE_s* f : EUL__vertex_chain(vertex, file_label, "MOD_note_vertex_change")) {
        EDGE_s* e = f->edge;
        if (e == nullptr) continue;
        report(e);
        for (HALFEDGE_s* g : EUL__ring_of(e)) {
            // Fins of one edge with equal sense end at the same vertex, so only the uses of the
            // edge that end where f ends are followed. Fins without a loop have no face to report.
            if (g->loop == nullptr || g->sense != f->sense) continue;
            FACE_s* face = g->loop->face;
            report(g->loop);
            report(face);
            // The loop is reported even if it has no face; the links further up need one.
            if (face == nullptr) continue;
            report(face->front_shell);
            report(face->shell);
            if (face->front_shell != nullptr) report(face->front_shell->region);
            if (face->shell != nullptr) report(face->shell->region);
        }
    }
}

// Turns the result code of MOD_set_edge_tol into warnings and returns nothing, so callers carry on
// with the edge in whatever state the attempt left it. Codes without a case here pass silently.
// Note that keep_edge_curve is handed on negated.
void set_edge_tol(EDGE_s* edge, double tolerance, bool check_vertices, bool make_sp, bool keep_edge_curve)
{
    const char* routine = "set_edge_tol";
    // Read before the call, which may change the field, so that the warnings can show the old
    // value beside the new one.
    const double original = edge->tolerance;
    const int r = MOD_set_edge_tol(nullptr, edge, tolerance, check_vertices, make_sp, !keep_edge_curve);
    auto bounded = [&]() {
        bool sense = true;
        cvec start{}, end{};
        return QTP_bcurve_of_edge(&sense, &start, &end, edge, true);
    };
    switch (r) {
    case 0:
        ERR_report(module_name, file_label, routine, ERR_warning, 0, "No surfs adjacent to $=node", as_node(edge));
        break;
    case 1: ERR_report(module_name, file_label, routine, ERR_warning, 0, "No curve on $=node", as_node(edge)); break;
    case 4:
    case 5: {
        bool sense = true;
        cvec start{}, end{};
        const bounded_curve bc = QTP_bcurve_of_edge(&sense, &start, &end, edge, true);
        ERR_report(module_name, file_label, routine, ERR_warning, 0,
                   "SP-approx_failed on $=node\nnew_tol $f\norig_tol $f\nbcurve $bounded_curve", as_node(edge),
                   tolerance, original, &bc);
        // The failed call put back the old tolerance: retry only an edge
        // that was tolerant before and still has its curve.
        if (tolerant(edge) && edge->curve != nullptr)
            MOD_set_edge_tol(nullptr, edge, 2 * tolerance, check_vertices, make_sp, true);
        break;
    }
    case 6: {
        const bounded_curve bc = bounded();
        ERR_report(module_name, file_label, routine, ERR_warning, 0,
                   "Edge tol setting failed on too short $=node\nnew_tol $f\norig_tol $f\nbcurve $bounded_curve",
                   as_node(edge), tolerance, original, &bc);
        break;
    }
    default: break;
    }
}

// The old edge keeps its curve, box and tolerance, and the new edge on the returned fin gets
// matching ones. All three are read before the Euler operator runs.
HALFEDGE_s* MOD_g_slit_edge(HALFEDGE_s* fin)
{
    EDGE_s* edge = fin->edge;
    box old_box = null_box;
    char tightness = '?';
    const bool had_box = MOD_ask_box(as_node(edge), &old_box, &tightness) && old_box.x.high != NULL_DOUBLE;
    node* curve = edge->curve;
    const double tolerance = edge->tolerance;
    HALFEDGE_s* n = EUL_slit_edge(fin);
    EDGE_s* new_edge = n->edge;
    // The curve goes on before the tolerance is set, because setting a tolerance on an edge
    // without a curve ends in a warning.
    if (curve != nullptr) MOD_affix_geometry(as_node(new_edge), curve_for_new_edge(curve), 0);
    if (tolerance != NULL_DOUBLE) set_edge_tol(new_edge, tolerance, false, false, false);
    // Both edges occupy the same space, so the old box fits the new edge too. A tightness still at
    // '?' can't be stored with a box, and the new edge's box is cleared instead.
    if (had_box) {
        if (tightness == '?')
            MOD_unset_box(as_node(new_edge));
        else
            MOD_set_box(as_node(new_edge), old_box, tightness);
    }
    return n;
}

// The edge of `a` dies and the edge of `b` survives, so the order of the arguments decides which
// one is kept. The tolerances are read at the top because the dying edge can't be asked once the
// operator has run.
void MOD_g_unslit_edge(HALFEDGE_s* a, HALFEDGE_s* b)
{
    EDGE_s* ea = a->edge;
    EDGE_s* eb = b->edge;
    LOOP_s* la = a->loop;
    LOOP_s* lb = b->loop;
    const double ta = tol_of(ea->tolerance);
    const double tb = tol_of(eb->tolerance);
    const bool has_a = tolerant(ea);
    const bool has_b = tolerant(eb);

    // The slit face becomes a face of its own first when it holds more loops.
    bool other_loops = false;
    for (const LOOP_s* l = la->face->loop; l != nullptr; l = l->next)
        if (l != la && l != lb) other_loops = true;
    if (other_loops) {
        // This moves `la` only; `lb` follows by transfer, unless both fins lie in one loop.
        FACE_s* own = EUL_add_face_kill_loop(la);
        if (lb != la) EUL_transfer_loop(lb, own);
    }

    // True if at least one edge is tolerant and has a curve; evaluated before any curve is
    // detached below, since detaching would change the answer.
    const bool keep = (has_b && eb->curve != nullptr) || (has_a && ea->curve != nullptr);
    node* saved = nullptr;
    // A tolerant survivor facing an exact edge: its curve is set aside so that the exact edge's
    // curve can take the slot while the tolerance is set. finish_surviving_edge puts it back.
    if (has_b && !has_a && eb->curve != nullptr) {
        saved = eb->curve;
        MOD_unattach_geometry(as_node(eb), false);
    }
    bool same = false;
    hand_curve_over(ea, eb, a, b, &same);
    EUL_unslit_edge(a);
    // With two exact edges the handover above was all the geometry needed; `saved` is null here,
    // since it is filled only if `b`'s edge is tolerant.
    if (!has_a && !has_b) return;
    finish_surviving_edge(eb, std::max(ta, tb), keep, saved, same);
}

// Parts the vertex by way of a temporary edge: the split puts an edge between the two halves, and
// removing it leaves two vertices with nothing joining them.
void MOD_g_split_vertex_kill_edge(HALFEDGE_s* a, HALFEDGE_s* b)
{
    VERTEX_s* v = a->vertex;
    HALFEDGE_s* n = EUL_split_vertex(a, b);
    HALFEDGE_s* o = n->other;
    // The loops on the two sides of the temporary edge choose the operator: one loop falls into
    // two, two loops of one face become one, and loops of different faces cost one of the faces.
    if (n->loop == o->loop)
        EUL_kill_edge_make_loop(n);
    else if (n->loop->face == o->loop->face)
        EUL_kill_edge_loop(n);
    else
        EUL_kill_edge_face(n);
    // `b->vertex` is read after the split, when it names the new vertex; `v` was taken from `a`
    // before it.
    copy_point(b->vertex, v);
    if (tolerant(v)) MOD_set_vertex_tol(b->vertex, v->tolerance);
}

// Joins the vertices with a temporary edge and collapses it. The merged point and radius are
// worked out first, while both vertices still exist.
void MOD_g_merge_vertices(HALFEDGE_s* a, HALFEDGE_s* b)
{
    VERTEX_s* v = a->vertex;
    VERTEX_s* w = b->vertex;
    const bool had_tol = tolerant(v) || tolerant(w);
    double r = 0;
    vector p{};
    MOD_merged_vertex_point_tol(&r, &p, v, w);
    // Inside one loop the new edge divides the loop; between two loops it unites them.
    HALFEDGE_s* n = a->loop == b->loop ? EUL_make_edge_loop(a, b) : EUL_add_edge_kill_loop(a, b);
    EUL_collapse_edge(n);
    // Read again from the fin, so that the code doesn't depend on which of the two vertices the
    // collapse keeps.
    VERTEX_s* survivor = a->vertex;
    if (!is_null(p)) write_merged_point(survivor, p);
    if (had_tol) MOD_set_vertex_tol(survivor, r);
}

void MOD_g_collapse_edge(HALFEDGE_s* fin)
{
    VERTEX_s* v = fin->vertex;
    // The start of the fin survives the collapse and its end vertex dies, so the merged point and
    // tolerance go to `w`. Both are fetched first because the fin's edge is removed.
    VERTEX_s* w = fin_start(fin);
    const bool had_tol = tolerant(v) || tolerant(w);
    double r = 0;
    vector p{};
    MOD_merged_vertex_point_tol(&r, &p, v, w);
    EUL_collapse_edge(fin);
    if (!is_null(p)) write_merged_point(w, p);
    // Two exact vertices can also become tolerant here if they were too far apart: 2 *
    // RES_linear() between them gives a radius of at least RES_linear(), above the limit.
    if (had_tol || r > 0.75 * RES_linear()) MOD_set_vertex_tol(w, r);
}

// `n` and `y` are picked up before the operator and their links read again after it, when
// `n->vertex` is the new vertex and `y->edge` the new edge. Both then take their geometry from the
// old vertex and from `z`'s edge.
HALFEDGE_s* MOD_g_open_zip(HALFEDGE_s* a, HALFEDGE_s* z)
{
    HALFEDGE_s* n = a->forward->other;
    HALFEDGE_s* y = z->other;
    EDGE_s* z_edge = z->edge;
    box old_box = null_box;
    char tightness = '?';
    const bool had_box = MOD_ask_box(as_node(z_edge), &old_box, &tightness) && old_box.x.high != NULL_DOUBLE;
    VERTEX_s* a_vertex = a->vertex;
    HALFEDGE_s* r = EUL_open_zip(a, z);
    copy_point(n->vertex, a_vertex);
    // The curve comes before the tolerance for the same reason as in MOD_g_slit_edge.
    if (z_edge->curve != nullptr && y->edge->curve == nullptr)
        MOD_affix_geometry(as_node(y->edge), curve_for_new_edge(z_edge->curve), 0);
    if (tolerant(z_edge)) set_edge_tol(y->edge, z_edge->tolerance, false, false, false);
    if (tolerant(a_vertex)) MOD_set_vertex_tol(n->vertex, a_vertex->tolerance);
    if (had_box) MOD_set_box(as_node(y->edge), old_box, tightness);
    return r;
}

// Folds two consecutive fins onto each other at their common vertex. The start of `fin` and the
// end of the next fin become one vertex, of which `v1` remains; `keep_second` chooses the
// surviving edge `s`, and `k` dies.
void MOD_close_zip(HALFEDGE_s* fin, bool keep_second)
{
    HALFEDGE_s* n = fin->forward;
    EDGE_s* e1 = fin->edge;
    EDGE_s* e2 = n->edge;
    VERTEX_s* v1 = fin_start(fin);
    VERTEX_s* v2 = n->vertex;
    const double t1 = tol_of(e1->tolerance);
    const double t2 = tol_of(e2->tolerance);
    const bool vertex_tol = tolerant(v1) || tolerant(v2);
    EDGE_s* s = keep_second ? e2 : e1;
    EDGE_s* k = keep_second ? e1 : e2;
    const bool has_s = tolerant(s);
    const bool has_k = tolerant(k);
    const std::vector<HALFEDGE_s*> ring2 = EUL__ring_of(e2);
    // True if exactly one of the second edge's two fins lies in a loop. It must be read now,
    // because the zip changes the rings.
    const bool laminar = ring2.size() == 2 && ((ring2[0]->loop == nullptr) != (ring2[1]->loop == nullptr));
    double r = 0;
    vector p{};
    MOD_merged_vertex_point_tol(&r, &p, v1, v2);
    const bool keep = (has_s && s->curve != nullptr) || (has_k && k->curve != nullptr);
    node* saved = nullptr;
    if (has_s && !has_k && s->curve != nullptr) {
        saved = s->curve;
        MOD_unattach_geometry(as_node(s), false);
    }
    bool same = false;
    // The fins are `n` and `fin` whichever edge dies; only whether their senses agree matters.
    hand_curve_over(k, s, n, fin, &same);
    EUL_close_zip(fin, keep_second);
    if (has_s || has_k) finish_surviving_edge(s, std::max(t1, t2), keep, saved, same);
    if (!is_null(p)) write_merged_point(v1, p);
    if (vertex_tol) MOD_set_vertex_tol(v1, r);

    // The sliver check runs if the survivor was tolerant, or if only the dying edge was and the
    // second edge was not laminar. Two exact edges skip it.
    if (!(has_s || (has_k && !laminar))) return;
    // Sliver check: a loop of two fins whose edges meet is unslit.
    auto two_fin_loop = [](HALFEDGE_s* x) {
        return x != nullptr && x->loop != nullptr && x->forward != nullptr && x->forward != x &&
               x->forward->forward == x;
    };
    // Either side of the surviving edge may have shrunk to two fins; the entry fin is tried first,
    // then its partner.
    HALFEDGE_s* x = s->halfedge;
    if (!two_fin_loop(x)) x = x->other;
    if (!two_fin_loop(x)) return;
    HALFEDGE_s* y = x->forward;
    EDGE_s* d = y->edge;
    if (d == nullptr || x->loop == nullptr) return;
    bool sense = true;
    // Without a curve on the opposite edge there is nothing to compare, so the loop stays.
    if (QTP_unbounded_curve_of_edge(&sense, d) == nullptr) return;
    vector clash{};
    // The check prints what it finds, so that the unslit is explained.
    if (QTP_check_edge_edge(&clash, s, d, x->loop->face->surface, true, nullptr, nullptr) != 1) {
        ERR_report(module_name, file_label, "MOD_close_zip", ERR_warning, 0, "** sliver face - unslit **");
        // `y` comes first so that its edge dies and the zipped edge `s` survives.
        MOD_g_unslit_edge(y, x);
    }
}

// Removes vertex `q` by growing its other edge `s` over `edge`, which dies; `r` is the far end
// that `s` will reach. The curves are adapted before the Euler join, while `edge` and `q` can
// still be read.
void MOD_g_join_edges(EDGE_s* edge, bool plus)
{
    HALFEDGE_s* entry = edge->halfedge;
    VERTEX_s* r = plus ? entry->vertex : entry->other->vertex;
    VERTEX_s* q = plus ? entry->other->vertex : entry->vertex;
    // An edge closed on itself has no second edge to grow, so it loses its vertex and becomes a
    // ring.
    if (q == r) {
        EUL_g_kill_vertex_make_ring(q);
        return;
    }
    EDGE_s* s = nullptr;
    for (HALFEDGE_s* f = q->halfedge; f != nullptr; f = f->next_at_vx)
        if (f->edge != nullptr && f->edge != edge) {
            s = f->edge;
            break;
        }
    if (s == nullptr) {
        EUL_g_join_edges(edge, plus);
        return;
    }

    if (tolerant(edge)) {
        // The fin curves of the surviving edge grow over the dying one.
        for (HALFEDGE_s* x : EUL__ring_of(edge)) {
            if (x->loop == nullptr || !is_trimmed(x->curve)) continue;
            auto* c = reinterpret_cast<TRIMMED_CURVE_s*>(x->curve);
            // Tells whether this fin runs into `q`, and so whether the fin on `s` follows or
            // precedes it. With `plus` true, a '+' fin runs away from `q` and its neighbour is the
            // one before; a '-' fin runs into `q` and its neighbour is the next.
            const bool towards_q = (x->sense == EUL_plus) != plus;
            HALFEDGE_s* neighbour = towards_q ? x->forward : x->backward;
            if (neighbour == nullptr || neighbour->edge != s || !is_trimmed(neighbour->curve)) continue;
            auto* c2 = reinterpret_cast<TRIMMED_CURVE_s*>(neighbour->curve);
            DS_log_if_old(as_node(c2));
            // The neighbour takes over the far end of the dying fin's curve. A moved start clears
            // both parameters, a moved end only the second; the edge curve is treated the same way
            // further down.
            if (towards_q) {
                c2->point_1 = c->point_1;
                c2->parm_1 = NULL_DOUBLE;
                c2->parm_2 = NULL_DOUBLE;
            } else {
                c2->point_2 = c->point_2;
                c2->parm_2 = NULL_DOUBLE;
            }
        }
        if (edge->curve == nullptr) {
            // The survivor's curve would cover only part of the joined edge, so it is dropped
            // rather than kept beside a stretch without one.
            if (s->curve != nullptr) MOD_release_geometry(as_node(s), true);
        } else if (s->curve != nullptr) {
            bool sense_e = true, sense_s = true;
            tol_cvec es{}, ee{}, ss{}, se{};
            tol_bounded_curve be{}, bs{};
            QTP_tol_bcurve_of_edge_nominal(&be, &sense_e, &es, &ee, edge, true);
            QTP_tol_bcurve_of_edge_nominal(&bs, &sense_s, &ss, &se, s, true);
            // The curves are left for the join only if both can be evaluated and the comparison
            // gives at most 1; otherwise both go and the joined edge has no curve.
            if (be.start == nullptr || bs.start == nullptr || COI_bcurve_bcurve_apprx(&be, &bs) > 1) {
                MOD_release_geometry(as_node(edge), true);
                MOD_release_geometry(as_node(s), true);
            }
        } else {
            MOD_release_geometry(as_node(edge), true);
        }
        EUL_g_join_edges(edge, plus);
        return;
    }

    if (edge->curve == nullptr || s->curve == nullptr) {
        EUL_g_join_edges(edge, plus);
        return;
    }
    vector x{};
    // If either curve is trimmed, `s` must end up with a trimmed curve reaching `r`. A plain curve
    // on `s` is first trimmed between its own vertices; with two plain curves there are no ends to
    // move and the join runs directly.
    if (is_trimmed(edge->curve)) {
        if (!is_trimmed(s->curve)) {
            VERTEX_s* s_start = mod_tolerances::start_vertex(s);
            VERTEX_s* s_end = mod_tolerances::end_vertex(s);
            if (s_start == nullptr || s_end == nullptr || s_start->point == nullptr || s_end->point == nullptr) {
                EUL_g_join_edges(edge, plus);
                return;
            }
            TRIMMED_CURVE_s* t = GDS_create_trimmed_curve(s->curve, s_start->point->pvec, s_end->point->pvec,
                                                          NULL_DOUBLE, NULL_DOUBLE, DS_permanent);
            MOD_unattach_geometry(as_node(s), true);
            MOD_affix_geometry(as_node(s), as_node(t), 3);
        }
        auto* te = reinterpret_cast<TRIMMED_CURVE_s*>(edge->curve);
        x = plus ? te->point_2 : te->point_1;
    } else {
        // A plain dying curve has no end points of its own, so the vertex `r` supplies the new
        // end.
        if (!is_trimmed(s->curve) || r->point == nullptr) {
            EUL_g_join_edges(edge, plus);
            return;
        }
        x = r->point->pvec;
    }
    auto* ts = reinterpret_cast<TRIMMED_CURVE_s*>(s->curve);
    DS_log_if_old(as_node(ts));
    // Moves the end of `s` that lay at `q`. If `s` runs from 0 to 3 and `edge` from 3 to 8, `q` at
    // 3 is the end of `s`, x is 8, and point_2 becomes 8, so the curve spans 0 to 8.
    if (q == s->halfedge->vertex) {
        ts->point_2 = x;
    } else {
        ts->point_1 = x;
        ts->parm_1 = NULL_DOUBLE;
    }
    ts->parm_2 = NULL_DOUBLE;
    // Called after the points are final, since the cleared parameters depend on them.
    QCU_trimmed_curve_start_t(ts);
    QCU_trimmed_curve_end_t(ts);
    EUL_g_join_edges(edge, plus);
}

void MOD_g_glue_vertices(VERTEX_s* kept, VERTEX_s* dying, REGION_s* region)
{
    const bool had_tol = tolerant(kept) || tolerant(dying);
    double r = 0;
    vector p{};
    // Worked out before the glue, while `dying` can still be read. Two exact vertices skip this
    // and stay exact.
    if (had_tol) MOD_merged_vertex_point_tol(&r, &p, kept, dying);
    EUL_g_glue_vertices(kept, dying, region);
    if (had_tol) MOD_set_vertex_tol(kept, r);
}

// Returns 0 when edge and curve are reversed, or when a tolerant edge has no curve; 1 for an exact
// edge without a curve, which has still been turned; 3 on failure, after a second topological
// reversal has undone the first.
int MOD_reverse_edge_and_curve(EDGE_s* edge)
{
    EUL_g_reverse_edge(edge);
    node* old_curve = edge->curve;
    if (old_curve == nullptr) return tolerant(edge) ? 0 : 1;
    node* reversed = nullptr;
    if (is_trimmed(old_curve)) {
        auto* copy = reinterpret_cast<TRIMMED_CURVE_s*>(GDS_plagiarize(old_curve, DS_temporary));
        if (copy != nullptr) {
            node* basis = reinterpret_cast<TRIMMED_CURVE_s*>(old_curve)->basis_curve;
            DS_log_if_old(as_node(copy));
            // The copy gets a basis curve of its own, so that reversing it can't alter the basis
            // the old curve still uses. The old curve must stay intact for other edges and for the
            // way back on failure.
            copy->basis_curve = basis != nullptr ? GDS_plagiarize(basis, DS_temporary) : nullptr;
            GDS_reverse_trimmed_curve(copy);
            reversed = as_node(copy);
        }
    } else {
        reversed = CNS_reversed_curve(old_curve);
        if (reversed != nullptr && DS_node_type(reversed) != TRIMMED_CURVE_nt) {
            // The reversed curve keeps the old curve's sense letter.
            const int offset = DS_field_offset(DS_node_type(old_curve), "sense");
            if (*(reinterpret_cast<const char*>(old_curve) + offset) == EUL_minus) GDS_flip_sense(reversed);
        }
    }
    // Asked before the edge is detached, because detaching takes it off the curve's list of edges.
    const bool shared = edge->next_on_curve != nullptr || edge->previous_on_curve != nullptr;
    if (reversed == nullptr) {
        EUL_g_reverse_edge(edge);
        return 3;
    }
    if (MOD_unattach_geometry(as_node(edge), true) != MOD_done) {
        MOD_delete_geometry(reversed, false);
        EUL_g_reverse_edge(edge);
        return 3;
    }
    if (MOD_affix_geometry(as_node(edge), reversed, 3) != MOD_done) {
        MOD_affix_geometry(as_node(edge), old_curve, 0);
        MOD_delete_geometry(reversed, false);
        EUL_g_reverse_edge(edge);
        return 3;
    }
    // Deleted only if no other edge was on the curve; a shared one stays with the rest.
    if (!shared) MOD_delete_geometry(old_curve, true);
    return 0;
}

// Makes the edges reachable from `edge` run head to tail with it; `edge` itself is not turned.
// Returns 0 when done, 2 if the edge is not in a wire body, or the code of the reversal that
// stopped the walk. Edges turned before such a stop stay turned.
int MOD_orient_wire_chain(EDGE_s* edge)
{
    BODY_s* body = EUL__body_of_edge(edge);
    if (body == nullptr || body->body_type != EUL_wire_body) return 2;
    // One walk in each direction; `forward` takes the vertex of the current
    // edge's entry fin, the backward walk that of its other.
    auto walk = [&](bool forward) -> int {
        EDGE_s* current = edge;
        UTL_loop_watch<EDGE_s> watch(edge);
        for (;;) {
            VERTEX_s* v = forward ? current->halfedge->vertex : current->halfedge->other->vertex;
            if (v == nullptr) return 0;
            HALFEDGE_s* last = nullptr;
            // Finds another edge at the vertex; if several meet there, the last in the chain is
            // followed. None means an open end.
            for (HALFEDGE_s* f = v->halfedge; f != nullptr; f = f->next_at_vx)
                if (f->edge != nullptr && f->edge != current) last = f;
            if (last == nullptr) return 0;
            EDGE_s* next = last->edge;
            if (next == edge) return 1;  // a closed chain: done
            // Stops a walk that runs into a cycle not passing through the first edge, which the
            // test above would miss.
            if (watch.meets(next)) return 0;
            // The fin found ends at `v`. Going forward, the next edge should start there, so a '+'
            // fin means it runs the wrong way: after A to B, an edge C to B is turned into B to C.
            // Going backward the next edge should end at `v`, so '-' is the wrong case.
            const bool against = forward ? last->sense == EUL_plus : last->sense == EUL_minus;
            // Negated so that a reversal code of 1 can't be mistaken for the closed-chain result.
            if (against)
                if (const int r = MOD_reverse_edge_and_curve(next); r != 0) return -r;
            current = next;
        }
    };
    const int f = walk(true);
    if (f < 0) return -f;
    // A closed chain was covered completely by the forward walk, so the backward one is skipped.
    if (f == 1) return 0;
    const int b = walk(false);
    return b < 0 ? -b : 0;
}

void MOD_g_move_shell_to_body(SHELL_s* shell, BODY_s* body)
{
    // Taken before the move, which changes these links; a shell without a direct body link is
    // traced through its region.
    BODY_s* old_body = shell->body != nullptr ? shell->body : (shell->region != nullptr ? shell->region->body : nullptr);
    LIST_s* list = LIS_create(4, 0);
    LIS_append_pointer(list, old_body);
    LIS_append_pointer(list, body);
    EUL_move_shell_to_body(shell, body);
    // Runs after the move, when the shell already belongs to the new body, with both bodies in the
    // list. The list is only needed for this call and is freed here.
    MOD_unshare_geometry(body, list, true);
    LIS_free(list);
}
