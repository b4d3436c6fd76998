// An external PE surface on a named evaluator of the frustrum, for the
// tests that evaluate, scale or patch such surfaces.
#pragma once

#include "kernel/maths/gds.h"
#include "frustrum/fru.h"

#include <gtest/gtest.h>

#include <cstring>

// The surface on the evaluator `name`, with reals (first_real, 1, 1), the
// transform when given, and a fresh parameter properties node attached.
inline PE_SURF_s* foreign_surface(const char* name, TRANSFORM_s* transform = nullptr, double first_real = 0.0)
{
    const int length = static_cast<int>(std::strlen(name));
    const double reals[3] = {first_real, 1, 1};
    EXT_PE_DATA_s* data = GDS_create_ext_pe_data(name, length, 1, 0, nullptr, 3, reals, DS_temporary);
    int key_length = length, int_count = 0, real_count = 3, data_count = 1, status = -1;
    FRU_lookup_surface(name, &key_length, &int_count, nullptr, &real_count, reals, &data_count,
                       reinterpret_cast<FRU_evaluator_cell*>(data->data), &status);
    EXPECT_EQ(status, 0);
    PE_SURF_s* surface = GDS_create_pe_surf(reinterpret_cast<node*>(data), 'E', transform, nullptr, 0, nullptr, '+',
                                            DS_temporary);
    surface->props = reinterpret_cast<SU_PARAM_PROPS_s*>(DS_alloc_node(SU_PARAM_PROPS_nt, 0, DS_temporary, nullptr));
    return surface;
}
