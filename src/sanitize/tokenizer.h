// The tokenizer of the sanitiser: splits HTML text into start tags, end tags
// and text, deciding where each begins and ends as the tokenizer of the HTML
// standard does (tag and attribute states, comments including "<!-->" and
// "--!>", bogus comments, doctypes, CDATA in foreign content, and the content
// of raw-text elements, script escapes included). Markup is therefore never
// split differently from how a browser splits it.
//
// Every input byte is looked at a bounded number of times and nothing
// recurses: time and memory are linear in the input. Not thread-safe; one
// tokenizer reads one text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sanitize {

struct Attr {
  std::string name;   // lower case
  std::string value;  // character references decoded
};

struct Token {
  enum class Kind {
    StartTag,
    EndTag,
    Text,     // characters of markup content, character references decoded
    RawText,  // the content of a raw-text element (script, style, title ...)
    Comment,  // a comment, bogus comment or doctype
    End,      // the end of the input
  };
  Kind kind = Kind::End;
  std::string name;         // tags: the name in lower case
  std::vector<Attr> attrs;  // start tags: in source order, repeated names dropped
  bool selfClosing = false; // start tags: closed with "/>"
  std::string text;         // Text: the characters; RawText: empty
};

// How the text after a start tag is read. The tree builder chooses, as the
// element's kind and the insertion point decide it.
enum class ContentModel {
  Markup,     // tags, text and character references
  RCData,     // text up to the matching end tag (title, textarea)
  RawText,    // the same without character references (style, iframe, xmp ...)
  ScriptData, // raw text with the escapes of script ("<!--", nested "<script>")
  PlainText,  // everything up to the end of the input
};

class Tokenizer {
 public:
  // html may hold any bytes: line ends are normalised to "\n" and malformed
  // UTF-8 becomes U+FFFD before tokenizing. html must outlive the tokenizer.
  explicit Tokenizer(std::string_view html);

  // Reads the next token into tok. After the End token, returns End again.
  void Next(Token& tok);

  // Reads what follows the start tag just returned with model m; for all
  // models but Markup and PlainText, up to the end tag named endTag.
  void SetContentModel(ContentModel m, std::string_view endTag);

  // Whether the current node is in SVG or MathML, where "<![CDATA[" opens a
  // CDATA section instead of a bogus comment.
  void SetForeignContent(bool on) { foreign_ = on; }

 private:
  bool AtMarkup() const;
  bool ReadMarkup(Token& tok);
  bool ReadTag(Token& tok);
  void ReadAttrValue(char quote, std::string& value);
  void ReadComment();
  void SkipPast(char c);
  void ReadRawText(Token& tok);
  size_t ScriptDataEnd() const;
  bool IsEndTagAt(size_t at) const;

  std::string owned_;    // the input after normalising, when that changed it
  std::string_view in_;  // the input being read
  size_t pos_ = 0;
  ContentModel model_ = ContentModel::Markup;
  std::string endTag_;  // the end tag that closes raw text
  bool foreign_ = false;
};

}  // namespace sanitize
