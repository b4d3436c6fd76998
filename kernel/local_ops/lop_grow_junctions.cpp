// LOP_GROW_JUNCTIONS: the curves along which the surfaces of two
// consecutive segments of a wound meet, extended over the hole. At each
// junction (the vertex where one segment's last halfedge meets the next
// segment's first) the two segment surfaces are intersected and the branch
// of the intersection that leaves the junction into the hole is chosen by
// ordering the candidates between the boundary edges of the two
// neighbouring faces. Branches at two junctions are joined into one edge
// curve (`find_edge_curve_between_junctions`) or cut where they meet
// (`find_meeting_of_junction_curves`); meetings that are ambiguous or whose
// curves would run into the rest of the wound are refused.
//
// Invariants:
//  - every temporary change of `RES_linear` goes through `RES_linear_scope`
//    and is undone before the search goes on; a refused setting counts as a
//    failed comparison;
//  - intersector failures never unwind here: they become record codes;
//  - a record's branch starts at its junction (codes 5 and 6); without a
//    curve its start holds the junction point.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/icc.h"
#include "kernel/intersect/ics.h"
#include "kernel/intersect/iss.h"
#include "kernel/intersect/coi.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/maths/vec.h"

namespace {

constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_GROW_JUNCTIONS";
constexpr int walk_limit = 100000;

double length_of(vector v) { return std::sqrt(dot(v, v)); }
double distance(vector a, vector b) { return length_of(a - b); }

HALFEDGE_s* first_of(const HALFEDGE_SET_s* s) { return reinterpret_cast<HALFEDGE_s*>(s->tag->node); }
HALFEDGE_s* last_of(const HALFEDGE_SET_s* s)
{
    SET_ELEMENT_TAG_s* last = s->tag->forward != nullptr ? s->tag->forward : s->tag;
    return reinterpret_cast<HALFEDGE_s*>(last->node);
}

double tolerance_or_half_session(double tol) { return tol == NULL_DOUBLE ? 0.5 * RES_session_linear() : tol; }

vector point_of(const VERTEX_s* v) { return reinterpret_cast<const POINT_s*>(v->point)->pvec; }

// The junction at the end of `first` (its last halfedge's vertex).
struct junction {
    VERTEX_s* vertex;
    vector point;
    bool exact;
    double t;  // RES_linear / 2 plus the vertex tolerance
};

junction junction_after(const HALFEDGE_SET_s* first)
{
    junction j{};
    j.vertex = last_of(first)->vertex;
    j.point = point_of(j.vertex);
    j.exact = j.vertex->tolerance == NULL_DOUBLE;
    j.t = 0.5 * RES_linear() + tolerance_or_half_session(j.vertex->tolerance);
    return j;
}

cvec cvec_at(node* curve, vector point) { return cvec{curve, point, NULL_DOUBLE}; }

// Flips the branch's curve, exchanges its ends and logs the change.
void reverse_branch(cvec& start, cvec& end)
{
    void* pair[2] = {&start, &end};
    LOP_log_curve_pair_change(pair);
    const cvec a = *static_cast<cvec*>(pair[0]);
    const cvec b = *static_cast<cvec*>(pair[1]);
    start = a;
    end = b;
}

// The junction placed on the curve: the point itself at an exact junction,
// else coerced onto the curve within `tol`.
bool junction_cvec(cvec* out, node* curve, vector point, bool exact, double tol)
{
    if (exact) {
        *out = cvec_at(curve, point);
        return true;
    }
    return COI_pvec_curve_apprx(out, point, curve, tol, true);
}

using candidate = LOP_candidate_curve;

// The intersection pieces of the two segment surfaces within the box.
struct intersection {
    int code = 0;  // record code when no piece was found
    std::vector<candidate> pieces;
    bool exact = false;
};

intersection intersect_segment_surfaces(node* s1, node* s2, vector P, bool exact, const box& b)
{
    intersection out;
    out.exact = exact;
    ISS_segment found{};
    ISS_svec_pair* isolated = nullptr;
    ISS_svec_pair* terminators = nullptr;
    int result = ISS_code_failure;
    bool taken = false;
    if (exact) {
        svec a{s1, P, NULL_DOUBLE, NULL_DOUBLE};
        svec c{s2, P, NULL_DOUBLE, NULL_DOUBLE};
        result = ISS_intersect_at_pvec(&found, &isolated, &terminators, &a, &c, b, 3);
        taken = result != ISS_code_not_found && result != ISS_code_none && result != ISS_code_failure;
    }
    if (!taken) {
        found = ISS_segment{};
        isolated = terminators = nullptr;
        result = ISS_intersect(&found, &isolated, &terminators, s1, s2, b, 3, nullptr, nullptr);
        out.exact = false;
    }
    if (result == ISS_code_points) {
        out.code = 2;
        return out;
    }
    if (result == ISS_code_coincident) {
        out.code = 4;
        return out;
    }
    int n = 0;
    for (ISS_segment* s = &found; s != nullptr && s->start != nullptr && n < walk_limit; s = s->next, ++n)
        out.pieces.push_back({*s->start, *s->end, true, 0.5 * RES_linear()});
    return out;
}

// The bounded curve of the edge of `h`, with the flag telling whether it
// runs away from the junction at `h`'s vertex side given (`at_end`: the
// junction is `h`'s vertex).
struct edge_curve {
    bool ok = false;
    cvec start{}, end{};
    double tol = 0;
    bool away = false;
    EDGE_s* edge = nullptr;
};

edge_curve boundary_curve(HALFEDGE_s* h, bool junction_is_vertex)
{
    edge_curve out;
    EDGE_s* e = h->edge;
    if (e == nullptr) return out;
    bool sense = true;
    const bounded_curve bc = QTP_bcurve_of_edge(&sense, &out.start, &out.end, e, true);
    if (bc.start == nullptr || bc.end == nullptr) return out;
    if (bc.start != &out.start) out.start = *bc.start;
    if (bc.end != &out.end) out.end = *bc.end;
    out.tol = tolerance_or_half_session(e->tolerance);
    out.edge = e;
    // The reference halfedge runs with the edge: it ends at its vertex.
    const bool runs_with_edge = h == e->halfedge;
    const bool runs_to_junction = runs_with_edge == junction_is_vertex;
    out.away = sense ? !runs_to_junction : runs_to_junction;
    out.ok = true;
    return out;
}

// The comparison of the candidate with the boundary curve
// (`COI_cvecs_cvecs_apprx`), under `RES_linear` set to its half plus the
// edge tolerance; -1 when that setting is refused.
int compare_along(const candidate& c, const edge_curve& ec)
{
    RES_linear_scope scope(0.5 * RES_linear() + ec.tol);
    if (!scope.accepted()) return -1;
    return COI_cvecs_cvecs_apprx(&c.start, &c.end, &ec.start, &ec.end);
}

// Whether a comparison makes the candidate run along the boundary curve:
// the same way with equal flags, or the opposite way with different ones.
bool runs_along(int r, const candidate& c, const edge_curve& ec)
{
    return (r == 0 && c.away == ec.away) || (r == 1 && c.away != ec.away);
}

// The candidate the comparisons make the boundary curve's neighbour (-1 for
// none), and in `*order` whether the curves must be ordered round the
// junction instead. Every candidate is compared in turn, a later one along
// the curve replacing an earlier one; the curves are ordered whenever the
// last comparison finds its candidate off the boundary curve altogether
// (neither 0 nor 1), whatever the earlier ones found.
int neighbour_along(bool* order, const std::vector<candidate>& cands, const edge_curve& ec)
{
    int neighbour = -1;
    int r = -1;
    for (int k = 0; k < static_cast<int>(cands.size()); ++k) {
        r = compare_along(cands[k], ec);
        if (runs_along(r, cands[k], ec)) neighbour = k;
    }
    *order = r != 0 && r != 1;
    return neighbour;
}

bool curves_ordered_impl(std::vector<int>& order, const std::vector<candidate>& curves, vector P, node* surface,
                         double vertex_tol, bool exact)
{
    const int n = static_cast<int>(curves.size());
    order.assign(n, 0);
    std::vector<bounded_curve> bcs(n);
    std::unique_ptr<bool[]> into(new bool[n]);
    std::vector<double> tols(n);
    for (int k = 0; k < n; ++k) {
        bcs[k] = bounded_curve{&curves[k].start, &curves[k].end};
        into[k] = !curves[k].away;
        tols[k] = curves[k].tol;
    }
    return QCU_curves_order(order.data(), n, bcs.data(), into.get(), P, surface, tols.data(), vertex_tol, !exact,
                            nullptr) != 1;
}

// The position in `order` of curve index k.
int position_of(const std::vector<int>& order, int k)
{
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i] == k) return static_cast<int>(i);
    return -1;
}

// The continuation of the boundary edge's curve beyond the junction, cut to
// the box; false when it cannot be had.
bool extension_through(candidate* out, const edge_curve& ec, vector P, const box& b)
{
    node* curve = ec.start.curve;
    if (curve == nullptr) return false;
    if (QCU_classify_pvec_at_ends(P, curve) == 0) return false;
    cvec at_p = cvec_at(curve, P);
    cvec s{}, e{};
    if (CNS_boxed_curve({&s, &e, curve, b, &at_p, 0}) != CNS_boxed_found) return false;
    // The edge's curve runs towards the junction when it ends there.
    const bool curve_ends_at_p = distance(ec.end.pvec, P) <= distance(ec.start.pvec, P);
    if (curve_ends_at_p)
        *out = {at_p, e, true, ec.tol};
    else
        *out = {s, at_p, false, ec.tol};
    if (QCU_short_curve(&out->start, &out->end, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, nullptr, nullptr, true))
        return false;
    return true;
}

void set_point_only(LOP_junction_record* rec, int code)
{
    rec->code = code;
    rec->has_curve = false;
}

void replace_start(candidate& c, vector P, bool exact, double t)
{
    cvec at{};
    if (junction_cvec(&at, c.start.curve, P, exact, t)) c.start = at;
}

}  // namespace

bool curves_ordered(int* order, int count, const bounded_curve* curves, const bool* into, vector P, node* surface,
                    const double* tolerances, double vertex_tolerance, bool exact)
{
    return QCU_curves_order(order, count, curves, into, P, surface, tolerances, vertex_tolerance, !exact, nullptr) != 1;
}

int boundary_curve_neighbour(bool* order, const LOP_candidate_curve* candidates, int count, HALFEDGE_s* h,
                             bool junction_is_vertex)
{
    *order = false;
    const edge_curve ec = boundary_curve(h, junction_is_vertex);
    if (!ec.ok) return -1;
    return neighbour_along(order, std::vector<candidate>(candidates, candidates + count), ec);
}

void grow_curve_out_from_segments(LOP_junction_record* rec, HALFEDGE_SET_s* first, HALFEDGE_SET_s* second,
                                  const box& b, bool accept_whole_curve)
{
    const junction j = junction_after(first);
    *rec = LOP_junction_record{};
    rec->code = 0;
    rec->tolerance = j.t;
    rec->start = cvec_at(nullptr, j.point);
    rec->end = rec->start;
    if (first->tag->class_ == second->tag->class_) return;
    node* s1 = LOP_segment_surface(first);
    node* s2 = LOP_segment_surface(second);
    if (s1 == nullptr || s2 == nullptr) return;

    const intersection x = intersect_segment_surfaces(s1, s2, j.point, j.exact, b);
    const bool exact = x.exact;
    if (x.pieces.empty()) {
        set_point_only(rec, x.code);
        return;
    }
    std::vector<candidate> cands;
    if (x.pieces.size() == 1) {
        candidate piece = x.pieces.front();
        node* curve = piece.start.curve;
        cvec jc{};
        if (!junction_cvec(&jc, curve, j.point, exact, j.t)) {
            // No branch leaves the junction; the one piece still answers
            // when whole curves are accepted.
            if (accept_whole_curve) {
                rec->code = 6;
                rec->has_curve = true;
                rec->start = x.pieces.front().start;
                rec->end = x.pieces.front().end;
            }
            return;
        }
        if (QCU_classify_curve(curve) == QCU_periodic && distance(piece.start.pvec, piece.end.pvec) <= RES_linear()) {
            piece.start = cvec_at(curve, j.point);
            piece.end = cvec_at(curve, j.point);
        }
        QCU_p_space_class ps{};
        QCU_classify_p_space(&ps, curve);
        const bool start_at = distance(piece.start.pvec, j.point) <= j.t;
        const bool end_at = distance(piece.end.pvec, j.point) <= j.t;
        if ((start_at || end_at) && ps.start != QCU_periodic) {
            if (!start_at) {
                // Reversing flips the curve in place: the junction's
                // parameter is found again on the flipped curve.
                reverse_branch(piece.start, piece.end);
                cvec again{};
                if (junction_cvec(&again, piece.start.curve, j.point, exact, j.t)) jc = again;
            }
            rec->code = 5;
            rec->has_curve = true;
            rec->start = jc;
            rec->start.curve = piece.start.curve;
            rec->end = piece.end;
            return;
        }
        cands.push_back({piece.start, piece.end, true, 0.5 * RES_linear()});
        cands.push_back({piece.start, piece.end, false, 0.5 * RES_linear()});
    } else {
        for (const candidate& piece : x.pieces) {
            const bool start_at = distance(piece.start.pvec, j.point) <= j.t;
            const bool end_at = distance(piece.end.pvec, j.point) <= j.t;
            if (start_at) cands.push_back({piece.start, piece.end, true, 0.5 * j.t});
            if (end_at) cands.push_back({piece.start, piece.end, false, 0.5 * j.t});
            if (start_at || end_at) continue;
            bool on = exact;
            if (!on) {
                RES_linear_scope scope(j.t);
                cvec at{};
                on = scope.accepted() && COI_pvec_cvecs(&at, j.point, &piece.start, &piece.end, NULL_DOUBLE);
            }
            if (on) {
                cands.push_back({piece.start, piece.end, true, 0.5 * RES_linear()});
                cands.push_back({piece.start, piece.end, false, 0.5 * RES_linear()});
            }
        }
        if (cands.empty()) {
            ERR_report(module_name, file_label, "grow_curve_out_from_segments", ERR_mild_internal, 0,
                       "pvec not near curves");
            return;
        }
    }
    const int n_cands = static_cast<int>(cands.size());

    // Ordering against the boundary edges of the two neighbouring faces.
    const edge_curve ec1 = boundary_curve(last_of(first), true);
    const edge_curve ec2 = boundary_curve(first_of(second), false);
    int next1 = -1, next2 = -1;
    bool undecided = false;
    if (ec1.ok) {
        bool order_round = false;
        next1 = neighbour_along(&order_round, cands, ec1);
        if (order_round) {
            std::vector<candidate> curves{{ec1.start, ec1.end, ec1.away, ec1.tol}};
            curves.insert(curves.end(), cands.begin(), cands.end());
            std::vector<int> order;
            if (!curves_ordered_impl(order, curves, j.point, s1, tolerance_or_half_session(j.vertex->tolerance), exact))
                undecided = true;
            else
                next1 = order.size() > 1 ? order[1] - 1 : -1;
        }
    } else {
        undecided = true;
    }
    if (!undecided && ec2.ok) {
        bool order_round = false;
        next2 = neighbour_along(&order_round, cands, ec2);
        if (order_round) {
            std::vector<candidate> curves{{ec2.start, ec2.end, ec2.away, ec2.tol}};
            curves.insert(curves.end(), cands.begin(), cands.end());
            std::vector<int> order;
            if (!curves_ordered_impl(order, curves, j.point, s2, tolerance_or_half_session(j.vertex->tolerance), exact))
                undecided = true;
            else
                next2 = order.size() > 1 ? order.back() - 1 : -1;
        }
    } else {
        undecided = true;
    }

    int chosen = -1;
    int code = 3;
    if (!undecided && next1 >= 0 && next1 == next2) {
        chosen = next1;
        code = 5;
    } else if (!undecided) {
        // Extend both boundary edges through the junction and order again;
        // when the curves could not be ordered round the junction at all,
        // the branch stays unchosen (code 3).
        candidate x1{}, x2{};
        bool ok = extension_through(&x1, ec1, j.point, b) && extension_through(&x2, ec2, j.point, b);
        for (int k = 0; ok && k < n_cands; ++k) {
            const int c1 = COI_curve_curve(cands[k].start.curve, x1.start.curve, NULL_DOUBLE);
            const int c2 = COI_curve_curve(cands[k].start.curve, x2.start.curve, NULL_DOUBLE);
            if (c1 == 0 || c1 == 1 || c2 == 0 || c2 == 1) ok = false;
        }
        if (ok) {
            const double vt = tolerance_or_half_session(j.vertex->tolerance);
            std::vector<candidate> curves1{{ec1.start, ec1.end, ec1.away, ec1.tol}};
            curves1.insert(curves1.end(), cands.begin(), cands.end());
            curves1.push_back(x1);
            std::vector<candidate> curves2{{ec2.start, ec2.end, ec2.away, ec2.tol}};
            curves2.insert(curves2.end(), cands.begin(), cands.end());
            curves2.push_back(x2);
            std::vector<int> o1, o2;
            if (curves_ordered_impl(o1, curves1, j.point, s1, vt, exact) &&
                curves_ordered_impl(o2, curves2, j.point, s2, vt, exact)) {
                const int ext = n_cands + 1;
                const int p1 = position_of(o1, ext);
                const int p2 = position_of(o2, ext);
                const int n1 = static_cast<int>(o1.size());
                const int n2 = static_cast<int>(o2.size());
                const int before1 = o1[(p1 - 1 + n1) % n1];
                const int after2 = o2[(p2 + 1) % n2];
                if (p1 >= 0 && p2 >= 0 && before1 == after2 && before1 >= 1 && before1 <= n_cands) {
                    chosen = before1 - 1;
                    code = 5;
                }
            }
        }
    }

    if (code == 5 && chosen >= 0) {
        int alternative = -1;
        if (alternative_branch(&alternative, first, second, cands.data(), n_cands, j.point, exact, chosen) &&
            alternative >= 0) {
            if (!accept_whole_curve) {
                set_point_only(rec, 0);
                return;
            }
            chosen = alternative;
            code = 6;
        }
        candidate c = cands[chosen];
        if (!c.away) reverse_branch(c.start, c.end);
        replace_start(c, j.point, exact, j.t);
        rec->code = code;
        rec->has_curve = true;
        rec->start = c.start;
        rec->end = c.end;
        return;
    }
    if (accept_whole_curve && x.pieces.size() == 1) {
        rec->code = 6;
        rec->has_curve = true;
        rec->start = x.pieces.front().start;
        rec->end = x.pieces.front().end;
        return;
    }
    set_point_only(rec, accept_whole_curve ? 0 : code);
}

bool alternative_branch(int* position, HALFEDGE_SET_s* first, HALFEDGE_SET_s* second, const LOP_candidate_curve* cands,
                        int count, vector P, bool exact, int chosen)
{
    *position = -1;
    if (count < 2) return false;
    HALFEDGE_s* last = last_of(first);
    HALFEDGE_s* begin = first_of(second);
    FACE_s* f1 = last->loop != nullptr ? last->loop->face : nullptr;
    FACE_s* f2 = begin->loop != nullptr ? begin->loop->face : nullptr;
    node* s1 = LOP_segment_surface(first);
    node* s2 = LOP_segment_surface(second);
    if (f1 == nullptr || f2 == nullptr || f1->surface == nullptr || f2->surface == nullptr) return false;
    const int c1 = COI_surface_surface(f1->surface, s1);
    const int c2 = COI_surface_surface(f2->surface, s2);
    if ((c1 != 0 && c1 != 1) || (c2 != 0 && c2 != 1)) return false;
    // The boundary curves beside the hole: the halfedge after the first
    // segment's last in its face, and the one before the second's first.
    const edge_curve after = boundary_curve(last->forward, false);
    const edge_curve before = boundary_curve(begin->backward, true);
    if (!after.ok || !before.ok) return false;
    const junction j = junction_after(first);
    const double vt = tolerance_or_half_session(j.vertex->tolerance);
    std::vector<candidate> o1c{{after.start, after.end, after.away, after.tol}};
    for (int k = 0; k < count; ++k) o1c.push_back({cands[k].start, cands[k].end, cands[k].away, cands[k].tol});
    std::vector<candidate> o2c{{cands[chosen].start, cands[chosen].end, cands[chosen].away, cands[chosen].tol}};
    for (int k = 0; k < count; ++k)
        if (k != chosen) o2c.push_back({cands[k].start, cands[k].end, cands[k].away, cands[k].tol});
    o2c.push_back({before.start, before.end, before.away, before.tol});
    std::vector<int> o1, o2;
    if (!curves_ordered_impl(o1, o1c, P, s1, vt, exact) || !curves_ordered_impl(o2, o2c, P, s2, vt, exact))
        return false;
    // Index maps: in o1 candidate k is k + 1; in o2 the chosen one is 0, the
    // boundary curve the last, the others in order between.
    auto o2_index = [&](int k) { return k == chosen ? 0 : (k < chosen ? k + 1 : k); };
    const int p1_chosen = position_of(o1, chosen + 1);
    const int p2_boundary = position_of(o2, static_cast<int>(o2c.size()) - 1);
    for (int k = 0; k < count; ++k) {
        if (k == chosen) continue;
        const int p1 = position_of(o1, k + 1);
        const int p2 = position_of(o2, o2_index(k));
        const bool between1 = p1 > 0 && p1 < p1_chosen;
        const bool between2 = p2 > 0 && p2 < p2_boundary;
        if (between1 && between2) {
            *position = k;
            return true;
        }
    }
    return false;
}

namespace {

bool point_only(const LOP_junction_record& r) { return !r.has_curve || r.code == 2 || r.code == 3; }

// The cvec at the point on the curve, coerced within the tolerance.
bool coerced(cvec* out, node* curve, vector point, double tol) { return COI_pvec_curve_apprx(out, point, curve, tol, true); }

bool is_line(const node* curve) { return curve != nullptr && DS_node_type(curve) == LINE_nt; }

bool parallel_lines(const node* a, const node* b)
{
    if (!is_line(a) || !is_line(b)) return false;
    auto clean = [](vector v) {
        const double l = length_of(v);
        if (l > 0) v = (1.0 / l) * v;
        if (std::abs(v.x) < 1e-18) v.x = 0;
        if (std::abs(v.y) < 1e-18) v.y = 0;
        if (std::abs(v.z) < 1e-18) v.z = 0;
        return v;
    };
    const vector c = cross(clean(reinterpret_cast<const LINE_s*>(a)->direction),
                           clean(reinterpret_cast<const LINE_s*>(b)->direction));
    return dot(c, c) <= RES_angular_squared();
}

// Cuts the record's branch to end at the point (a new cvec on its curve).
void cut_to(LOP_junction_record& r, vector point)
{
    r.end = cvec_at(r.start.curve, point);
    LOP__orient_bcurve(&r.start, &r.end);
}

}  // namespace

void find_edge_curve_between_junctions(LOP_junction_record* rec, HALFEDGE_SET_s* first, HALFEDGE_SET_s* last,
                                       const box& b, bool accept_whole_curve)
{
    LOP_junction_record r{}, s{};
    grow_curve_out_from_segments(&r, first->previous, first, b, accept_whole_curve);
    if (r.code == 0) {
        *rec = r;
        return;
    }
    grow_curve_out_from_segments(&s, last, last->next, b, accept_whole_curve);
    if (s.code == 0) {
        *rec = s;
        return;
    }
    if (r.code == 4 || s.code == 4) {
        *rec = r;
        rec->code = 4;
        return;
    }
    const bool r_point = point_only(r), s_point = point_only(s);
    if (r_point && s_point) {
        *rec = r;
        if (distance(r.start.pvec, s.start.pvec) > r.tolerance + s.tolerance) rec->code = 0;
        return;
    }
    if (r_point || s_point) {
        LOP_junction_record branch = r_point ? s : r;
        const LOP_junction_record& pt = r_point ? r : s;
        if (!r_point) {
            // r's branch leaves JB already.
        } else {
            reverse_branch(branch.start, branch.end);
        }
        cvec at{};
        *rec = branch;
        if (!COI_pvec_cvecs_apprx(&at, pt.start.pvec, &branch.start, &branch.end, pt.tolerance)) {
            rec->code = 1;
            return;
        }
        // r's branch leaves JB and ends at JC's point; s's branch, reversed,
        // arrives at JC and starts at JB's point.
        if (r_point)
            rec->start = at;
        else
            rec->end = at;
        rec->code = 5;
        return;
    }
    if (!accept_whole_curve) {
        const int c = COI_curve_curve(r.start.curve, s.start.curve, NULL_DOUBLE);
        if (c != 0 && c != 1) {
            *rec = r;
            rec->code = 1;
            return;
        }
    }
    const int code = r.code == 6 || s.code == 6 ? 6 : r.code;
    const vector JB = r.start.pvec, JC = s.start.pvec;
    const double tol = 0.5 * RES_linear() + s.tolerance;
    LOP_junction_record result = r;
    cvec on{};
    if (!COI_pvec_cvecs_apprx(&on, JC, &r.start, &r.end, tol)) {
        result = s;
        reverse_branch(result.start, result.end);
        if (!COI_pvec_cvecs_apprx(&on, JB, &result.start, &result.end, tol)) {
            *rec = r;
            rec->code = 0;
            rec->has_curve = false;
            return;
        }
    }
    node* curve = result.start.curve;
    cvec from{}, to{};
    if (!coerced(&from, curve, JB, 0.5 * RES_linear() + r.tolerance) ||
        !coerced(&to, curve, JC, 0.5 * RES_linear() + s.tolerance)) {
        *rec = r;
        rec->code = 0;
        rec->has_curve = false;
        return;
    }
    *rec = result;
    rec->start = from;
    rec->end = to;
    rec->code = code;
    rec->has_curve = true;
    if (code == 6) LOP__orient_bcurve(&rec->start, &rec->end);
}

bool first_hit_along_curve(cvec* out, const cvec* junction_at, LOP_junction_record* branch,
                           const std::vector<cvec>& hits)
{
    if (hits.empty()) return false;
    if (hits.size() == 1) {
        *out = hits.front();
        return true;
    }
    std::vector<cvec> copies = hits;
    std::vector<cvec*> ptrs;
    for (cvec& c : copies) ptrs.push_back(&c);
    std::vector<int> order(copies.size(), -1);
    int found = 0;
    cvec s = *junction_at, e = branch->end;
    if (QCU_cvecs_order_on_b_curve(&found, order.data(), &s, &e, ptrs.data(), static_cast<int>(ptrs.size())) != 0 ||
        found < 1 || order[0] < 0)
        return false;
    *out = copies[order[0]];
    return true;
}

bool nearest_hit_on_closed_curve(cvec* out, LOP_junction_record* branch, const std::vector<cvec>& hits,
                                 const vector* junction)
{
    if (hits.empty()) return false;
    node* curve = branch->start.curve;
    QCU_p_space_class ps{};
    QCU_classify_p_space(&ps, curve);
    const double period = ps.range.low != NULL_DOUBLE && ps.range.high != NULL_DOUBLE ? ps.range.high - ps.range.low
                                                                                      : NULL_DOUBLE;
    // The junction's parameter is found on the curve (a whole curve's
    // stored start lies anywhere on it, an exact junction's cvec carries no
    // parameter); so is each hit's.
    cvec at_junction = branch->start;
    if (junction != nullptr) at_junction = cvec_at(curve, *junction);
    if (at_junction.t == NULL_DOUBLE) QCU_parameterise_cvec(&at_junction, 0);
    const double t0 = at_junction.t;
    std::size_t best = 0;
    double best_d = -1;
    for (std::size_t i = 0; i < hits.size(); ++i) {
        cvec hit = hits[i];
        if (hit.t == NULL_DOUBLE) QCU_parameterise_cvec(&hit, 0);
        double d = distance(hits[i].pvec, at_junction.pvec);
        if (t0 != NULL_DOUBLE && hit.t != NULL_DOUBLE) {
            d = std::abs(hit.t - t0);
            if (period != NULL_DOUBLE) d = std::min(d, std::abs(period - d));
        }
        if (best_d < 0 || d < best_d) {
            best_d = d;
            best = i;
        }
    }
    *out = hits[best];
    return true;
}

bool better_int_pvec(cvec* X1, cvec* X2, vector PA, vector PB, node* C1, node* C2)
{
    auto tangent = [](vector* t, node* curve, vector p) {
        cvec c = cvec_at(curve, p);
        if (QCU_tangent(t, &c) != 0) return false;
        const double l = length_of(*t);
        if (!(l > 0)) return false;
        *t = (1.0 / l) * *t;
        return true;
    };
    vector a1{}, a_x1{}, a_x2{}, b2{}, b_x1{}, b_x2{};
    if (!tangent(&a1, C1, PA) || !tangent(&a_x1, C1, X1->pvec) || !tangent(&a_x2, C1, X2->pvec) ||
        !tangent(&b2, C2, PB) || !tangent(&b_x1, C2, X1->pvec) || !tangent(&b_x2, C2, X2->pvec))
        return false;
    const double r = RES_linear();
    const double d11 = dot(a1, a_x1), d12 = dot(b2, b_x1);
    const double d21 = dot(a1, a_x2), d22 = dot(b2, b_x2);
    const bool ok1 = d11 > 0 && d12 > 0 && distance(X1->pvec, PA) > r && distance(X1->pvec, PB) > r;
    const bool ok2 = d21 > 0 && d22 > 0 && distance(X2->pvec, PA) > r && distance(X2->pvec, PB) > r;
    if (!ok1 && !ok2) return false;
    const bool take2 = ok2 && (!ok1 || d21 * d22 >= d11 * d12);
    const vector chosen = take2 ? X2->pvec : X1->pvec;
    X1->pvec = chosen;
    X2->pvec = chosen;
    X1->t = NULL_DOUBLE;
    X2->t = NULL_DOUBLE;
    ERR_report(module_name, file_label, "better_int_pvec", ERR_warning, 0,
               "Choose more likely looking pvec instead of failing");
    return true;
}

bool junction_curve_clashes(HALFEDGE_SET_s* before, HALFEDGE_SET_s* after, cvec* start, cvec* end, const box& b)
{
    if (start == nullptr || start->curve == nullptr) return false;
    int n = 0;
    for (HALFEDGE_SET_s* seg = after->next; seg != before && seg != after && n < walk_limit; seg = seg->next, ++n) {
        node* surface = LOP_segment_surface(seg);
        if (surface == nullptr) continue;
        ICS_results hits{};
        cvec s = *start, e = *end;
        const ICS_intersect_t r = ICS_intersect(&hits, &s, &e, surface, b, 0, 0, nullptr, nullptr, 0, nullptr);
        if (r == ICS_intersections) {
            for (ICS_results* h = &hits; h != nullptr && h->cvec != nullptr; h = h->next) {
                if (distance(h->cvec->pvec, end->pvec) <= RES_linear()) continue;
                if (distance(h->cvec->pvec, start->pvec) > RES_linear()) return true;
            }
        } else if (r == ICS_coincidence) {
            // The piece lies on the segment's surface: a clash when one of
            // the segment's vertices lies on it.
            // Along the rubber loop the segment's halfedges are met the
            // other way round; each opposite's vertex is the start of its
            // halfedge, the last one's included.
            std::vector<VERTEX_s*> vertices{last_of(seg)->vertex};
            HALFEDGE_s* from = first_of(seg)->other;
            HALFEDGE_s* to = last_of(seg)->other;
            int m = 0;
            for (HALFEDGE_s* h = from; h != nullptr && m < walk_limit; h = h->backward, ++m) {
                if (h->vertex != nullptr) vertices.push_back(h->vertex);
                if (h == to || h->backward == from) break;
            }
            for (VERTEX_s* v : vertices) {
                cvec at{};
                if (COI_pvec_cvecs_apprx(&at, point_of(v), start, end, tolerance_or_half_session(v->tolerance)))
                    return true;
            }
        }
    }
    return false;
}

void find_meeting_of_junction_curves(bool* meets_at_junction, LOP_junction_record* R2, LOP_junction_record* R1,
                                     HALFEDGE_SET_s* S, const box& b, bool accept_whole_curve)
{
    *meets_at_junction = false;
    HALFEDGE_SET_s* P = S->previous;
    HALFEDGE_SET_s* N = S->next;
    *R1 = LOP_junction_record{};
    *R2 = LOP_junction_record{};
    grow_curve_out_from_segments(R1, P, S, b, accept_whole_curve);
    if (R1->code == 0 || R1->code == 4) {
        R2->code = 0;
        return;
    }
    grow_curve_out_from_segments(R2, S, N, b, accept_whole_curve);
    if (R2->code == 0 || R2->code == 4) {
        R1->code = 0;
        return;
    }
    const junction J1 = junction_after(P), J2 = junction_after(S);
    vector PA = J1.point, PB = J2.point;
    // A tolerant junction is taken onto its branch when it lies on it.
    auto onto_branch = [](vector* p, const junction& j, LOP_junction_record* r) {
        if (j.exact || !r->has_curve || (r->code != 5 && r->code != 6)) return;
        cvec at{};
        if (COI_pvec_cvecs_apprx(&at, *p, &r->start, &r->end, 0.5 * RES_linear() + j.vertex->tolerance)) *p = at.pvec;
    };
    onto_branch(&PA, J1, R1);
    onto_branch(&PB, J2, R2);

    const bool p1 = point_only(*R1), p2 = point_only(*R2);
    if (p1 && p2) {
        R1->code = R2->code = 0;
        R1->has_curve = R2->has_curve = false;
        return;
    }
    if (p1 || p2) {
        LOP_junction_record* pt = p1 ? R1 : R2;
        LOP_junction_record* br = p1 ? R2 : R1;
        const double tol = p1 ? R1->tolerance : 0.5 * RES_linear() + R2->tolerance;
        cvec at{};
        if (!COI_pvec_cvecs_apprx(&at, pt->start.pvec, &br->start, &br->end, tol)) {
            br->code = 1;
            return;
        }
        br->end = at;
        R1->code = R2->code = 5;
        pt->has_curve = false;
        *meets_at_junction = true;
        return;
    }
    if (R1->code == 5 && R2->code == 6) CNS_bound_whole_curve(&R1->start, &R1->end, R1->start.curve);
    if (R2->code == 5 && R1->code == 6) CNS_bound_whole_curve(&R2->start, &R2->end, R2->start.curve);

    ICC_result hits{};
    const int r = ICC_intersect_bcurves(&hits, bounded_curve{&R2->start, &R2->end}, bounded_curve{&R1->start, &R1->end},
                                        LOP_segment_surface(S), b, nullptr);
    if (r == 0 || r == 4) {
        const int code = parallel_lines(R1->start.curve, R2->start.curve) || accept_whole_curve ? 0 : 7;
        R1->code = R2->code = code;
        return;
    }
    if (r != 1) {
        // The branches overlap: each runs from its junction to the other
        // one, and both are kept (the clash test then takes the start
        // junction's).
        *meets_at_junction = true;
        if (R1->code == 6 || R2->code == 6) R1->code = R2->code = 6;
        R2->start = cvec_at(R2->start.curve, PB);
        cut_to(*R2, PA);
        R1->start = cvec_at(R1->start.curve, PA);
        cut_to(*R1, PB);
    } else {
        // Every hit, as its point on R2 and on R1. A hit at a junction is a
        // meeting there for the branch that starts at that junction: R2's at
        // J2, R1's at J1.
        std::vector<cvec> on2, on1;
        bool hit_j1 = false, hit_j2 = false;
        cvec at_j2{}, at_j1{};
        int n = 0;
        for (ICC_result* h = &hits; h != nullptr && h->cvec_1 != nullptr && n < walk_limit; h = h->next, ++n) {
            on2.push_back(*h->cvec_1);
            on1.push_back(*h->cvec_2);
            if (distance(h->cvec_1->pvec, PB) <= RES_linear()) {
                hit_j2 = true;
                at_j2 = *h->cvec_1;
            } else if (distance(h->cvec_1->pvec, PA) <= RES_linear()) {
                hit_j1 = true;
                at_j1 = *h->cvec_2;
            }
        }
        if (on2.size() == 2 && hit_j1 && hit_j2) {
            // Each curve passes through the other's junction: R2 runs there.
            *meets_at_junction = true;
            R2->start = cvec_at(R2->start.curve, PB);
            cut_to(*R2, PA);
            R1->has_curve = false;
        } else {
            // The meeting on a branch with a junction hit is that junction;
            // on the other it is chosen from all the hits, so that a curve
            // crossing the other branch before it reaches the far junction
            // meets it there.
            cvec X2 = at_j2, X1 = at_j1;
            const bool got2 = hit_j2 || (R2->code == 6 ? nearest_hit_on_closed_curve(&X2, R2, on2, &PB)
                                                       : first_hit_along_curve(&X2, &R2->start, R2, on2));
            const bool got1 = hit_j1 || (R1->code == 6 ? nearest_hit_on_closed_curve(&X1, R1, on1, &PA)
                                                       : first_hit_along_curve(&X1, &R1->start, R1, on1));
            if (!got1 || !got2) {
                R1->code = R2->code = 8;
                return;
            }
            if (distance(X1.pvec, X2.pvec) > RES_linear() &&
                !better_int_pvec(&X1, &X2, PA, PB, R1->start.curve, R2->start.curve)) {
                R1->code = R2->code = 8;
                return;
            }
            const vector M = X1.pvec;
            bool keep1 = true, keep2 = true;
            // A branch starts at its junction (a whole curve too, as the
            // branch it stands for).
            if (distance(M, PA) <= RES_linear()) {
                *meets_at_junction = true;
                keep1 = false;
            }
            if (distance(M, PB) <= RES_linear()) {
                *meets_at_junction = true;
                keep2 = false;
            }
            if (accept_whole_curve && distance(M, PA) <= RES_linear()) {
                R1->code = 2;
                keep1 = false;
            }
            if (accept_whole_curve && distance(M, PB) <= RES_linear()) {
                R2->code = 2;
                keep2 = false;
            }
            // A kept branch runs from its junction (a whole curve's start lies
            // anywhere on it) to the meeting point; a whole curve that misses
            // its junction keeps its own start.
            auto from_junction = [](LOP_junction_record* r, vector at) {
                cvec on{};
                if (coerced(&on, r->start.curve, at, r->tolerance)) r->start = on;
            };
            if (keep1) {
                from_junction(R1, PA);
                cut_to(*R1, M);
            } else {
                R1->has_curve = false;
            }
            if (keep2) {
                from_junction(R2, PB);
                cut_to(*R2, M);
            } else {
                R2->has_curve = false;
            }
            if (!R1->has_curve && !R2->has_curve) {
                R1->code = R2->code = 0;
                *meets_at_junction = false;
                return;
            }
        }
    }
    // The new curves must not run into the rest of the wound.
    if (!*meets_at_junction) {
        if (R1->has_curve && junction_curve_clashes(P, N, &R1->start, &R1->end, b)) R1->code = 8;
        if (R2->has_curve && junction_curve_clashes(P, N, &R2->start, &R2->end, b)) R2->code = 8;
    } else {
        LOP_junction_record* remaining = R1->has_curve ? R1 : R2;
        if (remaining->has_curve && junction_curve_clashes(P, N, &remaining->start, &remaining->end, b))
            remaining->code = 8;
    }
}

node* LOP_segment_surface(const HALFEDGE_SET_s* segment)
{
    if (segment == nullptr || segment->tag == nullptr || segment->fa_set == nullptr) return nullptr;
    node* block = segment->fa_set->surfaces;
    if (block == nullptr) return nullptr;
    const int index = segment->tag->class_;
    const int capacity = DS_node_size(block) / static_cast<int>(sizeof(node*));
    if (index < 0 || index >= capacity) return nullptr;
    return reinterpret_cast<node**>(block)[index];
}
