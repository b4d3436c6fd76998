// What the tests of tolerant edges read back from a model: a snapshot of
// what a refused operation must leave as it was, and the trimmed fin curves
// an edge made tolerant carries.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/model/eul.h"
#include "kernel/model/top.h"
#include "tests/kernel/geometry/eval_fixture.h"

namespace tolerant_edge_checks {

// What a refusal must leave as it was: the counts of edges and vertices,
// every tolerance, and the curves of every edge and fin.
struct snapshot {
    int edges = 0, vertices = 0;
    std::vector<double> tolerances;
    std::vector<const node*> curves;
    bool operator==(const snapshot&) const = default;
};

inline snapshot snapshot_of(const BODY_s* body)
{
    snapshot s;
    for (const VERTEX_s* v = body->vertex; v != nullptr; v = v->next) {
        ++s.vertices;
        s.tolerances.push_back(v->tolerance);
    }
    for (const EDGE_s* e = body->edge; e != nullptr; e = e->next) {
        ++s.edges;
        s.tolerances.push_back(e->tolerance);
        s.curves.push_back(e->curve);
        for (const HALFEDGE_s* f : EUL__ring_of(e)) s.curves.push_back(f->curve);
    }
    return s;
}

inline TRIMMED_CURVE_s* fin_curve(const HALFEDGE_s* fin)
{
    return fin->curve != nullptr && DS_node_type(fin->curve) == TRIMMED_CURVE_nt
               ? reinterpret_cast<TRIMMED_CURVE_s*>(fin->curve)
               : nullptr;
}

inline vector piece_start(TRIMMED_CURVE_s* piece)
{
    cvec s{}, e{};
    QCU_trimmed_curve_bcurve(&s, &e, piece);
    return s.pvec;
}

inline vector piece_end(TRIMMED_CURVE_s* piece)
{
    cvec s{}, e{};
    QCU_trimmed_curve_bcurve(&s, &e, piece);
    return e.pvec;
}

// The vertex a fin starts at.
inline const VERTEX_s* fin_start(const HALFEDGE_s* fin)
{
    const EDGE_s* e = fin->edge;
    return fin->sense == '+' ? e->halfedge->other->vertex : e->halfedge->vertex;
}

// Every fin of the edge carries a trimmed SP-curve on its face's surface,
// running with the fin, its ends within `tolerance` of the fin's vertices.
inline void expect_fin_curves(const EDGE_s* e, double tolerance)
{
    for (const HALFEDGE_s* fin : {e->halfedge, e->halfedge->other}) {
        TRIMMED_CURVE_s* c = fin_curve(fin);
        ASSERT_NE(c, nullptr) << "every fin gets a trimmed curve";
        ASSERT_EQ(DS_node_type(c->basis_curve), SP_CURVE_nt);
        EXPECT_EQ(reinterpret_cast<SP_CURVE_s*>(c->basis_curve)->surface, fin->loop->face->surface);
        EXPECT_LE(gap(piece_start(c), fin_start(fin)->point->pvec), tolerance);
        EXPECT_LE(gap(piece_end(c), fin->vertex->point->pvec), tolerance);
    }
}

}  // namespace tolerant_edge_checks
