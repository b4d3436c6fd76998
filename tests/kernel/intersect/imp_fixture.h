// Imprinting into the bottom face (z = 0) of a geometric cube of 10 mm
// edges in a model partition: intervals from face/curve intersection (or
// made by hand) chained on the face, the steps of one imprint run in
// order, and the body checked afterwards.
#pragma once

#include "kernel/data/lis.h"
#include "kernel/intersect/imp.h"
#include "kernel/maths/bcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/bsu.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/model/tolerant_cube_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

class ImpCube : public TolerantCube {
protected:
    FACE_s* bottom = nullptr;
    IMP_context_t context{};
    LIST_s* degenerate = nullptr;
    LIST_s* touched = nullptr;
    LIST_s* made_edges = nullptr;
    int fin_side = 0;

    void SetUp() override
    {
        TolerantCube::SetUp();
        BGE_init_binomial_table();
        BCU_binomial_table(BCU_binomials_build, 0);
        BCU_init_eval();
        BSU_init_eval_cache();
        for (int f = 0; f < 6 && bottom == nullptr; ++f) {
            const HALFEDGE_s* h = face(f)->loop->halfedge;
            bool all_low = true;
            for (int k = 0; k < 4; ++k, h = h->forward) all_low = all_low && h->vertex->point->pvec.z == 0.0;
            if (all_low) bottom = face(f);
        }
        ASSERT_NE(bottom, nullptr);
        degenerate = LIS_create(LIS_pointer_type, LIS_temporary);
        touched = LIS_create(LIS_pointer_type, LIS_temporary);
    }

    static node* N(void* p) { return static_cast<node*>(p); }

    // A line piece from a to b.
    struct piece {
        node* curve;
        cvec start, end;
    };
    static piece segment(vector a, vector b)
    {
        const vector d0 = b - a;
        const double l = std::sqrt(dot(d0, d0));
        node* line = N(GDS_create_line(a, (1.0 / l) * d0, DS_temporary));
        return {line, {line, a, 0.0}, {line, b, l}};
    }
    static piece full_circle(vector centre, double radius)
    {
        node* c = N(GDS_create_circle(centre, {0, 0, 1}, radius, DS_temporary, {1, 0, 0}));
        cvec s{}, e{};
        QCU_cvec_at_parm(&s, nullptr, 0, 0.0, c);
        QCU_cvec_at_parm(&e, nullptr, 0, 2 * std::numbers::pi, c);
        return {c, s, e};
    }

    // Face/curve intersection of the piece with the face, every interval
    // chained on it; the intervals.
    static std::vector<IFA_i*> intersect(FACE_s* f, piece& p)
    {
        IFA_i* out = nullptr;
        const IFA_result_t r = IFA_face_x_curve(&out, f, &p.start, &p.end, IFA_no_singular_points, nullptr, 0.0,
                                                nullptr, nullptr, true, NULL_DOUBLE, NULL_DOUBLE);
        EXPECT_TRUE(r == IFA_normal || r == IFA_inside_face) << r;
        std::vector<IFA_i*> all;
        for (IFA_i* i = out; i != nullptr && all.size() < 50; i = i->next) all.push_back(i);
        for (IFA_i* i : all) IFA_chain_interval(f, i);
        return all;
    }

    // A point interval of the face by hand: ends at a and b, no vertices.
    static IFA_i* point_interval(FACE_s* f, node* curve, vector a, vector b)
    {
        IFA_i* i = IFA_new_interval();
        i->type = IFA_point;
        i->curve = curve;
        i->face = f;
        const cvec ca{curve, a, NULL_DOUBLE}, cb{curve, b, NULL_DOUBLE};
        i->lower = IFA_new_ecvec(nullptr, nullptr, nullptr, &ca, IFA_middle_curve, IFA_contact_point);
        i->upper = IFA_new_ecvec(nullptr, nullptr, nullptr, &cb, IFA_middle_curve, IFA_contact_point);
        i->lower->interval = i->upper->interval = i;
        i->lower->interval_type = IFA_start_p;
        i->upper->interval_type = IFA_end_p;
        IFA_chain_interval(f, i);
        return i;
    }

    // The nine steps of one imprint into the face: 0 done, 2 imprinted
    // before, 3 a step failed (and 0 with nothing to do).
    int imprint(FACE_s* f)
    {
        IMP_update_face_intervals(f);
        IMP_attach_face_ecvecs(f);
        int answer = 0;
        if (!IMP_start_context(&answer, &context, f, 0, fin_side, degenerate, touched)) return answer;
        IMP_order_intervals(&context);
        if (!IMP_split_face_edges(&context)) return 3;
        IMP_set_marked_edge_tols(&context, f);
        if (!IMP_imprint_intervals(&context)) return 3;
        IMP_note_touched_edges(&context);
        made_edges = IMP_finish_context(&context);
        IMP_clear_paired_vertices(body);
        return 0;
    }

    void expect_sound() const
    {
        const std::vector<TOP_fault> faults = TOP_check_body(body);
        EXPECT_TRUE(faults.empty()) << TOP_describe(faults);
    }

    struct counts {
        int faces = 0, loops = 0, edges = 0, vertices = 0;
    };
    counts count() const
    {
        counts c;
        for (const REGION_s* r = body->region; r != nullptr; r = r->next)
            for (const SHELL_s* s = r->shell; s != nullptr; s = s->next)
                for (const FACE_s* f = s->face; f != nullptr; f = f->next) {
                    ++c.faces;
                    for (const LOOP_s* l = f->loop; l != nullptr; l = l->next) ++c.loops;
                }
        for (const EDGE_s* e = body->edge; e != nullptr; e = e->next) ++c.edges;
        for (const VERTEX_s* v = body->vertex; v != nullptr; v = v->next) ++c.vertices;
        return c;
    }

    static int loop_length(const LOOP_s* l)
    {
        int n = 0;
        const HALFEDGE_s* h = l->halfedge;
        do {
            ++n;
            h = h->forward;
        } while (h != l->halfedge && n < 100);
        return n;
    }
};
