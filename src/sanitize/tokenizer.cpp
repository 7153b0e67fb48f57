#include "sanitize/tokenizer.h"

#include <algorithm>
#include <unordered_set>

#include "sanitize/charref.h"

namespace sanitize {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// HTML white space; carriage returns are gone after Preprocess.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f'; }

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// True when name follows at in any case, ended by white space, "/" or ">".
bool NameAt(std::string_view in, size_t at, std::string_view name) {
  if (at + name.size() >= in.size()) return false;
  for (size_t k = 0; k < name.size(); ++k) {
    if (Lower(in[at + k]) != name[k]) return false;
  }
  const char after = in[at + name.size()];
  return IsSpace(after) || after == '/' || after == '>';
}

// Appends a character of a tag or attribute name: lower case, NUL replaced.
void AppendNameChar(std::string& name, char c) {
  if (c == '\0') {
    name += kReplacement;
  } else {
    name += Lower(c);
  }
}

// The length of the well-formed UTF-8 sequence of a non-ASCII character at
// in[i], or 0 when it is malformed; then *bad is the length of its longest
// valid-looking start, which a browser's decoder replaces by one U+FFFD.
size_t SequenceAt(std::string_view in, size_t i, size_t* bad) {
  const auto c = static_cast<unsigned char>(in[i]);
  int need = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the next byte
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  }
  size_t j = i + 1;
  while (need > 0 && j < in.size() && static_cast<unsigned char>(in[j]) >= lo &&
         static_cast<unsigned char>(in[j]) <= hi) {
    ++j;
    --need;
    lo = 0x80;
    hi = 0xBF;
  }
  if (need == 0 && j > i + 1) return j - i;
  *bad = j - i;
  return 0;
}

// True when in needs no change by Preprocess, which is the usual case.
bool IsClean(std::string_view in) {
  size_t bad = 0;
  for (size_t i = 0; i < in.size();) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (c < 0x80) {
      if (c == '\r') return false;
      ++i;
    } else if (size_t n = SequenceAt(in, i, &bad)) {
      i += n;
    } else {
      return false;
    }
  }
  return true;
}

// The input stream as the standard defines it: "\r\n" and "\r" become "\n",
// and each malformed UTF-8 sequence becomes U+FFFD.
std::string Preprocess(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  size_t bad = 0;
  for (size_t i = 0; i < in.size();) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (c == '\r') {
      out += '\n';
      i += i + 1 < in.size() && in[i + 1] == '\n' ? 2 : 1;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else if (size_t n = SequenceAt(in, i, &bad)) {
      out.append(in, i, n);
      i += n;
    } else {
      out += kReplacement;
      i += bad;
    }
  }
  return out;
}

}  // namespace

Tokenizer::Tokenizer(std::string_view html) {
  if (IsClean(html)) {
    in_ = html;
  } else {
    owned_ = Preprocess(html);
    in_ = owned_;
  }
}

void Tokenizer::SetContentModel(ContentModel m, std::string_view endTag) {
  model_ = m;
  endTag_ = endTag;
}

void Tokenizer::Next(Token& tok) {
  tok.name.clear();
  tok.attrs.clear();
  tok.selfClosing = false;
  tok.text.clear();
  if (model_ != ContentModel::Markup) {
    ReadRawText(tok);
    return;
  }
  const std::string_view in = in_;
  while (pos_ < in.size()) {
    const char c = in[pos_];
    if (c == '<' && AtMarkup()) {
      if (!tok.text.empty()) break;  // the text before the markup is a token of its own
      if (ReadMarkup(tok)) return;
      continue;
    }
    if (c == '&') {
      if (size_t n = DecodeCharRef(in.substr(pos_), RefContext::Text, tok.text)) {
        pos_ += n;
        continue;
      }
    }
    if (c == '\0') {  // a NUL in text is dropped, as the tree builder of a page does
      ++pos_;
      continue;
    }
    // c and the plain characters after it; a "<" or "&" that starts nothing is text.
    size_t end = in.find_first_of(std::string_view("<&\0", 3), pos_ + 1);
    if (end == std::string_view::npos) end = in.size();
    tok.text.append(in, pos_, end - pos_);
    pos_ = end;
  }
  tok.kind = tok.text.empty() ? Token::Kind::End : Token::Kind::Text;
}

// True when the "<" at pos_ opens a tag, comment or declaration rather than
// being a plain character.
bool Tokenizer::AtMarkup() const {
  if (pos_ + 1 >= in_.size()) return false;
  const char next = in_[pos_ + 1];
  if (IsAlpha(next) || next == '!' || next == '?') return true;
  return next == '/' && pos_ + 2 < in_.size();  // "</" at the very end is text
}

// Reads the markup at pos_ (AtMarkup is true). Returns false when it makes
// no token ("</>", or a tag cut off by the end of the input).
bool Tokenizer::ReadMarkup(Token& tok) {
  const std::string_view in = in_;
  const char next = in[pos_ + 1];
  if (next == '!') {
    pos_ += 2;
    const std::string_view rest = in.substr(pos_);
    tok.kind = Token::Kind::Comment;
    if (rest.starts_with("--")) {
      pos_ += 2;
      ReadComment();
      return true;
    }
    if (foreign_ && rest.starts_with("[CDATA[")) {
      pos_ += 7;
      size_t end = in.find("]]>", pos_);
      if (end == std::string_view::npos) end = in.size();
      tok.kind = Token::Kind::Text;
      tok.text.append(in, pos_, end - pos_);
      pos_ = std::min(end + 3, in.size());
      return true;
    }
    // A doctype ends at the first ">" in every one of its states, as does a
    // bogus comment.
    SkipPast('>');
    return true;
  }
  if (next == '?') {
    tok.kind = Token::Kind::Comment;
    SkipPast('>');
    return true;
  }
  if (next == '/') {
    const char after = in[pos_ + 2];
    if (IsAlpha(after)) {
      pos_ += 2;
      tok.kind = Token::Kind::EndTag;
      return ReadTag(tok);
    }
    if (after == '>') {
      pos_ += 3;
      return false;
    }
    tok.kind = Token::Kind::Comment;  // "</3>" and the like
    SkipPast('>');
    return true;
  }
  pos_ += 1;
  tok.kind = Token::Kind::StartTag;
  return ReadTag(tok);
}

// Reads a tag from its name on, through the tag and attribute states.
// Returns false when the input ends inside the tag, which then counts for
// nothing.
bool Tokenizer::ReadTag(Token& tok) {
  enum class State { Name, BeforeAttrName, AttrName, AfterAttrName, BeforeAttrValue,
                     AfterQuotedValue, SelfClosing };
  State st = State::Name;
  Attr attr;
  bool inAttr = false;
  // Names of the attributes so far; filled only for tags with many, so that
  // a tag with a hundred thousand attributes still costs linear time.
  std::unordered_set<std::string> seen;
  auto isNewName = [&](const std::string& name) {
    if (tok.attrs.size() < 16) {
      for (const Attr& a : tok.attrs) {
        if (a.name == name) return false;
      }
      return true;
    }
    if (seen.empty()) {
      for (const Attr& a : tok.attrs) seen.insert(a.name);
    }
    return seen.insert(name).second;
  };
  // The first attribute of a name wins; later ones are dropped.
  auto commit = [&] {
    if (!inAttr) return;
    inAttr = false;
    if (tok.kind == Token::Kind::StartTag && isNewName(attr.name)) tok.attrs.push_back(std::move(attr));
    attr = Attr{};
  };
  auto finish = [&] {
    commit();
    if (tok.kind == Token::Kind::EndTag) {  // end tags carry nothing but their name
      tok.attrs.clear();
      tok.selfClosing = false;
    }
    return true;
  };

  while (pos_ < in_.size()) {
    const char c = in_[pos_++];
    switch (st) {
      case State::Name:
        if (IsSpace(c)) {
          st = State::BeforeAttrName;
        } else if (c == '/') {
          st = State::SelfClosing;
        } else if (c == '>') {
          return finish();
        } else {
          AppendNameChar(tok.name, c);
        }
        break;
      case State::BeforeAttrName:
        if (IsSpace(c)) break;
        if (c == '/' || c == '>') {
          --pos_;
          st = State::AfterAttrName;
          break;
        }
        inAttr = true;
        if (c == '=') {  // a name may begin with "="
          attr.name += c;
        } else {
          --pos_;
        }
        st = State::AttrName;
        break;
      case State::AttrName:
        if (IsSpace(c) || c == '/' || c == '>') {
          --pos_;
          st = State::AfterAttrName;
        } else if (c == '=') {
          st = State::BeforeAttrValue;
        } else {
          AppendNameChar(attr.name, c);
        }
        break;
      case State::AfterAttrName:
        if (IsSpace(c)) break;
        if (c == '=') {
          st = State::BeforeAttrValue;
          break;
        }
        commit();
        if (c == '/') {
          st = State::SelfClosing;
        } else if (c == '>') {
          return finish();
        } else {
          inAttr = true;
          --pos_;
          st = State::AttrName;
        }
        break;
      case State::BeforeAttrValue:
        if (IsSpace(c)) break;
        if (c == '>') return finish();
        if (c == '"' || c == '\'') {
          ReadAttrValue(c, attr.value);
          st = State::AfterQuotedValue;
        } else {
          --pos_;
          ReadAttrValue('\0', attr.value);
          commit();
          st = State::BeforeAttrName;  // takes the space or ">" that ended the value
        }
        break;
      case State::AfterQuotedValue:
        commit();
        if (IsSpace(c)) {
          st = State::BeforeAttrName;
        } else if (c == '/') {
          st = State::SelfClosing;
        } else if (c == '>') {
          return finish();
        } else {
          --pos_;
          st = State::BeforeAttrName;
        }
        break;
      case State::SelfClosing:
        if (c == '>') {
          tok.selfClosing = true;
          return finish();
        }
        --pos_;
        st = State::BeforeAttrName;
        break;
    }
  }
  return false;
}

// Reads an attribute value up to its closing quote (consumed) or, unquoted
// (quote is NUL), up to the space or ">" that ends it (not consumed).
void Tokenizer::ReadAttrValue(char quote, std::string& value) {
  const std::string_view in = in_;
  const std::string_view stops = quote == '"'    ? std::string_view("\"&\0", 3)
                                 : quote == '\'' ? std::string_view("'&\0", 3)
                                                 : std::string_view(" \t\n\f>&\0", 7);
  while (pos_ < in.size()) {
    size_t end = in.find_first_of(stops, pos_);
    if (end == std::string_view::npos) end = in.size();
    value.append(in, pos_, end - pos_);
    pos_ = end;
    if (pos_ == in.size()) return;
    const char c = in[pos_];
    if (c == '&') {
      if (size_t n = DecodeCharRef(in.substr(pos_), RefContext::Attribute, value)) {
        pos_ += n;
      } else {
        value += '&';
        ++pos_;
      }
      continue;
    }
    if (c == '\0') {
      value += kReplacement;
      ++pos_;
      continue;
    }
    if (quote != '\0') ++pos_;
    return;
  }
}

// Skips a comment whose "<!--" is already read. It ends at "-->", at "--!>",
// right away at "<!-->" or "<!--->", or at the end of the input. (The
// standard's states for "<!--" inside a comment only report errors; they end
// the comment at the same place.)
void Tokenizer::ReadComment() {
  enum class State { Start, StartDash, Body, EndDash, End, EndBang };
  State st = State::Start;
  while (pos_ < in_.size()) {
    const char c = in_[pos_++];
    switch (st) {
      case State::Start:
      case State::StartDash:
        if (c == '>') return;  // "<!-->" and "<!--->"
        st = c != '-' ? State::Body : st == State::Start ? State::StartDash : State::End;
        break;
      case State::Body:
        if (c == '-') st = State::EndDash;
        break;
      case State::EndDash:
        st = c == '-' ? State::End : State::Body;
        break;
      case State::End:
        if (c == '>') return;
        if (c == '!') {
          st = State::EndBang;
        } else if (c != '-') {
          st = State::Body;
        }
        break;
      case State::EndBang:
        if (c == '>') return;
        st = c == '-' ? State::EndDash : State::Body;
        break;
    }
  }
}

void Tokenizer::SkipPast(char c) {
  size_t at = in_.find(c, pos_);
  pos_ = at == std::string::npos ? in_.size() : at + 1;
}

// The content of a raw-text element: everything up to its end tag, which is
// left to be read as an ordinary end tag, or up to the end of the input.
void Tokenizer::ReadRawText(Token& tok) {
  tok.kind = Token::Kind::RawText;
  size_t end = in_.size();
  if (model_ == ContentModel::ScriptData) {
    end = ScriptDataEnd();
  } else if (model_ != ContentModel::PlainText) {
    for (size_t at = in_.find("</", pos_); at != std::string::npos; at = in_.find("</", at + 2)) {
      if (IsEndTagAt(at)) {
        end = at;
        break;
      }
    }
  }
  pos_ = end;
  model_ = ContentModel::Markup;
}

// True when the end tag that closes the current raw text starts at at.
bool Tokenizer::IsEndTagAt(size_t at) const {
  return at + 1 < in_.size() && in_[at] == '<' && in_[at + 1] == '/' &&
         NameAt(in_, at + 2, endTag_);
}

// Where the content of a script element ends. Inside "<!--" a nested
// "<script>" hides the end tag until its own "</script>" or "-->", which is
// what the script data states of the standard track.
size_t Tokenizer::ScriptDataEnd() const {
  enum class State { Data, Escaped, EscapedDash, EscapedDashDash, Double, DoubleDash,
                     DoubleDashDash };
  const std::string_view in = in_;
  State st = State::Data;
  for (size_t i = pos_; i < in.size(); ++i) {
    const char c = in[i];
    switch (st) {
      case State::Data:
        if (c != '<') break;
        if (IsEndTagAt(i)) return i;
        if (in.substr(i).starts_with("<!--")) {
          st = State::EscapedDashDash;
          i += 3;
        }
        break;
      case State::Escaped:
      case State::EscapedDash:
      case State::EscapedDashDash:
        if (c == '-') {
          st = st == State::Escaped ? State::EscapedDash : State::EscapedDashDash;
        } else if (c == '>' && st == State::EscapedDashDash) {
          st = State::Data;
        } else if (c == '<' && IsEndTagAt(i)) {
          return i;
        } else if (c == '<' && NameAt(in, i + 1, "script")) {
          st = State::Double;
          i += 7;  // past the name and the character that ends it
        } else {
          st = State::Escaped;
        }
        break;
      case State::Double:
      case State::DoubleDash:
      case State::DoubleDashDash:
        if (c == '-') {
          st = st == State::Double ? State::DoubleDash : State::DoubleDashDash;
        } else if (c == '>' && st == State::DoubleDashDash) {
          st = State::Data;
        } else if (c == '<' && i + 1 < in.size() && in[i + 1] == '/' &&
                   NameAt(in, i + 2, "script")) {
          st = State::Escaped;
          i += 8;
        } else {
          st = State::Double;
        }
        break;
    }
  }
  return in.size();
}

}  // namespace sanitize
