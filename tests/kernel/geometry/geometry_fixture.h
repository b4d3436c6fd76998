// A started node store and resolution for the tests of curve and surface
// enquiries, with makers of elementary geometry nodes and a runner that
// tells whether code met a not-available failure.
#pragma once

#include "kernel/base/err.h"
#include "kernel/maths/res.h"
#include "tests/kernel/data/node_store_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

class GeometryEnquiry : public NodeStore {
protected:
    void SetUp() override
    {
        NodeStore::SetUp();
        RES_init(2);
        RES_set_length_scale(RES_default_linear, false, -1);
        ASSERT_EQ(RES_init(1), 1);
    }

    template <class T>
    static T* make(int type, int n = 0)
    {
        return reinterpret_cast<T*>(DS_alloc_node(type, n, DS_temporary, nullptr));
    }

    // Runs fn; true when it unwound with the not-available failure
    // of a routine (other failures are test failures).
    template <class Fn>
    static bool not_available(Fn&& fn)
    {
        int code = 0;
        const bool unwound = ERR_protect(
            [&] {
                fn();
                return false;
            },
            [&](const ERR_record& r) {
                code = r.code;
                return true;
            });
        if (unwound && code != ERR_code_not_available) ADD_FAILURE() << "unexpected kernel failure, code " << code;
        return unwound;
    }
};

inline double length(vector v) { return std::sqrt(dot(v, v)); }
