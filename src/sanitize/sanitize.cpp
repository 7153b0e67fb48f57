#include "sanitize/sanitize.h"

#include "sanitize/tokenizer.h"
#include "sanitize/tree_builder.h"
#include "sanitize/writer.h"

namespace sanitize {

std::string Sanitize(std::string_view html) {
  Tokenizer tokens(html);
  Writer out(html.size());  // the output is about as long as the input
  TreeBuilder(tokens, out).Run();
  return out.Take();
}

}  // namespace sanitize
