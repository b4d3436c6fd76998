// The receive's fuzz tooling: the targets' command lines with their paths
// made absolute before the targets change folder, and the fuzzing script's
// fixed run refused where addresses cannot be fixed.
#include "fuzz/fuzz_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <stdlib.h>
#include <sys/wait.h>

namespace {

TEST(FuzzTooling, CorpusFoldersAndPathFlagsAreMadeAbsoluteAndOtherFlagsKept)
{
    // Before, a hunt started with relative corpus folders read no corpus
    // file after the target's first input had moved it to its scratch
    // folder, and wrote its new inputs there.
    struct path_case {
        const char* argument;
        const char* expected;
    };
    const path_case cases[] = {
        {"corpus", "/home/u/hunt/corpus"},
        {"./corpus/part", "/home/u/hunt/./corpus/part"},
        {"../seeds", "/home/u/hunt/../seeds"},
        {"/abs/corpus", "/abs/corpus"},
        {"-artifact_prefix=findings/", "-artifact_prefix=/home/u/hunt/findings/"},
        {"-artifact_prefix=/tmp/f-", "-artifact_prefix=/tmp/f-"},
        {"-exact_artifact_path=crash", "-exact_artifact_path=/home/u/hunt/crash"},
        {"-dict=words.dict", "-dict=/home/u/hunt/words.dict"},
        {"-merge_control_file=ctl", "-merge_control_file=/home/u/hunt/ctl"},
        {"-runs=100", "-runs=100"},
        {"-max_total_time=60", "-max_total_time=60"},
        {"-seed=1", "-seed=1"},
    };
    std::vector<std::string> args{"./fuzz/receive_part_fuzz"};
    for (const path_case& c : cases) args.push_back(c.argument);
    const std::vector<std::string> out = fuzz_absolute_arguments(args, "/home/u/hunt");
    ASSERT_EQ(out.size(), args.size());
    EXPECT_EQ(out[0], "./fuzz/receive_part_fuzz") << "the program's own name is kept";
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(out[i + 1], cases[i].expected) << cases[i].argument;
}

TEST(FuzzTooling, ResolvingInPlaceUsesTheCurrentFolder)
{
    std::string program = "target", corpus = "corpus", flag = "-runs=5";
    char* raw[] = {program.data(), corpus.data(), flag.data(), nullptr};
    int argc = 3;
    char** argv = raw;
    fuzz_resolve_arguments(&argc, &argv);
    ASSERT_EQ(argc, 3);
    EXPECT_EQ(std::string(argv[1]), (std::filesystem::current_path() / "corpus").string());
    EXPECT_EQ(std::string(argv[2]), "-runs=5");
    EXPECT_EQ(argv[3], nullptr);
}

TEST(FuzzTooling, TheFixedRunFailsSayingWhyWhereAddressesCannotBeFixed)
{
    // Before, the script dropped `setarch -R` without a word where the
    // machine refused it, and its fixed run then differed run to run. A
    // `setarch` that refuses stands in for such a machine; the script stops
    // before it builds anything.
    const std::filesystem::path root = std::filesystem::path(GRAVOLITH_EXAMPLES).parent_path();
    char scratch[] = "/tmp/fuzz_tooling_test_XXXXXX";
    ASSERT_NE(mkdtemp(scratch), nullptr);
    const std::filesystem::path fake = std::filesystem::path(scratch) / "bin";
    std::filesystem::create_directories(fake);
    {
        std::ofstream setarch(fake / "setarch");
        setarch << "#!/bin/sh\necho 'setarch: failed to set personality' >&2\nexit 1\n";
    }
    std::filesystem::permissions(fake / "setarch", std::filesystem::perms::owner_all);
    const std::string log = (std::filesystem::path(scratch) / "fuzz_receive.log").string();
    const std::string command = "PATH='" + fake.string() + ":'\"$PATH\" '" + (root / "scripts/fuzz-receive").string() +
                                "' >'" + log + "' 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream in(log);
    const std::string said{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(said.find("the fixed run needs fixed addresses"), std::string::npos) << said;
    EXPECT_EQ(said.find("=="), std::string::npos) << "no target ran";
    std::filesystem::remove_all(scratch);
}

}  // namespace
