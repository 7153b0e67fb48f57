// Saving a feed from its edit form.
#pragma once

#include "stor/feed/feed.h"
#include "web/formfault.h"
#include "web/handler.h"

namespace web {

// POST /admin/feed/save/: the form's fields and logo upload into the feed of
// the form's "id" (a new one when it does not exist), saved with the
// references of its description in one transaction, then published.
void SaveFeed(const Env& env, Request& req, Response& res);

// Answers a feed form that was not saved with the edit page of f as the
// owner filled it in, the faults marked (see AnswerFaults); stored tells
// whether the feed exists in the database.
void AnswerFeedFaults(const Env& env, Request& req, Response& res, const stor::feed::Feed& f, bool stored,
                      const Faults& faults);

}  // namespace web
