// The one place where `Import` meets the modelling kernel: session start and
// stop, receiving the parts of a file, faceting one part into the tables the
// import reads, a face's colour attribute, and deleting the received parts.
//
// `Import` calls these in a fixed order within one session:
//   start_session -> receive -> refused_parts
//   -> (facet_part -> face_colour* -> release_tables)* -> delete_parts
//   -> stop_session
// and on a failure after a successful start_session it goes straight to
// stop_session.
// None of them raises; kernel failures come back as interface error codes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace translator {

// A kernel tag (part, face).
using KernelTag = int;

// One entry of `facet_fin`: three consecutive entries per facet.
struct FacetFin {
    int facet;
    int fin;
};

// One entry of `facet_notes`.
struct FacetNote {
    int code;
    int value;
};

// A vector of `point_vec` (metres) or `normal_vec` (unit length).
struct KernelVector {
    double x, y, z;
};

// The facet tables of one part that `Import` reads. The arrays belong to the
// kernel until release_tables gives them back.
struct PartFacetTables {
    int n_facets = 0;
    std::span<const FacetFin> facet_fin;
    std::span<const int> fin_data;
    std::span<const int> data_point;
    std::span<const int> data_normal;
    std::span<const KernelVector> point_vec;
    std::span<const KernelVector> normal_vec;
    std::span<const KernelTag> facet_face;
    // (code, value) pairs: 20700 a face that was not faceted (value its
    // tag), 20703 and 20704 zeros written for a null normal or parameters.
    std::span<const FacetNote> facet_notes;
};

// A file the receive tried to open as a schema archive: its path and the
// file open's answer (2 no file there, 4 it ends within its header, 13 it
// could not be read).
struct ArchiveFileTried {
    std::string path;
    int status = 0;
};

// How finely to facet: the default angular tolerance, or a chord distance.
struct FacetTolerances {
    bool use_default = true;
    double angle = 0.27;       // radians, when use_default
    double distance = 0.0;     // metres, when not use_default
};

struct FaceColour {
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
};

// Told of one part's faceting as it runs.
class FacetProgress {
public:
    virtual ~FacetProgress() = default;
    // How many faces the part has, before the first is faceted.
    virtual void faces_to_facet(int faces) = 0;
    // One more face done with, faceted or not.
    virtual void face_done() = 0;
    // How much of the part's faceting is done, 0 to 1, by the work its faces
    // carry (a face of many loops weighs more); a kernel that cannot tell
    // tells only the faces done.
    virtual void work_done(double fraction) {}
};

// Told of a receive as it runs: how much of it is done, 0 to 1, the file
// read and then its parts checked.
class ReadProgress {
public:
    virtual ~ReadProgress() = default;
    virtual void read(double fraction) = 0;
};

class ImportKernel {
public:
    virtual ~ImportKernel() = default;

    // GM_session_start with the translator's session options (version 1, no
    // journal, no user field). Returns the interface error code (0 when the
    // session runs).
    virtual int start_session() = 0;

    // GM_PART_receive of the text transmit file named by `key`, then the
    // check of every received part before it is faceted. Returns the
    // interface error code, or kInvalidGeometryCode (import_checks.h) when
    // every part was refused with its message shown, or 0; on success
    // `parts` holds the received parts in file order (those refused among
    // them, see refused_parts), otherwise it is left empty.
    virtual int receive(const std::string& key, std::vector<KernelTag>& parts) = 0;

    // The parts of the last successful receive that its check refused, each
    // with its message shown, by number from 1 in file order, ascending:
    // they are not to be faceted, and are deleted with the others. Empty
    // when every part is sound.
    virtual std::vector<int> refused_parts() { return {}; }

    // Whether the received part is an assembly (GM_ENTITY_ask_class), which
    // the faceter leaves without facets. False when the kernel cannot say.
    virtual bool is_assembly(KernelTag part) { return false; }

    // GM_TOPOL_facet of one part with the translator's facet options and the
    // eight tables facet_fin, fin_data, data_point, data_normal, point_vec,
    // normal_vec, facet_face and facet_notes chosen. Returns the interface error code; on
    // success `tables` holds them until release_tables.
    virtual int facet_part(KernelTag part, const FacetTolerances& tolerances, PartFacetTables& tables) = 0;

    // The listener the next facet_part calls tell of their progress (null:
    // none). A kernel that cannot tell leaves it untold.
    virtual void set_facet_progress(FacetProgress* progress) {}

    // The listener the next receive calls tell of their progress (null:
    // none). A kernel that cannot tell leaves it untold.
    virtual void set_read_progress(ReadProgress* progress) {}

    // Whether the received part is a solid body, whose mesh closes when all
    // its faces are faceted. False when the kernel cannot say.
    virtual bool is_solid(KernelTag part) { return false; }

    // The kind of a face's surface in words ("plane", "offset surface");
    // empty when the kernel cannot say.
    virtual std::string face_surface_kind(KernelTag face) { return {}; }

    // Why the last facet_part could not facet `face` (a face its notes name
    // with 20700), in the kernel's words on one line; empty when the kernel
    // said nothing.
    virtual std::string face_cause(KernelTag face) { return {}; }

    // The gaps the last receive healed in its parts (an edge a hair off its
    // face made tolerant over it), each as the part's number from 1 in file
    // order and one line in the kernel's words; empty when none.
    virtual std::vector<std::pair<int, std::string>> receive_heals() { return {}; }

    // The files the last failing receive tried to open as the schema
    // archive of the file's schema, in the order tried, each as the path
    // opened with the open's answer; empty when it opened none or the
    // kernel cannot say.
    virtual std::vector<ArchiveFileTried> schema_archive_files_tried() { return {}; }

    // Why the last failing call (start_session, receive or facet_part)
    // failed, in the kernel's words on one line; empty when the kernel said
    // nothing.
    virtual std::string failure_cause() { return {}; }

    // Frees every non-empty table of `tables` (GM_MEMORY_free) in the order
    // facet_fin, fin_data, data_point, data_normal, point_vec, normal_vec,
    // facet_face, facet_notes, and empties the record.
    virtual void release_tables(PartFacetTables& tables) = 0;

    // The face's colour from its one "ZEL/RADA_COLOUR" attribute (red, green,
    // blue); nullopt when the face has none or more than one, or when the
    // attribute does not hold three values that are numbers. A value beyond
    // the float range comes back as the largest float of its sign, so that
    // no colour is ever infinite; whether it lies in 0..1 is the host's to
    // judge.
    virtual std::optional<FaceColour> face_colour(KernelTag face) = 0;

    // GM_ENTITY_delete of the received parts (possibly none).
    virtual void delete_parts(std::span<const KernelTag> parts) = 0;

    // GM_session_stop.
    virtual void stop_session() = 0;
};

// The kernel that `Import` uses unless a translator object is given another.
ImportKernel& default_import_kernel();

} // namespace translator
