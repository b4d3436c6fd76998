// Calls of the torus pair handlers: tori with a chosen x axis, the
// points of the lists' pairs, and a stand-in for the general method that
// also records how many known terminators (and their branches) it was
// handed.
#pragma once

#include "tests/kernel/intersect/iss_special_fixture.h"

#include <algorithm>
#include <vector>

struct torus_general_call {
    int state;               // -1 without a record
    int known_terminators;   // terminators in the record
    int branches;            // branch hvecs over all of them
    int terminator_points;   // pairs in the lists' terminator points
};

inline std::vector<torus_general_call>& torus_general_calls()
{
    static std::vector<torus_general_call> calls;
    return calls;
}

inline int recording_torus_general(ISS_lists* lists, ISS_stack*, node*, node*, box, ISS_given_data* known, int)
{
    torus_general_call call{known != nullptr ? known->kind : -1, 0, 0, 0};
    for (const ISS_svec_pair* p = lists->terminator_points; p != nullptr; p = p->next) ++call.terminator_points;
    if (known != nullptr)
        for (const ISS_terminator* t = known->known_terminators; t != nullptr; t = t->next) {
            ++call.known_terminators;
            call.branches += t->branch_count;
        }
    torus_general_calls().push_back(call);
    return general_answer;
}

class ToriPairs : public SpecialPairs {
protected:
    void SetUp() override
    {
        SpecialPairs::SetUp();
        if (HasFatalFailure()) return;
        torus_general_calls().clear();
        ISS_set_handlers_general(&recording_torus_general);
    }

    // Empty lists, no calls recorded and a one-frame stack for the pair.
    void start(node* s1, node* s2)
    {
        torus_general_calls().clear();
        SpecialPairs::start(s1, s2);
    }
    // The result circles, largest first.
    std::vector<node*> circles_by_radius() const
    {
        std::vector<node*> out = curves();
        std::stable_sort(out.begin(), out.end(), [](node* a, node* b) { return radius_of(a) > radius_of(b); });
        return out;
    }

    static node* torus_x(vector c, vector axis, double major, double minor, vector x_axis)
    {
        return n(GDS_create_torus(c, axis, major, minor, '+', DS_temporary, x_axis));
    }

    struct pair_point {
        vector on_1;
        vector on_2;
        int side;
        node* surface_1;
    };
    static std::vector<pair_point> points_of(const ISS_svec_pair* p)
    {
        std::vector<pair_point> out;
        for (; p != nullptr && out.size() < 20; p = p->next)
            out.push_back({p->svec_1->pvec, p->svec_2->pvec, p->side, p->svec_1->surface});
        return out;
    }
    // The index of the pair at the point (either svec), or -1.
    static int pair_at(const std::vector<pair_point>& pairs, vector x, double tolerance = 1e-6)
    {
        for (std::size_t i = 0; i < pairs.size(); ++i)
            if (near(pairs[i].on_1, x, tolerance) || near(pairs[i].on_2, x, tolerance)) return int(i);
        return -1;
    }
    // Every pair's svecs lie on their surfaces and at one point.
    static void expect_pairs_on_surfaces(const ISS_svec_pair* p, double tolerance = 1e-7)
    {
        for (const pair_point& q : points_of(p)) {
            EXPECT_LE(gap(q.on_1, q.on_2), tolerance);
        }
        for (; p != nullptr; p = p->next) {
            EXPECT_LE(distance_to(p->svec_1->surface, p->svec_1->pvec), tolerance);
            EXPECT_LE(distance_to(p->svec_2->surface, p->svec_2->pvec), tolerance);
        }
    }
    // The cvecs of the curve's extra lie on it.
    static void expect_marks_on_circle(node* circle, double tolerance = 1e-7)
    {
        const ISS_extra* extra = extra_of(circle);
        if (extra == nullptr) return;
        const auto* c = reinterpret_cast<CIRCLE_s*>(circle);
        for (int i = 0; i < extra->count; ++i) {
            const vector p = extra->items[i]->pvec;
            const vector d = p - c->centre;
            EXPECT_LE(std::fabs(dot(d, c->normal)), tolerance) << "mark " << i;
            EXPECT_NEAR(std::sqrt(dot(d, d)), c->radius, tolerance) << "mark " << i;
        }
    }
};
