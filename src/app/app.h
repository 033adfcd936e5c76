#pragma once
// The application handle commands receive: the shared states registered at start, the host, the task pool
// and the command table the dispatcher serves.

#include <cassert>
#include <memory>
#include <span>
#include <typeindex>
#include <unordered_map>

#include "app/host.h"
#include "bridge/argument_reader.h"
#include "runtime/task_pool.h"

namespace tesmoro {

struct CommandRow;

// The page's channel a command streams to; sends are queued by the host, in order.
class Channel {
 public:
  Channel(Host& host, std::uint32_t id) : host_(&host), id_(id) {}
  void send(const bridge::Json& message) const { host_->send_channel(id_, bridge::write_json(message)); }
  // A credited delivery (see Host::send_credited).
  void send_credited(std::string delivery, std::size_t units) const {
    host_->send_credited(id_, std::move(delivery), units);
  }
  // A global event that follows this channel's credited deliveries.
  void emit_after(std::string name, const bridge::Json& payload) const {
    host_->emit_event_after(id_, std::move(name), bridge::write_json(payload));
  }
  std::size_t unacknowledged() const { return host_->channel_unacknowledged(id_); }
  std::size_t backlog() const { return host_->channel_backlog(id_); }
  void release() const { host_->release_channel(id_); }
  bool wake_on_progress(std::function<void()> wake) const { return host_->wake_on_progress(id_, std::move(wake)); }
  std::uint32_t id() const { return id_; }

 private:
  Host* host_;
  std::uint32_t id_;
};

class App {
 public:
  // `commands` is the table the dispatcher serves; `tasks` the pool for asynchronous commands (null: the
  // process-wide pool, created on first use).
  explicit App(std::span<const CommandRow> commands, runtime::TaskPool* tasks = nullptr)
      : commands_(commands), tasks_(tasks) {}
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Registers a shared state; false when a state of this type is registered already.
  template <class T>
  bool manage(std::shared_ptr<T> state) {
    return states_.emplace(std::type_index(typeid(T)), std::move(state)).second;
  }
  // A registered state. Every state is registered before the host starts, so the lookup cannot fail.
  template <class T>
  T& state() const {
    auto it = states_.find(std::type_index(typeid(T)));
    assert(it != states_.end() && "state used before it was registered");
    return *static_cast<T*>(it->second.get());
  }

  void attach_host(Host& host) { host_ = &host; }
  Host& host() const {
    assert(host_ && "host used before it was attached");
    return *host_;
  }
  Channel channel(bridge::ChannelRef ref) const { return Channel(host(), ref.id); }
  void emit(std::string name, const bridge::Json& payload) const {
    host().emit_event(std::move(name), bridge::write_json(payload));
  }

  runtime::TaskPool& tasks() const { return tasks_ ? *tasks_ : runtime::TaskPool::shared(); }
  std::span<const CommandRow> commands() const { return commands_; }

 private:
  std::span<const CommandRow> commands_;
  runtime::TaskPool* tasks_;
  Host* host_ = nullptr;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace tesmoro
