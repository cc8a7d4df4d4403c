#include <utility>

#include "kerangka/app.hpp"

namespace kerangka {

std::uint32_t ResourceTable::add(std::shared_ptr<void> resource) {
  const std::uint32_t id = next_id_++;
  entries_.emplace_back(id, std::move(resource));
  return id;
}

// The entries are moved out first: a destructor that touches the table then
// finds it already empty.
void ResourceTable::clear() {
  auto entries = std::move(entries_);
  entries_.clear();
  entries.clear();
}

bool ResourceTable::empty() const { return entries_.empty(); }

}  // namespace kerangka
