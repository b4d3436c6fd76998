// The import's way into the modelling kernel. The kernel's session, receive
// and facet interfaces are not part of this library yet, so for now this
// kernel holds nothing: a session starts and stops without effect and every
// file receives as zero parts.
#include "translator/import_kernel.h"

namespace translator {

namespace {

class SessionKernel final : public ImportKernel {
public:
    void start_session() override {}

    int receive(const std::string& key, std::vector<KernelTag>& parts) override
    {
        parts.clear();
        return 0;
    }

    int facet_part(KernelTag part, const FacetTolerances& tolerances, PartFacetTables& tables) override
    {
        tables = PartFacetTables{};
        return 0;
    }

    void release_tables(PartFacetTables& tables) override { tables = PartFacetTables{}; }

    std::optional<FaceColour> face_colour(KernelTag face) override { return std::nullopt; }

    void delete_parts(std::span<const KernelTag> parts) override {}

    void stop_session() override {}
};

} // namespace

ImportKernel& default_import_kernel()
{
    static SessionKernel kernel;
    return kernel;
}

} // namespace translator
