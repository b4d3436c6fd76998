// The program gravolith-import. See host/command_line.h for the order of a
// run and its exit statuses.
#include "host/command_line.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

#include <CLI/CLI.hpp>

#include "host/progress.h"
#include "host/registry_override.h"
#include "host/scene_builder.h"
#include "host/scene_check.h"
#include "host/scene_export.h"
#include "host/translator_library.h"
#include "host/version.h"
#include "platform/registry.h"
#include "platform/whole_files.h"
#include "platform/winsvc.h"

namespace host {

namespace {

constexpr const char* PROGRAM = PROGRAM_NAME;
// What the program puts before the kernel's words for a failure, on the line
// after the translator's message.
constexpr const char* KERNEL_REPORTS = "the kernel reports: ";

// Whether the scene has anything a viewer could show.
bool has_triangles(const Scene& scene)
{
    return std::any_of(scene.parts.begin(), scene.parts.end(), [](const Part& part) { return has_triangles(part); });
}

struct Options {
    std::vector<std::string> inputs;
    std::optional<std::string> output;
    std::optional<std::string> tolerance;
    bool quiet = false;
    bool verbose = false;
    bool setup = false;
    bool register_server = false;
    bool unregister_server = false;
};

// Releases a COM object on scope exit.
struct ReleaseOnExit {
    void operator()(IUnknown* object) const { object->Release(); }
};
using TranslatorPointer = std::unique_ptr<IVistarImport, ReleaseOnExit>;

// What opening `input` the way the translator opens it, and reading its
// first bytes, tells: why it cannot be read (empty when it can), and whether
// it holds nothing: no byte, or a UTF-8 byte-order mark alone (which says
// how text would be written, and holds none). One opening answers both.
struct InputLook {
    std::string unreadable;
    bool empty = false;
    bool mark_alone = false;
};

InputLook look_at_input(const std::string& input)
{
    InputLook look;
    std::FILE* file = platform::open_file(input, "rb");
    if (!file) {
        look.unreadable = std::error_code(errno, std::generic_category()).message();
        return look;
    }
    // Opening a folder succeeds; reading it does not.
    errno = 0;
    constexpr unsigned char BYTE_ORDER_MARK[] = {0xEF, 0xBB, 0xBF};
    unsigned char first[sizeof BYTE_ORDER_MARK + 1] = {};
    const std::size_t got = std::fread(first, 1, sizeof first, file);
    if (std::ferror(file)) {
        look.unreadable = std::error_code(errno, std::generic_category()).message();
    } else {
        look.mark_alone = got == sizeof BYTE_ORDER_MARK &&
                          std::memcmp(first, BYTE_ORDER_MARK, sizeof BYTE_ORDER_MARK) == 0;
        look.empty = got == 0 || look.mark_alone;
    }
    std::fclose(file);
    return look;
}

// A message box's text as the host words it: the viewer's "Error! " before
// the message says nothing the host's own wording does not.
std::string message_text(std::string text)
{
    constexpr std::string_view ERROR_PREFIX = "Error! ";
    if (text.rfind(ERROR_PREFIX, 0) == 0)
        text.erase(0, ERROR_PREFIX.size());
    return text;
}

// What the translator reported of the parts of the file it received.
struct PartsReceived {
    bool told = false;
    int parts = 0;
    int assemblies = 0;
};

// A face the faceter could not facet, as the translator told of it.
struct FaceLeftOut {
    int part = 0; // from 1
    int face = 0; // its tag
    std::string surface_kind;
    std::string cause;
};

// How a part was handed over, as the translator told of it.
struct PartHandedOver {
    bool solid = false;
    int faces_left_out = 0;
};

// The number of the scene's parts that hold a triangle: the parts a file
// written of it shows.
std::size_t parts_with_triangles(const Scene& scene)
{
    return static_cast<std::size_t>(
        std::count_if(scene.parts.begin(), scene.parts.end(), [](const Part& part) { return has_triangles(part); }));
}

// The number of triangles of the scene.
std::size_t triangle_count(const Scene& scene)
{
    std::size_t triangles = 0;
    for (const Part& part : scene.parts)
        for (const Mesh& mesh : part.meshes)
            for (const Face& face : mesh.faces)
                triangles += face.triangles.size();
    return triangles;
}

std::string seconds_text(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

// The kernel's words for why a face was left out, without the name of that
// face, which the line already names: a cause opening with it ("FACE #46: ")
// loses it, one naming it in its opening words ("Failed to create net for
// FACE #46: ") loses " for FACE #46"; a cause about another face or an edge
// keeps its name.
std::string cause_without_face_name(const std::string& cause, int face)
{
    const std::string own_name = "FACE #" + std::to_string(face) + ": ";
    if (cause.rfind(own_name, 0) == 0) return cause.substr(own_name.size());
    const std::string named = " for FACE #" + std::to_string(face) + ":";
    const std::size_t at = cause.find(named);
    const std::size_t colon = cause.find(':');
    if (at != std::string::npos && at + named.size() - 1 == colon)
        return cause.substr(0, at) + cause.substr(at + named.size() - 1);
    return cause;
}

// The kind the kernel gives a face that has no surface.
constexpr std::string_view NO_SURFACE = "no surface";

// Why a face was left out, in the kernel's words when it gave any. Without
// them: a face with no surface has nothing to lay facets on, whatever the
// tolerance; any other face may have needed more facets than the faceter
// makes, which a coarser tolerance can help.
std::string left_out_cause(const FaceLeftOut& face)
{
    if (!face.cause.empty())
        return cause_without_face_name(face.cause, face.face);
    if (face.surface_kind == NO_SURFACE)
        return "the face has no surface to lay facets on: the file holds it without its geometry, which no "
               "--tolerance can make up";
    return "the faceter could not facet it and the kernel gave no cause (a face that would need more facets than "
           "the faceter makes fails so: if it is large for the tolerance, a coarser --tolerance may let it through)";
}

// Collects the translator library's message boxes, for the host to print
// them naming the file they are about.
void collect_message_box(const char* /*caption*/, const char* text, unsigned /*flags*/, void* context)
{
    static_cast<std::vector<std::string>*>(context)->push_back(text ? text : "");
}

// Empty when every output can be written as far as can be known before an
// import: its folder exists, it is no folder itself, and a file can be
// staged beside it as the write will stage one; else the fault, in the
// words the write itself would end in.
std::string output_fault(const std::string& output)
{
    const std::filesystem::path path(output);
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return "cannot write '" + output + "': the folder '" + folder.string() + "' does not exist";
    if (std::filesystem::is_directory(path, error))
        return "cannot write '" + output + "': it is a folder";
    if (const int staging = platform::staging_error(output); staging != 0)
        return "cannot write '" + output + "': " + std::strerror(staging);
    return {};
}

// The fault of a registry file that exists but cannot be read, else empty;
// `registry` the file as read (none when there is no file yet).
std::string registry_fault(std::optional<platform::RegistryTree>& registry)
{
    const std::filesystem::path path = platform::registry_file_path();
    std::error_code error;
    if (!std::filesystem::exists(path, error) && !error)
        return {};
    registry = platform::registry_snapshot();
    if (registry)
        return {};
    return "cannot read the registry file '" + path.string() +
           "': it is damaged or unreadable. Move it aside (for example: mv '" + path.string() + "' '" +
           path.string() + ".old') and run again; a fresh one is then written";
}

class Run {
public:
    Run(const Options& options, std::ostream& out, std::ostream& err) : options_(options), out_(out), err_(err) {}

    int execute()
    {
        // The registry is read once here: whether the translator is
        // registered is asked of this reading.
        std::optional<platform::RegistryTree> registry;
        if (const std::string fault = registry_fault(registry); !fault.empty())
            return fail(fault);
        std::string error;
        const std::string path = translator_library_path();
        library_ = TranslatorLibrary::load(path, error);
        if (!library_)
            return fail(error);
        MessageBoxSinkGuard sink(*library_, messages_);

        if (options_.unregister_server)
            return unregister();
        if (options_.register_server || !registry || !translator_registered(*registry)) {
            const HRESULT hr = library_->register_server();
            if (FAILED(hr))
                return fail("registering the translator in '" + platform::registry_file_path().string() +
                            "' failed" + status_note(hr));
            if (options_.register_server && !options_.quiet)
                out() << "registered the translator in '" << platform::registry_file_path().string() << "'\n";
        }

        auto* factory = new SceneBuilderFactory;
        const std::unique_ptr<SceneBuilderFactory, ReleaseOnExit> factory_holder(factory);
        HostClassRegistration host_class(*library_, factory);
        if (!host_class.registered())
            return fail("cannot register the host's scene-building class with the translator library");

        if (options_.setup && !setup())
            return EXIT_FAILED;
        print_messages("");

        if (options_.inputs.empty())
            return EXIT_OK;
        std::optional<RegistryOverride> settings;
        if (options_.tolerance) {
            settings.emplace(*parse_tolerance(*options_.tolerance) / FACETER_DEVIATION_FACTOR);
            if (!settings->active())
                return fail(settings->error());
        }
        progress_.emplace(static_cast<int>(options_.inputs.size()), !options_.quiet);
        PartsReceivedSinkGuard parts_sink(*library_, *this);
        ImportReportSinkGuard report_sink(*library_, *this);
        factory->set_part_started([this](int part) { progress_->part_started(part); });
        int status = EXIT_OK;
        for (std::size_t index = 0; index < options_.inputs.size(); ++index) {
            const std::string& input = options_.inputs[index];
            const std::string output = options_.output.value_or(default_output_path(input));
            progress_->begin_input(static_cast<int>(index), input);
            const int converted = convert(input, output, *factory);
            // A failure outranks a partial part.
            if (converted == EXIT_FAILED || (converted == EXIT_PARTIAL && status == EXIT_OK))
                status = converted;
            progress_->end_input();
        }
        factory->set_part_started(nullptr);
        progress_->finish();
        return status;
    }

private:
    // Sends the library's message boxes to `messages` while it lives.
    class MessageBoxSinkGuard {
    public:
        MessageBoxSinkGuard(const TranslatorLibrary& library, std::vector<std::string>& messages)
            : library_(library)
        {
            if (library_.set_message_box_sink)
                library_.set_message_box_sink(collect_message_box, &messages);
        }
        ~MessageBoxSinkGuard()
        {
            if (library_.set_message_box_sink)
                library_.set_message_box_sink(nullptr, nullptr);
        }
        MessageBoxSinkGuard(const MessageBoxSinkGuard&) = delete;
        MessageBoxSinkGuard& operator=(const MessageBoxSinkGuard&) = delete;

    private:
        const TranslatorLibrary& library_;
    };

    // Sends the library's reports of parts received to the run while it
    // lives.
    class PartsReceivedSinkGuard {
    public:
        PartsReceivedSinkGuard(const TranslatorLibrary& library, Run& run) : library_(library)
        {
            if (library_.set_parts_received_sink)
                library_.set_parts_received_sink(&Run::parts_received, &run);
        }
        ~PartsReceivedSinkGuard()
        {
            if (library_.set_parts_received_sink)
                library_.set_parts_received_sink(nullptr, nullptr);
        }
        PartsReceivedSinkGuard(const PartsReceivedSinkGuard&) = delete;
        PartsReceivedSinkGuard& operator=(const PartsReceivedSinkGuard&) = delete;

    private:
        const TranslatorLibrary& library_;
    };

    // Sends the library's reports of each import as it runs (progress of the
    // reading and within a part, parts refused, faces left out, the kernel's
    // words for a failure) to the run while it lives.
    class ImportReportSinkGuard {
    public:
        ImportReportSinkGuard(const TranslatorLibrary& library, Run& run) : library_(library)
        {
            if (!library_.set_import_report_sink)
                return;
            translator::ImportReportSink sink;
            sink.reading_progress = &Run::reading_progress;
            sink.part_progress = &Run::part_progress;
            sink.face_left_out = &Run::face_left_out;
            sink.part_handed_over = &Run::part_handed_over;
            sink.failure_cause = &Run::failure_cause;
            sink.part_healed = &Run::part_healed;
            sink.part_refused = &Run::part_refused;
            sink.context = &run;
            library_.set_import_report_sink(&sink);
        }
        ~ImportReportSinkGuard()
        {
            if (library_.set_import_report_sink)
                library_.set_import_report_sink(nullptr);
        }
        ImportReportSinkGuard(const ImportReportSinkGuard&) = delete;
        ImportReportSinkGuard& operator=(const ImportReportSinkGuard&) = delete;

    private:
        const TranslatorLibrary& library_;
    };

    static void reading_progress(int done, int whole, void* context)
    {
        Run& run = *static_cast<Run*>(context);
        if (run.progress_)
            run.progress_->reading_progress(done, whole);
    }

    static void part_progress(int part, int done, int whole, void* context)
    {
        Run& run = *static_cast<Run*>(context);
        if (run.progress_)
            run.progress_->part_progress(part, done, whole);
    }

    static void face_left_out(int part, int face, const char* surface_kind, const char* cause, void* context)
    {
        static_cast<Run*>(context)->faces_left_out_.push_back(
            {part, face, surface_kind ? surface_kind : "", cause ? cause : ""});
    }

    static void part_handed_over(int part, int solid, int faces_left_out, void* context)
    {
        static_cast<Run*>(context)->parts_handed_over_[part] = {solid != 0, faces_left_out};
    }

    // Its message box, already collected, names the part and its fault.
    static void part_refused(int part, void* context)
    {
        static_cast<Run*>(context)->refused_parts_.push_back(part);
    }

    // The kernel's words follow the translator's message they explain.
    static void failure_cause(const char* cause, void* context)
    {
        if (cause && *cause)
            static_cast<Run*>(context)->messages_.push_back(std::string(KERNEL_REPORTS) + cause);
    }

    // Shown with --verbose once the import is done.
    static void part_healed(int part, const char* heal, void* context)
    {
        static_cast<Run*>(context)->heals_.push_back(
            "part 'Part-" + std::to_string(part) + "': healed: " + (heal ? heal : ""));
    }

    static void parts_received(int parts, int assemblies, void* context)
    {
        Run& run = *static_cast<Run*>(context);
        run.parts_received_ = {true, parts, assemblies};
        if (run.progress_)
            run.progress_->parts_received(parts);
    }

    // The streams, with the progress bar wiped first so that what is
    // printed starts on a clean line.
    std::ostream& err()
    {
        if (progress_)
            progress_->clear();
        return err_;
    }
    std::ostream& out()
    {
        if (progress_)
            progress_->clear();
        return out_;
    }

    // Prints the messages collected, each naming `input` when one is given.
    void print_messages(const std::string& input)
    {
        for (const std::string& message : messages_)
            err() << PROGRAM << ": " << (input.empty() ? "" : input + ": ") << message_text(message) << '\n';
        messages_.clear();
    }

    // " (status 0x...)" with --verbose, else nothing.
    std::string status_note(HRESULT hr) const
    {
        return options_.verbose ? " (status " + hresult_text(hr) + ")" : std::string();
    }

    int fail(const std::string& message)
    {
        err() << PROGRAM << ": " << message << '\n';
        return EXIT_FAILED;
    }

    int unregister()
    {
        const HRESULT hr = library_->unregister_server();
        if (FAILED(hr))
            return fail("unregistering the translator failed" + status_note(hr));
        if (!options_.quiet)
            out() << "unregistered the translator from '" << platform::registry_file_path().string() << "'\n";
        return EXIT_OK;
    }

    TranslatorPointer make_translator()
    {
        std::string error;
        TranslatorPointer translator(create_translator(*library_, error));
        if (!translator)
            fail(error);
        return translator;
    }

    bool setup()
    {
        const TranslatorPointer translator = make_translator();
        if (!translator)
            return false;
        int code = 0;
        const HRESULT hr = translator->Setup(&code);
        if (FAILED(hr)) {
            print_messages("");
            fail("the options dialog failed" + status_note(hr));
            return false;
        }
        return true;
    }

    // EXIT_OK when the input was written whole, EXIT_PARTIAL when it was
    // written without faces the faceter could not facet, EXIT_FAILED when
    // nothing was written.
    int convert(const std::string& input, const std::string& output, SceneBuilderFactory& factory)
    {
        const InputLook look = look_at_input(input);
        if (!look.unreadable.empty()) {
            fail("cannot open input file '" + input + "': " + look.unreadable);
            return EXIT_FAILED;
        }
        if (look.empty) {
            fail(input + ": the file is empty" + (look.mark_alone ? " (it holds a byte-order mark alone)" : "") +
                 "; there is nothing to convert");
            return EXIT_FAILED;
        }
        if (const std::string fault = output_fault(output); !fault.empty()) {
            fail(fault);
            return EXIT_FAILED;
        }
        const TranslatorPointer translator = make_translator();
        if (!translator)
            return EXIT_FAILED;
        int code = 0;
        // The run's one bar (host/progress.h) stands for the translator's
        // own, which would start afresh for every part.
        translator->SetQuietMode(1, &code);
        parts_received_ = {};
        faces_left_out_.clear();
        heals_.clear();
        parts_handed_over_.clear();
        refused_parts_.clear();

        const int made_before = factory.builders_made();
        // The name's bytes as they are: a name that is not UTF-8 must reach
        // the translator as the one just opened.
        const BstrHolder name(bstr_from_file_name(input));
        int root = 0;
        const auto import_start = std::chrono::steady_clock::now();
        const HRESULT hr = translator->Import(name.get(), &root, &code);
        const auto import_end = std::chrono::steady_clock::now();
        const bool told = !messages_.empty();
        print_messages(input);
        if (options_.verbose)
            for (const std::string& heal : heals_)
                err() << PROGRAM << ": " << input << ": " << heal << '\n';
        // The newest builder is this import's only when the import made one.
        std::optional<Scene> scene = factory.take_newest_scene();
        if (factory.builders_made() == made_before)
            scene.reset();
        print_faces_left_out(input, scene ? &*scene : nullptr);
        if (FAILED(hr)) {
            if (!told || options_.verbose)
                fail(input + ": the import failed" + status_note(hr));
            // A viewer keeps what the translator gave it before the failure;
            // so does this host, once a triangle had reached it. A scene of
            // parts without triangles shows nothing and does not open in
            // assimp's loader, so it is not written.
            if (scene && has_triangles(*scene)) {
                drop_collapsed_far_triangles(*scene, input);
                if (write_checked(*scene, input, output))
                    err() << PROGRAM << ": wrote what was received before the failure to '" << output << "'\n";
            } else if (scene && !scene->parts.empty()) {
                err() << PROGRAM << ": nothing written to '" << output
                     << "': the parts received before the failure have no triangles to show\n";
            }
            return EXIT_FAILED;
        }
        if (!scene) {
            fail("'" + input + "' was not converted: the translator built no scene");
            return EXIT_FAILED;
        }
        if (!has_triangles(*scene)) {
            // The faceter leaves assemblies without facets.
            if (parts_received_.told && parts_received_.parts > 0 &&
                parts_received_.assemblies == parts_received_.parts)
                fail(input + ": its parts are assemblies, which are not imported");
            else if (!faces_left_out_.empty())
                fail("nothing written to '" + output + "': '" + input + "' gave no triangles to show: the faceter " +
                     "could not facet " + (faces_left_out_.size() == 1 ? "its face" : "any of its faces") +
                     " (see above)");
            else
                fail("nothing written to '" + output + "': '" + input + "' gave no triangles to show");
            return EXIT_FAILED;
        }
        if (parts_received_.told && parts_received_.assemblies > 0 && !options_.quiet)
            note(input) << parts_received_.assemblies << " of its " << parts_received_.parts << " parts "
                        << (parts_received_.assemblies == 1 ? "is an assembly" : "are assemblies") << ", which "
                        << (parts_received_.assemblies == 1 ? "is" : "are") << " not imported\n";

        drop_collapsed_far_triangles(*scene, input);
        if (options_.verbose)
            report_scene(*scene, input, std::chrono::duration<double>(import_end - import_start).count());
        const auto check_start = std::chrono::steady_clock::now();
        const int open_solids = note_open_solids(*scene, input);
        if (options_.verbose)
            err() << PROGRAM << ": " << input << ": meshes checked in "
                  << std::chrono::duration<double>(std::chrono::steady_clock::now() - check_start).count() << " s\n";
        progress_->writing();
        const std::size_t triangles = triangle_count(*scene);
        const auto write_start = std::chrono::steady_clock::now();
        if (!write_checked(*scene, input, output))
            return EXIT_FAILED;
        progress_->written();
        const auto write_end = std::chrono::steady_clock::now();
        if (options_.verbose)
            err() << PROGRAM << ": " << input << ": written in "
                 << std::chrono::duration<double>(write_end - write_start).count() << " s\n";
        if (!options_.quiet) {
            // The parts written: an assembly's part, which has no triangles,
            // makes no node of the file.
            const std::size_t written = parts_with_triangles(*scene);
            out() << input << " -> " << output << " (" << written << (written == 1 ? " part, " : " parts, ")
                  << triangles << (triangles == 1 ? " triangle, " : " triangles, ")
                  << seconds_text(std::chrono::duration<double>(write_end - import_start).count());
            if (!refused_parts_.empty())
                out() << "; " << refused_parts_.size()
                      << (refused_parts_.size() == 1 ? " part refused" : " parts refused");
            if (!faces_left_out_.empty())
                out() << "; " << faces_left_out_.size()
                      << (faces_left_out_.size() == 1 ? " face left out" : " faces left out");
            if (open_solids > 0)
                out() << "; " << open_solids << (open_solids == 1 ? " open solid" : " open solids");
            out() << ")" << std::endl;
        }
        return refused_parts_.empty() && faces_left_out_.empty() && open_solids == 0 ? EXIT_OK : EXIT_PARTIAL;
    }

    // The error stream, opened with a note's line head: the program, the
    // file, "note: ", in the form of every other line about a file.
    std::ostream& note(const std::string& input) { return err() << PROGRAM << ": " << input << ": note: "; }

    // The scene's part that the translator's part `number` (from 1 in file
    // order) was handed over as: the parts refused before it have none.
    // Null when it has none.
    const Part* scene_part(const Scene& scene, int number) const
    {
        if (number < 1)
            return nullptr;
        const auto refused = std::lower_bound(refused_parts_.begin(), refused_parts_.end(), number);
        if (refused != refused_parts_.end() && *refused == number)
            return nullptr;
        const std::size_t index = static_cast<std::size_t>(number - 1 - (refused - refused_parts_.begin()));
        return index < scene.parts.size() ? &scene.parts[index] : nullptr;
    }

    // One line for each face the faceter could not facet, naming the part
    // (as the scene names it, when there is one), the face, its surface's
    // kind and the cause in the kernel's words. Shown in quiet mode too: the
    // file written lacks those faces.
    void print_faces_left_out(const std::string& input, const Scene* scene)
    {
        for (const FaceLeftOut& face : faces_left_out_) {
            const Part* handed = scene != nullptr ? scene_part(*scene, face.part) : nullptr;
            const std::string part = handed != nullptr ? handed->name : "Part-" + std::to_string(face.part);
            err() << PROGRAM << ": " << input << ": part '" << part << "': face #" << face.face << " ("
                  << (face.surface_kind.empty() ? "surface of unknown kind" : face.surface_kind)
                  << ") left out: " << left_out_cause(face) << '\n';
        }
    }

    // A part far from the origin reaches the host with its corners rounded to
    // 32-bit numbers, whose step there may join corners of small features
    // that the kernel kept apart: the triangles so collapsed are left out
    // (a part near the origin is untouched), with a note saying why.
    void drop_collapsed_far_triangles(Scene& scene, const std::string& input)
    {
        for (Part& part : scene.parts) {
            const std::size_t dropped = drop_collapsed_triangles(part);
            if (dropped > 0 && !options_.quiet)
                note(input) << "part '" << part.name << "': " << dropped
                            << (dropped == 1 ? " triangle" : " triangles") << " left out whose corners fell together: "
                            << reach_text(part_reach(part)) << '\n';
        }
    }

    // Where the part lies and what its 32-bit positions can hold there.
    static std::string reach_text(const PartReach& reach)
    {
        std::ostringstream text;
        text << "the part reaches " << std::setprecision(3) << reach.farthest / 1000 << " m from the origin, "
             << "where positions are held to " << std::setprecision(2) << reach.step << " mm";
        return text.str();
    }

    // A solid whose faces were all faceted has a closed mesh; one that does
    // not is named with the number of its open edges, and the file is
    // written as a partial part is. The number of such solids.
    int note_open_solids(const Scene& scene, const std::string& input)
    {
        int open_solids = 0;
        for (const auto& [number, handed] : parts_handed_over_) {
            const Part* found = scene_part(scene, number);
            if (!handed.solid || handed.faces_left_out > 0 || found == nullptr)
                continue;
            const Part& part = *found;
            // A side of a triangle that no other triangle meets once the
            // other way: the mesh does not close. Its edges are named by
            // what meets them, found in the same count.
            if (const EdgesNotClosed edges = edges_not_closed(part); edges.unmatched_sides > 0) {
                ++open_solids;
                std::vector<std::string> kinds;
                const auto count = [](int n, const char* one, const char* many) {
                    return std::to_string(n) + (n == 1 ? one : many);
                };
                if (edges.open > 0)
                    kinds.push_back(count(edges.open, " open edge", " open edges"));
                if (edges.same_way > 0)
                    kinds.push_back(count(edges.same_way, " edge whose two triangles run the same way",
                                          " edges whose two triangles run the same way"));
                if (edges.crowded > 0)
                    kinds.push_back(count(edges.crowded, " edge met by more than two triangles",
                                          " edges met by more than two triangles"));
                if (edges.of_no_length > 0)
                    kinds.push_back(count(edges.of_no_length, " edge of no length met more than once",
                                          " edges of no length met more than once"));
                err() << PROGRAM << ": " << input << ": part '" << part.name
                      << "': a solid whose faces were all faceted, but its mesh has ";
                for (std::size_t k = 0; k < kinds.size(); ++k)
                    err() << (k == 0 ? "" : k + 1 == kinds.size() ? " and " : ", ") << kinds[k];
                // Far out the rounding of positions, not the file, may have
                // opened it.
                if (const PartReach reach = part_reach(part); reach.step >= FAR_STEP_MM)
                    err() << " (" << reach_text(reach) << ", too coarse for its smallest features: move the part "
                          << "nearer the origin in the modeller and convert it again)";
                err() << '\n';
            }
        }
        return open_solids;
    }

    // --verbose: the import's time and each part's triangles and vertices.
    void report_scene(const Scene& scene, const std::string& input, double seconds)
    {
        err() << PROGRAM << ": " << input << ": imported in " << seconds << " s\n";
        for (const Part& part : scene.parts) {
            std::size_t triangles = 0;
            for (const Mesh& mesh : part.meshes)
                for (const Face& face : mesh.faces)
                    triangles += face.triangles.size();
            err() << PROGRAM << ": " << input << ": part '" << part.name << "': " << triangles << " triangles, "
                 << distinct_positions(part) << " vertices\n";
        }
    }

    // Brings the scene's colours into 0..1 (with a note), checks it and
    // writes it with its companion files. False, with the reason shown, when
    // nothing was written.
    bool write_checked(Scene& scene, const std::string& input, const std::string& output)
    {
        for (const std::string& text : clamp_colours(scene))
            note(input) << text << '\n';
        if (const std::string fault = scene_fault(scene); !fault.empty()) {
            fail("nothing written to '" + output + "': in '" + input + "', " + fault);
            return false;
        }
        if (const std::string reason = write_scene(scene, *output_format_for(output), output); !reason.empty()) {
            fail("cannot write '" + output + "': " + reason);
            return false;
        }
        return true;
    }

    const Options& options_;
    std::ostream& out_;
    std::ostream& err_;
    std::optional<TranslatorLibrary> library_;
    std::vector<std::string> messages_; // the library's message boxes not yet printed
    std::optional<RunProgress> progress_; // while inputs are converted
    PartsReceived parts_received_;        // of the import running or just run
    std::vector<FaceLeftOut> faces_left_out_;          // of the import running or just run
    std::vector<std::string> heals_;                   // of the same: gaps the receive healed
    std::map<int, PartHandedOver> parts_handed_over_;  // by part number, of the same
    std::vector<int> refused_parts_;                   // of the same: by number from 1, ascending
};

// Checks what CLI11 cannot; the message of the first fault, or empty.
std::string usage_fault(const Options& options)
{
    if (options.inputs.empty() && !options.setup && !options.register_server && !options.unregister_server)
        return "no input file given (see --help)";
    if (options.output && options.inputs.size() > 1)
        return "-o names one output file, but " + std::to_string(options.inputs.size()) +
               " input files were given; leave -o out to write each beside its input";
    if (options.tolerance && !parse_tolerance(*options.tolerance))
        return "--tolerance must be a number of millimetres from 0.004 (the finest the kernel facets to) to 1000, not '" +
               *options.tolerance + "'";
    std::map<std::filesystem::path, std::string> input_of_output;
    for (const std::string& input : options.inputs) {
        const std::string output = options.output.value_or(default_output_path(input));
        if (!output_format_for(output))
            return "output file '" + output + "' has no known extension; use one of " + output_extensions();
        std::error_code error;
        std::filesystem::path key = std::filesystem::weakly_canonical(output, error);
        if (error)
            key = std::filesystem::absolute(output, error).lexically_normal();
        const auto [it, added] = input_of_output.emplace(key, input);
        if (!added)
            return "'" + it->second + "' and '" + input + "' would both be written to '" + output +
                   "'; convert them one at a time with -o";
    }
    return {};
}

} // namespace

std::string default_output_path(const std::string& input)
{
    return std::filesystem::path(input).replace_extension(".glb").string();
}

int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    Options options;
    std::string output, tolerance;
    CLI::App app("Converts Gravolith transmit files into mesh files, through the Gravolith translator library.", PROGRAM);
    auto* inputs = app.add_option("inputs", options.inputs, "Transmit files to convert.")->type_name("FILE");
    auto* output_option = app.add_option("-o,--output", output,
                   "Output file; its extension picks the format: .glb (default), .gltf, .obj, .stl, .ply or .3mf. "
                   "Only with one input. Without -o each input is written beside itself, its extension replaced by .glb.")
        ->type_name("FILE")
        ->needs(inputs);
    auto* tolerance_option = app.add_option("--tolerance", tolerance,
                   "The largest distance between the mesh and the part's surfaces, in millimetres (0.004 to 1000), "
                   "for this run only; the stored settings do not change. Without it the stored setting applies; the "
                   "default is an angle (0.27 rad, about 15 degrees) rather than a distance, so a part gets about as "
                   "many facets whatever its size and a large part is coarser in millimetres than a small one (a "
                   "sphere of radius 30 mm is up to 0.5 mm off).")
        ->type_name("MM")
        ->needs(inputs)
        // Given again, the last value counts, as a later word overrides an
        // earlier one (an alias or script adding its own).
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    auto* quiet = app.add_flag("-q,--quiet", options.quiet, "No progress bar and no report of the files written.");
    app.add_flag("-v,--verbose", options.verbose,
                 "Also the status code of a failure, each gap the receive healed, each stage's time and each part's "
                 "triangles and vertices.")
        ->excludes(quiet);
    app.set_version_flag("--version", std::string(PROGRAM_NAME) + " " + PROGRAM_VERSION);
    auto* setup = app.add_flag("--setup", options.setup, "Edit the stored settings in the translator's options dialog.");
    auto* registering = app.add_flag("--register", options.register_server, "Register the translator in the registry.");
    auto* unregistering = app.add_flag("--unregister", options.unregister_server,
                                       "Remove the translator's registration (its stored settings stay).");
    unregistering->excludes(registering)->excludes(setup)->excludes(inputs);
    app.footer("glTF files (.glb, .gltf) are in metres with +Y up; OBJ, STL, PLY and 3MF in millimetres with +Z up,\n"
               "as the part was modelled. STL and PLY are binary. A 3MF file holds one object per part, its\n"
               "triangles coloured from one base-materials group.\n"
               "Not imported: binary transmit files (.x_b), assemblies (\"its parts are assemblies\").\n"
               "A .gltf file keeps its data in a .bin file beside it, an .obj file its colours in a .mtl file.\n"
               "A terminal shows one progress bar for the run: the file, parts n of N, reading or writing.\n"
               "The translator library is looked for beside this program, then in the lib folder of its install\n"
               "prefix, unless GRAVOLITH_TRANSLATOR names it;\n"
               "the registry file is $GRAVOLITH_REGISTRY, else $XDG_CONFIG_HOME/gravolith/registry, else\n"
               "~/.config/gravolith/registry.\n"
               "The precision --setup stores (above 0.00001 and up to 10000 mm, used while Use Default is off) is\n"
               "the faceter's own setting, half the distance --tolerance names: a precision P facets as\n"
               "--tolerance 2P, one below 0.002 as --tolerance 0.004 (the finest the kernel facets to), and one\n"
               "above 500 coarser than --tolerance 1000 (at 5000 examples/sphere.x_t, of radius 5 mm, is 6\n"
               "triangles).\n"
               "A part whose geometry is unsound (\"Invalid geometry in Part-3: ...\") is left out and named; the\n"
               "file's other parts are written. A face the faceter cannot facet is left out of its part and named on\n"
               "a line of its own (part, face, surface kind, the kernel's cause); the rest of the part is written. A\n"
               "solid whose faces were all faceted but whose mesh is not closed is named too, and written.\n"
               "Exit status: 0 done, 1 an input could not be opened, converted (every part of it refused among\n"
               "them) or written, 2 usage error, 3 written, but some part was refused, lacks faces that could not\n"
               "be faceted or is a solid whose mesh is open (each named above).");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() != 0)
            err << PROGRAM << ": ";
        return app.exit(e, out, err) == 0 ? EXIT_OK : EXIT_USAGE;
    }
    // Given, even as an empty text, is not the same as left out.
    if (output_option->count() > 0)
        options.output = output;
    if (tolerance_option->count() > 0)
        options.tolerance = tolerance;
    if (const std::string fault = usage_fault(options); !fault.empty()) {
        err << PROGRAM << ": " << fault << '\n';
        return EXIT_USAGE;
    }
    return Run(options, out, err).execute();
}

} // namespace host
