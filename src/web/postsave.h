// Saving posts: from the edit form, and one new post per file of the list
// page's multi-file upload.
#pragma once

#include "stor/post/post.h"
#include "stor/site/site.h"
#include "web/formfault.h"
#include "web/handler.h"

namespace web {

// What a new post takes from the site's settings: copyright, creator,
// rating, and its picture's preview variant and watermark.
void SetSiteDefaults(stor::post::Post& p, const stor::site::Site& site);

// POST /admin/post/save/: the form's fields and uploads into the post of
// the form's "id" (a new one when it does not exist), saved with its
// references in one transaction, then published.
void SavePost(const Env& env, Request& req, Response& res);

// Answers a post form that was not saved with the edit page of p as the
// owner filled it in, the faults marked (see AnswerFaults); stored tells
// whether the post exists in the database.
void AnswerPostFaults(const Env& env, Request& req, Response& res, const stor::post::Post& p, bool stored,
                      const Faults& faults);

// POST /admin/post/upload/: every file of the field "data" becomes a new
// draft post, stored in form order, each in its own transaction and
// published after its commit. The first failing file ends the request;
// the files before it stay stored, none after it is.
void UploadPosts(const Env& env, Request& req, Response& res);
// GET /admin/post/upload/progress/{token}/: the state of each file of the
// upload the page named token, as JSON {"files": [{"name", "state",
// "text"}], "done"}; 404 for a token not (or no longer) known.
void UploadState(const Env& env, Request& req, Response& res);

}  // namespace web
