// Pipe-like surfaces in piecewise-linear form.
//
// A surface swept by a circle of constant radius along a spine (cylinder,
// torus, pipe, rolling-ball blend) is, as a pipe, the set of points within
// the radius of its spine: `PWL_approximate_pipe` gives the spine's
// polyline with the radius added to its tolerance. A rolling-ball blend
// also has a true triangle approximation: cross-section arcs laid at the
// points of a march along its spine, each arc cut into the same number of
// chords, neighbouring arcs joined by two triangles per chord.
//
// The section list lives in workspace blocks of the temporary frame and is
// freed before the method returns, an unwind included (a guard).
#include "kernel/facet/pwl.h"

#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/facet/fct.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr const char* module_name = "PWL";
constexpr const char* file_label = "PWL_APPROXIMATE_SURFACE";
constexpr int most_columns = 20;
constexpr double largest_arc_step = 0.4;

double norm(vector v) { return std::sqrt(dot(v, v)); }

char sense_of_curve(node* curve) { return reinterpret_cast<LINE_s*>(curve)->sense; }

// The march's view of the blend while it lays sections.
struct blend_march {
    BLENDED_EDGE_s* blend = nullptr;
    cvec* start = nullptr;  // the spine piece's ends
    cvec* end = nullptr;
    bool closed = false;
    bool spine_reversed = false;
    pwl_blend_section* first = nullptr;
    pwl_blend_section* last = nullptr;
    int count = 0;
    double start_parm = NULL_DOUBLE;
    double period = NULL_DOUBLE;
    double deviation = NULL_DOUBLE;  // the largest so far
    double target = NULL_DOUBLE;     // r / 2
};

// Frees the section list on every exit.
struct section_list_guard {
    blend_march* march;
    ~section_list_guard()
    {
        for (pwl_blend_section* s = march->first; s != nullptr;) {
            pwl_blend_section* const next = s->next;
            DS_free(s);
            s = next;
        }
        march->first = march->last = nullptr;
        march->count = 0;
    }
};

void note_deviation(blend_march* m, double deviation)
{
    if (deviation == NULL_DOUBLE) return;
    if (m->deviation == NULL_DOUBLE || deviation > m->deviation) m->deviation = deviation;
}

// Fills the section at the record's centre from the distances to the two
// supports; false when either distance cannot be had.
bool section_from_distances(pwl_blend_section* s, const blend_march* m)
{
    node* first = m->blend->surface[0];
    node* second = m->blend->surface[1];
    if (m->spine_reversed) std::swap(first, second);
    char exact = 0;
    double d1 = NULL_DOUBLE, d2 = NULL_DOUBLE;
    vector n1 = null_vector, n2 = null_vector;
    if (QSU_distance(&exact, &d1, &n1, nullptr, first, s->centre, 1, 0.0) > 2 ||
        QSU_distance(&exact, &d2, &n2, nullptr, second, s->centre, 1, 0.0) > 2 || d1 == NULL_DOUBLE || d2 == NULL_DOUBLE ||
        vector_is_null(n1) || vector_is_null(n2))
        return false;
    s->side_a = -d1 * MAT_normalise(n1);
    s->side_b = -d2 * MAT_normalise(n2);
    const double sine = norm(cross(s->side_a, s->side_b));
    const double cosine = dot(s->side_a, s->side_b);
    s->angle = 1000 * sine > RES_linear() || 1000 * cosine > RES_linear() ? std::atan2(sine, cosine) : 0.0;
    if (s->angle > RES_angular()) {
        const double q = m->blend->range[0];
        s->a_factor = cosine / sine;
        s->b_factor = q * q / sine;
    } else {
        s->a_factor = s->b_factor = NULL_DOUBLE;
    }
    return true;
}

// The section at the step's point and parameter, linked at the end of the
// list when it could be made.
void add_section(blend_march* m, vector centre, double spine_parm)
{
    auto* s = static_cast<pwl_blend_section*>(DS_alloc(sizeof(pwl_blend_section), 2, nullptr));
    if (s == nullptr) {
        ERR_report(module_name, file_label, "blend_external", ERR_warning, 0, "Failed to allocate memory!");
        return;
    }
    *s = {};
    s->centre = centre;
    s->spine_parm = spine_parm;
    vector point{};
    int status = 0;
    cvec spine_point{};
    QSU_r_ball_section section{};
    QSU_svec_at_parms_r_ball(&point, &status, nullptr, &spine_point, &section, 0, 0, spine_parm, 0.0,
                             reinterpret_cast<node*>(m->blend), false);
    if (status == 0) {
        s->centre = section.centre;
        s->side_a = section.start;
        s->side_b = section.end;
        s->angle = section.theta;
        s->a_factor = section.cotangent;
        s->b_factor = section.inverse_sine;
    } else if (!section_from_distances(s, m)) {
        DS_free(s);
        return;
    }
    s->previous = m->last;
    if (m->last != nullptr) m->last->next = s; else m->first = s;
    m->last = s;
    ++m->count;
}

// Narrows the march's chord tolerance where the spine bends: a contact
// on the outside of the bend moves further than the spine.
void control_step(MAR_controls* controls, const MAR_step* step, const MAR_step* before, blend_march* m)
{
    if (controls == nullptr || before == nullptr || vector_is_null(step->tangent) || vector_is_null(before->tangent))
        return;
    const vector t0 = MAT_normalise(before->tangent);
    const vector t1 = MAT_normalise(step->tangent);
    const double psi = 2.5 * std::acos(std::clamp(dot(t0, t1), -1.0, 1.0));
    const double delta = step->chordal_dev;
    const double chord = norm(step->cvec->pvec - before->cvec->pvec);
    if (delta == NULL_DOUBLE || !(psi > RES_linear() && delta > RES_linear() && chord > RES_linear())) return;
    const double rho = std::fabs(0.5 * chord / std::sin(psi));
    double deviation = delta;
    const vector turn = t1 - t0;
    const bool towards_contact = m->last != nullptr && (dot(turn, m->last->side_a) >= RES_angular() ||
                                                        dot(turn, m->last->side_b) >= RES_angular());
    if (!towards_contact && rho > 0.0) deviation = (std::fabs(m->blend->range[0]) + rho) * delta / rho;
    if (deviation <= 0.0) return;
    controls->chordal_tol = std::max(0.01 * m->target, m->target * controls->chordal_tol / deviation);
    controls->changed = 1;
    note_deviation(m, deviation);
}

int blend_external(MAR_controls* controls, MAR_step** ring, void* data)
{
    auto* m = static_cast<blend_march*>(data);
    const MAR_step* step = ring[0];
    const vector p = step->cvec->pvec;
    const double from_start = norm(p - m->start->pvec);
    const double from_end = norm(p - m->end->pvec);
    const bool first = step->index == 0;
    const bool closing = !first && from_end <= RES_linear();
    const bool taken = first || closing || (from_start >= 2 * RES_linear() && from_end >= 2 * RES_linear());
    note_deviation(m, step->chordal_dev);
    if (taken) {
        double parm = step->parameter == NULL_DOUBLE ? step->cvec->t : step->parameter;
        if (first)
            parm = m->start_parm;
        else if (closing && m->closed && m->period != NULL_DOUBLE)
            parm = m->start_parm + m->period;
        else
            PWL_pull_into_period(&parm, m->start_parm, m->period);
        add_section(m, p, parm);
    }
    if (!first) control_step(controls, step, ring[1], m);
    return MAR_accept;
}

}  // namespace

double PWL_pull_into_period(double* t, double start, double period)
{
    return FCT_parm_into_period(t, start, period);
}

vector PWL_blend_section_point(const pwl_blend_section* section, double v)
{
    if (section->a_factor == NULL_DOUBLE || section->b_factor == NULL_DOUBLE) return section->centre + section->side_a;
    const double theta = v * section->angle;
    const double c = std::cos(theta), s = std::sin(theta);
    return section->centre + (c - s * section->a_factor) * section->side_a + (s * section->b_factor) * section->side_b;
}

bool PWL_blend_spine_piece(node** spine, cvec* start, cvec* end, bool* reversed, node* blend, interval u)
{
    *spine = CNS_spine(blend);
    *reversed = false;
    if (*spine == nullptr) return false;
    if (sense_of_curve(*spine) == '-') {
        *spine = GDS_plagiarize(*spine, DS_temporary);
        GDS_flip_sense(*spine);
        *reversed = true;
    }
    if (u.low == NULL_DOUBLE || u.high == NULL_DOUBLE || QCU_cvec_at_parm(start, nullptr, 0, u.low, *spine) == 4 ||
        QCU_cvec_at_parm(end, nullptr, 0, u.high, *spine) == 4)
        CNS_bound_whole_curve(start, end, *spine);
    return true;
}

unsigned char PWL_approximate_pipe(pwl_approximation* result, node* surface, const uvbox* box)
{
    *result = PWL_empty_curve_approximation();
    node* const spine = CNS_spine(surface);
    const double radius = CNS_pipe_radius(surface);
    if (spine == nullptr || radius == NULL_DOUBLE) return 0;
    const interval along = DS_node_type(surface) == CYLINDER_nt ? box->v : box->u;
    cvec low{}, high{};
    if (along.low == NULL_DOUBLE) {
        CNS_bound_whole_curve(&low, &high, spine);
    } else if (QCU_cvec_at_parm(&low, nullptr, 0, along.low, spine) == 4 ||
               QCU_cvec_at_parm(&high, nullptr, 0, along.high, spine) == 4) {
        ERR_report(module_name, file_label, "PWL_approximate_pipe", ERR_mild_internal, 0,
                   "Couldn't evaluate on spine");
        return 0;
    } else if (sense_of_curve(spine) == '-') {
        std::swap(low, high);
    }
    if (PWL_approximate_curve(result, nullptr, nullptr, &low, &high, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, 1) !=
        PWL_curve_made)
        return 0;
    result->dtol += radius;
    return 1;
}

unsigned char PWL_approximate_blended_edge(pwl_approximation* record, node* surface, const uvbox* box)
{
    const double r = CNS_pipe_radius(surface);
    record->geometry = surface;
    record->surface.parameter_box = *box;
    record->dtol = NULL_DOUBLE;
    if (r == NULL_DOUBLE) return 0;

    blend_march m;
    m.blend = reinterpret_cast<BLENDED_EDGE_s*>(surface);
    const section_list_guard free_sections{&m};
    node* spine = nullptr;
    auto* start = static_cast<cvec*>(DS_alloc(sizeof(cvec), 2, nullptr));
    auto* end = static_cast<cvec*>(DS_alloc(sizeof(cvec), 2, nullptr));
    if (!PWL_blend_spine_piece(&spine, start, end, &m.spine_reversed, surface, box->u)) return 0;
    m.start = start;
    m.end = end;
    m.closed = norm(end->pvec - start->pvec) <= RES_linear();
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, spine);
    m.period = space.start == QCU_periodic ? space.range.high - space.range.low : NULL_DOUBLE;
    m.start_parm = box->u.low;
    m.target = r / 2;

    MAR_controls controls{m.target, NULL_DOUBLE, NULL_DOUBLE, 0, 0};
    const MAR_step_request request{1, 0, 0, {0, 0}, 1, 0, 1, 0};
    MAR_result result{};
    MAR_control(&result, start, end, &controls, nullptr, &request, blend_external, &m);
    // blend_external never stops the march, so any end but the spine's end
    // (a bad tolerance, the step cap, a failure) leaves the mesh short.
    if (result.status != MAR_stopped_at_end || m.count == 0) return 0;

    const int n = m.count;
    const double deviation = m.deviation == NULL_DOUBLE ? 0.0 : m.deviation;
    double widest = 0.0;
    for (const pwl_blend_section* s = m.first; s != nullptr; s = s->next) widest = std::max(widest, s->angle);

    double dtol = std::max(RES_linear(), 1.485 * deviation);
    double arc_step = dtol >= r - RES_linear() ? RES_ten_size() : 2 * std::acos(1 - dtol / r);
    if (arc_step >= largest_arc_step * (1 - RES_relative)) {
        arc_step = largest_arc_step;
        dtol = (1 - std::cos(largest_arc_step / 2)) * r;
    }
    const interval v = box->v;
    const double span = (v.high - v.low) * widest;
    int columns = 2;
    if (arc_step < span) {
        const double wanted = arc_step > RES_angular() ? std::ceil(span / arc_step) + 1 : most_columns + 1.0;
        columns = static_cast<int>(std::min<double>(wanted, most_columns + 1.0));
        if (columns > most_columns) {
            // The bound of the arc's chords: half the turn of each of the
            // columns - 1 chords (not of a twentieth of the turn, which
            // would leave the sagitta just outside it).
            columns = most_columns;
            dtol = (1 - std::cos(0.5 * widest / (most_columns - 1))) * r * 1.1;
        }
    }

    PWL_alloc_arrays(record, n * columns, (2 * columns - 2) * (n - 1));
    pwl_surface_tail& t = record->surface;
    const double v_step = (v.high - v.low) / (columns - 1);
    int i = 0;
    for (const pwl_blend_section* s = m.first; s != nullptr; s = s->next, ++i) {
        for (int j = 0; j < columns; ++j) {
            const double vj = j == columns - 1 ? v.high : v.low + j * v_step;
            const int k = i * columns + j;
            t.points[k] = PWL_blend_section_point(s, vj);
            t.u_parms[k] = s->spine_parm;
            t.v_parms[k] = vj;
        }
    }
    int k = 0;
    for (int row = 0; row + 1 < n; ++row) {
        for (int j = 0; j + 1 < columns; ++j) {
            const int a = row * columns + j;
            for (const auto& corners : {std::array<int, 3>{a, a + columns, a + 1},
                                        std::array<int, 3>{a + 1, a + columns, a + columns + 1}}) {
                pwl_triangle& tri = t.triangles[k++];
                tri = {{corners[0], corners[1], corners[2]}, null_vector, null_vector, NULL_DOUBLE, 0};
            }
        }
    }
    t.n_points = n * columns;
    t.n_triangles = k;
    t.n_rows = t.n_cols = NULL_INT;
    record->dtol = std::sqrt(dtol * dtol + 2.26 * deviation * deviation);
    return 1;
}
