#pragma once
// A signal handler that stays connected exactly as long as its holder lives.
// The holder keeps a reference to the instance, so disconnecting on the way
// out is safe even when the widget was destroyed first.
#include <utility>

#include <glib-object.h>

#include "gobject_ptr.hpp"

namespace kerangka::gtk {

class SignalConnection {
 public:
  SignalConnection(gpointer instance, const char* signal, GCallback callback, gpointer data,
                   GConnectFlags flags = static_cast<GConnectFlags>(0))
      : instance_(retain(G_OBJECT(instance))),
        id_(g_signal_connect_data(instance, signal, callback, data, nullptr, flags)) {}
  ~SignalConnection() {
    // A disposed widget has dropped its handlers already.
    if (instance_ && id_ != 0 && g_signal_handler_is_connected(instance_.get(), id_)) {
      g_signal_handler_disconnect(instance_.get(), id_);
    }
  }
  SignalConnection(SignalConnection&& other) noexcept
      : instance_(std::move(other.instance_)), id_(std::exchange(other.id_, 0)) {}
  SignalConnection& operator=(SignalConnection&&) = delete;
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;

 private:
  GObjectPtr<GObject> instance_;
  gulong id_;
};

}  // namespace kerangka::gtk
