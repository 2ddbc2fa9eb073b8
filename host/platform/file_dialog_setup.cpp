#include <algorithm>
#include <string_view>

#include "platform/file_dialog.h"

namespace pivoine::platform {

namespace {

// A pattern's own characters, and what would split one pattern into several or widen it.
bool usable_extension(std::string_view extension)
{
    if (extension == "*")
        return true;
    return !extension.empty() &&
           extension.find_first_of(";*?\"<>|/\\:") == std::string_view::npos &&
           std::none_of(extension.begin(), extension.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

std::string patterns_of(const std::vector<std::string>& extensions)
{
    std::string patterns;
    for (const std::string& extension : extensions) {
        if (!usable_extension(extension))
            continue;
        if (!patterns.empty())
            patterns.push_back(';');
        patterns += extension == "*" ? "*.*" : "*." + extension;
    }
    return patterns;
}

std::string with_backslashes(std::string path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

}  // namespace

FileDialogSetup file_dialog_setup(const PickerRequest& request,
                                  const std::function<DefaultPathKind(const std::string&)>& kind_of)
{
    FileDialogSetup setup;
    setup.folders = request.directory;
    setup.title = request.title;
    if (!request.directory) {
        for (const PickerFilter& filter : request.filters) {
            std::string patterns = patterns_of(filter.extensions);
            if (patterns.empty())
                continue;
            setup.filters.push_back({filter.name.empty() ? patterns : filter.name, std::move(patterns)});
        }
    }
    if (!request.default_path || request.default_path->empty())
        return setup;
    const std::string path = with_backslashes(*request.default_path);
    switch (kind_of(*request.default_path)) {
    case DefaultPathKind::unusable:
        break;
    case DefaultPathKind::folder:
        setup.folder = path;
        break;
    case DefaultPathKind::not_folder: {
        std::string trimmed = path;
        while (trimmed.size() > 1 && trimmed.back() == '\\')
            trimmed.pop_back();
        const auto last = trimmed.rfind('\\');
        if (last == std::string::npos)
            break;
        std::string folder = trimmed.substr(0, last);
        // "C:\x" lies in "C:\", not in "C:" (the current folder of drive C).
        if (folder.empty() || folder.back() == ':')
            folder.push_back('\\');
        // The parent of a share's root ("\\server") is no folder a dialog opens.
        if (folder.find_first_not_of('\\') != std::string::npos && !(folder.starts_with("\\\\") && folder.find('\\', 2) == std::string::npos))
            setup.folder = std::move(folder);
        if (!request.directory && last + 1 < trimmed.size())
            setup.file_name = trimmed.substr(last + 1);
        break;
    }
    }
    return setup;
}

}  // namespace pivoine::platform
