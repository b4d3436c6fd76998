// The shared set-up of the post-replace repair tests: a replace record
// whose tolerance is unset, the repair record that names it, the repair
// record's lists each case asks for (made empty, in the record's order),
// and the small body queries the cases check with.
#pragma once

#include "kernel/data/lis.h"
#include "tests/kernel/local_ops/lop_fixture.h"

// The repair record's lists, as flags for LopPrrFixture::make_lists.
enum prr_list : unsigned {
    prr_faces = 1u,
    prr_face_tags = 2u,
    prr_glued_faces = 4u,
    prr_invalid_loop_faces = 8u,
    prr_collapsed_loop_faces = 16u,
    prr_merge_vertices = 32u,
};
inline constexpr unsigned prr_every_list = prr_faces | prr_face_tags | prr_glued_faces | prr_invalid_loop_faces |
                                           prr_collapsed_loop_faces | prr_merge_vertices;

class LopPrrFixture : public LopFixture {
protected:
    replace_data rd{};
    LOP_prr_record prr{};

    // The replace record, tolerance unset, named by the repair record.
    void start_replace()
    {
        LOP__init_replace_data(&rd);
        rd.tolerance = NULL_DOUBLE;
        prr.operation = &rd;
    }

    // The replace record named by the repair record, and the repair
    // record's lists asked for (prr_list flags), each empty.
    void start_repair(unsigned lists)
    {
        start_replace();
        make_lists(lists);
    }

    // A pyramid(2, 2) in *s, the repair record's body, and its lists asked
    // for (no replace record).
    void start_on_pyramid(solid* s, unsigned lists)
    {
        *s = pyramid(2, 2);
        prr.body = s->body;
        make_lists(lists);
    }

    // The lists asked for (prr_list flags), each empty.
    void make_lists(unsigned lists)
    {
        if (lists & prr_faces) prr.faces = LIS_create(LIS_pointer_type, LIS_temporary);
        if (lists & prr_face_tags) prr.face_tags = LIS_create(LIS_tag_type, LIS_temporary);
        if (lists & prr_glued_faces) prr.glued_faces = LIS_create(LIS_tag_type, LIS_temporary);
        if (lists & prr_invalid_loop_faces) prr.invalid_loop_faces = LIS_create(LIS_tag_type, LIS_temporary);
        if (lists & prr_collapsed_loop_faces) prr.collapsed_loop_faces = LIS_create(LIS_tag_type, LIS_temporary);
        if (lists & prr_merge_vertices) prr.merge_vertices = LIS_create(LIS_tag_type, LIS_temporary);
    }

    void use_body(const solid& s)
    {
        prr.body = s.body;
        prr.body_type = s.body->body_type;
    }

    static void add_tag(LIST_s* list, const void* n)
    {
        const int t = DS_tag_of_node(n);
        LIS_insert_entries(list, &t, NULL_INT, 1, LIS_insert_mode);
    }

    // The split-face records of the old and of the new face of one split,
    // both of which must be there. Call under ASSERT_NO_FATAL_FAILURE.
    static void split_records(LOP_split_face** on_old, LOP_split_face** on_new, FACE_s* old_face, FACE_s* new_face)
    {
        ASSERT_EQ(LOP__find_split_face(on_old, n(old_face)), 1);
        ASSERT_EQ(LOP__find_split_face(on_new, n(new_face)), 1);
    }

    static int count_edges(const BODY_s* body)
    {
        int k = 0;
        for (const EDGE_s* e = body->edge; e != nullptr; e = e->next) ++k;
        return k;
    }

    // Slits the pyramid's edge between vertices 0 and 4: the sliver face of
    // two halfedges it leaves (null when there is none); *f1 and *f2 the
    // faces of the edge's first and second halfedge.
    FACE_s* slit_sliver(const solid& s, FACE_s** f1, FACE_s** f2)
    {
        EDGE_s* e = edge_between(s.body, s.vertices[0], s.vertices[4]);
        *f1 = e->halfedge->loop->face;
        *f2 = e->halfedge->other->loop->face;
        EUL_slit_edge(e->halfedge);
        FACE_s* sliver = nullptr;
        for (FACE_s* f : faces_of(s.body))
            if (f != *f1 && f != *f2 && EUL__fins_of_loop(f->loop).size() == 2) sliver = f;
        return sliver;
    }

    // A pyramid(2, 2) in *s, the repair record's body, with its edge between
    // vertices 0 and 4 slit (see slit_sliver). Call under
    // ASSERT_NO_FATAL_FAILURE.
    void pyramid_with_sliver(solid* s, FACE_s** sliver, FACE_s** f1, FACE_s** f2)
    {
        *s = pyramid(2, 2);
        use_body(*s);
        *sliver = slit_sliver(*s, f1, f2);
        ASSERT_NE(*sliver, nullptr);
    }

    static EDGE_s* edge_between(const BODY_s* body, const VERTEX_s* a, const VERTEX_s* b)
    {
        for (EDGE_s* e = body->edge; e != nullptr; e = e->next) {
            const VERTEX_s* p = e->halfedge->vertex;
            const VERTEX_s* q = e->halfedge->other->vertex;
            if ((p == a && q == b) || (p == b && q == a)) return e;
        }
        return nullptr;
    }
};
