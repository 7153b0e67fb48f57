// What the writers of one pass share: the database, the settings in force,
// the theme, the cache-busting value and the cleaned destination folder.
// Read-only while the pass runs; the referenced objects outlive it.
#pragma once

#include <string>

#include "stor/db.h"
#include "stor/site/site.h"
#include "theme/theme.h"

namespace render {

struct Env {
  stor::DB& db;                  // shared by the pass's threads
  const stor::site::Site& site;
  const theme::Theme& theme;
  const std::string& cache;      // lnk::Cache of the renderer's start
  std::string dest;              // site.DestPath, cleaned
};

}  // namespace render
