#include <pthread.h>

#include <cstring>
#include <string>

#include "kerangka/backend.hpp"
#include "os_error.hpp"

namespace kerangka::platform {

// The stack is allocated by the thread library at the size asked for; on
// Linux the pages are only committed as they are touched, as a Windows
// reservation would be.
Result<void> run_on_thread(std::string_view name, std::size_t stack_size, std::function<void()> body) {
  struct Start {
    std::string name;
    std::function<void()> body;
  };
  pthread_attr_t attr;
  if (int e = pthread_attr_init(&attr); e != 0) return make_error(ErrorKind::Os, os_error_text(e));
  if (int e = pthread_attr_setstacksize(&attr, stack_size); e != 0) {
    pthread_attr_destroy(&attr);
    return make_error(ErrorKind::Os, os_error_text(e));
  }
  auto* start = new Start{std::string(name), std::move(body)};
  pthread_t thread{};
  const int e = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        auto* s = static_cast<Start*>(data);
        // Thread names are limited to 15 bytes.
        pthread_setname_np(pthread_self(), s->name.substr(0, 15).c_str());
        s->body();
        delete s;
        return nullptr;
      },
      start);
  pthread_attr_destroy(&attr);
  if (e != 0) {
    delete start;
    return make_error(ErrorKind::Os, os_error_text(e));
  }
  pthread_join(thread, nullptr);
  return ok();
}

}  // namespace kerangka::platform
