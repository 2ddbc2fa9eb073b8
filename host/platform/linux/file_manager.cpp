#include <gio/gio.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/logger.h"
#include "platform/platform.h"

// Showing a file: the freedesktop file-manager interface selects it; when no file manager
// answers on the session bus, its folder is opened with the desktop's default handler. When
// neither could, the system's text says why. Nothing goes through a shell.

namespace pivoine::platform {

namespace {

constexpr std::string_view log_target = "show_in_folder";
// A file manager answers ShowItems at once (or is started by the bus for it); waiting longer
// would only hold the window.
constexpr int file_manager_timeout_ms = 3000;

struct GFreeDeleter {
    void operator()(gchar* text) const { g_free(text); }
};
using GText = std::unique_ptr<gchar, GFreeDeleter>;

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

std::string take_message(GError* error)
{
    std::string text = error ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

Result<std::string> to_uri(const std::filesystem::path& path)
{
    GError* error = nullptr;
    GText uri(g_filename_to_uri(path.c_str(), nullptr, &error));
    if (!uri)
        return Error{take_message(error)};
    return std::string(uri.get());
}

Status open_folder_of(const std::filesystem::path& path)
{
    auto folder = path.has_parent_path() ? path.parent_path() : path;
    auto uri = to_uri(folder);
    if (!uri)
        return std::move(uri).error();
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri->c_str(), nullptr, &error))
        return Error{take_message(error)};
    return ok_status();
}

}  // namespace

Status show_in_file_manager(const std::string& path)
{
    std::error_code ignored;
    std::filesystem::path full = std::filesystem::absolute(path, ignored);
    if (full.empty())
        full = path;
    auto uri = to_uri(full);
    if (!uri)
        return std::move(uri).error();

    GError* error = nullptr;
    std::unique_ptr<GDBusConnection, ObjectUnref> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!bus) {
        // Without a session bus the default handler is the only way left; its failure is the answer.
        g_clear_error(&error);
        return open_folder_of(full);
    }

    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&uris, "s", uri->c_str());
    // The reply is awaited, briefly: only it tells whether a file manager showed the file.
    GVariant* reply = g_dbus_connection_call_sync(bus.get(), "org.freedesktop.FileManager1",
                                                  "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
                                                  "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, file_manager_timeout_ms, nullptr, &error);
    if (reply) {
        g_variant_unref(reply);
        return ok_status();
    }
    std::string reason = take_message(error);
    auto opened = open_folder_of(full);
    if (opened)
        return ok_status();
    log_warn(log_target, "no file manager could show the file: " + reason + "; " + opened.error().message);
    return opened;
}

}  // namespace pivoine::platform
