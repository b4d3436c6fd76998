// The import's check of the received parts before any is faceted: a body
// with invalid geometry (a surface that meets itself, an edge off its face,
// a loop that crosses itself, ...) would be faceted into a mesh with holes,
// folds or misplaced triangles and handed over as a success. Such a part is
// refused, before the host receives anything of the file, with one message
// naming the part, the face or edge, its geometry and the fault; the sound
// parts of the same file are faceted and handed over all the same. A file
// with no sound part is refused whole.
#include "translator/import_checks.h"

#include "kernel/interface/gmu.h"
#include "platform/dialogs.h"

#include <string>

namespace translator {

int refuse_unsound_parts(std::vector<KernelTag>& parts, std::vector<int>& refused,
                         const std::function<void(std::size_t part, std::size_t parts)>& checking,
                         const std::function<void(std::size_t part, const std::string& heal)>& healed)
{
    refused.clear();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (checking)
            checking(i, parts.size());
        std::string fault;
        std::vector<std::string> heals;
        const bool sound = GMU_check_received_part(parts[i], &fault, &heals);
        if (healed)
            for (const std::string& heal : heals)
                healed(i, heal);
        if (sound)
            continue;
        platform::message_box("Error! Invalid geometry in Part-" + std::to_string(i + 1) + ": " + fault + ".",
                              "Vistar View", platform::MB_OK | platform::MB_ICONEXCLAMATION | platform::MB_TASKMODAL);
        refused.push_back(static_cast<int>(i) + 1);
    }
    if (parts.empty() || refused.size() < parts.size())
        return 0;
    GM_ENTITY_delete(static_cast<int>(parts.size()), parts.data());
    parts.clear();
    return kInvalidGeometryCode;
}

} // namespace translator
