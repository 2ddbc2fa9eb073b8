// Notebook files that weigh a few kilobytes and expand to far more: four years of 16 MiB
// each of "{"pad":[{},{},…]}" (about 66 KB compressed), and two years under the cap on the
// years' bytes, each of millions of tiny values. Parsed whole, the first would take about
// 1.75 GB and the second hundreds of megabytes. Each is read in a child process under an
// address-space limit that the test process and a real notebook fit in with room to spare.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "../notebook_fixture.h"
#include "support/memory_limit.h"

namespace pivoine::testing {
namespace {

// A year of `bytes` bytes of empty objects, listed in the manifest as a real one. The script
// goes through the shell in double quotes: a double quote in it is written \x22.
std::string padded_years(int years, std::size_t bytes)
{
    return "m=json.loads(src.read('manifest.json'))\n"
           "[out.writestr(i.filename, src.read(i)) for i in src.infolist() if i.filename!='manifest.json' and not i.filename.startswith('year-')]\n"
           "m['files']=[f for f in m['files'] if not f['path'].startswith('year-')]\n"
           "n=(" + std::to_string(bytes) + "-len(b'{\\x22pad\\x22:[{}]}'))//3\n"
           "b=b'{\\x22pad\\x22:[' + b'{},'*n + b'{}]}'\n"
           "for y in range(1," + std::to_string(years + 1) + "):\n"
           " out.writestr('year-%d.json' % y, b)\n"
           " m['files'].append({'path':'year-%d.json' % y,'size':len(b),'sha256':sha(b)})\n"
           "out.writestr('manifest.json', json.dumps(m))";
}

TEST_F(Notebook, AFileOfTinyValuesIsRefusedWithinBoundedMemory)
{
    const fs::path valid = exported();
    const fs::path wide = craft(valid, "wide", padded_years(4, (16u << 20) - 16));
    const fs::path dense = craft(valid, "dense", padded_years(2, 3u << 20));
    std::printf("crafted files: %ju and %ju bytes\n", static_cast<std::uintmax_t>(fs::file_size(wide)),
                static_cast<std::uintmax_t>(fs::file_size(dense)));

    const rlim_t limit = rlim_t(384) << 20;
    for (const auto& file : {wide, dense, valid}) {
        SCOPED_TRACE(file.filename().string());
        const fs::path staging = m_data / ".notebook-import-memory";
        const LimitedRun run = run_with_address_space_limit(limit, [&] {
            auto read = notebook::read_notebook(file, staging);
            if (read)
                return 0;
            std::fprintf(stderr, "%s\n", read.error().message.c_str());
            const bool too_large = read.error().message.ends_with("Il est bien plus gros qu'un carnet Pivoine ne peut l'être.");
            return too_large ? 1 : 2;
        });
        ASSERT_TRUE(run.forked);
        const int status = run.status;
        std::printf("%s: peak resident memory of the read: %ld MB\n", file.filename().c_str(), run.peak_kb / 1024);
        ASSERT_TRUE(WIFEXITED(status)) << "the read ended abnormally (signal " << WTERMSIG(status) << ") under a "
                                       << (limit >> 20) << " MB address-space limit";
        EXPECT_EQ(WEXITSTATUS(status), file == valid ? 0 : 1) << "0: read, 1: refused as too large, 2: refused otherwise";
        fs::remove_all(staging);
    }
}

}  // namespace
}  // namespace pivoine::testing
