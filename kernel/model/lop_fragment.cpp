// Fragmenting (file label "LOP_FRAGMENT"): stripping a patch of faces down
// to rubber faces.
//
// Invariant: a stripped patch is one face per connected piece, with no
// surface and no fin curve; the traversal mark it claims is released on
// every exit.
#include "kernel/model/lop.h"

#include "kernel/base/err.h"
#include "kernel/data/ds_traverse.h"
#include "kernel/data/lis.h"
#include "kernel/local_ops/lop.h"
#include "kernel/model/mod.h"

void LOP_strip_face_geometry(LIST_s* faces)
{
    DS_traverse_scope traversal;
    if (!traversal.claimed())
        ERR_report("LOP", "LOP_FRAGMENT", "LOP_strip_face_geometry", ERR_severe, 0, "traverse marks unavailable!");
    LOP_mark_set_interior(faces);
    LOP_merge_listed_faces(faces);
    for (int i = 1; i <= faces->list_length; ++i) {
        auto* face = reinterpret_cast<FACE_s*>(LIS_pointer_at(faces, i));
        if (face->surface != nullptr) MOD_release_geometry(reinterpret_cast<node*>(face), true);
        for (LOOP_s* l = face->loop; l != nullptr; l = l->next) {
            HALFEDGE_s* h = l->halfedge;
            if (h == nullptr) continue;
            do {
                if (h->curve != nullptr) MOD_release_geometry(reinterpret_cast<node*>(h), true);
                h = h->forward;
            } while (h != nullptr && h != l->halfedge);
        }
    }
}
