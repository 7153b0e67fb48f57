// Generated ids for headings, so that a page's sections can be linked to.
#pragma once

#include <cmark-gfm.h>

#include <vector>

#include "mark/simple/node.h"

namespace mark {

// Gives every heading of doc an id made from its text: ASCII letters (in
// lower case), digits and underscores kept (the alphabet that survives
// sanitising), runs of white space and hyphens made one hyphen, everything
// else dropped; "heading" when nothing is left; a
// repeated id gets "-1", "-2", ... appended. The heading keeps its content
// and renders as before, with the id attribute.
//
// The heading nodes taken out of the tree are returned: the text of their
// content still lives in them, so they must be freed only with the tree.
std::vector<simple::Doc> AddHeadingIDs(cmark_node* doc);

}  // namespace mark
