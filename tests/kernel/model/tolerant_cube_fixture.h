// A geometric cube (10 mm edges, metres; vertex i + 2j + 4k at
// (i, j, k) x 0.01) in a current model partition, with helpers that put
// trimmed curves on its edges and fins and read back what the tolerance
// operations did.
#pragma once

#include <cmath>
#include <vector>

#include "kernel/data/lis.h"
#include "kernel/data/mod_services.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "kernel/model/top.h"
#include "tests/kernel/data/node_store_fixture.h"
#include "tests/kernel/model_partition_start.h"
#include "tests/kernel/transfer/cube_fixture.h"

class TolerantCube : public NodeStore {
protected:
    static constexpr double side = 0.01;

    void SetUp() override
    {
        NodeStore::SetUp();
        RES_init(2);
        ASSERT_EQ(RES_init(1), 1);
        ASSERT_NO_FATAL_FAILURE(model_test::start_model_partition(partition, world));
        cube = build_cube(false);
        body = reinterpret_cast<BODY_s*>(cube.body);
        ASSERT_EQ(MOD_attach_to_partition(cube.body, partition), 1);
        ASSERT_TRUE(TOP_check_body(body).empty());
    }

    void TearDown() override
    {
        RES_init(2);
        NodeStore::TearDown();
    }

    VERTEX_s* vertex(int i) const { return reinterpret_cast<VERTEX_s*>(cube.vertices[i]); }
    EDGE_s* edge(int i) const { return reinterpret_cast<EDGE_s*>(cube.edges[i]); }
    FACE_s* face(int i) const { return reinterpret_cast<FACE_s*>(cube.faces[i]); }

    // A temporary pointer list of the entries, and the entries of a list.
    static LIST_s* pointer_list(const std::vector<void*>& entries)
    {
        LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
        for (void* p : entries) LIS_append_pointer(list, p);
        return list;
    }
    static std::vector<void*> entries(LIST_s* list)
    {
        std::vector<void*> out;
        for (int i = 1; i <= list->list_length; ++i) out.push_back(LIS_pointer_at(list, i));
        return out;
    }

    // The edge between two vertices (by index), or null.
    EDGE_s* edge_between(int a, int b) const
    {
        for (node* n : cube.edges) {
            auto* e = reinterpret_cast<EDGE_s*>(n);
            const VERTEX_s* s = e->halfedge->other->vertex;
            const VERTEX_s* t = e->halfedge->vertex;
            if ((s == vertex(a) && t == vertex(b)) || (s == vertex(b) && t == vertex(a))) return e;
        }
        return nullptr;
    }

    // The edges at a vertex.
    std::vector<EDGE_s*> edges_at(int v) const
    {
        std::vector<EDGE_s*> out;
        for (node* n : cube.edges) {
            auto* e = reinterpret_cast<EDGE_s*>(n);
            if (e->halfedge->vertex == vertex(v) || e->halfedge->other->vertex == vertex(v)) out.push_back(e);
        }
        return out;
    }

    static int curve_type(const EDGE_s* e) { return e->curve == nullptr ? 0 : DS_node_type(e->curve); }

    static double distance(vector a, vector b)
    {
        const vector d = a - b;
        return std::sqrt(dot(d, d));
    }

    // A permanent trimmed curve on `basis` from `from` to `to` (points on it).
    static TRIMMED_CURVE_s* trimmed_on(node* basis, vector from, vector to)
    {
        const cvec s{basis, from, NULL_DOUBLE}, e{basis, to, NULL_DOUBLE};
        TRIMMED_CURVE_s* t = nullptr;
        EXPECT_EQ(QCU_make_trimmed_curve(&t, &s, &e, DS_permanent), 0);
        return t;
    }

    // Replaces the edge's line by a trimmed curve of it between two points,
    // running with the edge.
    static void trim_edge(EDGE_s* e, vector from, vector to)
    {
        node* line = e->curve;
        TRIMMED_CURVE_s* t = trimmed_on(line, from, to);
        ASSERT_EQ(MOD_unattach_geometry(reinterpret_cast<node*>(e), false), 1);
        ASSERT_EQ(MOD_affix_geometry(reinterpret_cast<node*>(e), reinterpret_cast<node*>(t), 0), 1);
    }

    // The curves of corner 0's edges along x, y and z trimmed to start at
    // the given points (on their lines) and end at their other vertex.
    void trim_corner_edges(vector on_x, vector on_y, vector on_z)
    {
        trim_edge(edge_between(0, 1), on_x, corner(1));
        trim_edge(edge_between(0, 2), on_y, corner(2));
        trim_edge(edge_between(0, 4), on_z, corner(4));
    }

    // The position of vertex i of the cube.
    static vector corner(int i) { return {side * (i & 1), side * ((i >> 1) & 1), side * ((i >> 2) & 1)}; }

    cube_nodes cube;
    BODY_s* body = nullptr;
    PARTITION_s* partition = nullptr;
    WORLD_s* world = nullptr;
};
