// Times `copy_picture`'s import of a 4032 x 3024 HEIC, the size a 12-megapixel phone saves,
// turned by its EXIF orientation 6, in process and as its own process, beside ImageMagick
// (when its HEIC support is installed) and heif-convert followed by the JPEG import, in the
// same run.
//
//   heic_import_bench [runs]
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "pictures/heif_decoder.h"
#include "pictures/image_codec.h"
#include "pictures/picture_fixtures.h"
#include "pictures/picture_import.h"
#include "import_bench.h"
#include "process_timing.h"

namespace fs = std::filesystem;
using namespace pivoine;
using namespace pivoine::picture_testing;
using namespace pivoine::bench;

namespace {

// Median wall time in process of `work`, and its median CPU time.
template <class Work>
std::pair<double, double> time_in_process(int runs, Work work)
{
    // One failed call to work ends the whole measurement with {-1, -1}. Real medians are never
    // negative, so main can tell failure from a very fast run by testing for less than zero.
    std::vector<double> times, cpu;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        double cpu_start = own_cpu_ms();
        if (!work())
            return {-1, -1};
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        // CPU time is that of the whole process, user plus system, so work spread over several
        // threads can show more CPU than wall time.
        cpu.push_back(own_cpu_ms() - cpu_start);
    }
    return {median(times), median(cpu)};
}

// Two programs one after the other, timed as one job.
Figures measure_pair(const std::string& name, const std::vector<std::string>& first,
                     const std::vector<std::string>& second, int runs)
{
    Figures figures{name};
    std::vector<double> times, cpu;
    for (int i = 0; i < runs; ++i) {
        Run a = run_program(first);
        Run b = run_program(second);
        // The flag only ever goes from true to false: one failed program in one round marks the
        // whole row as failed, whatever the other rounds did.
        figures.ok = figures.ok && a.ok && b.ok;
        times.push_back(a.milliseconds + b.milliseconds);
        cpu.push_back(a.cpu + b.cpu);
        // The two programs never run at the same time, so their times add up but their memory does
        // not: peaks of 80 and 50 MiB count as 80, not 130.
        figures.peak_kib = std::max({figures.peak_kib, a.peak_kib, b.peak_kib});
    }
    figures.median_ms = median(times);
    figures.median_cpu = median(cpu);
    return figures;
}

bool imagemagick_reads_heic()
{
    // The pipeline's status is grep's, so 0 means a matching line was found. The pattern wants
    // HEIC, with or without a star, then HEIC again and a mode starting with r for readable.
    // Without a convert program grep reads nothing and the answer is false.
    return std::system("convert -list format 2>/dev/null | grep -q '^ *HEIC\\*\\? *HEIC *r'") == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Comes before all other work, since this program starts itself again with --import for the
    // timed child. The test is whether a status is present, not its value, so a successful child's
    // 0 returns here too.
    if (auto status = child_import(argc, argv))
        return *status;
    // Text that is not a number reads as 0 and is raised to 1, so the medians always have a
    // sample. With 9 runs the median is the fifth smallest; with 4 it is the third.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;

    fs::path root = bench_folder();
    if (root.empty())
        return 1;

    // The phone's photograph: made from a JPEG by heif-enc, which keeps its EXIF block.
    const fs::path jpeg = root / "photo.jpg";
    const fs::path src = root / "photo.heic";
    write_bytes(jpeg, jpeg_with_orientation(photo_like(4032, 3024), 6));
    // The single quotes keep a temporary path with spaces in one piece for the shell.
    const std::string encode = "heif-enc -q 50 '" + jpeg.string() + "' -o '" + src.string() + "' > /dev/null 2>&1";
    if (std::system(encode.c_str()) != 0) {
        std::printf("heif-enc failed (package libheif-examples)\n");
        return 1;
    }
    std::printf("source: 4032 x 3024 HEIC (one HEVC image, not a tile grid), EXIF orientation 6, %.1f MB; "
                "%d runs each, median\n\n",
                fs::file_size(src) / 1e6, runs);

    // In process: what the user-interface thread waits for, and the share of decoding.
    const fs::path ours = root / "ours.jpg";
    // An import that answers false did nothing, so it counts as a failure here just like an error.
    auto [in_process, in_process_cpu] =
        time_in_process(runs, [&] {
            auto answer = import_picture(src.string(), ours.string());
            return answer.ok() && *answer;
        });
    auto [decode_only, decode_only_cpu] = time_in_process(runs, [&] { return decode_heif_file(src).ok(); });
    if (in_process < 0 || decode_only < 0) {
        // The timing kept no error text, so the import is tried once more to get it:
        // require_imported prints the reason and exits. If this import succeeds, the message below
        // is printed instead.
        require_imported(import_picture(src.string(), ours.string()), "copy_picture in process");
        std::fprintf(stderr, "HEIF decoding failed\n");
        return 1;
    }

    // The child is started with execv, which does not search PATH, so the program needs its full
    // path rather than argv[0].
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<Figures> table;
    // Must be the first row: print_process_rows divides every row by table[0].
    table.push_back(measure("copy_picture (own process)", {self, "--import", src.string(), ours.string()}, runs));
    if (!table.back().ok) {
        std::fprintf(stderr, "copy_picture in its own process failed\n");
        return 1;
    }
    const fs::path converted = root / "converted.jpg";
    const fs::path via_jpeg = root / "via-jpeg.jpg";
    // The second command reads the file the first one writes, so their order matters.
    table.push_back(measure_pair("heif-convert + JPEG import", {"/usr/bin/heif-convert", "-q", "92", src.string(), converted.string()},
                                 {self, "--import", converted.string(), via_jpeg.string()}, runs));
    const fs::path magick = root / "magick.jpg";
    const bool with_magick = imagemagick_reads_heic();
    // The box has the 3:4 shape of the upright picture, so a turned 3024 x 4032 fills it exactly.
    // Left unturned, 4032 x 3024 would be held to the width of 465 and come out about 349 high.
    if (with_magick)
        table.push_back(measure("ImageMagick convert",
                                {"/usr/bin/convert", src.string(), "-auto-orient", "-filter", "Triangle", "-resize",
                                 "465x620", "-quality", "75", magick.string()},
                                runs));

    double load[1] = {0};
    getloadavg(load, 1);
    std::printf("load average at the end: %.2f\n", load[0]);
    std::printf("%-28s %10s %10s %13s %10s %10s\n", "", "wall ms", "CPU ms", "peak RSS MiB", "wall/ours",
                "CPU/ours");
    std::printf("%-28s %10.1f %10.1f %13s %10s %10s\n", "copy_picture (in process)", in_process, in_process_cpu, "-",
                "1.00", "1.00");
    // Shares of the whole import in this process: 150 ms of decoding in a 200 ms import prints
    // 0.75.
    std::printf("%-28s %10.1f %10.1f %13s %10.2f %10.2f\n", "  of which HEIF decoding", decode_only, decode_only_cpu,
                "-", decode_only / in_process, decode_only_cpu / in_process_cpu);
    // A failed tool does not stop the report; it only turns the exit status to 1 at the end.
    const bool tools_ok = print_process_rows(table);
    std::printf("(ratios of the tools are against copy_picture in its own process)%s\n",
                with_magick ? "" : "; ImageMagick left out: it reads no HEIC here");
    std::printf("target: under 300 ms in process\n");

    auto a = decode_picture_file(ours, PictureFormat::jpeg);
    auto b = decode_picture_file(via_jpeg, PictureFormat::jpeg);
    // When ImageMagick was left out this file was never written, so m holds an error and both
    // comparisons below are passed over.
    auto m = decode_picture_file(magick, PictureFormat::jpeg);
    std::printf("\noutput: %d x %d\n", a.ok() ? a->width : 0, a.ok() ? a->height : 0);
    if (a.ok() && b.ok())
        std::printf("PSNR ours vs heif-convert + JPEG import: %.1f dB\n", psnr(*a, *b));
    // Pictures of different sizes have no matching pixels to compare, so the sizes are reported in
    // place of a PSNR.
    if (a.ok() && m.ok() && (m->width != a->width || m->height != a->height))
        std::printf("ImageMagick wrote %d x %d: it leaves the EXIF orientation of a HEIC unapplied\n", m->width,
                    m->height);
    else if (a.ok() && m.ok())
        std::printf("PSNR ours vs ImageMagick: %.1f dB\n", psnr(*a, *m));

    fs::remove_all(root);
    return tools_ok ? 0 : 1;
}
