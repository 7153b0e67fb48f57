#include "render/changes.h"

#include "stor/item/item.h"

namespace render {

util::Result<std::set<stor::ID>> Changed(stor::Queryable& q, const stor::ID& id, const stor::Time& since) {
  std::set<stor::ID> out;
  // A watermark is no item of its own: what it changes is its pictures.
  if (TRY(stor::item::Exists(q, id))) out.insert(id);
  auto parts = TRY(stor::item::StoredWith(q, id));
  if (!since.IsSet()) {
    out.insert(parts.begin(), parts.end());
    return out;
  }
  // A picture the save left alone keeps its files: named as changed, it
  // would be encoded again whenever its variants were written in the very
  // second it last changed (their freshness is told in whole seconds).
  for (const auto& part : TRY(stor::item::FetchIn(q, std::set<stor::ID>(parts.begin(), parts.end())))) {
    if (part->Mod.Unix() >= since.Unix()) out.insert(part->ID);
  }
  return out;
}

util::Result<std::set<stor::ID>> Due(stor::Queryable& q, std::int64_t from, std::int64_t to) {
  auto ids = TRY(stor::item::PostsDue(q, from, to));
  return std::set<stor::ID>(ids.begin(), ids.end());
}

}  // namespace render
