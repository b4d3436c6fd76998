// Shared set-up of the translator tests: a fresh registry file for each test,
// and the message-box record cleared.
#pragma once

#include "platform/dialogs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// Points GRAVOLITH_REGISTRY at a registry file in a new temporary folder,
// removed again at the end of the test.
class FreshRegistry {
public:
    FreshRegistry()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "gravolith-translator-XXXXXX").string();
        char* made = mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr);
        dir_ = pattern;
        setenv("GRAVOLITH_REGISTRY", (dir_ / "registry").c_str(), 1);
    }
    ~FreshRegistry()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    const std::filesystem::path& dir() const { return dir_; }

private:
    std::filesystem::path dir_;
};

class TranslatorTest : public ::testing::Test {
protected:
    TranslatorTest() { platform::clear_message_boxes(); }
    FreshRegistry registry_;
};
