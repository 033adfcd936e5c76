/*
 * Rejects both the check and the install command with not_supported for the call's command name;
 * neither reads the settings or version the constructor stores.
 */
#include "host/gtk/updater.h"

#include "host/gtk/host_functions.h"

namespace tesmoro::host {

Updater::Updater(App& app, UpdateSettings settings, std::string current_version)
    : app_(app), settings_(std::move(settings)), current_version_(std::move(current_version)) {}
void Updater::check(bridge::Call& call) { call.reply.reject(not_supported(call.command)); }
void Updater::download_and_install(bridge::Call& call) { call.reply.reject(not_supported(call.command)); }

}  // namespace tesmoro::host
