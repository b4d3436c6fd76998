// Foreign (PE) geometry, fin curves, intersection charts and surface extents
// of received parts (file label "MOD_RCV_SP_PE").
//
// The receive runs, in this order: the PE pre-pass (external PE geometry
// regenerated, internal PE geometry deferred), the deferred regeneration
// (intersection charts and internal PE geometry, each after the geometry it
// depends on) and the fin-curve conversion. It keeps true:
//  - the "ZEL/RADA_BAD_FG" definition found by the pre-pass stays valid for
//    the whole receive;
//  - with the all-good flag cleared, a part carrying "ZEL/RADA_BAD_FG" is
//    skipped by every conversion here;
//  - no fin curve is passed to the converter unless it is an internal PE
//    curve of the SP kind, directly or as the basis of a trimmed curve;
//    once one fails to convert, the fins converted after it lose their old
//    curve without a trimmed curve in its place (the receive then fails);
//  - the test for blocked deferred geometry meets each dependent once on
//    its path, so a cycle among dependents ends the test (and fails the
//    receive as corrupt) instead of recursing without end.
#include "kernel/transfer/mod.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_set>

#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "kernel/data/mod_services.h"
#include "kernel/base/err.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/model/ass.h"
#include "kernel/model/mod.h"
#include "kernel/geometry/qtp.h"
#include "kernel/construct/cns.h"
#include "kernel/maths/spl.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "kernel/solve/rel.h"
#include "kernel/transfer/rec.h"
#include "kernel/transfer/mod_rcv_walk.h"

using namespace mod_rcv;

namespace {

constexpr const char* file_label = "MOD_RCV_SP_PE";

// The ephemeral class of the received curve tolerance.
constexpr int received_tolerance_class = 87;

// Internal geometry kind of a PE curve wrapping a "PCURVE".
constexpr int sp_kind = 5;

// The "ZEL/RADA_BAD_FG" definition, set by each pre-pass.
ATTRIB_DEF_s* bad_fg_definition = nullptr;

// Returns 0 for anything that is not an internal curve with internal data and a kind from 1 to 6,
// so callers can compare the result with a kind and need no checks of their own. The data type is
// tested before the cast that reads `geom_type`.
int internal_kind(const PE_CURVE_s* curve)
{
    if (curve->type != 'I' || curve->data == nullptr || type_of(curve->data) != INT_PE_DATA_nt) return 0;
    const int kind = reinterpret_cast<INT_PE_DATA_s*>(curve->data)->geom_type;
    return kind >= 1 && kind <= 6 ? kind : 0;
}

bool is_sp_kind_pe_curve(const node* n)
{
    // Accepts null. The tests run from type to variable length to first entry, because each one
    // makes the next read valid. A true result therefore also promises that `internal_geom[0]`
    // exists and is a PCURVE, and convert_fin_curve relies on that when it hands this entry to
    // delete_old_fin_curve.
    return n != nullptr && type_of(n) == PE_CURVE_nt &&
           internal_kind(reinterpret_cast<const PE_CURVE_s*>(n)) == sp_kind &&
           DS_variable_length(n) > 0 && reinterpret_cast<const PE_CURVE_s*>(n)->internal_geom[0] != nullptr &&
           type_of(reinterpret_cast<const PE_CURVE_s*>(n)->internal_geom[0]) == PCURVE_nt;
}

// Takes the received curve tolerance off a curve: its value, or the null
// double when it has none.
double take_received_tolerance(node* curve)
{
    if (curve == nullptr) return NULL_DOUBLE;
    void* block = DS_find_ephemeral(curve, received_tolerance_class);
    if (block == nullptr) return NULL_DOUBLE;
    double value = NULL_DOUBLE;
    // A block too short to hold a double gives the null double, but it is still detached and freed
    // below.
    if (DS_node_size(block) >= static_cast<int>(sizeof(double))) std::memcpy(&value, block, sizeof value);
    // Detached before it is freed, so the curve is not left naming freed memory. The tolerance can
    // be taken once: a second call on the same curve finds no block and returns the null double.
    DS_detach_ephemeral(block);
    DS_free(block);
    return value;
}

// The attribute search runs only when the all-good flag is cleared. The part is passed both as the
// node and as its own part, so no lookup of the owning part is needed.
bool passes_all_good(node* part, bool all_good) { return all_good || !MOD__part_has_bad_fg(part, part); }

std::vector<node*> entries_of(LIST_s* list)
{
    // List positions count from 1. The entries are copied out, so a caller's loop does not depend
    // on the list staying unchanged, and a null list gives an empty vector.
    std::vector<node*> out;
    if (list == nullptr) return out;
    for (int i = 1; i <= list->list_length; ++i) out.push_back(LIS_pointer_at(list, i));
    return out;
}

// Frees a subdivision tree of PE approximations: inner nodes with two
// children, leaves freed with their hull.
void free_approx_tree(node* tree, std::unordered_set<node*>& met)
{
    // `met` holds addresses already freed or being freed. The lookup compares the address alone
    // and comes before `type_of` reads the node, so a subtree reached by two paths is freed once
    // and not read after that. Hulls go through the same set.
    if (tree == nullptr || !met.insert(tree).second) return;
    switch (type_of(tree)) {
    case SUPER_SEGMENT_nt:
        free_approx_tree(reinterpret_cast<SUPER_SEGMENT_s*>(tree)->first, met);
        free_approx_tree(reinterpret_cast<SUPER_SEGMENT_s*>(tree)->last, met);
        break;
    case SUPER_PATCH_nt:
        free_approx_tree(reinterpret_cast<SUPER_PATCH_s*>(tree)->first, met);
        free_approx_tree(reinterpret_cast<SUPER_PATCH_s*>(tree)->last, met);
        break;
    case BASIC_SEGMENT_nt:
        if (node* hull = as_node(reinterpret_cast<BASIC_SEGMENT_s*>(tree)->hull); hull != nullptr && met.insert(hull).second)
            DS_free(hull);
        break;
    case BASIC_PATCH_nt:
        if (node* hull = as_node(reinterpret_cast<BASIC_PATCH_s*>(tree)->hull); hull != nullptr && met.insert(hull).second)
            DS_free(hull);
        break;
    default: break;
    }
    // Freed last, because the child and hull pointers are read from this node. A node of any other
    // type is freed alone, without following its fields.
    DS_free(tree);
}

// Deletes an old fin curve `x` of the body; `pcurve_surface` is the surface
// of its "PCURVE".
void delete_old_fin_curve(node* x, node* pcurve, BODY_s* body)
{
    // There are two ways to reach this. A curve attached straight to a fin is unhooked from that
    // fin; any other curve is taken to sit in the body's `boundary_curve` chain and is unlinked by
    // hand further down. `detached` remembers which case applies.
    bool detached = false;
    if (owner_of(x) != nullptr && type_of(owner_of(x)) == HALFEDGE_nt) {
        MOD_unhook_entity_geometry(owner_of(x), true);
        detached = true;
    }
    if (pcurve != nullptr && type_of(pcurve) == PCURVE_nt) {
        // The surface is not deleted here, so its owner records for the curve and for the PCURVE
        // must go before the curve does; otherwise they would name deleted nodes.
        if (node* surface = reinterpret_cast<PCURVE_s*>(pcurve)->surface; surface != nullptr) {
            MOD_detach_geometric_owner(surface, x);
            MOD_detach_geometric_owner(surface, pcurve);
        }
    }
    // A curve that still has an owner, such as a second trimmed curve on the same basis, stays
    // alive and keeps its place in the chain. The call made after the last owner has let go gets
    // past this line.
    if (GDS_count_owners(x) != 0) return;
    // Ordinary removal from a doubly linked chain. With no previous node the curve should be the
    // head, and the body's head pointer moves on only if it really names this curve. Each
    // neighbour is passed to `logged` before its link changes.
    if (!detached) {
        node* next = next_of(x);
        node* previous = previous_of(x);
        if (previous != nullptr) {
            logged(previous);
            next_of(previous) = next;
        } else if (body->boundary_curve == x) {
            logged(body);
            body->boundary_curve = next;
        }
        if (next != nullptr) {
            logged(next);
            previous_of(next) = previous;
        }
    }
    GDS_delete_node(x);
}

// Whether the vertex, through one of its fins, has an exact neighbour: a
// fin of the same sense in the ring of its edge, lying in a loop, on an
// edge of null tolerance whose curve is not a trimmed curve.
bool has_exact_neighbour(VERTEX_s* vertex)
{
    // The outer walk visits the fins at this vertex, the inner one the fins around each of their
    // edges; the first match ends both. MOD__rcv_convert_sp uses the answer to choose the vertices
    // whose tolerance is set again.
    for (HALFEDGE_s* at : chain_of(vertex->halfedge, [](HALFEDGE_s* h) { return h->next_at_vx; })) {
        for (HALFEDGE_s* h : chain_of(at, [](HALFEDGE_s* x) { return x->other; })) {
            if (h->sense != at->sense || h->loop == nullptr || h->edge == nullptr) continue;
            EDGE_s* e = h->edge;
            if (e->tolerance == NULL_DOUBLE && e->curve != nullptr && type_of(e->curve) != TRIMMED_CURVE_nt)
                return true;
        }
    }
    return false;
}

// Converts the curve of one fin; false when a conversion failed. Once a
// conversion of the call has failed (`make_trimmed` false) a fin whose
// curve converts loses its old curve and gets no new one: the receive
// fails and its nodes go.
bool convert_fin_curve(HALFEDGE_s* fin, BODY_s* body, bool make_trimmed)
{
    // A fin holds the PE curve either directly or as the basis of a trimmed curve. In the direct
    // case the old curve is replaced by a new trimmed curve around the converted one; in the other
    // the trimmed curve stays and just its basis is exchanged. A fin with no curve, or with a
    // curve of another kind, needs no work and counts as success.
    node* c = fin->curve;
    if (c == nullptr) return true;
    if (type_of(c) != TRIMMED_CURVE_nt) {
        if (!is_sp_kind_pe_curve(c)) return true;
        node* converted = MOD__convert_pe_sp(reinterpret_cast<PE_CURVE_s*>(c));
        if (converted == nullptr) {
            ERR_report("MOD", file_label, "MOD__rcv_convert_sp", ERR_mild_internal, 0,
                       "Failed to convert $=node to new SP form", c);
            return false;
        }
        // Deletion waits until the conversion has succeeded, because the conversion reads the old
        // curve's PCURVE and a fin that fails must keep its curve. It also empties the fin's curve
        // slot before MOD_attach_geometry fills it again below.
        delete_old_fin_curve(c, reinterpret_cast<PE_CURVE_s*>(c)->internal_geom[0], body);
        if (!make_trimmed) {
            GDS_delete_node(converted);
            return true;
        }
        TRIMMED_CURVE_s* trimmed = nullptr;
        QCU_trimmed_curve_of_curve(&trimmed, converted, DS_permanent);
        MOD_attach_geometry(as_node(fin), as_node(trimmed), 3);
        return true;
    }
    // `make_trimmed` plays no part from here on, since the fin already has its trimmed curve, with
    // end points and parameters that are left as they are.
    auto* trimmed = reinterpret_cast<TRIMMED_CURVE_s*>(c);
    node* basis = trimmed->basis_curve;
    if (!is_sp_kind_pe_curve(basis)) return true;
    node* converted = MOD__convert_pe_sp(reinterpret_cast<PE_CURVE_s*>(basis));
    if (converted == nullptr) {
        ERR_report("MOD", file_label, "MOD__rcv_convert_sp", ERR_mild_internal, 0,
                   "Failed to convert $=node to new SP form", basis);
        return false;
    }
    // The trimmed curve must stop being an owner of the old basis first: delete_old_fin_curve
    // keeps a curve that still has owners, so without this step the old basis would stay in the
    // body.
    MOD_detach_geometric_owner(basis, c);
    delete_old_fin_curve(basis, reinterpret_cast<PE_CURVE_s*>(basis)->internal_geom[0], body);
    logged(trimmed);
    trimmed->basis_curve = converted;
    // The owner records are rebuilt for the new basis: the trimmed curve becomes an owner of the
    // converted curve, and the converted curve an owner of its surface.
    MOD_attach_geometric_owner(converted, c);
    if (node* surface = reinterpret_cast<SP_CURVE_s*>(converted)->surface; surface != nullptr)
        MOD_attach_geometric_owner(surface, converted);
    logged(converted);
    // The converted curve goes in at the front of the body's `boundary_curve` chain. The old head
    // gets its back link while the body still names it; after that the body is pointed at the new
    // curve. An empty chain just makes it the sole entry.
    owner_of(converted) = as_node(body);
    if (body->boundary_curve != nullptr) {
        logged(body->boundary_curve);
        previous_of(body->boundary_curve) = converted;
    }
    next_of(converted) = body->boundary_curve;
    previous_of(converted) = nullptr;
    logged(body);
    body->boundary_curve = converted;
    return true;
}

double distance_squared_of(const double* a, const double* b)
{
    const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

// The hvecs are the node's variable part, declared as a zero-length trailing
// array that the allocation extends; g++ 12, once it inlines this, takes the
// declared bound 0 for the real one and warns of an access that the length
// test above keeps within the node.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
bool chart_filled(const INTERSECTION_s* curve)
{
    // A chart counts as filled when it has at least one entry and slot 7 of its first entry is not
    // the null double. The length is tested first, as an empty chart has no entry to read.
    const CHART_s* chart = curve->chart;
    return chart != nullptr && DS_variable_length(chart) > 0 && chart->hvec[0][7] != NULL_DOUBLE;
}
#pragma GCC diagnostic pop

// The blocked test of the deferred regeneration, with the dependents on the
// current path in `path`.
bool blocked(node* n, bool all_good, std::unordered_set<node*>& path, bool* cyclic)
{
    // A node is blocked while something it depends on, directly or further down, is not ready: an
    // intersection without a filled chart, or PE geometry without its approximation. Dependents
    // are numbered from 1, and null ones are passed over.
    const int count = GDS_n_dependents(n);
    for (int i = 1; i <= count; ++i) {
        node* d = GDS_read_nth_dependent(n, type_of(n), i);
        if (d == nullptr) continue;
        const int t = type_of(d);
        if (t == INTERSECTION_nt && !chart_filled(reinterpret_cast<INTERSECTION_s*>(d))) return true;
        if (t == PE_CURVE_nt || t == PE_SURF_nt) {
            node* approx = t == PE_CURVE_nt ? reinterpret_cast<PE_CURVE_s*>(d)->approx
                                            : reinterpret_cast<PE_SURF_s*>(d)->approx;
            // In a part marked bad, a missing approximation does not block. That geometry is
            // skipped by the conversions and may never get one, so waiting for it would keep its
            // users in the deferred list.
            if (approx == nullptr && !MOD__part_has_bad_fg(n, nullptr)) return true;
        }
        // `path` holds the nodes between the start and here, not every node seen, which is why
        // each is erased again after its call. If A depends on B and C, and both depend on D, then
        // D is met twice but on two paths, and no cycle is reported. A node met again on one path
        // is a real cycle.
        if (!path.insert(d).second) {
            *cyclic = true;
            return true;
        }
        const bool b = blocked(d, all_good, path, cyclic);
        path.erase(d);
        if (b) return true;
    }
    return false;
}

// The trimmed curve that bounds an intersection, or null.
TRIMMED_CURVE_s* trimmed_curve_of(INTERSECTION_s* curve)
{
    // Looks for a trimmed curve that owns the intersection directly, then gives a blend a chance
    // to supply a better one through an SP-curve lying on it. The result may thus have an SP-curve
    // as its basis, which is why the functions that use it compare `basis_curve` with the
    // intersection.
    TRIMMED_CURVE_s* first = nullptr;
    const auto owners = owners_of(as_node(curve));
    for (GEOMETRIC_OWNER_s* r : owners)
        if (r->owner != nullptr && type_of(r->owner) == TRIMMED_CURVE_nt) {
            first = reinterpret_cast<TRIMMED_CURVE_s*>(r->owner);
            break;
        }
    // The rings of the blends and their SP-curves are walked through one
    // set of walks: a damaged file naming one blend or SP-curve again and
    // again, or whose rings share records, costs no more than its records.
    MOD_owner_walks walks;
    // When a direct trimmed curve was found, this loop ends at its first record: a blend there may
    // still win, anything else returns `first`. Without a direct one, the records are tried in
    // turn until some blend yields a trimmed curve, and null is returned if none does.
    for (GEOMETRIC_OWNER_s* r : owners) {
        node* o = r->owner;
        if (o != nullptr && type_of(o) == BLENDED_EDGE_nt && ring_of(o) != nullptr &&
            MOD__owner_depends_on(o, as_node(curve))) {
            for (GEOMETRIC_OWNER_s* b : walks.records(o)) {
                node* sp = b->owner;
                if (sp == nullptr || type_of(sp) != SP_CURVE_nt || !MOD__owner_depends_on(sp, o)) continue;
                for (GEOMETRIC_OWNER_s* s : walks.records(sp))
                    if (s->owner != nullptr && type_of(s->owner) == TRIMMED_CURVE_nt)
                        return reinterpret_cast<TRIMMED_CURVE_s*>(s->owner);
            }
            if (first != nullptr) return first;
        } else if (first != nullptr) {
            return first;
        }
    }
    return first;
}

bool ends_do_not_match(INTERSECTION_s* curve, TRIMMED_CURVE_s* t)
{
    // Parameters on another basis, such as an SP-curve on a blend, cannot be compared with this
    // curve's own, so they report no mismatch.
    if (t->basis_curve != as_node(curve)) return false;
    const double parms[2] = {t->parm_1, t->parm_2};
    const vector points[2] = {t->point_1, t->point_2};
    for (int e = 0; e < 2; ++e) {
        cvec at{};
        // Each end is checked by evaluating the curve at the stored parameter and comparing with
        // the stored point. One end further off than the linear resolution is enough for a
        // mismatch.
        if (QCU_cvec_at_parm(&at, nullptr, 0, parms[e], as_node(curve)) == 0) {
            const double dx = at.pvec.x - points[e].x, dy = at.pvec.y - points[e].y, dz = at.pvec.z - points[e].z;
            if (dx * dx + dy * dy + dz * dz > RES_linear_squared()) return true;
        } else {
            // With no point to compare, the parameter itself is judged: it is a mismatch if it
            // lies outside the curve's range by more than the angular resolution. A parameter
            // inside the range gets the benefit of the doubt.
            QCU_p_space_class space{};
            QCU_classify_p_space(&space, as_node(curve));
            if (space.start != 0 && (parms[e] < space.range.low - RES_angular() ||
                                     parms[e] > space.range.high + RES_angular()))
                return true;
        }
    }
    return false;
}

bool reals_equal(double a, double b)
{
    // Equality is relative, and the signs must agree. 2 and 2 + 2e-14 differ by one part in 1e14
    // and are equal; 1000 and 1000 + 1e-10 differ by one part in 1e13 and are not. Zero equals
    // nothing but zero, because any other partner gives a ratio of 0 and a difference of 1.
    if (a == 0 && b == 0) return true;
    const double small = std::fmin(std::fabs(a), std::fabs(b)), large = std::fmax(std::fabs(a), std::fabs(b));
    return large > 0 && (a < 0) == (b < 0) && 1.0 - small / large <= 1.5987211554602254e-14;
}

void match_inter_tc_parm(INTERSECTION_s* curve, TRIMMED_CURVE_s* t)
{
    // Brings the chart's parameters into line with those of the trimmed curve. p1 and p2 are the
    // end parameters as received; q1 and q2 are those the chart gives for the same end points.
    // Chart parameters are then scaled about the base parameter b. With b = 0, received ends 0 and
    // 10 and chart ends 0 and 5, the scale is 2 and a chart parameter of 5 becomes 10.
    CHART_s* chart = curve->chart;
    if (chart == nullptr) return;
    const double b = chart->base_parameter;
    double period = NULL_DOUBLE, lo = 0, hi = 0;
    const int curve_class = QCU_classify_curve(as_node(curve));
    // Just these two classes get a period. For the others `period` stays the null double, and the
    // rest of the function reads that as "not periodic".
    if (curve_class == 0 || curve_class == 3) {
        QCU_p_space_class space{};
        QCU_classify_p_space(&space, as_node(curve));
        lo = space.range.low, hi = space.range.high;
        period = hi - lo;
    }
    double p1 = NULL_DOUBLE, p2 = NULL_DOUBLE, q1 = NULL_DOUBLE, q2 = NULL_DOUBLE;
    bool fail1 = false, fail2 = false;
    const bool on_basis = t->basis_curve == as_node(curve);
    if (on_basis) {
        p1 = t->parm_1, p2 = t->parm_2;
        cvec c{};
        QCU_set_cvec(&c, as_node(curve), t->point_1, NULL_DOUBLE);
        QCU_parameterise_cvec(&c, 1);
        q1 = c.t;
        QCU_set_cvec(&c, as_node(curve), t->point_2, NULL_DOUBLE);
        QCU_parameterise_cvec(&c, 1);
        q2 = c.t;
        // On a periodic curve a point near the seam may come back a whole period away, so the ends
        // are moved until the second follows the first in the curve's sense. With range 0 to 6 and
        // sense '+', 4 and 1 become 4 and 7; with the opposite sense, 1 and 4 become 1 and -2. The
        // first end is settled before the second is compared with it.
        if (period != NULL_DOUBLE && q1 != NULL_DOUBLE && q2 != NULL_DOUBLE) {
            const double a = RES_angular();
            if (curve->sense == '+') {
                if (std::fabs(q1 - hi) <= a) q1 -= period;
                if (q1 + period < q2) q2 -= period;
                if (!(q2 > q1 + a)) q2 += period;
            } else {
                if (std::fabs(q1 - lo) <= a) q1 += period;
                if (q2 < q1 - period) q2 += period;
                if (!(q2 < q1 - a)) q2 -= period;
            }
        }
    } else {
        // Here the basis is an SP-curve on a blend, and the surface's u serves as the parameter
        // along the intersection. p is the u of the SP-curve at the stored parameter, q the u of
        // the stored end point on the surface.
        auto* sp = reinterpret_cast<SP_CURVE_s*>(t->basis_curve);
        const auto end_of = [&](double parm, vector point, double& p, double& q, bool& failed) {
            double u = NULL_DOUBLE, v = NULL_DOUBLE;
            if (parm == NULL_DOUBLE || !QCU_sp_curve_uv_at_parm(sp, parm, &u, &v)) {
                failed = true;
                return;
            }
            p = u;
            svec s{};
            QCU_set_svec(&s, sp->surface, point, NULL_DOUBLE, NULL_DOUBLE);
            if (QSU_parameterise_svec(&s) == 2) {
                failed = true;
                return;
            }
            q = s.u;
        };
        end_of(t->parm_1, t->point_1, p1, q1, fail1);
        end_of(t->parm_2, t->point_2, p2, q2, fail2);
        if (period != NULL_DOUBLE) {
            // On a periodic curve, an end within a tenth of a period of the seam is not used to
            // work out the scale. With b = 0 and period 10, p must lie between 1 and 9. A rejected
            // end is set to b, so the other end alone decides; two rejected ends lead to the
            // warning below. Without a period, a failed end leaves a null double and gets the same
            // warning.
            const auto outside = [&](double p) { return p < b + 0.1 * period || p > b + 0.9 * period; };
            if (fail1 || outside(p1)) fail1 = true, p1 = q1 = b;
            if (fail2 || outside(p2)) fail2 = true, p2 = q2 = b;
        }
    }
    logged(chart);
    // Not fatal: the chart keeps its parameters, gets a plain base scale of 1.0 in place of
    // whatever it had, and the receive goes on.
    if (p1 == NULL_DOUBLE || p2 == NULL_DOUBLE || q1 == NULL_DOUBLE || q2 == NULL_DOUBLE || (fail1 && fail2)) {
        ERR_report("MOD", file_label, "match_inter_tc_parm", ERR_warning, 0,
                   "May have failed to fix up chart parms for $=node", as_node(curve));
        chart->base_scale = 1.0;
        return;
    }
    if (reals_equal(p1, q1) && reals_equal(p2, q2)) {
        chart->base_scale = 1.0;
        return;
    }
    // The cache is blocked before the chart parameters change and deleted once they have, since
    // values cached under the old parameters would no longer fit the chart.
    QCU_block_cache(curve);
    double s;
    // With both ends usable on a periodic basis, the scale is the ratio of the two spans: 0 to 6
    // received against 0 to 3 in the chart gives 2. In the other cases one end is measured from b,
    // and with no period it is the end further from b. An end lying at b would give 0 divided by
    // 0.
    if (period != NULL_DOUBLE && on_basis) s = (p2 - p1) / (q2 - q1);
    else if (period != NULL_DOUBLE && fail1) s = (p2 - b) / (q2 - b);
    else if (period != NULL_DOUBLE && fail2) s = (p1 - b) / (q1 - b);
    else if (std::fabs(p1 - b) < std::fabs(p2 - b)) s = (p2 - b) / (q2 - b);
    else s = (p1 - b) / (q1 - b);
    // Slot 10 of an entry is its parameter. Each one moves linearly about b, so an entry at b
    // stays put: with b = 2 and s = 3, the parameter 4 becomes 8.
    const int n = DS_variable_length(chart);
    // The hvecs are the chart's variable part of n entries: see chart_filled
    // for the false warning silenced here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
    for (int k = 0; k < n; ++k) chart->hvec[k][10] = b + s * (chart->hvec[k][10] - b);
#pragma GCC diagnostic pop
    QCU_reset_limit(curve->start);
    QCU_reset_limit(curve->end);
    if (n < 2) {
        chart->base_scale = 1.0;
    } else {
        // The base scale is the parameter step per unit of chord length between the first two
        // chart points. It is taken after the rescaling, so it matches the new parameters: points
        // 2 apart with parameters 0 and 6 give 3. A single entry or two coincident points fall
        // back to 1.0.
        const double* h0 = chart->hvec[0];
        const double* h1 = chart->hvec[1];
        const double d = std::sqrt(distance_squared_of(h0, h1));
        chart->base_scale = d > 0 ? (h1[10] - h0[10]) / d : 1.0;
    }
    QCU_delete_cache(curve);
}

}  // namespace

namespace {

// The number of edges using an intersection, and whether anything else uses
// it; the edge when there is exactly one.
EDGE_s* only_edge_of(INTERSECTION_s* curve, bool* other_users)
{
    // A set is used because one edge can be reached both as the curve's own owner and through a
    // trimmed curve, and must count once.
    std::unordered_set<EDGE_s*> edges;
    *other_users = false;
    // An edge met already was met on a walk that went on through every edge
    // after it, so its ring is not walked again.
    const auto add_ring = [&](EDGE_s* e) {
        if (edges.count(e) != 0) return;
        for (EDGE_s* x : chain_of(e, [](EDGE_s* y) { return y->next_on_curve; })) edges.insert(x);
    };
    if (curve->owner != nullptr && type_of(curve->owner) == EDGE_nt) add_ring(reinterpret_cast<EDGE_s*>(curve->owner));
    for (GEOMETRIC_OWNER_s* r : owners_of(as_node(curve))) {
        node* o = r->owner;
        // A trimmed curve that belongs to an edge just leads to that edge, unless it has owners of
        // its own. Any other owner, such as a surface or a trimmed curve without an edge, counts
        // as another user.
        if (o != nullptr && type_of(o) == TRIMMED_CURVE_nt && owner_of(o) != nullptr &&
            type_of(owner_of(o)) == EDGE_nt) {
            add_ring(reinterpret_cast<EDGE_s*>(owner_of(o)));
            if (ring_of(o) != nullptr) *other_users = true;
        } else {
            *other_users = true;
        }
    }
    // Null covers both no edge at all and two or more, so a caller cannot tell an unused curve
    // from a shared one.
    return edges.size() == 1 ? *edges.begin() : nullptr;
}

bool fill_chart_or_approx(bool all_good, node* n, int version)
{
    // A skipped node reports success, so the deferred loop takes it off the list and carries on.
    // MOD__part_has_bad_fg also answers true for a node that belongs to no part, so with the flag
    // cleared such a node is skipped as well.
    if (!all_good && MOD__part_has_bad_fg(n, nullptr)) return true;
    switch (type_of(n)) {
    case PE_CURVE_nt: {
        // The start value of -1 makes a call that sets no status count as a failure. Here each
        // status but 0 fails the receive, whereas the pre-pass lets status 1 through and marks the
        // node.
        int status = -1;
        CNS_regenerate_pe_curve(&status, reinterpret_cast<PE_CURVE_s*>(n));
        return status == 0;
    }
    case PE_SURF_nt: {
        int status = -1;
        CNS_regenerate_pe_surf(&status, reinterpret_cast<PE_SURF_s*>(n));
        return status == 0;
    }
    case INTERSECTION_nt: {
        // The order matters: the chart is parametrised, then matched to the trimmed curve, then
        // cut to the edge, and its chordal error is worked out last, on the chart that will be
        // kept. A file of version 650000 goes through both the matching and the cutting.
        auto* curve = reinterpret_cast<INTERSECTION_s*>(n);
        QCU_parametrise_intersection(curve);
        interval range{};
        QCU_intersection_interval(&range, -32764, curve);
        // The match is made only when it is needed: the base scale was never set, or the ends of
        // the trimmed curve do not lie where its parameters put them.
        if (version >= 500000) {
            TRIMMED_CURVE_s* t = trimmed_curve_of(curve);
            if (t != nullptr && curve->chart != nullptr &&
                (curve->chart->base_scale == NULL_DOUBLE || ends_do_not_match(curve, t)))
                match_inter_tc_parm(curve, t);
        }
        if (version < 900000) {
            bool other_users = false;
            EDGE_s* edge = only_edge_of(curve, &other_users);
            // The chart is cut back only when a single edge uses the curve and nothing else does,
            // because a second user might need the stretch that would be cut away.
            if (edge != nullptr && !other_users && edge->halfedge != nullptr && edge->halfedge->vertex != nullptr) {
                bool sense = true;
                cvec start{}, end{};
                QTP_bcurve_of_edge(&sense, &start, &end, edge, 0);
                if (curve->sense != '+') std::swap(start, end);
                // A chart that cannot be cut (2 or 3) stays whole: it still
                // covers the edge.
                if (start.curve == n)
                    (void)CNS_trim_intersection_chart(curve, &start, &end, 0);
                else
                    ERR_report("MOD", file_label, "fill_chart_or_approx", ERR_mild_internal, 0,
                               "Unexpected edge curve");
            }
        }
        if (curve->chart != nullptr) (void)QCU_chart_chordal_error(curve->chart, true);
        return true;
    }
    default: return true;
    }
}

// Linear control points of span column `c` in u (or of row `c` in v).
bool span_is_linear(const NURBS_SURF_s* s, int c, int degree, bool in_u)
{
    const int dim = s->vertex_dim;
    const int n_u = s->n_u_vertices, n_v = s->n_v_vertices;
    // A vertex array too short for the grid reports "not linear", so the span is kept and nothing
    // is read past the array. The product is formed as a long, so large counts do not overflow an
    // int.
    if (s->bspline_vertices == nullptr ||
        DS_variable_length(s->bspline_vertices) < static_cast<long>(n_u) * n_v * dim)
        return false;
    const double* p = s->bspline_vertices->vertices;
    // Vertex (i along u, j along v) of the grid, v running fastest.
    const auto at = [&](int i, int j) { return p + (static_cast<long>(i) * n_v + j) * dim; };
    const int rows = in_u ? n_v : n_u;
    const double tol = RES_linear();
    for (int j = 0; j < rows; ++j) {
        const double* p0 = in_u ? at(c, j) : at(j, c);
        const double* pd = in_u ? at(c + degree, j) : at(j, c + degree);
        const auto coincide = [&](const double* a, const double* b) {
            double d2 = 0;
            for (int k = 0; k < 3; ++k) d2 += (a[k] - b[k]) * (a[k] - b[k]);
            return d2 <= tol * tol;
        };
        // On a rational surface the last number of a vertex is its weight. All weights along the
        // span must agree with the first one's, as a straight row of points with uneven weights is
        // still not evenly traversed.
        const auto weight_ok = [&](const double* a) { return !s->rational || std::fabs(a[dim - 1] - p0[dim - 1]) <= tol; };
        if (!weight_ok(pd)) return false;
        double len = 0;
        for (int k = 0; k < 3; ++k) len += (pd[k] - p0[k]) * (pd[k] - p0[k]);
        len = std::sqrt(len);
        for (int i = 1; i < degree; ++i) {
            const double* pi = in_u ? at(c + i, j) : at(j, c + i);
            if (!weight_ok(pi)) return false;
            // When the end points of a row coincide there is no direction to test, so the points
            // between must coincide with them too. This also keeps a zero length out of the
            // division below.
            if (coincide(p0, pd)) {
                if (!coincide(p0, pi)) return false;
                continue;
            }
            double li = 0;
            for (int k = 0; k < 3; ++k) li += (pi[k] - p0[k]) * (pi[k] - p0[k]);
            // Each inner point must lie on the chord at its own distance from the first point;
            // even spacing is not asked for. From (0,0,0) to (4,0,0), the point (1,0,0) gives f =
            // 0.25 and fits, while (-1,0,0) gives the same f but lies 2 away from the expected
            // place and fails.
            const double f = std::sqrt(li) / len;
            const double expected[3] = {p0[0] + (pd[0] - p0[0]) * f, p0[1] + (pd[1] - p0[1]) * f,
                                        p0[2] + (pd[2] - p0[2]) * f};
            if (!coincide(expected, pi)) return false;
        }
    }
    return true;
}

// The new ends of one direction: spans at either end that are short,
// linear and bounded by knots of full multiplicity are dropped.
void new_ends(const NURBS_SURF_s* s, bool in_u, interval natural, double* low, double* high)
{
    const int degree = in_u ? s->u_degree : s->v_degree;
    const int n_knots = in_u ? s->n_u_knots : s->n_v_knots;
    const int n_vertices = in_u ? s->n_u_vertices : s->n_v_vertices;
    const KNOT_MULT_s* mult_node = in_u ? s->u_knot_mult : s->v_knot_mult;
    const KNOT_SET_s* knot_node = in_u ? s->u_knots : s->v_knots;
    *low = natural.low, *high = natural.high;
    // The outputs already hold the natural range, so knot data that is missing or too short means
    // that nothing is dropped.
    if (mult_node == nullptr || knot_node == nullptr || DS_variable_length(mult_node) < n_knots ||
        DS_variable_length(knot_node) < n_knots || n_knots < 2)
        return;
    const BGE_mult* mult = mult_node->mult;
    const BGE_mult* m = mult;
    const double* knots = knot_node->knots;
    const double length = natural.high - natural.low;
    const int first = BGE_knot_index_from_start(degree + 1, n_knots, mult);
    const int last = BGE_knot_index_from_end(degree + 1, n_knots, mult);
    // Knots of multiplicity `degree` or more at both ends make the span depend on its own degree +
    // 1 control points alone, starting at `column`. Neighbouring spans share one point, so the
    // column moves by `degree`: in degree 3 they use columns 0 to 3, then 3 to 6. Short means
    // under a ten-thousandth of the range, such as 0.001 on a range of 10.
    const auto droppable = [&](int i, int column) {
        return m[i] >= degree && m[i + 1] >= degree && knots[i + 1] - knots[i] < 0.0001 * length &&
               column >= 0 && column + degree < n_vertices && span_is_linear(s, column, degree, in_u);
    };
    int i = first, column = 0;
    while (i < last && droppable(i, column)) ++i, column += degree;
    *low = knots[i];
    // The same walk from the far end. `i` names the lower knot of a span, so the new end is the
    // knot above it. With 10 vertices and degree 3 the last span starts at column 10 - 3 - 1 = 6
    // and uses 6 to 9.
    i = last - 1, column = n_vertices - degree - 1;
    while (i > first && droppable(i, column)) --i, column -= degree;
    *high = knots[i + 1];
}

void reextend_b_surface(B_SURFACE_s* surface)
{
    // Cuts the tiny straight end spans off the surface and extends what is left back to the
    // original parameter box. The surface node itself stays and only its NURBS data is exchanged,
    // so whatever refers to the surface needs no change.
    NURBS_SURF_s* s = surface->nurbs;
    if (s == nullptr) return;
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, as_node(surface));
    double u_low, u_high, v_low, v_high;
    new_ends(s, true, space.u, &u_low, &u_high);
    new_ends(s, false, space.v, &v_low, &v_high);
    const double tol = RES_linear();
    // Nothing was dropped in either direction, so the surface is left as it is.
    if (std::fabs(u_low - space.u.low) <= tol && std::fabs(u_high - space.u.high) <= tol &&
        std::fabs(v_low - space.v.low) <= tol && std::fabs(v_high - space.v.high) <= tol)
        return;
    int extraction_flag = 1;
    node* region = CNS_extract_surface_region(as_node(surface), {u_low, u_high}, {v_low, v_high}, &extraction_flag,
                                              DS_node_permanence(surface), 0);
    if (region == nullptr || type_of(region) != B_SURFACE_nt) return;
    auto* cut = reinterpret_cast<B_SURFACE_s*>(region);
    // A result other than 0 gives up the attempt: the cut copy is deleted and the received surface
    // has not been touched yet.
    if (CNS_extend_b_surface_to_box(cut, space.u.low, space.u.high, space.v.low, space.v.high) != 0) {
        GDS_delete_node(region);
        return;
    }
    // The NURBS data is handed to the received surface first, and the copy's pointer is then
    // cleared, so that deleting the copy does not take the data along.
    GDS_set_b_surface_nurbs(surface, cut->nurbs);
    logged(cut);
    cut->nurbs = nullptr;
    GDS_delete_node(region);
}

// The WORLD holding a partition's free geometry, or null.
WORLD_s* world_of(PARTITION_s* partition)
{
    // Callers treat null as "no free geometry" and go on with the parts alone.
    if (partition == nullptr || partition->model_data == nullptr || type_of(partition->model_data) != WORLD_nt)
        return nullptr;
    return reinterpret_cast<WORLD_s*>(partition->model_data);
}

bool prepare_over(WORLD_s* world, LIST_s* parts, bool surfaces, const std::function<bool(node*)>& per_node)
{
    // The nodes are gathered before any is handled, the world's geometry first and then that of
    // each part. The first failure stops the run, and nodes of other types are passed over.
    std::vector<node*> nodes;
    if (world != nullptr) nodes = geometry_chain(surfaces ? world->surface : world->curve);
    for (node* part : entries_of(parts))
        for (node* g : surfaces ? surfaces_of_part(part) : curves_of_part(part)) nodes.push_back(g);
    bool result = true;
    for (node* g : nodes) {
        if (type_of(g) != (surfaces ? PE_SURF_nt : PE_CURVE_nt)) continue;
        result = per_node(g);
        if (!result) break;
    }
    return result;
}

}  // namespace

bool MOD__rcv_prepare_pe(PARTITION_s* partition, LIST_s* parts, LIST_s* deferred, unsigned char* sp_kind_flag,
                         unsigned char* all_good)
{
    return MOD__rcv_prepare_pe_of_world(world_of(partition), parts, deferred, sp_kind_flag, all_good);
}

bool MOD__rcv_prepare_pe_of_world(WORLD_s* world, LIST_s* parts, LIST_s* deferred, unsigned char* sp_kind_flag,
                                  unsigned char* all_good)
{
    // Looked up anew on each receive and before any geometry is handled, because marking a node
    // and testing a part both use it. Below this point `all_good` is only ever cleared and
    // `sp_kind_flag` only ever set, so the caller must give both their starting values.
    bad_fg_definition = ASS_find_attdef_by_name("ZEL/RADA_BAD_FG", 0);
    if (!prepare_over(world, parts, true,
                      [&](node* g) { return MOD__rcv_prepare_pe_surf(g, deferred, all_good); }))
        return false;
    return prepare_over(world, parts, false,
                        [&](node* g) { return MOD__rcv_prepare_pe_curve(g, deferred, sp_kind_flag, all_good); });
}

bool MOD__rcv_prepare_pe_surf(node* surface, LIST_s* deferred, unsigned char* all_good)
{
    auto* s = reinterpret_cast<PE_SURF_s*>(surface);
    // Only external geometry is regenerated now. The rest may depend on geometry that is not ready
    // yet, so it waits in `deferred` for MOD__rcv_fill_charts.
    if (s->type != 'E') {
        LIS_append_pointer(deferred, surface);
        return true;
    }
    int status = -1;
    CNS_regenerate_pe_surf(&status, s);
    if (status == 0) return true;
    // Status 1 is the failure a receive survives: the flag is cleared and the surface marked, so
    // that its part is skipped later. Any other nonzero status, including the -1 set above, fails
    // the receive.
    if (status != 1) return false;
    *all_good = 0;
    KEY_s* key = s->data != nullptr && type_of(s->data) == EXT_PE_DATA_nt ? reinterpret_cast<EXT_PE_DATA_s*>(s->data)->key
                                                                         : nullptr;
    return MOD__mark_bad_fg(surface, key, key != nullptr ? DS_variable_length(key) : 0);
}

bool MOD__rcv_prepare_pe_curve(node* curve, LIST_s* deferred, unsigned char* sp_kind_flag, unsigned char* all_good)
{
    auto* c = reinterpret_cast<PE_CURVE_s*>(curve);
    // Curves of the SP kind are neither regenerated nor deferred, since the fin-curve conversion
    // replaces them. The flag tells the caller that at least one was met.
    if (c->type == 'I' && internal_kind(c) == sp_kind) {
        *sp_kind_flag = 1;
        return true;
    }
    if (c->type != 'E') {
        LIS_append_pointer(deferred, curve);
        return true;
    }
    int status = -1;
    CNS_regenerate_pe_curve(&status, c);
    if (status == 0) return true;
    if (status != 1) return false;
    *all_good = 0;
    KEY_s* key = c->data != nullptr && type_of(c->data) == EXT_PE_DATA_nt ? reinterpret_cast<EXT_PE_DATA_s*>(c->data)->key
                                                                         : nullptr;
    return MOD__mark_bad_fg(curve, key, key != nullptr ? DS_variable_length(key) : 0);
}

bool MOD__mark_bad_fg(node* n, KEY_s* key, int key_length)
{
    // False means the mark could not be made, because of a wrong node type, a missing definition
    // or a failed attach, and the pre-pass then fails too. So a missing definition turns a
    // forgivable regeneration failure into a failed receive.
    if (n == nullptr || (type_of(n) != PE_CURVE_nt && type_of(n) != PE_SURF_nt)) return false;
    if (bad_fg_definition == nullptr) bad_fg_definition = ASS_find_attdef_by_name("ZEL/RADA_BAD_FG", 0);
    if (bad_fg_definition == nullptr) return false;
    // A node that already carries the mark does not get a second one, and a node outside any part
    // has nowhere to be counted; both report success.
    if (ASS_find_attrib(n, bad_fg_definition) != nullptr || MOD_part_of_entity(n) == nullptr) return true;
    ATTRIBUTE_s* attribute = ASS_make_attrib(bad_fg_definition);
    // Until the attach succeeds the attribute belongs to this function, which must delete it on
    // failure. The fields are filled in afterwards: field 0 takes the key when there is one, field
    // 1 a plain 1.
    if (ASS_attach_attrib(n, attribute) != MOD_done) {
        ASS_delete_attrib(attribute);
        return false;
    }
    if (key != nullptr && key_length > 0) ASS_set_field(attribute, 0, key_length, key->string);
    const int one = 1;
    ASS_set_field(attribute, 1, 1, &one);
    return true;
}

bool MOD__part_has_bad_fg(node* n, node* part)
{
    // A null `part` means "the part that owns n". No part, or one that is neither an assembly nor
    // a body, answers true, and callers then leave the node alone. This test comes before the
    // definition test, so it holds even when no definition was found.
    if (part == nullptr) part = MOD_part_of_entity(n);
    if (part == nullptr || (type_of(part) != ASSEMBLY_nt && type_of(part) != BODY_nt)) return true;
    if (bad_fg_definition == nullptr) return false;
    LIST_s* list = ASS_attribs_of_part(part, bad_fg_definition);
    if (list == nullptr) return false;
    // The list is made for this call and must be freed, so the answer is read from it first.
    const bool any = list->list_length > 0;
    LIS_free(list);
    return any;
}

void MOD__rcv_free_pe_caches(node* part)
{
    // One set serves all surfaces and curves of the part, so a tree or property node shared
    // between two of them is freed once, while each pointer to it is still cleared. A null
    // `approx` also makes the geometry read as not regenerated in the blocked test.
    std::unordered_set<node*> met;
    for (node* s : surfaces_of_part(part)) {
        if (type_of(s) != PE_SURF_nt) continue;
        auto* pe = reinterpret_cast<PE_SURF_s*>(s);
        logged(pe);
        free_approx_tree(pe->approx, met);
        pe->approx = nullptr;
        if (pe->props != nullptr && met.insert(as_node(pe->props)).second) DS_free(pe->props);
        pe->props = nullptr;
    }
    for (node* c : curves_of_part(part)) {
        if (type_of(c) != PE_CURVE_nt) continue;
        auto* pe = reinterpret_cast<PE_CURVE_s*>(c);
        logged(pe);
        free_approx_tree(pe->approx, met);
        pe->approx = nullptr;
        if (pe->props != nullptr && met.insert(as_node(pe->props)).second) DS_free(pe->props);
        pe->props = nullptr;
    }
}

node* MOD__convert_pe_sp(PE_CURVE_s* curve)
{
    // Builds a new SP-curve from the PCURVE's B-spline and leaves the old curve alone; removing it
    // is the caller's task. Null means it cannot be converted.
    if (curve == nullptr || DS_variable_length(curve) < 1 || curve->internal_geom[0] == nullptr ||
        type_of(curve->internal_geom[0]) != PCURVE_nt)
        return nullptr;
    auto* p = reinterpret_cast<PCURVE_s*>(curve->internal_geom[0]);
    BSPLINE_CURVE_s* bspline = p->bspline;
    if (bspline == nullptr || bspline->knot_vector == nullptr || bspline->bspline_vertices == nullptr) return nullptr;
    // The parameter conversion of the surface.
    enum class through { none, cpc, cps } conversion = through::none;
    CPC_s* cpc = nullptr;
    CPS_s* cps = nullptr;
    double u_offset = 0, v_offset = 0;
    // When `bsp_parms` is set the vertices are used as they stand. Otherwise the surface type
    // decides how u and v are mapped. One offset level is looked through, because the mapping
    // comes from the surface underneath.
    if (!p->bsp_parms) {
        node* s = p->surface;
        if (s != nullptr && type_of(s) == OFFSET_SURF_nt) s = reinterpret_cast<OFFSET_SURF_s*>(s)->surface;
        const int t = s != nullptr ? type_of(s) : 0;
        if (t == PARASURF_nt) {
            auto* para = reinterpret_cast<PARASURF_s*>(s);
            // The patch position is added before the mapping: a vertex at u = 0.25 in column 3 is
            // looked up at 3.25.
            if (para->cps != nullptr && para->cps->bspline != nullptr) {
                cps = para->cps, conversion = through::cps;
                u_offset = para->col, v_offset = para->row;
            }
        } else if (t == SWEPT_SURF_nt || t == SPUN_SURF_nt) {
            // On swept and spun surfaces only u runs along the section curve, so only u is mapped
            // and v stays as received.
            node* section = t == SWEPT_SURF_nt ? reinterpret_cast<SWEPT_SURF_s*>(s)->section
                                               : reinterpret_cast<SPUN_SURF_s*>(s)->profile;
            if (section != nullptr && type_of(section) == PARACURVE_nt) {
                auto* para = reinterpret_cast<PARACURVE_s*>(section);
                if (para->cpc != nullptr && para->cpc->bspline != nullptr)
                    cpc = para->cpc, conversion = through::cpc, u_offset = para->seg;
            } else if (section != nullptr && type_of(section) == CPC_nt) {
                auto* c = reinterpret_cast<CPC_s*>(section);
                if (c->bspline != nullptr) {
                    // A CPC or CPS that is used directly must have uniform knots; if not, the
                    // conversion is refused rather than done with a wrong mapping.
                    if (!SPL_knots_uniform(c->bspline->knot_vector, c->bspline->order)) return nullptr;
                    cpc = c, conversion = through::cpc;
                }
            }
        } else if (t == CPS_nt) {
            auto* c = reinterpret_cast<CPS_s*>(s);
            if (c->bspline != nullptr) {
                if (!SPL_knots_uniform(c->bspline->row_knots, c->bspline->u_order) ||
                    !SPL_knots_uniform(c->bspline->col_knots, c->bspline->v_order))
                    return nullptr;
                cps = c, conversion = through::cps;
            }
        }
    }
    // Distinct knots with multiplicities.
    KNOT_VECTOR_s* kv = bspline->knot_vector;
    // The smaller of the stated count and the real array length is used, so a count that is too
    // large cannot lead past the array.
    const int n_all = std::min<int>(kv->knot_count, DS_variable_length(kv));
    std::vector<double> knots;
    std::vector<int> mults;
    for (int k = 0; k < n_all; ++k) {
        // Each knot is compared with the first of its group, so a run of nearly equal knots cannot
        // drift. The list 0, 0, 0, 0.5, 1, 1, 1 becomes knots 0, 0.5, 1 with multiplicities 3, 1,
        // 3.
        if (knots.empty() || std::fabs(kv->knots[k] - knots.back()) > RES_linear()) {
            knots.push_back(kv->knots[k]);
            mults.push_back(1);
        } else {
            ++mults.back();
        }
    }
    // Vertices as (u, v) or (u, v, w).
    const bool rational = bspline->vertex_dimension == 4;
    const int in_dim = bspline->vertex_dimension;
    const int out_dim = rational ? 3 : 2;
    const int n_vertices = bspline->vertex_count;
    const double* in = reinterpret_cast<const double*>(static_cast<const void*>(bspline->bspline_vertices));
    // Dimension, count and node size are checked before the first vertex is read.
    if ((in_dim != 3 && in_dim != 4) || n_vertices < 1 ||
        DS_node_size(bspline->bspline_vertices) < static_cast<int>(sizeof(double)) * n_vertices * in_dim)
        return nullptr;
    std::vector<double> vertices;
    for (int i = 0; i < n_vertices; ++i) {
        // Vertices follow each other with a stride of `in_dim`. In the rational case vertex 2
        // starts at index 8 and has its weight at index 11. The third number of each vertex is not
        // used.
        double u = in[i * in_dim] + u_offset, v = in[i * in_dim + 1] + v_offset;
        if (conversion == through::cps) {
            u = SPL_cps_u_parm_to_bspline(u, cps);
            v = SPL_cps_v_parm_to_bspline(v, cps);
        } else if (conversion == through::cpc) {
            u = SPL_cpc_parm_to_bspline(u, cpc);
        }
        vertices.push_back(u);
        vertices.push_back(v);
        if (rational) vertices.push_back(in[i * in_dim + 3]);
    }
    B_CURVE_s* b_curve = nullptr;
    // Knots classified, closure worked out from the geometry, a periodic
    // curve that is open refused.
    if (CNS_b_curve(&b_curve, bspline->order - 1, n_vertices, vertices.data(), static_cast<int>(knots.size()),
                    knots.data(), mults.data(), true, 1, true, false, kv->periodic, true, false, rational, out_dim,
                    false, 1, DS_permanent) != 0 ||
        b_curve == nullptr) {
        ERR_report("MOD", file_label, "MOD__convert_pe_sp", ERR_severe, 0, "failed to make curve");
        return nullptr;
    }
    SP_CURVE_s* sp = GDS_create_sp_curve(b_curve, p->surface, DS_permanent);
    sp->attributes_features = curve->attributes_features;
    sp->sense = curve->sense;
    return as_node(sp);
}

int MOD__rcv_convert_sp(LIST_s* parts, bool all_good, int modeller_version)
{
    // Returns 0 when all fin curves were dealt with, 1 when at least one could not be converted,
    // and 2 as soon as an edge without two fins is met. A failed conversion does not stop the
    // loops, so the remaining fins are still handled.
    const bool version_4 = modeller_version >= 400000 && modeller_version < 500000;
    int result = 0;
    bool failed = false;  // a fin curve of this call was not converted
    for (node* part : entries_of(parts)) {
        if (part == nullptr || type_of(part) != BODY_nt || !passes_all_good(part, all_good)) continue;
        auto* body = reinterpret_cast<BODY_s*>(part);
        for (FACE_s* face : faces_of(body)) {
            if (face->tolerance != NULL_DOUBLE && face->tolerance > 1000.0) {
                logged(face);
                face->tolerance = NULL_DOUBLE;
            }
            MOD_mark_face(face, '?', null_interval, null_interval);
        }
        for (EDGE_s* edge : edges_of(body)) {
            HALFEDGE_s* h = edge->halfedge;
            if (h == nullptr || h->other == nullptr) return 2;
            double tolerances[2];
            HALFEDGE_s* fins[2] = {h, h->other};
            // Whether the other fin had a curve to take a tolerance from,
            // before a conversion after a failed one leaves it none.
            const bool other_had_curve = h->other->curve != nullptr;
            for (int k = 0; k < 2; ++k) {
                // The tolerance hangs on the old curve, so it has to be taken before the
                // conversion deletes that curve. `failed` is read afresh for each fin: a failure
                // on the first fin already affects the second one of the same edge.
                tolerances[k] = take_received_tolerance(fins[k]->curve);
                if (!convert_fin_curve(fins[k], body, !failed)) failed = true;
            }
            // The second fin's value wins whenever that fin had a curve, even if the value is
            // null. If the first fin brings 0.00001 and the second has a curve without a
            // tolerance, the edge's tolerance is not set here.
            const double tolerance = other_had_curve ? tolerances[1] : tolerances[0];
            if (tolerance != NULL_DOUBLE && MOD_set_edge_tol(nullptr, edge, tolerance, true, true, true) != 7)
                ERR_report("MOD", file_label, "MOD__rcv_convert_sp", ERR_warning, 0, "Failed to set tol on $=node",
                           as_node(edge));
            VERTEX_s* ends[2] = {h->other->vertex, h->vertex};
            for (int k = 0; k < 2; ++k) {
                VERTEX_s* v = ends[k];
                // A closed edge has the same vertex at both ends, which is then handled once.
                if (v == nullptr || (k == 1 && v == ends[0]) || v->tolerance == NULL_DOUBLE) continue;
                // A tolerance below the linear resolution says nothing more than an exact vertex
                // would, so it is dropped.
                if (v->tolerance < RES_linear()) {
                    logged(v);
                    v->tolerance = NULL_DOUBLE;
                } else if (has_exact_neighbour(v)) {
                    MOD_set_vertex_tol(v, v->tolerance);
                }
            }
        }
        if (failed) result = 1;
        // Points are fitted after the edges of the body are done. `failed` covers the whole call,
        // so a failure in one body also stops the fitting in the bodies after it. A vertex that
        // cannot be fitted just causes a warning.
        if (version_4 && !failed) {
            for (VERTEX_s* v : chain_of(body->vertex, [](VERTEX_s* x) { return x->next; }))
                if (v->point == nullptr && CNS_fit_vertex_keep_old(v) != 0)
                    ERR_report("MOD", file_label, "MOD__rcv_convert_sp", ERR_warning, 0,
                               "Failed to find point for $=node", as_node(v));
        }
    }
    return result;
}

bool MOD__rcv_blocked(node* n, bool all_good, bool* cyclic)
{
    // The path starts with the node itself, so a chain of dependents that leads back to it is
    // found as a cycle. True with `cyclic` unset means "try again later"; with `cyclic` set,
    // waiting cannot help.
    std::unordered_set<node*> path{n};
    *cyclic = false;
    return blocked(n, all_good, path, cyclic);
}

bool MOD__rcv_fill_charts(PARTITION_s* partition, LIST_s* parts, LIST_s* deferred, bool all_good,
                          int modeller_version, bool* cyclic)
{
    return MOD__rcv_fill_charts_of_world(world_of(partition), parts, deferred, all_good, modeller_version, cyclic);
}

bool MOD__rcv_fill_charts_of_world(WORLD_s* world, LIST_s* parts, LIST_s* deferred, bool all_good,
                                   int modeller_version, bool* cyclic)
{
    // `cyclic` may be null. When the result is false, it tells corrupt data (set) from a failed
    // regeneration (not set).
    if (cyclic != nullptr) *cyclic = false;
    std::vector<node*> curves;
    if (world != nullptr) curves = geometry_chain(world->curve);
    for (node* part : entries_of(parts)) {
        if (part == nullptr || !passes_all_good(part, all_good)) continue;
        for (node* c : curves_of_part(part)) curves.push_back(c);
    }
    // The intersections join the internal PE geometry that the pre-pass left in the same list, so
    // the pre-pass must have run first. The two kinds may depend on each other and are therefore
    // worked off together.
    for (node* c : curves)
        if (type_of(c) == INTERSECTION_nt) LIS_append_pointer(deferred, c);
    bool progress = true;
    // Passes repeat while at least one entry was finished. If A stands before B in the list but
    // depends on it, the first pass skips A and fills B, and the second fills A.
    while (progress && deferred->list_length > 0) {
        progress = false;
        for (int i = 1; i <= deferred->list_length;) {
            node* n = LIS_pointer_at(deferred, i);
            bool cycle = false;
            if (n != nullptr && MOD__rcv_blocked(n, all_good, &cycle)) {
                if (cycle) {
                    if (cyclic != nullptr) *cyclic = true;
                    return false;
                }
                ++i;
                continue;
            }
            if (n != nullptr && !fill_chart_or_approx(all_good, n, modeller_version)) return false;
            // The next entry moves into place `i`, so the index does not advance here; it does
            // when an entry is blocked. A null entry is simply removed.
            LIS_delete_entries(deferred, i, 1);
            progress = true;
        }
    }
    // Entries that are still blocked without a cycle do not change the result; they remain in
    // `deferred`, where the caller can see them.
    return true;
}

void MOD__rcv_extend_face_surfaces(BODY_s* body, bool all_good)
{
    if (!passes_all_good(as_node(body), all_good)) return;
    for (FACE_s* face : faces_of(body)) {
        if (face->surface == nullptr) continue;
        node* s = face->surface;
        // The offset is looked through only to judge the type. The extension further down is asked
        // for on the face's own surface, offset included.
        if (type_of(s) == OFFSET_SURF_nt) s = reinterpret_cast<OFFSET_SURF_s*>(s)->surface;
        if (s == nullptr) continue;
        const int t = type_of(s);
        bool extendable = t == B_SURFACE_nt;
        if (t == SWEPT_SURF_nt || t == SPUN_SURF_nt) {
            node* section = t == SWEPT_SURF_nt ? reinterpret_cast<SWEPT_SURF_s*>(s)->section
                                               : reinterpret_cast<SPUN_SURF_s*>(s)->profile;
            // A swept or spun surface is considered only when its section is a B-curve; a surface
            // of any other type is left alone.
            extendable = section != nullptr && type_of(section) == B_CURVE_nt;
        }
        if (!extendable) continue;
        bool has_fin_curve = false;
        for (LOOP_s* loop : chain_of(face->loop, [](LOOP_s* l) { return l->next; }))
            for (HALFEDGE_s* fin : chain_of(loop->halfedge, [](HALFEDGE_s* h) { return h->forward; }))
                if (fin->curve != nullptr) has_fin_curve = true;
        // Only a face with a curve on at least one fin goes on to have its parameter box worked
        // out and its surface extended to cover that box.
        if (!has_fin_curve) continue;
        interval u{}, v{};
        // A result other than 1 leaves no box to extend to. The face is passed over with a warning
        // and the next ones are still handled.
        if (QTP_parameter_box(&u, &v, reinterpret_cast<node*>(face), 1, nullptr) != 1) {
            ERR_report("MOD", file_label, "extend_face_surface", ERR_warning, 0, "Failed to get parameter box of face");
            continue;
        }
        // Status 1 is the refusal; 0, 2 and 3 leave a surface that serves.
        if (CNS_extend_surface_uv(face->surface, u.low, u.high, v.low, v.high, true) == 1)
            ERR_report("MOD", file_label, "extend_face_surface", ERR_warning, 0, "Failed to extend surface");
    }
}

void MOD__rcv_reextend_b_surfaces(node* part, bool all_good)
{
    if (!passes_all_good(part, all_good)) return;
    for (node* s : surfaces_of_part(part))
        if (type_of(s) == B_SURFACE_nt) reextend_b_surface(reinterpret_cast<B_SURFACE_s*>(s));
}
