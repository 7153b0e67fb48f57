// The console's error answers as pages of the console. A browser that asks
// for HTML gets the console's layout with a headline and advice in plain
// words, the program's own message below them; the status stays. Clients
// that do not ask for HTML (scripts, command-line tools) keep the plain
// text message.
#pragma once

#include "web/handler.h"

namespace web {

// True when the request's Accept header names text/html.
bool WantsHTML(const Request& req);

// Turns a plain-text error answer (status 400 or more) to a console
// address into the console's error page, for a request that wants HTML.
// Any other answer is left as it is.
void DressError(const Env& env, const Request& req, Response& res);

}  // namespace web
