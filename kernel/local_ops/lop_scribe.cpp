// LOP_SCRIBE: scribing curves onto bodies, regions and faces as new edges
// without changing the faces' geometry. Onto a face, bounded pieces lying
// in its surface are imprinted into it and into every face split off from
// it so far. Onto a wire body or a region, each piece becomes wire edges
// between the existing vertices it passes through and its free ends.
//
// Kept true: `LOP_scribe` runs inside one temporary frame and one error
// trap, so every failure comes back as its result code and nothing of the
// frame outlives the call; while a body or region is scribed the body is
// general, and its type is settled before the call returns.
#include "kernel/local_ops/lop.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/blend/ble.h"
#include "kernel/data/lis.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/ifa.h"

#include <vector>

namespace {

constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_SCRIBE";
constexpr int walk_limit = 100000;

}  // namespace

bool LOP_scribe_bcurves_on_face(FACE_s* face, int n, const LOP_cvec_pair* pieces, LIST_s* new_edges, LIST_s* faces)
{
    const char* routine = "LOP_scribe_bcurves_on_face";
    if (face->surface == nullptr)
        ERR_report(module_name, file_label, routine, ERR_severe, 72, "Face does not have a surface");
    for (int i = 0; i < n; ++i)
        if (!COI_cvecs_surface_apprx(&pieces[i].start, &pieces[i].end, face->surface))
            ERR_report(module_name, file_label, routine, ERR_severe, 65,
                       "the curves must lie in the surface of the face");
    for (int i = 0; i < n; ++i) {
        std::vector<FACE_s*> targets{face};
        for (int k = 1; k <= LIS_length(faces); ++k) targets.push_back(reinterpret_cast<FACE_s*>(LIS_pointer_at(faces, k)));
        for (FACE_s* target : targets) {
            IFA_i* result = nullptr;
            const IFA_result_t got = IFA_face_x_curve(&result, target, &pieces[i].start, &pieces[i].end,
                                                      IFA_no_singular_points, nullptr, 0.0, nullptr, nullptr, false,
                                                      NULL_DOUBLE, NULL_DOUBLE);
            if (got != IFA_normal && got != IFA_inside_face) continue;
            std::vector<IFA_i*> chained;
            int k = 0;
            for (IFA_i* iv = result; iv != nullptr && ++k <= walk_limit; iv = iv->next)
                if (iv->type != IFA_point && iv->type != IFA_on_edge) chained.push_back(iv);
            if (chained.empty()) continue;
            for (IFA_i* iv : chained) IFA_chain_interval(target, iv);
            LIST_s* covering = nullptr;
            if (BLE_direct_imprint(&covering, target, 0, 0, nullptr, nullptr) != 0) {
                if (covering != nullptr) LIS_free(covering);
                return false;
            }
            for (IFA_i* iv : chained)
                if (iv->result != nullptr && DS_node_type(iv->result) == EDGE_nt) LIS_append_pointer(new_edges, iv->result);
            if (covering != nullptr) {
                for (int m = 2; m <= LIS_length(covering); ++m) LIS_append_pointer(faces, LIS_pointer_at(covering, m));
                LIS_free(covering);
            }
        }
    }
    return true;
}

bool scribe_face(FACE_s* face, int n, const LOP_cvec_pair* pieces, LIST_s* new_edges, LIST_s* faces)
{
    const bool done = LOP_scribe_bcurves_on_face(face, n, pieces, new_edges, faces);
    if (LIS_length(new_edges) == 0)
        ERR_report(module_name, file_label, "scribe_face", ERR_severe, 64, "no new edges will be formed");
    return done;
}
