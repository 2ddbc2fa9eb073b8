#include "safety/move_data.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "core/json.h"
#include "core/logger.h"
#include "safety/snapshots.h"

namespace pivoine::commands {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view log_target = "move_data";
// The snapshots go along with the data they were taken of; they come last, being optional.
constexpr std::array<std::string_view, 4> entry_names = {"settings.json", "data.sqlite", "pictures", "snapshots"};

// The folder as one spelling: symbolic links and ".." resolved, no trailing separator.
fs::path normal_form(const fs::path& folder)
{
    std::error_code error;
    fs::path form = fs::weakly_canonical(folder, error);
    if (error)
        form = folder.lexically_normal();
    if (!form.has_filename() && form.has_relative_path())
        form = form.parent_path();
    return form;
}

Status refuse_unsafe_folders(const std::string& src_folder, const std::string& target_folder)
{
    // A relative or empty folder would resolve against the process's working folder (or the root).
    if (src_folder.empty() || !path_from_utf8(src_folder).is_absolute())
        return Error{"the data folder must be given as an absolute path"};
    if (target_folder.empty() || !path_from_utf8(target_folder).is_absolute())
        return Error{"the target folder must be given as an absolute path"};

    std::error_code error;
    const fs::path source = normal_form(path_from_utf8(src_folder));
    const fs::path target = normal_form(path_from_utf8(target_folder));
    // Clearing the target would remove the only copy of the data.
    if (fs::equivalent(path_from_utf8(src_folder), path_from_utf8(target_folder), error) || source == target)
        return Error{"the target folder is the data folder itself: nothing was moved"};
    if (lies_within(target, source / "pictures"))
        return Error{"the target folder lies inside the data folder's pictures: nothing was moved"};
    // The target's entries are cleared before anything moves: none of them may hold the source
    // (a data folder at /A/pictures/pivoine moved to /A), whatever links lead to the target.
    // A target entry that is itself a link is removed as a link, so it is compared as one.
    for (auto name : entry_names)
        if (lies_within(source, target / name))
            return Error{"the data folder lies inside the target folder's " + std::string(name) +
                         ", which the move would replace: nothing was moved"};
    return ok_status();
}

// What a data set in the target may hold besides the entries that move: a journal left by a
// crash beside the target's database would be played back into the one that arrives.
constexpr std::array<std::string_view, 3> journal_names = {"data.sqlite-journal", "data.sqlite-wal", "data.sqlite-shm"};

std::vector<std::string_view> data_set_names()
{
    std::vector<std::string_view> names(entry_names.begin(), entry_names.end());
    names.insert(names.end(), journal_names.begin(), journal_names.end());
    return names;
}

// The target's own data set, moved into a folder of its own inside the target before anything
// arrives, so that a move never destroys data that may be the only copy (an older data folder
// on a USB key, say). Kept after a move that succeeded; put back after one that failed.
class TargetSetAside {
public:
    explicit TargetSetAside(std::string target_folder) : m_target(std::move(target_folder)) {}

    // Makes the folder the target's data set will go to, when it has one.
    Status prepare()
    {
        for (auto name : data_set_names())
            if (std::error_code absent; fs::exists(fs::symlink_status(entry_path(m_target, name), absent)))
                m_present.push_back(name);
        if (m_present.empty())
            return ok_status();
        return make_folder();
    }

    Status set_aside()
    {
        if (m_present.empty())
            return ok_status();
        for (auto name : m_present) {
            if (auto error = system_rename(entry_path(m_target, name), m_folder / path_from_utf8(name))) {
                put_back();
                return Error{"the data already in " + m_target + " cannot be set aside: " + system_error_text(error) +
                             "; nothing was moved"};
            }
            m_moved.push_back(name);
        }
        if (auto error = sync_folder(path_from_utf8(m_target)); error || (error = sync_folder(m_folder))) {
            put_back();
            return Error{"the data already in " + m_target + " cannot be set aside: " + system_error_text(error)};
        }
        return ok_status();
    }

    // After a failed move: the target's data set goes back where it was.
    void put_back()
    {
        for (auto it = m_moved.rbegin(); it != m_moved.rend(); ++it)
            if (auto error = rename_without_replacing(m_folder / path_from_utf8(*it), entry_path(m_target, *it)))
                log_error(log_target, std::string(*it) + " stays in " + utf8_of(m_folder) + ": " + system_error_text(error));
        m_moved.clear();
        // Removed only when empty, as everything went back.
        if (std::error_code kept; !m_folder.empty() && fs::remove(m_folder, kept))
            m_folder.clear();
        (void)sync_folder(path_from_utf8(m_target));
    }

    // Where the target's former data set is kept, or empty when it had none.
    const fs::path& folder() const { return m_folder; }

private:
    Status make_folder()
    {
        const std::string base = "Pivoine-anciennes-donnees-" + snapshot_name(Clock::now());
        fs::path name = entry_path(m_target, base);
        for (int n = 2;; ++n) {
            std::error_code error;
            if (fs::create_directory(name, error))
                break;
            if (!error)
                error = std::make_error_code(std::errc::file_exists);
            if (error != std::errc::file_exists || n > 99)
                return Error{"the data already in " + m_target + " cannot be set aside: " + system_error_text(error) +
                             "; nothing was moved"};
            name = entry_path(m_target, base + "-" + std::to_string(n));
        }
        m_folder = name;
        return ok_status();
    }

    std::string m_target;
    fs::path m_folder;
    std::vector<std::string_view> m_present, m_moved;
};

// Puts back, newest first, the entries that had already moved. Returns what could not be.
std::string roll_back(const std::vector<std::string_view>& moved, const std::string& src_folder,
                      const std::string& target_folder, const RenameFunction& rename)
{
    std::string stranded;
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
        auto error = rename(entry_path(target_folder, *it), entry_path(src_folder, *it));
        if (!error)
            continue;
        std::string text = std::string(*it) + " stays in " + target_folder + " (" + system_error_text(error) + ")";
        log_error(log_target, "an entry could not be put back: " + text);
        stranded.append("; ").append(text);
    }
    return stranded;
}

std::error_code copy_tree(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    const fs::file_status status = fs::symlink_status(from, error);
    if (error)
        return error;
    if (status.type() == fs::file_type::regular)
        return copy_file_durably(from, to, static_cast<unsigned>(status.permissions()));
    if (status.type() == fs::file_type::symlink) {
        fs::copy_symlink(from, to, error);
        return error;
    }
    if (status.type() != fs::file_type::directory)
        return std::make_error_code(std::errc::not_supported);

    // Made closed, opened to what the original allowed once its contents are in.
    if (!fs::create_directory(to, error))
        return error ? error : std::make_error_code(std::errc::file_exists);
    fs::permissions(to, fs::perms::owner_all, error);
    if (error)
        return error;
    for (fs::directory_iterator it(from, error), end; !error && it != end; it.increment(error)) {
        if (auto failed = copy_tree(it->path(), to / it->path().filename()))
            return failed;
    }
    if (error)
        return error;
    fs::permissions(to, status.permissions(), error);
    if (error)
        return error;
    return sync_folder(to);
}

bool same_bytes(const fs::path& a, const fs::path& b)
{
    auto left = open_file(a, FileAccess::read);
    auto right = open_file(b, FileAccess::read);
    if (!left || !right)
        return false;
    std::vector<char> one(1 << 16), two(1 << 16);
    for (;;) {
        auto read_one = read_some(left->get(), one);
        if (!read_one)
            return false;
        const std::size_t got_one = *read_one;
        // Read exactly as much from the copy, so that short reads do not misalign the two.
        std::size_t got_two = 0;
        while (got_two < got_one) {
            auto more = read_some(right->get(), std::span(two).subspan(got_two, got_one - got_two));
            if (!more || *more == 0)
                return false;
            got_two += *more;
        }
        if (got_one == 0) {
            char extra;
            auto after = read_some(right->get(), std::span(&extra, 1));
            return after && *after == 0;
        }
        if (!std::equal(one.begin(), one.begin() + static_cast<std::ptrdiff_t>(got_one), two.begin()))
            return false;
    }
}

// The copy holds the same tree, sizes and bytes as the original.
bool same_tree(const fs::path& original, const fs::path& copy)
{
    std::error_code error;
    auto kind = fs::symlink_status(original, error).type();
    if (error || fs::symlink_status(copy, error).type() != kind || error)
        return false;
    switch (kind) {
    case fs::file_type::regular:
        return fs::file_size(original, error) == fs::file_size(copy, error) && !error && same_bytes(original, copy);
    case fs::file_type::symlink:
        return fs::read_symlink(original, error) == fs::read_symlink(copy, error) && !error;
    case fs::file_type::directory: {
        std::size_t count = 0;
        for (fs::directory_iterator it(original, error), end; !error && it != end; it.increment(error)) {
            ++count;
            if (!same_tree(it->path(), copy / it->path().filename()))
                return false;
        }
        if (error)
            return false;
        std::size_t copied = 0;
        for (fs::directory_iterator it(copy, error), end; !error && it != end; it.increment(error))
            ++copied;
        return !error && copied == count;
    }
    default:
        return false;
    }
}

// Another file system: copy all three, make them durable, check them, and only then remove
// the originals. A failure removes the copies and leaves the source whole.
Status move_by_copy(const std::string& src_folder, const std::string& target_folder,
                    const std::vector<std::string_view>& names)
{
    std::vector<std::string_view> started;
    auto remove_copies = [&] {
        std::error_code ignored;
        for (auto name : started)
            fs::remove_all(entry_path(target_folder, name), ignored);
    };

    for (auto name : names) {
        started.push_back(name);
        if (auto error = copy_tree(entry_path(src_folder, name), entry_path(target_folder, name))) {
            remove_copies();
            return Error{system_error_text(error)};
        }
    }
    if (auto error = sync_folder(target_folder)) {
        remove_copies();
        return Error{system_error_text(error)};
    }
    for (auto name : names) {
        if (!same_tree(entry_path(src_folder, name), entry_path(target_folder, name))) {
            remove_copies();
            return Error{"the copy of " + std::string(name) + " in " + target_folder +
                         " differs from the original: nothing was moved"};
        }
    }

    // Every entry has arrived whole; a leftover original is untidy but loses nothing.
    for (auto name : names) {
        std::error_code error;
        fs::remove_all(entry_path(src_folder, name), error);
        if (error)
            log_warn(log_target, "the original " + utf8_of(entry_path(src_folder, name)) +
                                     " could not be removed after copying: " + error.message());
    }
    return ok_status();
}

}  // namespace

std::error_code system_rename(const fs::path& from, const fs::path& to) { return rename_replacing(from, to); }

fs::path entry_path(std::string_view folder, std::string_view name) { return path_from_utf8(folder) / path_from_utf8(name); }

Status move_data(const std::string& src_folder, const std::string& target_folder, const ReleaseFolder& release_folder,
                 const RenameFunction& rename, const fs::path& journal)
{
    PIVOINE_TRY(refuse_unsafe_folders(src_folder, target_folder));
    std::function<void()> take_up_again;
    if (release_folder)
        take_up_again = release_folder(path_from_utf8(src_folder));
    // The program goes on working in the source folder when the move fails.
    auto failed = [&](Error error) -> Status {
        if (take_up_again)
            take_up_again();
        return error;
    };

    // The snapshots go along when there are any; a folder without them moves all the same.
    std::vector<std::string_view> names(entry_names.begin(), entry_names.end() - 1);
    std::error_code no_snapshots;
    if (fs::exists(entry_path(src_folder, "snapshots"), no_snapshots))
        names.push_back("snapshots");
    TargetSetAside target_data(target_folder);
    if (auto prepared = target_data.prepare(); !prepared)
        return failed(std::move(prepared).error());
    // Written before anything moves, and kept until the next start has seen config.json name
    // one folder or the other: a power cut at any moment is then finished or undone.
    if (!journal.empty()) {
        Json names_moving = Json::array();
        for (auto name : names)
            names_moving.push_back(std::string(name));
        Json entry{{"from", src_folder}, {"to", target_folder}, {"aside", utf8_of(target_data.folder())}, {"entries", names_moving}};
        if (auto written = write_file_atomically(utf8_of(journal), to_compact_json(entry)); !written) {
            target_data.put_back();
            return failed(std::move(written).error());
        }
    }
    auto forget_journal = [&] {
        std::error_code ignored;
        if (!journal.empty())
            fs::remove(journal, ignored);
    };
    if (auto aside = target_data.set_aside(); !aside) {
        forget_journal();
        return failed(std::move(aside).error());
    }
    auto failed_and_put_back = [&](Error error) -> Status {
        target_data.put_back();
        forget_journal();
        return failed(std::move(error));
    };

    std::vector<std::string_view> moved;
    for (auto name : names) {
        auto error = rename(entry_path(src_folder, name), entry_path(target_folder, name));
        if (!error) {
            moved.push_back(name);
            continue;
        }
        std::string stranded = roll_back(moved, src_folder, target_folder, rename);
        if (error == std::errc::cross_device_link && stranded.empty()) {
            auto copied = move_by_copy(src_folder, target_folder, names);
            if (!copied)
                return failed_and_put_back(std::move(copied).error());
            break;
        }
        // An entry that could not be put back holds the target's name: the target's own
        // stays aside rather than be renamed onto it.
        if (!stranded.empty())
            return failed(Error{system_error_text(error) + stranded});
        return failed_and_put_back(Error{system_error_text(error)});
    }
    // The renames are lasting only once both folders are.
    for (const auto& folder : {target_folder, src_folder})
        if (auto error = sync_folder(path_from_utf8(folder)))
            log_warn(log_target, "cannot flush " + folder + ": " + system_error_text(error));
    if (!target_data.folder().empty())
        log_info(log_target, "the data that were in " + target_folder + " are kept in " + utf8_of(target_data.folder()));
    log_info(log_target, "data folder moved from " + src_folder + " to " + target_folder);
    return ok_status();
}

namespace {

// The data folder that config.json names, or nothing when it cannot be read.
std::optional<fs::path> recorded_data_folder(const fs::path& config_file)
{
    std::ifstream in(config_file, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto config = parse_json(text);
    if (!config || !config->is_object() || !config->contains("dataPath") || !(*config)["dataPath"].is_string())
        return std::nullopt;
    return normal_form(path_from_utf8((*config)["dataPath"].get<std::string>()));
}

// Puts every entry of an interrupted move back in `from`, then the target's own data set
// back in `to`. An entry found in both folders is left where both are (a copy cut off, most
// likely: the source's is then whole); nothing is ever removed.
void undo_move(const std::string& from, const std::string& to, const fs::path& aside, const std::vector<std::string>& entries)
{
    std::vector<std::string_view> copy_back;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        std::error_code error;
        const bool in_source = fs::exists(fs::symlink_status(entry_path(from, *it), error));
        const bool in_target = fs::exists(fs::symlink_status(entry_path(to, *it), error));
        if (!in_target)
            continue;
        if (in_source) {
            log_warn(log_target, utf8_of(entry_path(to, *it)) + " is left beside " + utf8_of(entry_path(from, *it)));
            continue;
        }
        auto failed = rename_without_replacing(entry_path(to, *it), entry_path(from, *it));
        if (failed == std::errc::cross_device_link)
            copy_back.push_back(*it);
        else if (failed)
            log_error(log_target, *it + " stays in " + to + ": " + system_error_text(failed));
    }
    if (!copy_back.empty())
        if (auto copied = move_by_copy(to, from, copy_back); !copied)
            log_error(log_target, "an interrupted move cannot be undone: " + copied.error().message);
    if (!aside.empty()) {
        for (auto name : data_set_names())
            if (auto failed = rename_without_replacing(aside / path_from_utf8(name), entry_path(to, name));
                failed && failed != std::errc::no_such_file_or_directory)
                log_error(log_target, std::string(name) + " stays in " + utf8_of(aside) + ": " + system_error_text(failed));
        // Removed only when empty, as everything went back.
        std::error_code kept;
        fs::remove(aside, kept);
    }
    for (const auto& folder : {from, to})
        (void)sync_folder(path_from_utf8(folder));
}

}  // namespace

void finish_interrupted_move(const fs::path& journal, const fs::path& config_file)
{
    std::error_code error;
    if (!fs::exists(journal, error))
        return;
    std::ifstream in(journal, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();
    auto entry = parse_json(text);
    const bool readable = entry && entry->is_object() && (*entry)["from"].is_string() && (*entry)["to"].is_string() &&
                          (*entry)["aside"].is_string() && (*entry)["entries"].is_array();
    if (readable) {
        const std::string from = (*entry)["from"].get<std::string>();
        const std::string to = (*entry)["to"].get<std::string>();
        std::vector<std::string> entries;
        for (const auto& name : (*entry)["entries"])
            if (name.is_string() && std::find(entry_names.begin(), entry_names.end(), name.get<std::string>()) != entry_names.end())
                entries.push_back(name.get<std::string>());
        if (recorded_data_folder(config_file) == normal_form(path_from_utf8(to))) {
            log_info(log_target, "the move of the data folder to " + to + " was completed");
        } else {
            log_warn(log_target, "a move of the data folder from " + from + " to " + to + " was interrupted: it is undone");
            undo_move(from, to, path_from_utf8((*entry)["aside"].get<std::string>()), entries);
        }
    } else {
        log_error(log_target, "the record of an interrupted move cannot be read: " + utf8_of(journal));
    }
    fs::remove(journal, error);
}

}  // namespace pivoine::commands
