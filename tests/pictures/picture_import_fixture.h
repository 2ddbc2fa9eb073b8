#pragma once
// The test fixture of the picture import: a temporary folder holding the picked files, a
// "pictures" folder to write to and a private runtime folder for the working copy.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "pictures/image_codec.h"
#include "pictures/picture_import.h"
#include "picture_fixtures.h"

namespace pivoine::picture_testing {

class PictureImport : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = make_temp_folder(::testing::TempDir());
        ASSERT_FALSE(root.empty());
        // The working copy goes to the private temporary folder under the runtime folder.
        runtime = root / "runtime";
        std::filesystem::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);
        runtime_env = std::make_unique<ScopedEnvironment>("XDG_RUNTIME_DIR", runtime.string());
        pictures = root / "pictures";
        std::filesystem::create_directories(pictures);
    }
    void TearDown() override
    {
        runtime_env.reset();
        std::filesystem::remove_all(root);
    }

    std::filesystem::path temp_folder() const { return runtime / "fr.pivoine-app" / "tmp"; }

    std::filesystem::path put(const std::string& name, const Bytes& bytes)
    {
        std::filesystem::path path = root / name;
        write_bytes(path, bytes);
        return path;
    }

    Result<Image> written(const std::filesystem::path& path)
    {
        auto format = format_from_extension(picture_extension(path.string()).value_or(""));
        if (!format)
            return Error{"no format"};
        return decode_picture_file(path, *format);
    }

    std::filesystem::path root, runtime, pictures;
    std::unique_ptr<ScopedEnvironment> runtime_env;
};

}  // namespace pivoine::picture_testing
