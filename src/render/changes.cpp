#include "render/changes.h"

#include "stor/item/item.h"

namespace render {

util::Result<std::set<stor::ID>> Changed(stor::Queryable& q, const stor::ID& id) {
  std::set<stor::ID> out;
  // A watermark is no item of its own: what it changes is its pictures.
  if (TRY(stor::item::Exists(q, id))) out.insert(id);
  for (auto& part : TRY(stor::item::StoredWith(q, id))) out.insert(std::move(part));
  return out;
}

util::Result<std::set<stor::ID>> Due(stor::Queryable& q, std::int64_t from, std::int64_t to) {
  auto ids = TRY(stor::item::PostsDue(q, from, to));
  return std::set<stor::ID>(ids.begin(), ids.end());
}

}  // namespace render
