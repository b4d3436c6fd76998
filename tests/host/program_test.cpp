// gravolith-import as a user runs it: exit statuses, messages, the files it
// writes and what it leaves in the registry. Each run gets a registry of its
// own in a temporary folder.
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include "host/version.h"
#include "platform/registry.h"
#include "tests/host/temp_folder.h"

extern char** environ;

namespace {

const std::string PROGRAM = GRAVOLITH_BINARY_DIR "/gravolith-import";
const std::string SERVER_KEY = "CLSID\\{4C55B2C3-96CD-11D2-A418-006094EB8349}\\InprocServer32";

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// How a run is started: as this process runs, or without the power to
// write where permission bits forbid it, which root has (the capability
// CAP_DAC_OVERRIDE, left out of the bounding set of the program's process).
enum class Rights { as_this_process, bound_by_permission_bits };

// The status of a run started bound by permission bits by a root that
// cannot give up CAP_DAC_OVERRIDE (it lacks CAP_SETPCAP).
constexpr int CANNOT_DROP_OVERRIDE = 125;

class ProgramTest : public ::testing::Test {
protected:
    // Runs the program with `arguments`; the environment is this process's,
    // with GRAVOLITH_REGISTRY and TMPDIR in the test's folder, no
    // GRAVOLITH_TRANSLATOR, and `extra` on top.
    Outcome run(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& extra = {},
                Rights rights = Rights::as_this_process)
    {
        return finish(start(arguments, extra, rights));
    }

    // Starts the program as run() does, without waiting for it; 0 when it
    // could not be started.
    pid_t start(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& extra = {},
                Rights rights = Rights::as_this_process)
    {
        std::map<std::string, std::string> variables;
        for (char** entry = environ; *entry; ++entry) {
            const std::string text(*entry);
            const std::size_t equals = text.find('=');
            if (equals != std::string::npos)
                variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
        variables.erase("GRAVOLITH_TRANSLATOR");
        variables["GRAVOLITH_REGISTRY"] = registry();
        variables["TMPDIR"] = tmp();
        for (const auto& [name, value] : extra)
            variables[name] = value;

        std::vector<std::string> environment_texts;
        for (const auto& [name, value] : variables)
            environment_texts.push_back(name + "=" + value);
        std::vector<char*> environment;
        for (std::string& text : environment_texts)
            environment.push_back(text.data());
        environment.push_back(nullptr);

        std::vector<std::string> argument_texts{PROGRAM};
        argument_texts.insert(argument_texts.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& text : argument_texts)
            argv.push_back(text.data());
        argv.push_back(nullptr);

        const std::string out_path = folder_.file("stdout.txt");
        const std::string err_path = folder_.file("stderr.txt");
        // The signals that end a run reach the program as they reach one
        // started from a terminal, whatever this process ignores or blocks.
        sigset_t ending, none;
        sigemptyset(&ending);
        sigemptyset(&none);
        for (const int signal_number : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&ending, signal_number);
        if (rights == Rights::bound_by_permission_bits) {
            const pid_t child = fork();
            if (child == 0) {
                for (const int signal_number : {SIGINT, SIGTERM, SIGHUP})
                    signal(signal_number, SIG_DFL);
                sigprocmask(SIG_SETMASK, &none, nullptr);
                if (prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 && geteuid() == 0)
                    _exit(CANNOT_DROP_OVERRIDE);
                const int in = open("/dev/null", O_RDONLY);
                const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
                    _exit(127);
                execve(PROGRAM.c_str(), argv.data(), environment.data());
                _exit(127);
            }
            if (child < 0)
                ADD_FAILURE() << "cannot start " << PROGRAM << ": " << std::strerror(errno);
            return child < 0 ? 0 : child;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setsigdefault(&attributes, &ending);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, PROGRAM.c_str(), &actions, &attributes, argv.data(), environment.data());
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start " << PROGRAM << ": " << std::strerror(spawned);
            return 0;
        }
        return pid;
    }

    // Waits for a run start() started: its status (128 + the signal that
    // ended it, as a shell gives it) and what it printed.
    Outcome finish(pid_t pid)
    {
        Outcome outcome;
        if (pid == 0)
            return outcome;
        const std::string out_path = folder_.file("stdout.txt");
        const std::string err_path = folder_.file("stderr.txt");
        int wait_status = 0;
        waitpid(pid, &wait_status, 0);
        outcome.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
        outcome.out = host_test::read_file(out_path);
        outcome.err = host_test::read_file(err_path);
        return outcome;
    }

    void SetUp() override { std::filesystem::create_directory(tmp()); }

    std::string registry() const { return folder_.file("registry"); }

    // Whether the registry file names the translator's in-process server.
    bool translator_registered() const
    {
        platform::RegistryTree tree;
        EXPECT_TRUE(tree.parse(host_test::read_file(registry())));
        return tree.value(SERVER_KEY, "").has_value();
    }
    std::string tmp() const { return folder_.file("tmp"); }

    // A file the program can open but the kernel cannot receive: a text
    // header with no transmit stream after it.
    std::string made_up_input(const std::string& name = "made_up.x_t") const
    {
        return folder_.write(name, "**PART1;\n");
    }

    // A copy of the example cube, which converts.
    std::string cube_input(const std::string& name = "cube.x_t") const
    {
        const std::string path = folder_.file(name);
        std::filesystem::copy_file(std::string(GRAVOLITH_EXAMPLES) + "/cube.x_t", path);
        return path;
    }

    host_test::TempFolder folder_;
};

std::string data_file(const std::string& relative)
{
    return std::string(GRAVOLITH_TEST_DATA) + "/" + relative;
}

std::string describe(const Outcome& outcome)
{
    return "status " + std::to_string(outcome.status) + "\nstdout:\n" + outcome.out + "\nstderr:\n" + outcome.err;
}

// A file that cannot be received gives the host nothing to write: the
// translator's message shows, in quiet mode too, as the program's own line
// naming the file, without the viewer's caption; the status code only with
// --verbose. No file is made.
TEST_F(ProgramTest, InputsTheKernelRefusesShowTheTranslatorsMessageAndWriteNothing)
{
    for (const char* flag : {"--quiet", "-q", "", "--verbose", "-v"}) {
        SCOPED_TRACE(flag);
        std::filesystem::remove(folder_.file("made_up.glb"));
        const std::string input = made_up_input();
        const Outcome outcome = *flag ? run({flag, input}) : run({input});
        EXPECT_EQ(outcome.status, 1) << describe(outcome);
        EXPECT_NE(outcome.err.find("gravolith-import: " + input + ": Corrupt file.\n"), std::string::npos)
            << "the message shows in quiet mode too\n"
            << describe(outcome);
        EXPECT_EQ(outcome.err.find("Vistar View"), std::string::npos) << outcome.err;
        const bool verbose = std::string(flag) == "-v" || std::string(flag) == "--verbose";
        EXPECT_EQ(outcome.err.find("(status 0x80004005)") != std::string::npos, verbose) << outcome.err;
        EXPECT_FALSE(std::filesystem::exists(folder_.file("made_up.glb")));
    }
    EXPECT_TRUE(translator_registered()) << "a run registers the translator when it is not registered";
}

// A file the kernel refuses on receive: the translator's message, then on
// the next line the kernel's own words for it, with or without -v; -v adds
// the status code.
TEST_F(ProgramTest, AReceiveRefusalIsFollowedByTheKernelsCause)
{
    const std::string input = data_file("transfer/damaged/unknown_node_type.xmt_txt");
    for (const char* flag : {"-q", "-v"}) {
        SCOPED_TRACE(flag);
        const Outcome outcome = run({flag, input, "-o", folder_.file("refused.glb")});
        EXPECT_EQ(outcome.status, 1) << describe(outcome);
        const std::string message = "gravolith-import: " + input + ": Corrupt file.\n";
        const std::size_t shown = outcome.err.find(message);
        ASSERT_NE(shown, std::string::npos) << outcome.err;
        const std::string cause = "gravolith-import: " + input + ": the kernel reports: ";
        EXPECT_EQ(outcome.err.find(cause), shown + message.size()) << outcome.err;
        EXPECT_EQ(outcome.err.find("(status 0x80004005)") != std::string::npos, std::string(flag) == "-v") << outcome.err;
    }
}

TEST_F(ProgramTest, AnInputThatCannotBeOpenedIsRefusedByName)
{
    const std::string missing = folder_.file("missing.x_t");
    std::filesystem::create_directory(folder_.path() / "folder.x_t");
    const std::string directory = folder_.file("folder.x_t");
    for (const std::string& input : {missing, directory}) {
        const Outcome outcome = run({"--quiet", input});
        EXPECT_EQ(outcome.status, 1) << describe(outcome);
        EXPECT_NE(outcome.err.find("cannot open input file '" + input + "'"), std::string::npos) << outcome.err;
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(input).replace_extension(".glb")));
    }
}

TEST_F(ProgramTest, OneBadInputDoesNotStopTheOthersBeingTried)
{
    const std::string cube = cube_input();
    const Outcome outcome = run({"--quiet", folder_.file("missing.x_t"), cube});
    EXPECT_EQ(outcome.status, 1) << describe(outcome);
    EXPECT_NE(outcome.err.find("cannot open input file"), std::string::npos) << outcome.err;
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(cube).replace_extension(".glb")))
        << "the cube was still converted\n"
        << describe(outcome);
}

// A cylinder of radius 400 m, 10 mm high, at 0.1 mm: the received part is
// sound, but the faceter cannot lay its net over the curved face. That face
// is left out, named on a line of its own (in quiet mode too) with its
// surface's kind and the kernel's cause; the caps are written, and the run
// ends with status 3, a partial part. At 1000 mm the same file ends with 0
// and names no face.
TEST_F(ProgramTest, FacesThatCannotBeFacetedAreLeftOutOfAnOtherwiseWrittenPart)
{
    const std::string input = data_file("host/cylinder_r400m.x_t");
    const std::string output = folder_.file("cylinder.glb");
    const Outcome outcome = run({"--quiet", "--tolerance", "0.1", input, "-o", output});
    EXPECT_EQ(outcome.status, 3) << describe(outcome);
    EXPECT_EQ(outcome.err.find("Tessellation Error"), std::string::npos) << outcome.err;
    const std::regex left_out("gravolith-import: " + input + ": part 'Part-1': face #[0-9]+ \\(cylinder\\) left out: [^\n]+\n");
    EXPECT_EQ(std::distance(std::sregex_iterator(outcome.err.begin(), outcome.err.end(), left_out), std::sregex_iterator()), 1)
        << outcome.err;

    const Outcome shown = run({"--tolerance", "0.1", input, "-o", folder_.file("shown.glb")});
    EXPECT_EQ(shown.status, 3) << describe(shown);
    EXPECT_NE(shown.out.find("; 1 face left out)"), std::string::npos) << shown.out;

    const Outcome whole = run({"--tolerance", "1000", input, "-o", folder_.file("whole.glb")});
    EXPECT_EQ(whole.status, 0) << describe(whole);
    EXPECT_EQ(whole.err.find("left out"), std::string::npos) << whole.err;
    EXPECT_EQ(whole.out.find("left out"), std::string::npos) << whole.out;
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(output, 0);
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    unsigned triangles = 0;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* mesh = scene->mMeshes[m];
        triangles += mesh->mNumFaces;
        ASSERT_TRUE(mesh->HasNormals());
        for (unsigned v = 0; v < mesh->mNumVertices; ++v)
            EXPECT_NEAR(std::abs(mesh->mNormals[v].z), 1.0f, 1e-5f) << "the caps alone, not the curved face";
    }
    EXPECT_GT(triangles, 0u) << "the caps are written";
}

// The faceter leaves assemblies without facets. A file whose parts are all
// assemblies (two, each instancing a cube) says so rather than "no
// triangles", and writes nothing; a file of an assembly and a cube writes
// the cube, with a note on the assembly left out.
TEST_F(ProgramTest, AssembliesAreNamedAsWhatIsNotImported)
{
    const std::string assemblies = data_file("host/assemblies.x_t");
    const std::string output = folder_.file("assemblies.glb");
    const Outcome refused = run({assemblies, "-o", output});
    EXPECT_EQ(refused.status, 1) << describe(refused);
    EXPECT_NE(refused.err.find("gravolith-import: " + assemblies + ": its parts are assemblies, which are not imported\n"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(refused.err.find("no triangles"), std::string::npos) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(output));

    const std::string mixed = data_file("host/assembly_and_cube.x_t");
    const std::string mixed_output = folder_.file("mixed.glb");
    const Outcome written = run({mixed, "-o", mixed_output});
    ASSERT_EQ(written.status, 0) << describe(written);
    // A note's line names the file as every other line does.
    EXPECT_NE(written.err.find("gravolith-import: " + mixed + ": note: 1 of its 2 parts is an assembly, which is not "
                               "imported\n"),
              std::string::npos)
        << written.err;
    // The report counts the parts written: the assembly's makes no node.
    EXPECT_NE(written.out.find(mixed + " -> " + mixed_output + " (1 part, 12 triangles, "), std::string::npos)
        << written.out;
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(mixed_output, 0);
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    unsigned triangles = 0;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m)
        triangles += scene->mMeshes[m]->mNumFaces;
    EXPECT_EQ(triangles, 12u) << "the cube";
    // What the report counts is what the file holds: one node, the cube's,
    // and no empty node of the assembly, in glTF of either form.
    for (const char* name : {"mixed.glb", "mixed.gltf"}) {
        SCOPED_TRACE(name);
        const std::string output = folder_.file(name);
        const Outcome converted = run({"-q", mixed, "-o", output});
        ASSERT_EQ(converted.status, 0) << describe(converted);
        Assimp::Importer reader;
        const aiScene* read = reader.ReadFile(output, 0);
        ASSERT_NE(read, nullptr) << reader.GetErrorString();
        std::vector<std::string> leaves; // "name" and whether it holds a mesh
        std::vector<const aiNode*> pending{read->mRootNode};
        while (!pending.empty()) {
            const aiNode* node = pending.back();
            pending.pop_back();
            if (node->mNumChildren == 0)
                leaves.push_back(std::string(node->mName.C_Str()) + (node->mNumMeshes > 0 ? " with" : " without") +
                                 " a mesh");
            for (unsigned k = 0; k < node->mNumChildren; ++k)
                pending.push_back(node->mChildren[k]);
        }
        EXPECT_EQ(leaves, (std::vector<std::string>{"Part-2 with a mesh"}));
    }
}

TEST_F(ProgramTest, UsageErrorsExitWith2AndTouchNothing)
{
    const std::string input = made_up_input();
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--no-such-flag", input},
        {"--tolerance", "abc", input},
        {"--tolerance", "1e-5", input},
        {"--tolerance", "0", input},
        {"--tolerance", "10001", input},
        {"--tolerance", "0.003", input},
        {"--tolerance", "1000.5", input},
        {"--tolerance", "", input},
        {"--tolerance", "0.5"},
        {"-o", "", input},
        {"-o", folder_.file("out.fbx"), input},
        {"-o", folder_.file("out.glb"), input, input},
        {"--unregister", input},
        {"--register", "--unregister"},
        {"-q", "-v", input},
        // Two inputs that would be written to one output.
        {input, input},
        {input, made_up_input("made_up.xmt_txt")},
        {input, folder_.file("./made_up.x_b")},
    };
    for (const auto& arguments : cases) {
        std::string shown;
        for (const auto& a : arguments)
            shown += a + " ";
        const Outcome outcome = run(arguments);
        EXPECT_EQ(outcome.status, 2) << shown << "\n" << describe(outcome);
        EXPECT_EQ(outcome.err.rfind("gravolith-import: ", 0), 0u) << shown << ": the program names itself\n"
                                                                  << outcome.err;
        EXPECT_FALSE(std::filesystem::exists(registry())) << shown << ": a usage error registers nothing";
        EXPECT_FALSE(std::filesystem::exists(folder_.file("empty.glb"))) << shown;
    }
}

TEST_F(ProgramTest, HelpNamesEveryFlagAndExits0)
{
    const Outcome outcome = run({"--help"});
    EXPECT_EQ(outcome.status, 0) << describe(outcome);
    for (const char* flag : {"-o", "--tolerance", "-q,", "--quiet", "-v,", "--verbose", "--version", "--setup",
                             "--register", "--unregister", ".glb", "3 written, but some part was refused, lacks faces",
                             "or is a solid whose mesh is open", "(every part of it refused among\nthem)", "else\n~/.config/gravolith/registry",
                             "one below 0.002 as --tolerance 0.004"})
        EXPECT_NE(outcome.out.find(flag), std::string::npos) << flag;
}

// A repeated --tolerance takes the last value: the sphere converts to as
// many triangles as with that value alone, not the first's.
TEST_F(ProgramTest, ARepeatedToleranceTakesTheLastValue)
{
    const std::string sphere = std::string(GRAVOLITH_EXAMPLES) + "/sphere_r30.x_t";
    auto triangles = [&](const std::vector<std::string>& tolerances) {
        std::vector<std::string> arguments;
        for (const std::string& t : tolerances) {
            arguments.push_back("--tolerance");
            arguments.push_back(t);
        }
        arguments.insert(arguments.end(), {sphere, "-o", folder_.file("sphere.glb")});
        const Outcome outcome = run(arguments);
        EXPECT_EQ(outcome.status, 0) << describe(outcome);
        std::smatch match;
        const std::regex summary("\\(1 part, ([0-9]+) triangles, [0-9.]+ s\\)");
        return std::regex_search(outcome.out, match, summary) ? std::stoi(match[1]) : -1;
    };
    const int coarse = triangles({"1"});
    const int fine = triangles({"0.05"});
    ASSERT_GT(coarse, 0);
    ASSERT_GT(fine, coarse);
    EXPECT_EQ(triangles({"1", "0.05"}), fine);
    EXPECT_EQ(triangles({"0.05", "0.5", "1"}), coarse);
}

TEST_F(ProgramTest, VersionNamesTheProgramAndExits0)
{
    const Outcome outcome = run({"--version"});
    EXPECT_EQ(outcome.status, 0) << describe(outcome);
    EXPECT_EQ(outcome.out, std::string("gravolith-import ") + host::PROGRAM_VERSION + "\n");
    EXPECT_FALSE(std::filesystem::exists(registry()));
}

// What the translator would only say as "Cannot open file." (an empty file)
// and what would otherwise be found only after a whole import (an output
// that cannot be made) is said before the import, naming the file.
TEST_F(ProgramTest, AnEmptyInputOrAnOutputFolderThatIsMissingIsRefusedBeforeTheImport)
{
    const std::string empty = folder_.write("empty.x_t", "");
    const std::string mark_alone = folder_.write("mark.x_t", "\xEF\xBB\xBF");
    const std::string input = made_up_input();
    std::filesystem::create_directory(folder_.path() / "taken.glb");
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{empty}, "gravolith-import: " + empty + ": the file is empty"},
        {{mark_alone}, "gravolith-import: " + mark_alone + ": the file is empty (it holds a byte-order mark alone)"},
        {{input, "-o", folder_.file("missing/out.glb")},
         "gravolith-import: cannot write '" + folder_.file("missing/out.glb") + "': the folder '" +
             folder_.file("missing") + "' does not exist"},
        {{input, "-o", folder_.file("taken.glb")},
         "gravolith-import: cannot write '" + folder_.file("taken.glb") + "': it is a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const Outcome outcome = run(c.arguments);
        EXPECT_EQ(outcome.status, 1) << describe(outcome);
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
        // The import would have said the made-up input is corrupt.
        EXPECT_EQ(outcome.err.find("Corrupt"), std::string::npos) << "no import was tried\n" << outcome.err;
        EXPECT_EQ(outcome.err.find("Cannot open file"), std::string::npos) << outcome.err;
    }
    EXPECT_FALSE(std::filesystem::exists(folder_.file("empty.glb")));
    EXPECT_FALSE(std::filesystem::exists(folder_.file("mark.glb")));
    EXPECT_FALSE(std::filesystem::exists(folder_.file("missing")));
}

// A registry file that cannot be read stops every run; the message names
// the file and says what to do, and doing it (moving the file aside) lets
// the next run write a fresh registry and convert.
TEST_F(ProgramTest, ADamagedRegistryIsNamedWithWhatToDo)
{
    const std::string damaged = "Gravolith Registry 1\n[CLSID\n";
    folder_.write("registry", damaged);
    const std::string input = cube_input();
    const Outcome outcome = run({"--quiet", input});
    EXPECT_EQ(outcome.status, 1) << describe(outcome);
    EXPECT_NE(outcome.err.find("gravolith-import: cannot read the registry file '" + registry() + "'"),
              std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.err.find("Move it aside"), std::string::npos) << outcome.err;
    EXPECT_EQ(host_test::read_file(registry()), damaged) << "the damaged file is left for the user to look at";
    EXPECT_FALSE(std::filesystem::exists(folder_.file("cube.glb")));

    std::filesystem::rename(registry(), registry() + ".old");
    const Outcome after = run({"--quiet", input});
    EXPECT_EQ(after.status, 0) << describe(after);
    EXPECT_TRUE(translator_registered());
    EXPECT_TRUE(std::filesystem::exists(folder_.file("cube.glb")));
}

// glTF's +Y is up: the cylinder of radius 25 stands 50 mm tall along the
// kernel's +Z; placed by the glTF file's node transforms it stands along +Y,
// from 0 to 0.05 m, centred on the other two axes.
TEST_F(ProgramTest, AGltfCylinderStandsAlongY)
{
    for (const char* name : {"cylinder.glb", "cylinder.gltf"}) {
        SCOPED_TRACE(name);
        const std::string output = folder_.file(name);
        const Outcome outcome =
            run({"--quiet", std::string(GRAVOLITH_EXAMPLES) + "/cylinder_r25_h50.x_t", "-o", output});
        ASSERT_EQ(outcome.status, 0) << describe(outcome);
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(output, 0);
        ASSERT_NE(scene, nullptr) << importer.GetErrorString();
        aiVector3D low(1e30f, 1e30f, 1e30f), high(-1e30f, -1e30f, -1e30f);
        std::vector<std::pair<const aiNode*, aiMatrix4x4>> pending{{scene->mRootNode, scene->mRootNode->mTransformation}};
        while (!pending.empty()) {
            const auto [node, placed] = pending.back();
            pending.pop_back();
            for (unsigned m = 0; m < node->mNumMeshes; ++m) {
                const aiMesh& mesh = *scene->mMeshes[node->mMeshes[m]];
                for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
                    const aiVector3D p = placed * mesh.mVertices[v];
                    low = aiVector3D(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
                    high = aiVector3D(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
                }
            }
            for (unsigned c = 0; c < node->mNumChildren; ++c)
                pending.push_back({node->mChildren[c], placed * node->mChildren[c]->mTransformation});
        }
        EXPECT_NEAR(low.y, 0.0, 1e-6);
        EXPECT_NEAR(high.y, 0.05, 1e-6);
        for (const auto& [lo, hi] : {std::pair{low.x, high.x}, std::pair{low.z, high.z}}) {
            EXPECT_NEAR(lo, -0.025, 1e-4);
            EXPECT_NEAR(hi, 0.025, 1e-4);
        }
    }
}

TEST_F(ProgramTest, ToleranceLeavesTheStoredSettingsAndNoCopyBehind)
{
    ASSERT_EQ(run({"--quiet", "--register"}).status, 0);
    const std::string before = host_test::read_file(registry());
    ASSERT_NE(before.find("Precision"), std::string::npos) << before;

    // The settings come back after the import.
    const Outcome outcome = run({"--quiet", "--tolerance", "0.5", cube_input()});
    ASSERT_EQ(outcome.status, 0) << describe(outcome);
    EXPECT_EQ(host_test::read_file(registry()), before);
    EXPECT_TRUE(std::filesystem::is_empty(tmp())) << "the private registry copy is removed";
}

// --tolerance is the largest distance between the mesh and the surface: on
// the sphere of radius 30 mm about the origin, sampled over every facet of
// the OBJ output, it stays at most the value asked, and not far below it.
TEST_F(ProgramTest, ToleranceIsTheLargestDistanceFromTheSurface)
{
    for (const char* tolerance : {"0.1", "0.01", "0.005"}) {
        SCOPED_TRACE(tolerance);
        const std::string output = folder_.file("sphere.obj");
        const Outcome outcome = run(
            {"--quiet", "--tolerance", tolerance, std::string(GRAVOLITH_EXAMPLES) + "/sphere_r30.x_t", "-o", output});
        ASSERT_EQ(outcome.status, 0) << describe(outcome);
        std::vector<std::array<double, 3>> vertices;
        double largest = 0;
        std::istringstream obj(host_test::read_file(output));
        for (std::string line; std::getline(obj, line);) {
            std::istringstream words(line);
            std::string kind;
            words >> kind;
            if (kind == "v") {
                std::array<double, 3> v{};
                words >> v[0] >> v[1] >> v[2];
                vertices.push_back(v);
            } else if (kind == "f") {
                std::array<std::array<double, 3>, 3> corner{};
                for (auto& c : corner) {
                    std::string index;
                    words >> index;
                    c = vertices.at(std::stoul(index) - 1);
                }
                constexpr int STEPS = 6;
                for (int i = 0; i <= STEPS; ++i)
                    for (int j = 0; i + j <= STEPS; ++j) {
                        double p[3];
                        for (int k = 0; k < 3; ++k)
                            p[k] = (i * corner[0][k] + j * corner[1][k] + (STEPS - i - j) * corner[2][k]) / STEPS;
                        largest = std::max(largest, std::abs(std::hypot(p[0], p[1], p[2]) - 30.0));
                    }
            }
        }
        const double asked = std::stod(tolerance);
        EXPECT_LE(largest, asked);
        EXPECT_GE(largest, asked / 4) << "the mesh is far finer than asked";
    }
    const Outcome refused = run({"--tolerance", "0.001", made_up_input()});
    EXPECT_EQ(refused.status, 2) << describe(refused);
    EXPECT_NE(refused.err.find("from 0.004"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("to 1000"), std::string::npos) << refused.err;
}

TEST_F(ProgramTest, RegisterAndUnregisterChangeTheRegistration)
{
    Outcome outcome = run({"--register"});
    ASSERT_EQ(outcome.status, 0) << describe(outcome);
    EXPECT_TRUE(translator_registered());

    outcome = run({"--unregister"});
    ASSERT_EQ(outcome.status, 0) << describe(outcome);
    EXPECT_FALSE(translator_registered());
}

TEST_F(ProgramTest, AMissingTranslatorLibraryIsNamed)
{
    const std::string library = folder_.file("libGravolithTranslator.so");
    const Outcome outcome = run({"--quiet", made_up_input()}, {{"GRAVOLITH_TRANSLATOR", library}});
    EXPECT_EQ(outcome.status, 1) << describe(outcome);
    EXPECT_NE(outcome.err.find(library), std::string::npos) << outcome.err;
}

// Each part's mesh in a converted glTF file (its face meshes together,
// points merged by position) is closed and edge-manifold: every side met
// once each way.
void expect_closed_edge_manifold_parts(const std::string& output)
{
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(output, 0);
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    std::vector<const aiNode*> parts;
    std::vector<const aiNode*> pending{scene->mRootNode};
    while (!pending.empty()) {
        const aiNode* n = pending.back();
        pending.pop_back();
        if (n->mNumMeshes > 0)
            parts.push_back(n);
        for (unsigned c = 0; c < n->mNumChildren; ++c)
            pending.push_back(n->mChildren[c]);
    }
    ASSERT_FALSE(parts.empty());
    for (const aiNode* part : parts) {
        std::map<std::array<float, 3>, int> index;
        std::map<std::pair<int, int>, int> sides;
        for (unsigned m = 0; m < part->mNumMeshes; ++m) {
            const aiMesh& mesh = *scene->mMeshes[part->mMeshes[m]];
            for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
                const aiFace& face = mesh.mFaces[f];
                ASSERT_EQ(face.mNumIndices, 3u);
                int corner[3];
                for (int k = 0; k < 3; ++k) {
                    const aiVector3D& p = mesh.mVertices[face.mIndices[k]];
                    corner[k] = index.emplace(std::array<float, 3>{p.x, p.y, p.z}, static_cast<int>(index.size()))
                                    .first->second;
                }
                for (int k = 0; k < 3; ++k)
                    ++sides[{corner[k], corner[(k + 1) % 3]}];
            }
        }
        for (const auto& [side, count] : sides) {
            EXPECT_EQ(count, 1) << part->mName.C_Str() << ": a side met twice the same way";
            const auto back = sides.find({side.second, side.first});
            EXPECT_TRUE(back != sides.end() && back->second == 1) << part->mName.C_Str() << ": an open side";
        }
    }
}

// Every shipped example converts: exit 0, and each part's mesh is closed
// and edge-manifold.
TEST_F(ProgramTest, EveryExampleConvertsToClosedEdgeManifoldMeshes)
{
    std::vector<std::filesystem::path> examples;
    for (const auto& entry : std::filesystem::directory_iterator(GRAVOLITH_EXAMPLES))
        if (entry.path().extension() == ".x_t")
            examples.push_back(entry.path());
    std::sort(examples.begin(), examples.end());
    ASSERT_FALSE(examples.empty());
    for (const auto& example : examples) {
        SCOPED_TRACE(example.filename().string());
        const std::string output = folder_.file(example.stem().string() + ".glb");
        const Outcome outcome = run({"--quiet", example.string(), "-o", output});
        ASSERT_EQ(outcome.status, 0) << describe(outcome);
        expect_closed_edge_manifold_parts(output);
    }
}

// A sound plate of 256 holes of 0.6 mm placed 300 m out, where positions
// held as 32-bit numbers step 1/32 mm: corners of its holes' triangles
// fall together there. Each format is written closed, the collapsed
// triangles left out with a note that says where the part lies.
TEST_F(ProgramTest, ASoundPartFarFromTheOriginConvertsClosed)
{
    const std::string input = data_file("host/plate_of_holes_300m.x_t");
    for (const char* extension : {".glb", ".stl", ".3mf"}) {
        SCOPED_TRACE(extension);
        const std::string output = folder_.file(std::string("plate") + extension);
        const Outcome outcome = run({input, "-o", output});
        ASSERT_EQ(outcome.status, 0) << describe(outcome);
        EXPECT_EQ(outcome.err.find("open edge"), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find("triangles left out whose corners fell together: the part reaches 300 m from the "
                                   "origin, where positions are held to 0.031 mm"),
                  std::string::npos)
            << outcome.err;
        expect_closed_edge_manifold_parts(output);
    }
}

// The solids of swept and spun faces (closed and open sections, sections
// with corners, poles, a part of a turn) convert at the tolerances of 0.1
// and 0.01 mm and the finest the program takes, each to a closed,
// edge-manifold mesh.
TEST_F(ProgramTest, EverySweptAndSpunSolidConvertsClosedAtEachTolerance)
{
    const char* solids[] = {"elliptic_prism",   "circular_prism", "oblique_elliptic_prism", "cubic_prism",
                            "d_prism",          "half_disc_prism", "spun_sphere",           "spun_ring",
                            "spun_capsule",     "spun_hemisphere", "spun_ring_part"};
    for (const char* solid : solids)
        for (const char* tolerance : {"0.1", "0.01", "0.004"}) {
            SCOPED_TRACE(std::string(solid) + " at " + tolerance + " mm");
            const std::string input = std::string(GRAVOLITH_TEST_DATA) + "/transfer/" + solid + ".xmt_txt";
            const std::string output = folder_.file(std::string(solid) + ".glb");
            const Outcome outcome = run({"--quiet", "--tolerance", tolerance, input, "-o", output});
            ASSERT_EQ(outcome.status, 0) << describe(outcome);
            expect_closed_edge_manifold_parts(output);
        }
}

// The solids with an edge rounded by a rolling-ball blend (the block and
// the step on line spines, the cylinder on a circle spine) convert at 0.1
// and 0.01 mm to closed, edge-manifold meshes in .glb and in .3mf.
TEST_F(ProgramTest, EverySolidWithARoundedEdgeConvertsClosedToGlbAnd3mf)
{
    for (const char* solid : {"rounded_block", "filleted_step", "rounded_cylinder"})
        for (const char* tolerance : {"0.1", "0.01"})
            for (const char* extension : {".glb", ".3mf"}) {
                SCOPED_TRACE(std::string(solid) + extension + " at " + tolerance + " mm");
                const std::string input = std::string(GRAVOLITH_TEST_DATA) + "/transfer/" + solid + ".xmt_txt";
                const std::string output = folder_.file(std::string(solid) + extension);
                const Outcome outcome = run({"--quiet", "--tolerance", tolerance, input, "-o", output});
                ASSERT_EQ(outcome.status, 0) << describe(outcome);
                expect_closed_edge_manifold_parts(output);
            }
}

// The Khronos glTF validator (the npm package gltf-validator, run by node)
// finds nothing to report (no error, warning or note) in the glTF files of
// every example, a .gltf whose name needs percent-encoding among them.
// Skipped where node or the validator is not installed.
TEST_F(ProgramTest, GltfOutputsPassTheKhronosValidator)
{
    const std::string runner = folder_.write("validate.js", R"(
const fs = require('fs'), path = require('path');
let validator;
try { validator = require('gltf-validator'); } catch (e) { console.log('missing'); process.exit(0); }
const file = process.argv[2];
validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {uri: file,
    externalResourceFunction: (uri) => new Promise((resolve, reject) =>
        fs.readFile(path.join(path.dirname(file), decodeURIComponent(uri)),
                    (error, data) => error ? reject(error.toString()) : resolve(new Uint8Array(data))))})
  .then(report => console.log(report.issues.numErrors + ' ' + report.issues.numWarnings + ' ' +
                              JSON.stringify(report.issues.messages)))
  .catch(error => console.log('failed ' + error));
)");
    const char* node_path = std::getenv("NODE_PATH");
    const std::string modules = std::string(node_path && *node_path ? std::string(node_path) + ":" : "") +
                                "/usr/lib/node_modules:/usr/local/lib/node_modules";
    auto validate = [&](const std::string& file) {
        const std::string report = folder_.file("report.txt");
        const std::string command = "NODE_PATH='" + modules + "' node '" + runner + "' '" + file + "' >'" + report +
                                    "' 2>/dev/null";
        const int status = std::system(command.c_str());
        return status == 0 ? host_test::read_file(report) : std::string("missing");
    };

    std::vector<std::pair<std::string, std::string>> conversions;
    for (const auto& entry : std::filesystem::directory_iterator(GRAVOLITH_EXAMPLES))
        if (entry.path().extension() == ".x_t")
            conversions.push_back({entry.path().string(), folder_.file(entry.path().stem().string() + ".glb")});
    std::sort(conversions.begin(), conversions.end());
    conversions.push_back({std::string(GRAVOLITH_EXAMPLES) + "/two_cubes.x_t", folder_.file("two cubes \xc3\xa9.gltf")});
    for (const auto& [input, output] : conversions) {
        SCOPED_TRACE(output);
        const Outcome outcome = run({"--quiet", input, "-o", output});
        ASSERT_EQ(outcome.status, 0) << describe(outcome);
        const std::string report = validate(output);
        if (report.rfind("missing", 0) == 0)
            GTEST_SKIP() << "node or the glTF validator (npm install -g gltf-validator) is not installed";
        // Not even a note: an extension listed that the file does not use
        // draws one.
        EXPECT_EQ(report, "0 0 []\n");
    }
}

// --- outputs that must not be reported written ---

std::set<std::string> names_in(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A full disk: the output is a symbolic link to /dev/full. The run fails
// with the reason, reports nothing written, and leaves no file (nor a
// companion) behind.
TEST_F(ProgramTest, AFullDiskFailsTheRunAndLeavesNothing)
{
    const std::string input = cube_input();
    const std::filesystem::path outputs = folder_.path() / "outputs";
    std::filesystem::create_directory(outputs);
    for (const std::string name : {"full.glb", "full.gltf", "full.obj"}) {
        SCOPED_TRACE(name);
        const std::string output = (outputs / name).string();
        std::filesystem::create_symlink("/dev/full", output);
        const std::set<std::string> before = names_in(outputs);
        const Outcome outcome = run({input, "-o", output});
        EXPECT_EQ(outcome.status, 1) << describe(outcome);
        EXPECT_NE(outcome.err.find("cannot write '" + output + "': No space left on device"), std::string::npos)
            << outcome.err;
        EXPECT_EQ(outcome.out.find(" -> "), std::string::npos) << outcome.out;
        EXPECT_EQ(names_in(outputs), before);
        EXPECT_TRUE(std::filesystem::is_empty(tmp()));
    }
}

// Ctrl-C (SIGINT), SIGTERM or a hung-up terminal (SIGHUP) while an output
// and its companion are staged beside their targets: the staged files are
// removed, an earlier file at the target stays as it was, and the run ends
// with the shell's status for the signal. The test hook holds the write
// once its files are staged.
TEST_F(ProgramTest, AnInterruptedWriteLeavesTheFolderAsItWas)
{
    const std::string input = cube_input();
    ASSERT_EQ(run({"--register", "-q"}).status, 0) << "registered first: only the output's write is held";
    const std::filesystem::path outputs = folder_.path() / "outputs";
    std::filesystem::create_directory(outputs);
    // A name of 250 bytes is staged under a shorter hidden one.
    for (const std::string& name : {std::string("cube.obj"), std::string(246, 'n') + ".obj"}) {
        for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(strsignal(signal_number) + (" writing a name of " + std::to_string(name.size()) + " bytes"));
            const std::string output = (outputs / name).string();
            const std::string earlier = "# an earlier file\n";
            std::ofstream(output, std::ios::binary) << earlier;
            const std::set<std::string> before = names_in(outputs);
            const pid_t pid = start({"-q", input, "-o", output}, {{"GRAVOLITH_HOLD_STAGED_WRITE", "30"}});
            ASSERT_NE(pid, 0);
            // Staged: the .obj and its .mtl, each as "<target>.tmpXXXXXX" (or,
            // for the long name, as a hidden ".<start of the name>.tmpXXXXXX").
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            std::size_t staged = 0;
            while (staged < 2 && std::chrono::steady_clock::now() < give_up) {
                staged = 0;
                for (const std::string& present : names_in(outputs))
                    staged += present.find(".tmp") != std::string::npos ? 1 : 0;
                if (staged < 2)
                    usleep(20'000);
            }
            if (staged < 2)
                kill(pid, SIGKILL);
            ASSERT_EQ(staged, 2u) << "the write was not held with its two files staged\n" << describe(finish(pid));
            kill(pid, signal_number);
            const Outcome outcome = finish(pid);
            EXPECT_EQ(outcome.status, 128 + signal_number) << describe(outcome);
            EXPECT_EQ(names_in(outputs), before);
            EXPECT_EQ(host_test::read_file(output), earlier);
            std::filesystem::remove(output);
        }
    }
}

// An output name up to the file-name limit of 255 bytes is written: a name
// too long to stage with the suffix a staged name takes is staged under a
// shorter hidden name beside it and renamed into place, companions and
// all, leaving nothing else in the folder; a name of many-byte characters
// too. A name over the limit is refused before the import, in the words
// the write would end in: the made-up input, which the import would find
// corrupt, is never read.
TEST_F(ProgramTest, AnOutputNameOfUpTo255BytesIsWritten)
{
    const std::string input = cube_input();
    const std::string made_up = made_up_input();
    const std::filesystem::path outputs = folder_.path() / "outputs";
    std::filesystem::create_directory(outputs);
    std::string accented = "a";
    for (int k = 0; k < 123; ++k)
        accented += "\xC3\xA9"; // é, two bytes
    const struct {
        std::string stem;
        const char* extension;
        const char* companion; // written beside it, or ""
    } cases[] = {
        {std::string(241, 's'), ".glb", ""},  {std::string(242, 's'), ".glb", ""},
        {std::string(246, 's'), ".obj", ".mtl"}, {std::string(250, 's'), ".gltf", ".bin"},
        {std::string(251, 's'), ".stl", ""},  {accented, ".glb", ""},
        {accented + "\xC3\xA9", ".glb", ""},  {std::string(252, 's'), ".glb", nullptr},
    };
    for (const auto& c : cases) {
        const std::string name = c.stem + c.extension;
        SCOPED_TRACE(std::to_string(name.size()) + " bytes, " + c.extension);
        std::filesystem::remove_all(outputs);
        std::filesystem::create_directory(outputs);
        const std::string output = (outputs / name).string();
        if (c.companion == nullptr) {
            ASSERT_GT(name.size(), 255u);
            const Outcome outcome = run({made_up, "-o", output});
            EXPECT_EQ(outcome.status, 1) << describe(outcome);
            EXPECT_NE(outcome.err.find("gravolith-import: cannot write '" + output + "': File name too long\n"),
                      std::string::npos)
                << outcome.err;
            EXPECT_EQ(outcome.err.find("Corrupt"), std::string::npos) << "no import was tried\n" << outcome.err;
            EXPECT_TRUE(names_in(outputs).empty());
            continue;
        }
        ASSERT_LE(name.size(), 255u);
        const Outcome outcome = run({input, "-o", output});
        ASSERT_EQ(outcome.status, 0) << describe(outcome);
        std::set<std::string> expected{name};
        if (*c.companion)
            expected.insert(c.stem + c.companion);
        EXPECT_EQ(names_in(outputs), expected);
        Assimp::Importer importer;
        EXPECT_NE(importer.ReadFile(output, 0), nullptr) << importer.GetErrorString();
    }
}

// A file of several parts, some refused for their geometry: each refused
// part is named on a line of its own (its number, the edge, its curve and
// the fault), in quiet mode too, and left out; the sound parts are written
// under their own names, the report counts them and the parts refused, and
// the run ends with 3, a partial file. A file whose every part is refused
// writes nothing and ends with 1. (Before, one refused part lost the sound
// ones: exit 1, nothing written.)
TEST_F(ProgramTest, ARefusedPartIsLeftOutAndTheSoundPartsAreWritten)
{
    const std::string off_by = "edge 24 (LINE): a vertex does not lie at its curve's end: ";
    const struct {
        const char* name;
        std::string input;
        int status;
        std::vector<std::string> written; // the nodes with triangles, by name
        std::vector<std::string> refused; // the lines, after "gravolith-import: INPUT: "
        const char* report;               // of the file written, after "(" ; none for 1
    } cases[] = {
        {"two sound cubes and one whose lines lie 0.1 mm beside its vertices",
         data_file("host/damaged/three_cubes_one_off.x_t"), 3, {"Part-1", "Part-2"},
         {"Invalid geometry in Part-3: " + off_by + "0.1 mm from it.\n"}, "2 parts, 24 triangles, "},
        {"three cubes whose lines lie beside their vertices", data_file("host/damaged/three_cubes_all_off.x_t"), 1,
         {},
         {"Invalid geometry in Part-1: " + off_by + "1e+03 mm from it.\n",
          "Invalid geometry in Part-2: " + off_by + "1e+03 mm from it.\n",
          "Invalid geometry in Part-3: " + off_by + "0.1 mm from it.\n"},
         nullptr},
        {"one cube whose lines lie 0.1 mm beside its vertices", data_file("host/damaged/cube_lines_off_0.1mm.x_t"), 1,
         {}, {"Invalid geometry in Part-1: " + off_by + "0.1 mm from it.\n"}, nullptr},
    };
    for (const auto& c : cases) {
        for (const char* quiet : {"-q", "-v"}) {
            SCOPED_TRACE(std::string(c.name) + " " + quiet);
            const std::string output = folder_.file("parts.glb");
            std::filesystem::remove(output);
            const Outcome outcome = run({quiet, c.input, "-o", output});
            EXPECT_EQ(outcome.status, c.status) << describe(outcome);
            for (const std::string& line : c.refused)
                EXPECT_NE(outcome.err.find("gravolith-import: " + c.input + ": " + line), std::string::npos)
                    << outcome.err;
            EXPECT_EQ(outcome.err.find("Corrupt file"), std::string::npos) << outcome.err;
            if (c.status == 1) {
                EXPECT_FALSE(std::filesystem::exists(output)) << "nothing is written for a file refused whole";
                continue;
            }
            Assimp::Importer importer;
            const aiScene* scene = importer.ReadFile(output, 0);
            ASSERT_NE(scene, nullptr) << importer.GetErrorString();
            std::vector<std::string> written;
            std::vector<const aiNode*> pending{scene->mRootNode};
            while (!pending.empty()) {
                const aiNode* node = pending.back();
                pending.pop_back();
                if (node->mNumMeshes > 0)
                    written.push_back(node->mName.C_Str());
                for (unsigned k = 0; k < node->mNumChildren; ++k)
                    pending.push_back(node->mChildren[k]);
            }
            std::sort(written.begin(), written.end());
            EXPECT_EQ(written, c.written);
            if (std::string(quiet) == "-v") {
                EXPECT_NE(outcome.out.find(c.input + " -> " + output + " (" + c.report), std::string::npos)
                    << outcome.out;
                EXPECT_NE(outcome.out.find("; 1 part refused)"), std::string::npos) << outcome.out;
            }
        }
    }
}

// A solid whose faces were all faceted but whose mesh does not close: one
// body of two cubes that touch face to face, so that the five edges of the
// face they share (its four sides and the diagonal both its copies are
// faceted along) are each met by four triangles, and none by one: no edge
// is open. It is named on a line of its own with those edges for what they
// are, in quiet mode too; the file is written, its report ends in "; 1 open
// solid)", and the run ends with 3. (Before, the line told of 10 open
// edges, counting each such edge once a way.)
TEST_F(ProgramTest, ASolidWhoseMeshIsOpenIsNamedAndWrittenAndEndsWith3)
{
    const std::string input = data_file("host/two_lumps_touching.x_t");
    for (const char* tolerance : {"", "0.01"}) {
        for (const char* quiet : {"-q", "-v"}) {
            SCOPED_TRACE(std::string(quiet) + " at " + (*tolerance ? tolerance : "the default"));
            const std::string output = folder_.file("lumps.glb");
            std::filesystem::remove(output);
            std::vector<std::string> arguments{quiet, input, "-o", output};
            if (*tolerance)
                arguments.insert(arguments.begin(), {"--tolerance", tolerance});
            const Outcome outcome = run(arguments);
            EXPECT_EQ(outcome.status, 3) << describe(outcome);
            EXPECT_NE(outcome.err.find("gravolith-import: " + input +
                                       ": part 'Part-1': a solid whose faces were all faceted, but its mesh has 5 "
                                       "edges met by more than two triangles\n"),
                      std::string::npos)
                << outcome.err;
            EXPECT_TRUE(std::filesystem::exists(output));
            if (std::string(quiet) == "-v") {
                EXPECT_NE(outcome.out.find("; 1 open solid)\n"), std::string::npos) << outcome.out;
            }
        }
    }
}

// A face with no surface is left out saying so, at every tolerance, and
// without the hint that a coarser tolerance may let it through, which
// cannot help it; a face left out without the kernel's words for another
// reason keeps the hint.
TEST_F(ProgramTest, AFaceWithoutASurfaceIsNamedSoWithoutTheToleranceHint)
{
    const std::string input = data_file("host/cube_face_without_surface.x_t");
    for (const char* tolerance : {"", "1", "100", "1000"}) {
        SCOPED_TRACE(tolerance);
        std::vector<std::string> arguments{"-q", input, "-o", folder_.file("cube.glb")};
        if (*tolerance)
            arguments.insert(arguments.begin(), {"--tolerance", tolerance});
        const Outcome outcome = run(arguments);
        EXPECT_EQ(outcome.status, 3) << describe(outcome);
        const std::regex left_out("gravolith-import: " + input +
                                  ": part 'Part-1': face #[0-9]+ \\(no surface\\) left out: the face has no surface "
                                  "to lay facets on[^\n]*\n");
        EXPECT_TRUE(std::regex_search(outcome.err, left_out)) << outcome.err;
        EXPECT_EQ(outcome.err.find("coarser --tolerance"), std::string::npos) << outcome.err;
    }
}

// A folder the user cannot write is refused before the import, with the
// words the write would end in. The run is bound by permission bits, which
// root's own runs are not. The made-up input would have been refused as
// corrupt by the import.
TEST_F(ProgramTest, AnOutputFolderThatCannotBeWrittenIsRefusedBeforeTheImport)
{
    const std::string input = made_up_input();
    const std::filesystem::path locked = folder_.path() / "locked";
    std::filesystem::create_directory(locked);
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                             std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                                             std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
    const std::string output = (locked / "out.glb").string();
    const Outcome outcome = run({input, "-o", output}, {}, Rights::bound_by_permission_bits);
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
    if (outcome.status == CANNOT_DROP_OVERRIDE)
        GTEST_SKIP() << "run as root without CAP_SETPCAP: a run cannot be bound by permission bits here";
    EXPECT_EQ(outcome.status, 1) << describe(outcome);
    EXPECT_NE(outcome.err.find("gravolith-import: cannot write '" + output + "': Permission denied\n"), std::string::npos)
        << outcome.err;
    EXPECT_EQ(outcome.err.find("Corrupt"), std::string::npos) << "no import was tried\n" << outcome.err;
    EXPECT_TRUE(std::filesystem::is_empty(locked));
}

// A block with one edge rounded, the radii its round holds a little larger
// or smaller than its faces are rounded by, within the linear resolution:
// the received part passes, and the round's seams with its neighbours meet
// at the block's corners however far (within that resolution) each face
// puts them, so the mesh is closed and the run ends with 0 at every
// setting. (Before, from 5e-9 m off, the round wrote the corners of its
// straight edge as points of its own and the mesh had six open edges.)
TEST_F(ProgramTest, ARoundWhoseRadiiMissItsFacesWithinTheResolutionIsWrittenClosed)
{
    for (const char* name : {"1e-9_wide", "5e-9_wide", "9e-9_wide", "5e-9_narrow", "9e-9_narrow"}) {
        for (const char* tolerance : {"1", "0.1", "0.01"}) {
            SCOPED_TRACE(std::string(name) + " at " + tolerance);
            const std::string output = folder_.file("block.glb");
            const Outcome outcome = run({data_file("host/damaged/rounded_block_radii_" + std::string(name) + ".x_t"),
                                         "--tolerance", tolerance, "-o", output});
            EXPECT_EQ(outcome.status, 0) << describe(outcome);
            EXPECT_EQ(outcome.out.find("open solid"), std::string::npos) << outcome.out;
            expect_closed_edge_manifold_parts(output);
        }
    }
}

// A face colour attribute of (-1e308, 1e308, 2): the colour is brought into
// 0..1, the run says so and succeeds, and the file loads with a colour a
// viewer can draw.
TEST_F(ProgramTest, AColourOutsideTheRangeIsClampedWithANote)
{
    for (const std::string name : {"colour.glb", "colour.obj"}) {
        SCOPED_TRACE(name);
        const std::string output = folder_.file(name);
        const Outcome outcome = run({"--quiet", data_file("host/cube_colour_out_of_range.x_t"), "-o", output});
        ASSERT_EQ(outcome.status, 0) << describe(outcome);
        EXPECT_NE(outcome.err.find("gravolith-import: " + data_file("host/cube_colour_out_of_range.x_t") +
                                   ": note: part 'Part-1': 1 colour outside 0..1 brought into it"),
                  std::string::npos)
            << outcome.err;
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(output, 0);
        ASSERT_NE(scene, nullptr) << importer.GetErrorString();
        bool clamped_colour_found = false;
        for (unsigned m = 0; m < scene->mNumMaterials; ++m) {
            aiColor3D colour;
            if (scene->mMaterials[m]->Get(AI_MATKEY_COLOR_DIFFUSE, colour) != AI_SUCCESS)
                continue;
            for (float c : {colour.r, colour.g, colour.b})
                EXPECT_TRUE(c >= 0 && c <= 1) << c;
            clamped_colour_found |= colour.r == 0 && colour.g == 1 && colour.b == 1;
        }
        EXPECT_TRUE(clamped_colour_found) << "the face's colour (0, 1, 1)";
    }
}

// Geometry a mesh file cannot hold: a sphere of radius 1e308 faceted to
// points beyond any float, and one of radius 1e-300 that collapses to a
// point. Whichever layer refuses it, the run fails and writes nothing.
TEST_F(ProgramTest, GeometryNoMeshCanHoldFailsTheRunAndWritesNothing)
{
    for (const std::string name : {"sphere_r1e308", "sphere_r1e-300"}) {
        SCOPED_TRACE(name);
        const std::string output = folder_.file(name + ".glb");
        const Outcome outcome = run({"--quiet", data_file("host/" + name + ".x_t"), "-o", output});
        EXPECT_EQ(outcome.status, 1) << describe(outcome);
        EXPECT_FALSE(std::filesystem::exists(output)) << describe(outcome);
    }
}

// A file name that is not UTF-8 (Latin-1 "café.x_t") is the file the host
// opened: the translator receives that very file.
TEST_F(ProgramTest, AFileNameThatIsNotUtf8IsConverted)
{
    const std::string input = cube_input("caf\xe9.x_t");
    const Outcome outcome = run({"--quiet", input});
    ASSERT_EQ(outcome.status, 0) << describe(outcome);
    EXPECT_TRUE(std::filesystem::exists(folder_.file("caf\xe9.glb"))) << describe(outcome);
}

// --verbose tells the time of each stage: the import, the check of the
// meshes (which names a solid whose mesh is not closed) and the write; and
// each part's triangles and vertices, corners at one position counted once
// (a cube: 12 triangles over 8 corners).
TEST_F(ProgramTest, VerboseTellsEachStagesTimeAndEachPartsVertices)
{
    const Outcome outcome =
        run({"-v", std::string(GRAVOLITH_EXAMPLES) + "/cube.x_t", "-o", folder_.file("cube.glb")});
    ASSERT_EQ(outcome.status, 0) << describe(outcome);
    for (const char* stage : {"imported in ", "meshes checked in ", "written in "})
        EXPECT_TRUE(std::regex_search(outcome.err, std::regex(std::string(stage) + "[0-9.e-]+ s\n"))) << stage << "\n"
                                                                                                    << outcome.err;
    EXPECT_NE(outcome.err.find("': 12 triangles, 8 vertices\n"), std::string::npos) << outcome.err;
}

} // namespace
