// The console's sections; each registers its routes (with full paths) on
// the router it is given, which the console mounts under its prefix.
#pragma once

#include "web/handler.h"
#include "web/router.h"

namespace web {

void MountPosts(Router& r, const Env& env);
void MountFeeds(Router& r, const Env& env);
void MountTags(Router& r, const Env& env);
void MountFiles(Router& r, const Env& env);
void MountWaters(Router& r, const Env& env);
void MountSite(Router& r, const Env& env);
void MountExport(Router& r, const Env& env);
class DeployDesk;
void MountDeploy(Router& r, const Env& env, DeployDesk& desk);

}  // namespace web
