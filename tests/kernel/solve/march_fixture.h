// Marches under test: a started kernel with the B-spline evaluators, makers
// of the curves marched, and externals that record what they were offered.
#pragma once

#include "kernel/geometry/cns.h"
#include "kernel/maths/mat.h"
#include "kernel/solve/mar.h"
#include "tests/kernel/geometry/eval_fixture.h"

#include <algorithm>
#include <functional>
#include <vector>

using Marching = Evaluation;

// One offered candidate as the external saw it.
struct offered_step {
    cvec point;
    double chordal_dev;
    double angle;
    double length;
    int index;
    vector tangent;
    double parameter;
    bool at_discontinuity;
};

// An external that records every candidate and answers by a rule (accept
// by default).
struct recording_external {
    std::vector<offered_step> offered;
    std::vector<offered_step> accepted;
    std::function<int(MAR_controls*, MAR_step**, int call)> rule;
    int calls = 0;

    static int answer(MAR_controls* controls, MAR_step** ring, void* data)
    {
        auto* self = static_cast<recording_external*>(data);
        const MAR_step* s = ring[0];
        const offered_step o{*s->cvec,  s->chordal_dev, s->angle,     s->length,
                             s->index,  s->tangent,     s->parameter, s->at_discontinuity != 0};
        self->offered.push_back(o);
        const int action = self->rule ? self->rule(controls, ring, self->calls) : MAR_accept;
        ++self->calls;
        if (action == MAR_accept) self->accepted.push_back(o);
        return action;
    }
};

inline cvec cvec_at(node* curve, double t)
{
    cvec c{};
    QCU_cvec_at_parm(&c, nullptr, 0, t, curve);
    return c;
}

inline MAR_controls controls_of(double chordal, double angular, double max_step)
{
    return MAR_controls{chordal, angular, max_step, 0, 0};
}

// A rational quadratic B-curve of a whole unit circle in the xy plane
// (nine weighted control points, double knots), over [0, 4].
inline node* rational_circle()
{
    const double w = std::sqrt(0.5);
    const double vertices[] = {1, 0, 0, 1,  w, w, 0, w,  0, 1, 0, 1,  -w, w,  0, w, -1, 0, 0, 1,
                               -w, -w, 0, w, 0, -1, 0, 1, w, -w, 0, w, 1,  0, 0, 1};
    const double knots[] = {0, 1, 2, 3, 4};
    const int mults[] = {3, 2, 2, 2, 3};
    return reinterpret_cast<node*>(
        GDS_create_b_curve(4, 2, 9, vertices, 5, knots, mults, false, true, true, DS_temporary));
}

// An open cubic B-curve of `spans` spans over [0, spans], a wave in the xy
// plane about 1 long per span.
inline node* wavy_cubic(int spans)
{
    std::vector<double> vertices;
    for (int i = 0; i < spans + 3; ++i) {
        vertices.push_back(i);
        vertices.push_back(i % 2 == 0 ? 0.0 : 0.8);
        vertices.push_back(0.1 * i);
    }
    std::vector<double> knots;
    std::vector<int> mults;
    for (int i = 0; i <= spans; ++i) {
        knots.push_back(i);
        mults.push_back(i == 0 || i == spans ? 4 : 1);
    }
    return reinterpret_cast<node*>(GDS_create_b_curve(3, 3, spans + 3, vertices.data(), spans + 1, knots.data(),
                                                      mults.data(), false, false, false, DS_temporary));
}

// A cubic over [0, 2] with a triple knot at 1 where its polygon turns a
// right angle: a tangent kink at t = 1.
inline node* kinked_cubic()
{
    const double vertices[] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 3, 1, 0, 3, 2, 0, 3, 3, 0};
    const double knots[] = {0, 1, 2};
    const int mults[] = {4, 3, 4};
    return reinterpret_cast<node*>(
        GDS_create_b_curve(3, 3, 7, vertices, 3, knots, mults, false, false, false, DS_temporary));
}

// Gives the B-curve a subdivision tree of its own: a chain of branches
// splitting at `splits` (increasing), each branch's high child the next
// branch, with the tree's recorded errors.
inline void attach_tree(node* curve, const std::vector<double>& splits, double chordal_error, double angular_error)
{
    auto* b = reinterpret_cast<B_CURVE_s*>(curve);
    const int n = static_cast<int>(splits.size());
    auto* tree = reinterpret_cast<CU_TREE_s*>(DS_alloc_node(CU_TREE_nt, 0, DS_temporary, nullptr));
    tree->n_branches = static_cast<short>(n);
    tree->chordal_error = chordal_error;
    tree->angular_error = angular_error;
    if (n > 0) {
        auto* parms = reinterpret_cast<REAL_VALUES_s*>(DS_alloc_node(REAL_VALUES_nt, n, DS_temporary, nullptr));
        auto* low = reinterpret_cast<SHORT_VALUES_s*>(DS_alloc_node(SHORT_VALUES_nt, n, DS_temporary, nullptr));
        auto* high = reinterpret_cast<SHORT_VALUES_s*>(DS_alloc_node(SHORT_VALUES_nt, n, DS_temporary, nullptr));
        for (int i = 0; i < n; ++i) {
            parms->values[i] = splits[i];
            low->values[i] = static_cast<short>(-1 - i);
            high->values[i] = static_cast<short>(i + 1 < n ? i + 1 : -1 - n);
        }
        tree->split_parms = parms;
        tree->branch_lo_children = low;
        tree->branch_hi_children = high;
    }
    b->data->tree = tree;
}

// The largest distance of the curve from the chord over [t0, t1] and the
// largest turning of its tangent against the tangent at t0, by dense
// sampling.
struct measured_step {
    double deviation;
    double turning;
};

inline measured_step measure(node* curve, double t0, double t1, int samples = 200)
{
    vector d0[2], d1[2];
    cvec a{}, b{};
    QCU_cvec_at_parm(&a, d0, 1, t0, curve);
    QCU_cvec_at_parm(&b, d1, 1, t1, curve);
    const vector chord = b.pvec - a.pvec;
    const double chord_len = std::sqrt(dot(chord, chord));
    const vector u = chord_len > 0 ? (1 / chord_len) * chord : vector{0, 0, 0};
    const vector tan0 = MAT_normalise(d0[1]);
    measured_step m{0.0, 0.0};
    for (int i = 0; i <= samples; ++i) {
        const double t = t0 + (t1 - t0) * i / samples;
        vector d[2];
        cvec c{};
        QCU_cvec_at_parm(&c, d, 1, t, curve);
        const vector off = c.pvec - a.pvec;
        const vector across = off - dot(off, u) * u;
        m.deviation = std::max(m.deviation, std::sqrt(dot(across, across)));
        const double cosine = std::clamp(dot(tan0, MAT_normalise(d[1])), -1.0, 1.0);
        m.turning = std::max(m.turning, std::acos(cosine));
    }
    return m;
}
