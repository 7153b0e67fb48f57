/*
 * Swaps a plain-text error answer for an HTML page once a handler has filled the response.
 * DressError tests the answer and the request, picks wording by status, and renders the "error"
 * template with the old body as its detail. It has to run before the answer is written out, since
 * it replaces the body in place.
 */
#include "web/errorpage.h"

#include <kainjow/mustache.hpp>

#include "util/strings.h"

namespace web {

namespace {

struct Words {
  const char* headline;
  const char* advice;
};

Words WordsFor(int status) {
  switch (status) {
    case 400:
      return {"That did not work",
              "Something in what was sent could not be used; the message below says what. Go back, change it and try "
              "again."};
    case 403:
      return {"Not allowed", "The console refused this request: it did not come from one of its own pages."};
    case 404:
      return {"Not found", "There is nothing at this address: it may have been deleted, or the link is wrong."};
    case 405:
      return {"Not possible here", "This address does not take that kind of request."};
    case 408:
      return {"Too slow", "The upload arrived too slowly and was given up. Try again, perhaps with a smaller file."};
    case 413:
      return {"Too large", "What was sent is larger than allowed; the site settings hold the upload limit."};
    default:
      break;
  }
  // Statuses without a case of their own split here: 503 gets the server-side wording, 409 falls
  // through to the general one below.
  if (status >= 500) {
    return {"Something went wrong on our side",
            "This is not caused by anything you typed. Nothing was changed by this request unless the message "
            "says so; the program's log has the details."};
  }
  return {"That did not work", "The message below says why."};
}

}  // namespace

bool WantsHTML(const Request& req) { return req.HeaderValue("Accept").find("text/html") != std::string::npos; }

void DressError(const Env& env, const Request& req, Response& res) {
  if (res.Status < 400 || res.File != nullptr || !req.Path.starts_with("/admin/") || !WantsHTML(req)) return;
  // Matching the prefix lets a charset parameter follow. An answer whose type is still unset does
  // not match and stays as it is.
  if (!res.Get("Content-Type").starts_with("text/plain")) return;
  const Words words = WordsFor(res.Status);
  Data d = PageData(req, "error", env.version);
  d.set("Headline", words.headline);
  d.set("Advice", words.advice);
  d.set("Detail", std::string(util::TrimSpace(res.Body)));
  auto html = env.pages.Render("error", d);
  if (!html) return;  // the plain message still answers
  res.Send(res.Status, "text/html; charset=utf-8", std::move(*html));
}

}  // namespace web
