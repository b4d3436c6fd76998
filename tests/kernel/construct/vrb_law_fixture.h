// Law-radius records over the two walls of the section fixture (the plane
// x = 0 on side 0 with normal +x, the plane y = 0 on side 1 with normal
// +y), linear laws over the spine parameter, and rib records of the curve
// fitter with centres stored at chosen samples.
#pragma once

#include "kernel/construct/cns.h"
#include "tests/kernel/construct/vrb_section_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <utility>
#include <vector>

class VrbLaw : public VrbSection {
protected:
    // The law running linearly from `at_0` at t = 0 to `at_1` at t = 1
    // (x radius of side 0, y radius of side 1, z rho).
    static node* linear_law(vector at_0, vector at_1)
    {
        return b_curve(1, {at_0.x, at_0.y, at_0.z, at_1.x, at_1.y, at_1.z});
    }

    // A law-radius record between the walls (or the given sides).
    static CNS_vrb_data* law_record(node* spine_curve, node* law, int section_kind = 1, int variant = 0,
                                    bool swap = false, bool reversed_0 = false, bool reversed_1 = false,
                                    node* side_0 = nullptr, node* side_1 = nullptr, node* const* edges = nullptr,
                                    const int* kinds = nullptr, int iso_direction = NULL_INT)
    {
        node* const curves[2] = {spine_curve, law};
        return CNS_init_vrb_data(1, side_0, side_1, reversed_0, reversed_1, swap, curves, section_kind, variant,
                                 nullptr, edges, kinds, 0, false, iso_direction);
    }
    CNS_vrb_data* wall_record(node* spine_curve, node* law, int section_kind = 1, int variant = 0, bool swap = false,
                              bool reversed_0 = false, bool reversed_1 = false)
    {
        return law_record(spine_curve, law, section_kind, variant, swap, reversed_0, reversed_1, wall_x, wall_y);
    }

    // A rib record of the span [t_start, t_end] with ball centres stored
    // at the given samples (component 2 of five).
    struct rib_record {
        std::array<CNS_crvfit_block, 5> blocks{};
        CNS_crvfit_section section{};
        rib_record(double t_start, double t_end, std::initializer_list<std::pair<int, vector>> centres,
                   unsigned char marked = 0)
        {
            for (CNS_crvfit_block& b : blocks) {
                for (vector& v : b.control) v = null_vector;
                for (vector& v : b.sample) v = null_vector;
                for (vector& v : b.derivative) v = null_vector;
                b.max_distance = b.max_angle = -1.0;
            }
            for (const auto& [k, c] : centres) blocks[CNS_vrb_centre_component].sample[k] = c;
            section.t_start = t_start;
            section.t_end = t_end;
            section.marked = marked;
            section.blocks = blocks.data();
        }
    };

    static section evaluate_with(CNS_vrb_data* data, double t, void* rib = nullptr, double position = 0.0,
                                 vector estimate = null_vector, unsigned char flag = 0)
    {
        section s{};
        s.flag = flag;
        for (vector& p : s.points) p = {7, 7, 7};
        s.tangent = s.normal_0 = s.normal_1 = null_vector;
        s.result = CNS_eval_vrb_points(s.points.data(), &s.tangent, &s.normal_0, &s.normal_1, &s.flag, data, t, rib,
                                       position, estimate);
        return s;
    }

    static double offset_distance(const CNS_vrb_data* data, int side)
    {
        return reinterpret_cast<const OFFSET_SURF_s*>(data->offset[side])->offset;
    }
};
