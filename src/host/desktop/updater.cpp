/*
 * Answers the two update calls from background tasks, each through its own reply. A check asks the
 * feed and stores the outcome in offer_. An install works from that stored offer, so a check that
 * found one has to come first, and the mutex guards offer_ between the two.
 */
#include "host/desktop/updater.h"

#include "runtime/blocking.h"

namespace tesmoro::host {

using bridge::Json;

Updater::Updater(App& app, UpdateSettings settings, std::string current_version, std::string executable)
    : app_(app),
      settings_(std::move(settings)),
      current_version_(std::move(current_version)),
      executable_(std::move(executable)) {}

void Updater::check(bridge::Call& call) {
  app_.tasks().spawn([this, taken = std::move(call)]() mutable {
    runtime::BlockingScope waiting_on_the_network;
    auto result = check_update_feed(settings_, current_version_, feed_get);
    // A failed check returns before the store, so an offer found earlier stays available.
    if (!result) return taken.reply.reject(result.error());
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty result is stored too, which withdraws an older offer.
    offer_ = *result;
    if (!offer_) return taken.reply.resolve(Json(nullptr));
    taken.reply.resolve(Json{{"version", offer_->version},
                             {"currentVersion", offer_->current_version},
                             {"date", offer_->pub_date},
                             {"body", offer_->notes}});
  });
}

void Updater::download_and_install(bridge::Call& call) {
  std::optional<UpdateOffer> offer;
  {
    // Copied under a short lock, so the mutex is free during the download.
    std::lock_guard<std::mutex> lock(mutex_);
    offer = offer_;
  }
  if (!offer) return call.reply.reject("No update to install: check for updates first");
  app_.tasks().spawn([this, offer = std::move(*offer), taken = std::move(call)]() mutable {
    runtime::BlockingScope waiting_on_the_network;
    auto installed = install_update(offer, settings_, executable_, feed_get);
    if (!installed) return taken.reply.reject(installed.error());
    taken.reply.resolve(Json(nullptr));
  });
}

}  // namespace tesmoro::host
