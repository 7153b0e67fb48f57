// Saving a feed from its edit form.
#pragma once

#include "web/handler.h"

namespace web {

// POST /admin/feed/save/: the form's fields and logo upload into the feed of
// the form's "id" (a new one when it does not exist), saved with the
// references of its description in one transaction, then published.
void SaveFeed(const Env& env, Request& req, Response& res);

}  // namespace web
