// The faces, edges and vertices of a body, counted for tests that cut or
// merge bodies.
#pragma once

#include "kernel/data/ds.h"

struct body_tally {
    int faces = 0, edges = 0, vertices = 0;
};

inline body_tally tally_of(const BODY_s* b)
{
    body_tally t;
    for (const REGION_s* r = b->region; r != nullptr; r = r->next)
        for (const SHELL_s* s = r->shell; s != nullptr; s = s->next)
            for (const FACE_s* f = s->face; f != nullptr; f = f->next) ++t.faces;
    for (const EDGE_s* e = b->edge; e != nullptr; e = e->next) ++t.edges;
    for (const VERTEX_s* v = b->vertex; v != nullptr; v = v->next) ++t.vertices;
    return t;
}
