#include "web/records.h"

#include <kainjow/mustache.hpp>

namespace web {

Data RecordsData(const Request& req, const Env& env, std::string_view action, std::string_view one,
                 std::string_view many, const std::vector<Data>& records) {
  Data d = PageData(req, action, env.version);
  Data list{Data::type::list};
  for (const auto& r : records) list.push_back(r);
  d.set(std::string(many), list);
  if (!records.empty()) d.set(std::string(one), records.front());
  return d;
}

void ShowSaved(const Env& env, const Request& req, Response& res, Clean clean, std::string_view warn,
               std::string_view view, const stor::ID& id, std::string_view msg) {
  Publish(env, req, clean, warn);
  res.Redirect(std::string(view) + id.String() + "/?saved");
  Info(req, 302, msg);
}

void SetText(Data& d, std::string_view key, std::string text) {
  if (!text.empty()) d.set(std::string(key), std::move(text));
}

int SaveStatus(const util::Error& err) { return err.code() == util::Code::MissingInput ? 400 : 500; }

}  // namespace web
