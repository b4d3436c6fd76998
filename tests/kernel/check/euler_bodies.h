// Bodies the Euler operators build, beyond those of the topology fixture:
// faces made through a closed chain of edges, and the general body (the
// wire triangle filled by one face). Topology only: no geometry is set.
#pragma once

#include "tests/kernel/model/topology_fixture.h"

#include <vector>

class EulerBodies : public Topology {
protected:
    // A face (`EUL_g_make_face`) through the edges, which must form one
    // closed chain in some order: the chain is found from the first edge,
    // each edge's fin running on from where the previous one ended ('+'
    // fins end at their edge's primary vertex); each new fin goes where
    // `EUL_g_make_face` puts it by default. Null when the edges do not
    // close into one chain.
    static FACE_s* face_through(std::vector<EDGE_s*> rest)
    {
        std::vector<EDGE_s*> edges = {rest[0]};
        rest.erase(rest.begin());
        std::vector<char> plus = {1};
        VERTEX_s* end = edges[0]->halfedge->vertex;
        while (!rest.empty()) {
            bool found = false;
            for (std::size_t k = 0; k < rest.size() && !found; ++k) {
                EDGE_s* e = rest[k];
                if (e->halfedge->other->vertex != end && e->halfedge->vertex != end) continue;
                const bool p = e->halfedge->other->vertex == end;
                plus.push_back(p ? 1 : 0);
                end = p ? e->halfedge->vertex : e->halfedge->other->vertex;
                edges.push_back(e);
                rest.erase(rest.begin() + static_cast<long>(k));
                found = true;
            }
            if (!found) return nullptr;
        }
        bool senses[64] = {};
        for (std::size_t k = 0; k < plus.size() && k < 64; ++k) senses[k] = plus[k] != 0;
        return EUL_g_make_face(static_cast<int>(edges.size()), edges.data(), senses, nullptr, false);
    }

    // The wire triangle filled by one face: a general body.
    BODY_s* general()
    {
        BODY_s* body = wire();
        EUL_set_body_type(body, EUL_general_body);
        std::vector<EDGE_s*> edges;
        for (EDGE_s* e = body->region->shell->edge; e != nullptr; e = e->next) edges.push_back(e);
        face_through(edges);
        expect_sound(body, "g_make_face");
        return body;
    }
};
