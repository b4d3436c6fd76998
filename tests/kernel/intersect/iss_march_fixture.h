// The unit circle where the plane z = 0 meets the unit sphere, for the tests
// of the general method's marching routines: hvecs on it with both
// surfaces' parameters, hand-made marched curves, a context and stack over
// it, and a stand-in for the exploring march that answers scripted codes.
#pragma once

#include "kernel/intersect/coi.h"
#include "kernel/solve/mar.h"
#include "tests/kernel/intersect/iss_fixture.h"

#include <cmath>
#include <vector>

class MarchingFrame : public IntersectorFrame {
protected:
    // What the stand-in for the exploring march does on one call: chart the
    // curve through the points at these angles (from the start's own), end
    // it as the code says, answer the code.
    struct scripted_march {
        int code;
        std::vector<double> angles;
        // For a met terminator: its angle and its branches' angles (handed
        // out as the march's output).
        double met_at = NULL_DOUBLE;
        std::vector<double> met_branches = {};
    };

    void SetUp() override
    {
        IntersectorFrame::SetUp();
        if (HasFatalFailure()) return;
        floor = plane(origin, z_dir);
        ball = sphere(origin, 1);
        push(floor, ball, ISS_caller_whole, &results);
        ISS_G_init_context(&context, &lists, floor, ball, search_box, nullptr, DS_temporary, &stack);
        general = ISS_supp_data{nullptr, nullptr, floor, ball};
        current = this;
    }

    void TearDown() override
    {
        ISS_set_general_explore(nullptr);
        current = nullptr;
        IntersectorFrame::TearDown();
    }

    static vector on_circle(double a) { return {std::cos(a), std::sin(a), 0}; }

    // The hvec at angle a with both surfaces' parameters and the natural
    // tangent, in the order (floor, ball) or exchanged.
    hvec hvec_at(double a, bool exchanged = false) const
    {
        svec p = at(floor, on_circle(a)), s = at(ball, on_circle(a));
        QSU_parameterise_svec(&p);
        QSU_parameterise_svec(&s);
        hvec h = GDS_bare_hvec(on_circle(a));
        h.u[0] = p.u, h.v[0] = p.v, h.u[1] = s.u, h.v[1] = s.v;
        h.tangent = {-std::sin(a), std::cos(a), 0};
        if (exchanged) ISS_reverse_hvec(&h);
        return h;
    }

    static CHART_s* chart_of(const std::vector<hvec>& hvecs)
    {
        const double errors[2] = {0, 0};
        CHART_s* c = GDS_create_chart(int(hvecs.size()), 1e-6, 1e-3, errors, 0, 1, DS_temporary);
        for (size_t i = 0; i < hvecs.size(); ++i) GDS_hvecs(c->hvec)[i] = hvecs[i];
        return c;
    }

    // A marched half on (floor, ball), or (ball, floor) when exchanged,
    // through the angles; its end limit of the given type at the last.
    INTERSECTION_s* half(const std::vector<double>& angles, char end_type, bool exchanged = false) const
    {
        std::vector<hvec> hvecs;
        for (double a : angles) hvecs.push_back(hvec_at(a, exchanged));
        node* s1 = exchanged ? ball : floor;
        node* s2 = exchanged ? floor : ball;
        const hvec end[2] = {hvecs.back(), hvecs.back()};
        INTERSECTION_s* c = GDS_create_intersection(s1, s2, 'L', &hvecs.front(), end_type, end, DS_temporary);
        if (hvecs.size() > 1) c->chart = chart_of(hvecs);
        return c;
    }

    // Scripts the exploring march: the calls answer in turn (the last
    // repeats).
    void script(std::vector<scripted_march> marches)
    {
        scripted = std::move(marches);
        explore_calls = 0;
        ISS_set_general_explore(&stand_in);
    }

    static int stand_in(explore_args args)
    {
        MarchingFrame* f = current;
        const size_t k = std::min(size_t(f->explore_calls), f->scripted.size() - 1);
        ++f->explore_calls;
        const scripted_march& m = f->scripted[k];
        INTERSECTION_s* c = args.curve;
        const bool exchanged = c->surface[0] == f->ball;
        std::vector<hvec> hvecs{GDS_hvecs(c->start->hvec)[DS_variable_length(c->start) > 1 ? 1 : 0]};
        for (double a : m.angles) hvecs.push_back(f->hvec_at(a, exchanged));
        c->chart = chart_of(hvecs);
        const hvec last[2] = {hvecs.back(), hvecs.back()};
        auto end_limit = [&](char type) {
            auto* l = reinterpret_cast<LIMIT_s*>(DS_alloc_node(LIMIT_nt, type == 'T' ? 2 : 1, DS_temporary, nullptr));
            l->type = type;
            GDS_hvecs(l->hvec)[0] = last[0];
            if (type == 'T') GDS_hvecs(l->hvec)[1] = last[1];
            return l;
        };
        switch (m.code) {
        case MAR_explore_closed:
            c->start->type = 'H';
            c->end = c->start;
            break;
        case MAR_explore_left_box:
        case MAR_explore_at_stop: c->end = end_limit('L'); break;
        case MAR_explore_at_boundary:
        case MAR_explore_left_region: c->end = end_limit('B'); break;
        case MAR_explore_at_terminator:
            c->end = end_limit('T');
            if (m.met_at != NULL_DOUBLE && args.output != nullptr) {
                args.output->end = f->hvec_at(m.met_at, exchanged);
                args.output->n_branches = int(m.met_branches.size());
                args.output->branches =
                    static_cast<hvec*>(DS_alloc(int(sizeof(hvec)) * int(m.met_branches.size()), 2, nullptr));
                for (size_t i = 0; i < m.met_branches.size(); ++i)
                    args.output->branches[i] = f->hvec_at(m.met_branches[i], exchanged);
            }
            break;
        default: break;
        }
        return m.code;
    }

    // A terminator at angle a with branches at the angles, in the states.
    ISS_supp_terminator* terminator(double a, std::initializer_list<std::pair<double, int>> branches) const
    {
        auto* t = static_cast<ISS_supp_terminator*>(DS_alloc(int(sizeof(ISS_supp_terminator)), 2, nullptr));
        *t = ISS_supp_terminator{};
        t->point = hvec_at(a);
        t->branch_count = int(branches.size());
        t->branches = static_cast<hvec*>(DS_alloc(int(sizeof(hvec)) * t->branch_count, 2, nullptr));
        t->states = static_cast<int*>(DS_alloc(int(sizeof(int)) * t->branch_count, 2, nullptr));
        int i = 0;
        for (const auto& [angle, state] : branches) {
            t->branches[i] = hvec_at(angle);
            if (state == ISS_branch_analysed) ++t->analysed;
            t->states[i++] = state;
        }
        return t;
    }

    // Intersection curves made after the mark and still alive.
    static int curves_after(node* mark)
    {
        int n = 0;
        for (DS_node_header* h = DS__header_of(mark)->chain; h != nullptr; h = h->chain)
            if (DS_header_kind(*h) == DS_kind_temp_node && DS__header_type(*h) == INTERSECTION_nt) ++n;
        return n;
    }

    static int chart_length(const INTERSECTION_s* c) { return c->chart != nullptr ? c->chart->chart_count : 0; }

    // The largest distance of a chart hvec from either surface.
    double worst_gap(const INTERSECTION_s* c) const
    {
        double worst = 0;
        for (int i = 0; i < chart_length(c); ++i) {
            const vector p = GDS_hvecs(c->chart->hvec)[i].pvec;
            worst = std::max({worst, std::fabs(p.z), std::fabs(std::sqrt(dot(p, p)) - 1)});
        }
        return worst;
    }

    node* floor = nullptr;
    node* ball = nullptr;
    ISS_segment results{};
    ISS_lists lists{};
    ISS_supp_data general{};
    ISS_G_context context{};
    const box search_box{{-2, 2}, {-2, 2}, {-2, 2}};
    std::vector<scripted_march> scripted;
    int explore_calls = 0;
    static inline MarchingFrame* current = nullptr;
};
