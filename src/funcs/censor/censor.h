// The censoring markup of posts with a content warning or an adult rating:
// the notice that stands in for the content and the attributes that hide the
// content until the visitor reveals it. The public theme's script relies on
// the classes: the element after an aside of classes "censor cw" is what its
// button reveals; elements of classes "censored adult" are revealed, and
// those of classes "censor adult" removed, once the visitor consents.
#pragma once

#include "funcs/safe.h"
#include "stor/post/post.h"

namespace funcs::censor {

// The censoring class of a censored post: "cw" with a content warning,
// otherwise "adult".
const char* Class(const stor::post::Post& p);

// ` class="censored <class>" style="display:none;"`, or empty for a post
// that is not censored.
SafeAttrs Attrs(const stor::post::Post& p);

// An aside of classes "censor <class>" holding the notice, or empty for a
// post that is not censored.
SafeHTML Aside(const stor::post::Post& p);

// The notice: the content warning with its reveal button, and the adults-only
// line for an adult post.
SafeHTML Notice(const stor::post::Post& p);

}  // namespace funcs::censor
