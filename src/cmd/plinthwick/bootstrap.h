// First-run content: a site always has a robots.txt that keeps AI crawlers
// out (and every crawler out of the console), and a home page. Whichever is
// missing is created at start-up, so a new database publishes a usable site
// at once and a deleted one comes back at the next start.
#pragma once

#include <string>

#include "stor/db.h"
#include "util/error.h"

namespace cmd {

// The built-in robots text: a header naming the crawler list's source and
// licence, one "User-agent:" line per known AI crawler (sorted without
// regard to case), "Disallow: /", then a group that keeps every crawler out
// of /admin/.
std::string RobotsText();

// The Markdown body of the welcome post.
std::string WelcomeBody();

// Creates the robots file (at /robots.txt) and the home page (a post at
// "/") when no item has that link ("/index.html" and "/index.htm" count as a
// home page too), both in one transaction. True when something was created.
util::Result<bool> Bootstrap(stor::DB& db);

}  // namespace cmd
