// The one lock of the console's changes to the site settings. The settings
// page and the export page's new destination each read the settings, store
// a changed copy and hand it to the renderer; holding this lock from the
// read to the hand-over keeps one change from undoing another.
#pragma once

#include <mutex>

namespace web {

std::mutex& SettingsMu();

// Messages of a transaction that updates the site settings.
inline constexpr std::string_view kSiteTxBegin = "could not begin transaction while updating site";
inline constexpr std::string_view kSiteTxCommit = "could not commit transaction while updating site";
inline constexpr std::string_view kSiteTxRollback = "failed to rollback site update";

}  // namespace web
