#pragma once
// Notebooks exported as PDF files: the print window names each file, the host checks that
// the name stays inside the chosen folder, prints the window's page into a hidden file through
// the transport's print operation, then names it without ever replacing an existing file.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace pivoine {

class Host;

// A file name the pages may ask for: one component, ending ".pdf", with none of the
// characters that file systems refuse and room left for a number.
Status check_pdf_file_name(std::string_view name);

// Creates the empty file a notebook named `name` is printed into, hidden in `folder` under
// ".{name}.part-XXXXXX", and answers its path.
Result<std::filesystem::path> create_partial_pdf(const std::filesystem::path& folder, std::string_view name);

// Removes from `folder` the hidden partial notebooks (".{name}.pdf.part-XXXXXX", regular
// files only) last written more than `age` ago: a crash or a power cut in the middle of a
// print leaves one behind, and a folder sent whole would carry it to a family. Fresher ones
// may be a print still going on. Answers how many went; a file that cannot go is left.
int discard_stale_partial_pdfs(const std::filesystem::path& folder, std::chrono::seconds age);

// Flushes the printed `partial` file to the disk and renames it to `name` in `folder`, or,
// when that name is taken, to "{stem} (2).pdf", "{stem} (3).pdf"… An existing file (or a
// link of that name) is never replaced nor followed. Answers the file's final path.
Result<std::filesystem::path> publish_pdf(const std::filesystem::path& partial, const std::filesystem::path& folder,
                                          std::string_view name);

// Registers `can_export_pdf` ({sendsPage}, or the transport's French refusal) and `export_pdf`
// ({folder, fileName, page} → the written file's path), which prints the calling print window,
// or, where the transport prints copies (sendsPage), the HTML `page` it sent.
void register_pdf_export_commands(Host& host);

}  // namespace pivoine
