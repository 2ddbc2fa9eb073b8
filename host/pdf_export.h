#pragma once
// Notebooks exported as PDF files: the print window names each file, the host checks that
// the name stays inside the chosen folder, never replaces an existing file, and prints the
// window's page into it through the transport's print operation.
#include <filesystem>
#include <string>
#include <string_view>

#include "result.h"

namespace pivoine {

class Host;

// A file name the pages may ask for: one component, ending ".pdf", with none of the
// characters that file systems refuse and room left for a number.
Status check_pdf_file_name(std::string_view name);

// Creates an empty file for `name` in `folder`, or, when that name is taken, for
// "{stem} (2).pdf", "{stem} (3).pdf"… Creation is exclusive, so an existing file (or a
// link of that name) is never opened, let alone replaced. Answers the file's path.
Result<std::filesystem::path> reserve_pdf_file(const std::filesystem::path& folder, std::string_view name);

// Registers `can_export_pdf` (true, or the transport's French refusal) and `export_pdf`
// ({folder, fileName} → the written file's path), which prints the calling print window.
void register_pdf_export_commands(Host& host);

}  // namespace pivoine
