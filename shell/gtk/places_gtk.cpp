/*
 * Answers where things are on a GTK desktop: the user's standard folders through GLib, the running
 * program's path through the platform layer. Both functions give an empty optional when there is
 * no answer, so callers must handle that case.
 */
#include "platform/process.hpp"
#include "shell/places.hpp"

#include <glib.h>

namespace kovel::shell {

std::optional<std::string> user_folder(UserFolder folder) {
    // Same value as the Desktop case, so a folder value that matches no case asks for the desktop
    // folder.
    GUserDirectory directory = G_USER_DIRECTORY_DESKTOP;
    switch (folder) {
    case UserFolder::Desktop:
        directory = G_USER_DIRECTORY_DESKTOP;
        break;
    case UserFolder::Documents:
        directory = G_USER_DIRECTORY_DOCUMENTS;
        break;
    case UserFolder::Download:
        directory = G_USER_DIRECTORY_DOWNLOAD;
        break;
    case UserFolder::Music:
        directory = G_USER_DIRECTORY_MUSIC;
        break;
    case UserFolder::Pictures:
        directory = G_USER_DIRECTORY_PICTURES;
        break;
    case UserFolder::PublicShare:
        directory = G_USER_DIRECTORY_PUBLIC_SHARE;
        break;
    case UserFolder::Templates:
        directory = G_USER_DIRECTORY_TEMPLATES;
        break;
    case UserFolder::Videos:
        directory = G_USER_DIRECTORY_VIDEOS;
        break;
    }
    // GLib reads the user-dirs file once per process and owns the string it returns.
    if (const char* path = g_get_user_special_dir(directory))
        return std::string(path);
    // GLib gives null for a folder that is not configured.
    return std::nullopt;
}

std::optional<std::string> executable_path() {
    auto path = platform::executable_file();
    if (!path)
        return std::nullopt;
    return path->string();
}

} // namespace kovel::shell
