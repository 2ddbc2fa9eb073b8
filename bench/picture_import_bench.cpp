// Times `copy_picture`'s import of a 4000 x 3000 orientation-6 photograph against ImageMagick
// and libvips doing the same job, in the same run, and prints each one's peak memory and the
// agreement between the DCT-scaled decode and a full-resolution triangle resample.
//
//   picture_import_bench [runs]
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "pictures/image_codec.h"
#include "pictures/picture_import.h"
#include "pictures/picture_fixtures.h"
#include "import_bench.h"
#include "process_timing.h"

namespace fs = std::filesystem;
using namespace pivoine;
using namespace pivoine::picture_testing;
using namespace pivoine::bench;

namespace {

// The format is fixed because every output compared here is written as a JPEG.
Result<Image> decoded(const fs::path& path) { return decode_picture_file(path, PictureFormat::jpeg); }

}  // namespace

int main(int argc, char** argv)
{
    // The timed child of this same program leaves here after one import, before it could build a
    // folder or a photograph of its own.
    if (auto status = child_import(argc, argv))
        return *status;
    // No argument gives 9 runs; 0, a negative number or plain text gives 1.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;

    fs::path root = bench_folder();
    if (root.empty())
        return 1;

    const fs::path src = root / "photo.jpg";
    // Orientation 6 asks for a quarter turn, so the stored 4000 x 3000 is shown as 3000 x 4000,
    // the same 3:4 shape as the 465 x 620 box given to the tools below.
    write_bytes(src, jpeg_with_orientation(photo_like(4000, 3000), 6));
    std::printf("source: 4000 x 3000 JPEG, EXIF orientation 6, %.1f MB; %d runs each, median\n\n",
                fs::file_size(src) / 1e6, runs);

    // In process: what the user-interface thread waits for.
    std::vector<double> times, cpu;
    const fs::path ours = root / "ours.jpg";
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        double cpu_start = own_cpu_ms();
        auto answer = import_picture(src.string(), ours.string());
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        cpu.push_back(own_cpu_ms() - cpu_start);
        // Checked after both clocks are read, so the check adds nothing to the figures. The first
        // import that fails or does nothing ends the program, so the medians below rest on real
        // imports only.
        require_imported(answer, "copy_picture in process");
    }
    const double in_process = median(times);
    const double in_process_cpu = median(cpu);

    ImportOptions every_pixel;
    // The same import with the decoder's scaled shortcut turned off: it gives both the cost of
    // decoding at full size and the picture the shortcut's result is judged against.
    every_pixel.dct_scaling = false;
    // The vectors are used again; samples left from the first loop would mix into these medians.
    times.clear();
    cpu.clear();
    // Kept apart from ours.jpg, as both results are read back for the PSNR at the end.
    const fs::path full = root / "full.jpg";
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        double cpu_start = own_cpu_ms();
        auto answer = import_picture(src.string(), full.string(), every_pixel);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        cpu.push_back(own_cpu_ms() - cpu_start);
        require_imported(answer, "copy_picture in process, every pixel decoded");
    }
    const double in_process_full = median(times);
    const double in_process_full_cpu = median(cpu);

    // Fresh processes, to compare with the tools on equal terms (start-up included).
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<Figures> table;
    // Goes in first because the ratios of the later rows are taken against table[0]. It also
    // writes ours.jpg again, with the same import as the loop above.
    table.push_back(measure("copy_picture (own process)", {self, "--import", src.string(), ours.string()}, runs));
    // Without a valid first row the tools have nothing to be compared with, so the run ends here
    // instead of printing empty ratios.
    if (!table.back().ok) {
        std::fprintf(stderr, "copy_picture in its own process failed\n");
        return 1;
    }
    const fs::path magick = root / "magick.jpg";
    table.push_back(measure("ImageMagick convert",
                            {"/usr/bin/convert", src.string(), "-auto-orient", "-filter", "Triangle", "-resize",
                             "465x620", "-quality", "75", magick.string()},
                            runs));
    const fs::path vips = root / "vips.jpg";
    // The bracketed suffix is libvips' way of passing save options in a file name: the quality is
    // 75, as for ImageMagick, and the file itself is still vips.jpg.
    table.push_back(measure("vipsthumbnail",
                            {"/usr/bin/vipsthumbnail", src.string(), "--size", "465x620", "-o",
                             vips.string() + "[Q=75]"},
                            runs));

    // Wall time suffers when other work shares the cores; CPU time (user + system) less so.
    double load[1] = {0};
    // Only the first figure, the one-minute average, is asked for. It tells the reader whether
    // other work may have disturbed the wall times.
    getloadavg(load, 1);
    std::printf("load average at the end: %.2f\n", load[0]);
    std::printf("%-28s %10s %10s %13s %10s %10s\n", "", "wall ms", "CPU ms", "peak RSS MiB", "wall/ours",
                "CPU/ours");
    std::printf("%-28s %10.1f %10.1f %13s %10s %10s\n", "copy_picture (in process)", in_process, in_process_cpu, "-",
                "1.00", "1.00");
    // Measured against the in-process import, not the child: 240 ms beside 80 ms prints 3.00, the
    // gain from scaling while decoding.
    std::printf("%-28s %10.1f %10.1f %13s %10.2f %10.2f\n", "  every pixel decoded", in_process_full,
                in_process_full_cpu, "-", in_process_full / in_process, in_process_full_cpu / in_process_cpu);
    // Failed rows are printed as such and remembered for the exit status, so the remaining
    // comparisons still appear.
    const bool tools_ok = print_process_rows(table);
    std::printf("(ratios of the tools are against copy_picture in its own process)\n");

    auto a = decoded(ours);
    auto b = decoded(full);
    // Both of our own pictures must be readable, otherwise the run fails. The tools' outputs are
    // optional: one that cannot be read only loses its PSNR line.
    if (!a.ok() || !b.ok()) {
        std::fprintf(stderr, "an imported picture cannot be read back: %s\n",
                     (!a.ok() ? a.error() : b.error()).message.c_str());
        return 1;
    }
    auto m = decoded(magick);
    auto v = decoded(vips);
    std::printf("\noutput: %d x %d\n", a.ok() ? a->width : 0, a.ok() ? a->height : 0);
    if (a.ok() && b.ok())
        std::printf("PSNR DCT-scaled vs full-resolution triangle: %.1f dB\n", psnr(*a, *b));
    if (a.ok() && m.ok())
        std::printf("PSNR ours vs ImageMagick (%d x %d): %.1f dB\n", m->width, m->height, psnr(*a, *m));
    if (a.ok() && v.ok())
        std::printf("PSNR ours vs vipsthumbnail (%d x %d): %.1f dB\n", v->width, v->height, psnr(*a, *v));

    // Comes after the last read, since the source and all the outputs compared above live in this
    // folder.
    fs::remove_all(root);
    return tools_ok ? 0 : 1;
}
