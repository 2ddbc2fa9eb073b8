/*
 * Answers WebKit's requests for the two custom schemes. Embedded pages come from a PageTable held
 * in memory; local files are read from disk, or sent as a reduced JPEG when the query asks for a
 * print box. Each path ends in an error or in a stream passed to finish_with_stream. Reduction
 * runs on the worker pool, but the answer is posted back to the main loop, with an extra reference
 * keeping the request alive in between.
 */
#include "desktop/app_schemes.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <memory>
#include <string>

#include "desktop/app_urls.h"
#include "desktop/gobject_ptr.h"
#include "core/logger.h"
#include "core/main_loop.h"
#include "core/page_table.h"
#include "core/worker_pool.h"

namespace pivoine::desktop {

namespace {

// Every failure reaches WebKit as the same "not found" code; only the message tells the causes
// apart. WebKit does not take over the error, so it is freed here.
void finish_with_error(WebKitURISchemeRequest* request, const std::string& message)
{
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// Sends the stream as a 200 answer. `headers` may be null; otherwise the response takes it over,
// so callers must neither free nor reuse it.
void finish_with_stream(WebKitURISchemeRequest* request, GInputStream* stream, gint64 size,
                        const std::string& content_type, SoupMessageHeaders* headers)
{
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream, size));
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
    if (headers)
        webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// `table` is the pointer given at registration. A null URI is treated as empty text, which
// app_path refuses, so it ends as an error like any foreign URL.
void serve_page(WebKitURISchemeRequest* request, gpointer table)
{
    const auto& pages = *static_cast<const PageTable*>(table);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    auto path = app_path(uri ? uri : "");
    if (!path) {
        finish_with_error(request, path.error().message);
        return;
    }
    auto page = pages.serve(*path);
    if (!page) {
        finish_with_error(request, page.error().message);
        return;
    }
    // The body moves into GBytes, which owns it from here on, so the stream reads it without a copy.
    auto body = std::make_unique<std::string>(std::move(page->body));
    // The string sits on the heap, so its characters stay put even when it is short enough to be
    // stored inside the string object. Pointer and length are read before release(), because the
    // order in which a call's arguments are evaluated is not fixed.
    const char* data = body->data();
    gsize length = body->size();
    GBytes* bytes = g_bytes_new_with_free_func(
        data, length, [](gpointer owned) { std::unique_ptr<std::string>(static_cast<std::string*>(owned)); },
        body.release());
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    gint64 size = static_cast<gint64>(g_bytes_get_size(bytes));
    // The stream holds its own reference to the bytes, so this one can go; the body is freed when
    // the last reference is dropped.
    g_bytes_unref(bytes);

    SoupMessageHeaders* headers = nullptr;
    // Only HTML pages carry the policy header. For other content `headers` stays null and
    // finish_with_stream sets none.
    if (page->is_html) {
        headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Security-Policy", page_policy().c_str());
    }
    finish_with_stream(request, stream.get(), size, page->content_type, headers);
}

// Returns a new object owned by the caller, which hands it on to finish_with_stream.
SoupMessageHeaders* file_headers()
{
    // Our own pages may read pictures back (canvas, fetch); no other origin ever runs here.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(app_origin).c_str());
    return headers;
}

// Streams the file as it is on disk. `size` comes from the caller's earlier query; a file that can
// no longer be opened ends in an error answer.
void serve_stored_file(WebKitURISchemeRequest* request, const std::string& path, gint64 size)
{
    GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
    GError* error = nullptr;
    GObjectPtr<GFileInputStream> stream(g_file_read(file.get(), nullptr, &error));
    if (!stream) {
        finish_with_error(request, std::string("cannot read ") + path + ": " + (error ? error->message : "unknown error"));
        g_clear_error(&error);
        return;
    }
    finish_with_stream(request, G_INPUT_STREAM(stream.get()), size, PageTable::content_type_for(path), file_headers());
}

void serve_bytes(WebKitURISchemeRequest* request, const PictureBytes& bytes, const char* content_type)
{
    // The stream reads the shared bytes in place and holds them until it is done.
    auto owned = std::make_unique<PictureBytes>(bytes);
    // `owned` is a second handle on the same bytes, kept on the heap and deleted by the free
    // function, so `data` stays valid after the caller's handle is gone.
    const std::uint8_t* data = bytes->data();
    gsize length = bytes->size();
    GBytes* wrapped = g_bytes_new_with_free_func(
        data, length, [](gpointer kept) { std::unique_ptr<PictureBytes>(static_cast<PictureBytes*>(kept)); }, owned.release());
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(wrapped));
    g_bytes_unref(wrapped);
    finish_with_stream(request, stream.get(), static_cast<gint64>(length), content_type, file_headers());
}

// Checks the URL and the file first, then chooses: without a print box the file is streamed at
// once, with one the work moves to the pool and this function returns before the request is
// answered.
void serve_file(WebKitURISchemeRequest* request, gpointer user_data)
{
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    auto path = file_path_from_uri(uri ? uri : "");
    if (!path) {
        finish_with_error(request, path.error().message);
        return;
    }
    GObjectPtr<GFile> file(g_file_new_for_path(path->c_str()));
    GError* error = nullptr;
    GObjectPtr<GFileInfo> info(g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_TYPE "," G_FILE_ATTRIBUTE_STANDARD_SIZE,
                                                 G_FILE_QUERY_INFO_NONE, nullptr, &error));
    // A missing file and a directory get the same answer. `error` is set only in the first case,
    // and g_clear_error accepts null.
    if (!info || g_file_info_get_file_type(info.get()) != G_FILE_TYPE_REGULAR) {
        finish_with_error(request, "no such file: " + *path);
        g_clear_error(&error);
        return;
    }
    const gint64 size = g_file_info_get_size(info.get());
    // `uri` cannot be null here: a null one became empty text above and was refused.
    auto box = print_box_from_query(uri_query(uri));
    if (!box) {
        serve_stored_file(request, *path, size);
        return;
    }
    // A picture for the printer: reduced on the worker pool, answered on this loop.
    auto& files = *static_cast<FileScheme*>(user_data);
    // The answer comes after this handler returns, so the request needs a reference of its own.
    // The success and failure paths each drop it once, after finishing the request.
    g_object_ref(request);
    // The task captures values and a shared pointer to the copies, so it does not depend on this
    // function's locals.
    files.pool.submit([request, path = *path, box = *box, size, copies = files.copies] {
        auto copy = copies->get(path, box);
        main_loop::post([request, path, size, copy = std::move(copy)] {
            // Two levels to check: `copy` is false on an error, and a successful result may still
            // hold no picture. Both cases fall back to the original file, and only the error is
            // logged.
            if (copy && copy->has_value()) {
                serve_bytes(request, **copy, "image/jpeg");
            } else {
                if (!copy)
                    log_warn("pictures", "cannot reduce " + path + " for printing: " + copy.error().message);
                serve_stored_file(request, path, size);
            }
            g_object_unref(request);
        });
    }, [request](const std::string& reason) {
        // Runs on the worker's thread when the task throws, so it too posts its answer to the loop
        // instead of touching the request here.
        main_loop::post([request, reason] {
            finish_with_error(request, "cannot read the picture: " + reason);
            g_object_unref(request);
        });
    });
}

}  // namespace

void register_app_schemes(WebKitWebContext* context, const PageTable& pages, FileScheme& files)
{
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // The views are copied into std::string because the C functions need text that ends in NUL.
    for (std::string_view scheme : {app_scheme, file_scheme}) {
        std::string name(scheme);
        webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
    }
    // The callback data is an untyped, non-const pointer, hence the cast; serve_page turns it back
    // into a const table and only reads it.
    webkit_web_context_register_uri_scheme(context, std::string(app_scheme).c_str(), serve_page,
                                           const_cast<PageTable*>(&pages), nullptr);
    webkit_web_context_register_uri_scheme(context, std::string(file_scheme).c_str(), serve_file, &files, nullptr);
}

}  // namespace pivoine::desktop
