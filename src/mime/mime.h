// Media types: the table that names a file's format from its extension and
// the one extension the system uses when it names a file of a given type.
//
// The table is self-contained: the built-in web types plus the audio, video,
// image and caption types the system handles. It does not read the host's
// media-type database, so lookups give the same answers on every machine and
// keep working after the program has moved its root directory.
//
// The process-wide table is built on first use and never changes after;
// every lookup is safe from any thread.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace mime {

// Extensions (with their leading ".", matched without regard to ASCII
// letter case) to media types, and each bare media type to every extension
// registered for it.
class Registry {
 public:
  // Registers ext for type. A later registration of the same extension
  // replaces its type; the earlier type keeps the extension in its own set.
  // A "text/" type without a charset parameter is stored with
  // "; charset=utf-8" appended. Fails for an extension without a leading
  // "." and for a type that is not "type/subtype".
  util::Status Add(std::string_view ext, std::string_view type);

  // The media type registered for ext, or "" when none is.
  std::string TypeByExt(std::string_view ext) const;
  // The extensions registered for type (parameters and letter case of the
  // type ignored), in ascending order; empty when none.
  std::vector<std::string> ExtsByType(std::string_view type) const;

 private:
  std::map<std::string, std::string, std::less<>> types_;          // lower-case extension -> type
  std::map<std::string, std::set<std::string>, std::less<>> exts_;  // bare type -> extensions
};

// The table the program uses: the built-in entries, then the program's own.
const Registry& Default();

// Default().TypeByExt and Default().ExtsByType.
std::string TypeByExt(std::string_view ext);
std::vector<std::string> ExtsByType(std::string_view type);

// The extension the system gives a file of media type t: from its own fixed
// table for the types it stores (parameters, letter case and surrounding
// blanks ignored, so "image/JPEG; q=1" gives ".jpg"), else the first of
// ExtsByType(t), else "".
std::string Ext(std::string_view t);

// The extension of a path as lookups take it: from the last "." of the last
// path element, or "" when that element has none ("/a/b.tar.gz" gives
// ".gz", "/a.b/c" gives "").
std::string_view PathExt(std::string_view path);

}  // namespace mime
