// MOD_POLYLINE: halfedge polylines. A chain of halfedges is marched into
// its face surface's parameter space, one list of chords per halfedge; each
// list becomes the halfedge's block of reals (seven per point: x, y, z, u,
// v, t and the chord tolerance, null after the last point). A stored
// polyline is a REAL_VALUES node of the halfedge's permanence on its
// `polyline` field.
//
// Invariants:
// - A permanent halfedge is logged before its field changes, so that a
//   rollback brings back the earlier polyline; an old node is freed before
//   the new one is set.
// - A temporary halfedge's node lives in the halfedge's own frame.
// - Marched points and chords live in the caller's temporary frame; the
//   lists are freed on every normal way out.
#include "kernel/facet/mod.h"

#include "kernel/base/err.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <cstring>

namespace {

constexpr const char* module_name = "MOD";
constexpr const char* file_label = "MOD_POLYLINE";

node* as_node(void* p) { return static_cast<node*>(p); }

double snapped(double d) { return std::fabs(d) < 1e-18 ? 0.0 : d; }

double snapped_length_squared(vector d)
{
    const double x = snapped(d.x), y = snapped(d.y), z = snapped(d.z);
    return x * x + y * y + z * z;
}

bool within_linear(vector a, vector b) { return snapped_length_squared(a - b) <= RES_linear_squared(); }

// Analytic surfaces keep polylines only for curves they cannot answer
// exactly themselves.
bool is_elementary_surface(const node* surface)
{
    const int type = DS_node_type(surface);
    return type >= PLANE_nt && type <= TORUS_nt;
}

bool is_conic(const node* curve)
{
    const int type = DS_node_type(curve);
    return type == LINE_nt || type == CIRCLE_nt || type == ELLIPSE_nt;
}

// The middle of a halfedge's bounded curve on the surface, with its (u, v)
// and curve parameter; null when the middle is too near an end or the
// surface is degenerate there.
QCS__point mid_point_of(const bounded_curve& curve, node* surface)
{
    cvec start = *curve.start, end = *curve.end;
    cvec mid{};
    if (QCU_mid_cvec(&mid, &start, &end, 0) == 4) return QCS__null_point;
    if (within_linear(mid.pvec, start.pvec) || within_linear(mid.pvec, end.pvec)) return QCS__null_point;
    svec s{};
    s.u = s.v = NULL_DOUBLE;
    if (QCS_svec_from_cvec(&s, surface, &mid) == 2) return QCS__null_point;
    const int singular = QSU_svec_is_singular(&s);
    if (singular != 0 && singular != 3) return QCS__null_point;
    if ((s.u == NULL_DOUBLE || s.v == NULL_DOUBLE) && QSU_parameterise_svec(&s) != 0) return QCS__null_point;
    if (s.u == NULL_DOUBLE || s.v == NULL_DOUBLE) return QCS__null_point;
    vector tangent{};
    if (QCU_tangent(&tangent, &mid) != 0) return QCS__null_point;
    svec at{};
    vector d[4]{};
    const int status = QSU_svec_at_parms(&at, d, 1, 1, s.u, s.v, surface, false, false);
    if (status != 0 && status != 3) return QCS__null_point;
    const double lin2 = RES_linear_squared();
    const double du2 = snapped_length_squared(d[1]), dv2 = snapped_length_squared(d[2]);
    if (du2 <= lin2 || dv2 <= lin2) return QCS__null_point;
    const double ang = RES_angular();
    if (snapped_length_squared(cross(d[1], d[2])) <= du2 * dv2 * ang * ang) return QCS__null_point;
    return {s.pvec, s.u, s.v, mid.t};
}

// One halfedge's march: its chords so far and the unwrapping state.
struct halfedge_march {
    node* curve;
    node* surface;
    const QCS__pspace_info* info;
    bool periodic;
    int turns[2];
    QCS__point previous;
    QCS__point mid;
    LIST_s* chords;
};

// Moves the turn counter of one parameter by a seam code of the march: a
// code of one only when either point lies on a seam, two always.
void count_turn(int* turns, int code, double x, double p, interval range, double period)
{
    if (code == 0 || period == NULL_DOUBLE || range.low == NULL_DOUBLE) return;
    const int step = code > 0 ? 1 : -1;
    if (code == 2 || code == -2) {
        *turns += step;
        return;
    }
    const double lin = RES_linear();
    const double seams[2] = {range.low, range.low + period};
    bool on_seam = false;
    for (const double seam : seams)
        on_seam = on_seam || std::fabs(x - seam) <= lin * period / 2 || (p != NULL_DOUBLE &&
                                                                      std::fabs(p - seam) <= lin * period / 2);
    if (on_seam) *turns += step;
}

void append_chord(halfedge_march* m, const QCS__chord& chord)
{
    auto* c = static_cast<QCS__chord*>(DS_alloc(static_cast<int>(sizeof(QCS__chord)), 2, nullptr));
    *c = chord;
    LIS_append_pointer(m->chords, c);
}

int take_marched_point(const QCS__point* marched, const int counts[2], double ctol, void* user)
{
    auto* m = static_cast<halfedge_march*>(user);
    QCS__point point = *marched;
    if (m->periodic) {
        // The seam tests read the point as marched, before unwrapping.
        const double previous_raw[2] = {m->previous.u, m->previous.v};
        const double periods[2] = {m->info->u_period, m->info->v_period};
        const interval ranges[2] = {m->info->u_range, m->info->v_range};
        double* at[2] = {&point.u, &point.v};
        for (int k = 0; k < 2; ++k) {
            double p = previous_raw[k];
            if (p != NULL_DOUBLE && periods[k] != NULL_DOUBLE) p -= m->turns[k] * periods[k];
            count_turn(&m->turns[k], counts[k], *at[k], p, ranges[k], periods[k]);
            if (periods[k] != NULL_DOUBLE) *at[k] += m->turns[k] * periods[k];
        }
    }
    if (m->previous.u != NULL_DOUBLE) {
        QCS__chord pieces[2] = {{m->previous, point, ctol, true}, {}};
        int n = 1;
        if (m->mid.u != NULL_DOUBLE &&
            QCS__split_chords_at_point(pieces, &n, ctol, m->mid, true, m->curve, m->surface, m->info))
            m->mid = QCS__null_point;
        for (int i = 0; i < n; ++i) append_chord(m, pieces[i]);
    }
    m->previous = point;
    return 1;
}

void free_chords(LIST_s* chords)
{
    if (chords == nullptr) return;
    const int n = chords->list_length;
    for (int i = 1; i <= n; ++i) DS_free(LIS_pointer_at(chords, i));
    LIS_free(chords);
}

}  // namespace

unsigned char MOD_set_halfedge_polyline(HALFEDGE_s* halfedge, const double* reals, int count, bool force)
{
    if (halfedge == nullptr) return 0;
    const FACE_s* face = halfedge->loop != nullptr ? halfedge->loop->face : nullptr;
    node* surface = face != nullptr ? face->surface : nullptr;
    if (surface == nullptr) {
        ERR_report(module_name, file_label, "MOD_set_halfedge_polyline", ERR_mild_internal, 0,
                   "no surface so shouldn't be trying to mark");
        return 0;
    }
    if (is_elementary_surface(surface) && !force) {
        if (halfedge->edge == nullptr) return 0;
        const node* curve = halfedge->curve != nullptr ? halfedge->curve : halfedge->edge->curve;
        if (curve == nullptr || is_conic(curve)) return 0;
    }
    if (count <= 0 || reals == nullptr) return 0;

    const bool permanent = DS_node_permanence(halfedge) == DS_permanent;
    if (halfedge->polyline != nullptr) {
        if (permanent) DS_log_if_old(as_node(halfedge));
        REAL_VALUES_s* old = halfedge->polyline;
        halfedge->polyline = nullptr;
        DS_free(old);
    }
    node* values = DS_alloc_node(REAL_VALUES_nt, count, permanent ? DS_permanent : DS_temporary, nullptr);
    if (values == nullptr) return 0;
    auto* stored = reinterpret_cast<REAL_VALUES_s*>(values);
    std::memcpy(stored->values, reals, static_cast<std::size_t>(count) * sizeof(double));
    if (!permanent) DS_reincarnate(values, 2, as_node(halfedge));
    if (permanent) DS_log_if_old(as_node(halfedge));
    halfedge->polyline = stored;
    return 1;
}

MOD_pspace_polyline* MOD_halfedge_pspace_polylines(const bounded_curve* curves, int count,
                                                   const unsigned char* skip, const unsigned char* periodic,
                                                   node* surface, int /*option*/)
{
    if (count <= 0 || curves == nullptr) return nullptr;
    auto* out = static_cast<MOD_pspace_polyline*>(
        DS_alloc(count * static_cast<int>(sizeof(MOD_pspace_polyline)), 2, nullptr));
    for (int i = 0; i < count; ++i) out[i] = {nullptr, 0};
    QCS__pspace_info info{};
    QCS__init_pspace_info(&info, surface, false);

    for (int i = 0; i < count; ++i) {
        if (skip != nullptr && skip[i] != 0) continue;
        const bounded_curve& bc = curves[i];
        if (bc.start == nullptr || bc.end == nullptr || bc.start->curve == nullptr) continue;
        halfedge_march m{};
        m.curve = bc.start->curve;
        m.surface = surface;
        m.info = &info;
        m.periodic = periodic != nullptr && periodic[i] != 0;
        m.turns[0] = m.turns[1] = 0;
        m.previous = QCS__null_point;
        m.mid = mid_point_of(bc, surface);
        m.chords = LIS_create(LIS_pointer_type, LIS_temporary);
        if (!QCS_march_bcurve(bc.start, bc.end, QCS__parm_line_unknown, surface, nullptr, take_marched_point, &info,
                              &m)) {
            free_chords(m.chords);
            continue;
        }
        if (m.chords->list_length > 0) out[i].reals = QCS__polyline_of_chords(&out[i].count, m.chords, nullptr);
        free_chords(m.chords);
    }
    return out;
}
