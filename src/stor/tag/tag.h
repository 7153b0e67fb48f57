// Tags: named labels that posts carry; each has a page of its posts.
#pragma once

#include <vector>

#include "stor/db.h"
#include "stor/fieldval.h"
#include "stor/item/item.h"
#include "util/error.h"
#include "util/log/log.h"

namespace stor::tag {

class Tag : public item::Tag {
 public:
  stor::Time Create;  // creation time (column ts); unset when read from a post's tag list

  Tag() = default;

  // Adds "missing tag name" under "tag.name" for a blank name.
  FieldVal& Valid(FieldVal& fv) const;
  FieldVal Valid() const;
  // Writes the tag in tx; a name another tag has fails with the database's
  // uniqueness error, an ID another item has with item::Claim's.
  util::Status Save(Tx& tx);
  // A group "tag" with the item's attributes.
  util::log::Attr LogGrp() const;
};

// The tag with the ID. No row: "id <id>: not found" (ErrNotFound).
util::Result<Tag> FetchByID(Queryable& q, const stor::ID& id);
// Every tag, by name.
util::Result<std::vector<Tag>> FetchAll(Queryable& q);

}  // namespace stor::tag
