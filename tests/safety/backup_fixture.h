#pragma once
// A data folder with pictures, a target folder for its backups, and what the backup tests share.
#include "safety/backup_archive.h"

#include <gtest/gtest.h>
#include <cstdlib>

#include "safety/data_restore.h"
#include "safety/database_copy.h"
#include "safety/safety_commands.h"
#include "core/event_hub.h"
#include "core/main_loop.h"
#include "core/router.h"
#include "core/worker_pool.h"
#include "data_folder_test_support.h"
#include "pivoine_database_fixture.h"

namespace pivoine::testing {

namespace fs = std::filesystem;

inline std::string pattern_bytes(std::size_t size, int seed)
{
    std::string bytes(size, '\0');
    unsigned state = static_cast<unsigned>(seed) * 2654435761u + 1;
    for (auto& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 16);
    }
    return bytes;
}

// Runs a shell command of the test (the system's archive tools, Python's zipfile).
inline int run(const std::string& command) { return std::system(command.c_str()); }

inline std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

class Backup : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = make_temp_folder_in(::testing::TempDir());
        m_data = m_root / "data";
        m_target = m_root / "usb";
        fs::create_directories(m_target);
        make_data_folder(m_data);
        write_file(m_data / "pictures" / "a1.jpg", pattern_bytes(300000, 1));
        write_file(m_data / "pictures" / "2024" / "b2.png", pattern_bytes(1000, 2));
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    fs::path backup()
    {
        auto archive = commands::backup_path_in(m_target);
        auto written = commands::write_backup(m_data, archive);
        EXPECT_TRUE(written) << (written ? "" : written.error().message);
        return written ? written->archive : archive;
    }

    // A data folder as a first start leaves it: an empty database and default settings.
    fs::path fresh_data_folder()
    {
        fs::path fresh = m_root / "fresh";
        fs::create_directories(fresh / "pictures");
        create_schema(open_sqlite(fresh / "data.sqlite").get());
        write_file(fresh / "settings.json", R"({"schoolName":"École Maternelle"})");
        return fresh;
    }

    fs::path m_root, m_data, m_target;
};

}  // namespace pivoine::testing
