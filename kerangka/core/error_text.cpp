#include "kerangka/command.hpp"

namespace kerangka {

std::string error_text(const Error& error) {
  if (error.kind == "Runtime") return "runtime error: " + error.message;
  return error.message;
}

}  // namespace kerangka
